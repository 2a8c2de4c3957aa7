// The in-memory records of the experiment store: an experiment (one folder
// under the recording folder), its sessions (one per recording) and its
// overlays (named alternative sets of settings files). Plain data: the
// folder files fill them, the experiment list owns and serialises them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "experiments/ZQM_Descr.h"

// Seven 16-bit fields in this order (the files store month, day, year first).
struct RecordDateTime {
  uint16_t year = 0, month = 0, day = 0, dayOfWeek = 0, hour = 0, minute = 0, second = 0;
  bool operator==(const RecordDateTime&) const = default;
};

using DescrList = std::vector<std::unique_ptr<ZQM_BasicDescr>>;

// Deletes the elements last first, as the records' owners do.
void ClearLastFirst(DescrList& list);

class ZQM_Trial {
 public:
  ZQM_Trial() = default;
  virtual ~ZQM_Trial();
  ZQM_Trial(const ZQM_Trial&) = delete;
  ZQM_Trial& operator=(const ZQM_Trial&) = delete;

  // Appends "Session Comment 1" with an empty comment.
  void AddDefaultSessionComment();
  // Number, source, start, file names and the analysis flag, then the
  // values; not the two file flags.
  void CopyFrom(const ZQM_Trial& other);
  // Replaces this session's values by deep copies of the other's.
  void CopyValuesFrom(const ZQM_Trial& other);

  int32_t number = -1;
  uint16_t sourceIndex = 0;
  RecordDateTime recorded;
  DescrList values;
  DescrList commentValues;
  std::string videoFileName;
  std::string trackFileName;
  std::string arenaFileName;
  std::string calibrationFileName;
  uint8_t includedInAnalysis = 1;
  uint8_t arenaChanged = 0;
  uint8_t arenaFileProblem = 0;
};

class ZQM_Overlay {
 public:
  ZQM_Overlay() = default;
  virtual ~ZQM_Overlay() = default;
  void CopyTo(ZQM_Overlay& other) const;

  int32_t number = -1;
  FixedText<40> name;
  FixedText<200> comment;
};

class ZQM_Experiment {
 public:
  static constexpr int kMaxSources = 8;

  ZQM_Experiment() = default;
  virtual ~ZQM_Experiment();
  ZQM_Experiment(const ZQM_Experiment&) = delete;
  ZQM_Experiment& operator=(const ZQM_Experiment&) = delete;

  bool IsVersion400() const { return versionMajor == 4 && versionMinor == 0 && versionBuild == 0; }
  bool IsVersion41OrLater() const { return versionMajor >= 4 && versionMinor >= 1; }
  bool IsVersion411() const { return versionMajor == 4 && versionMinor == 1 && versionBuild == 1; }
  bool IsVersionAbove411() const { return VersionAtLeast(4, 1, 2); }
  bool IsVersionAbove412() const { return VersionAtLeast(4, 1, 3); }
  bool VersionAtLeast(uint8_t major, uint8_t minor, uint16_t build) const {
    if (versionMajor != major) return versionMajor > major;
    if (versionMinor != minor) return versionMinor > minor;
    return versionBuild >= build;
  }

  // The time stamp of the last record of the session's track file in
  // seconds; -1.0 when the file is missing, empty, cut short or of an
  // unknown object kind. `folder` is the experiment folder.
  double GetSessionDuration(int32_t sessionIndex, const std::string& folder) const;

  uint8_t versionMajor = 0;
  uint8_t versionMinor = 0;
  uint16_t versionBuild = 0;
  std::string name;
  int32_t number = -1;
  int32_t sessionCount = 0;
  RecordDateTime created;
  DescrList descriptors;
  DescrList commentDescriptors;
  DescrList sessionVariables;
  DescrList sessionCommentVariables;
  std::vector<std::unique_ptr<ZQM_Trial>> sessions;
  std::vector<std::unique_ptr<ZQM_Overlay>> overlays;
  std::vector<int32_t> sessionVariableTypes;
  std::vector<int32_t> descriptorTypes;
  int32_t groupingVariableIndex = -1;
  std::array<int32_t, kMaxSources> newestSessionPerSource = {};
  int32_t nextFileNumber = 1;
};

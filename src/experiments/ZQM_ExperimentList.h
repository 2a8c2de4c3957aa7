// The experiments of one recording folder and the working state around the
// one in use: the current experiment, session and overlay, the session-file
// update's state, the per-source session counts, the mode flags by which the
// main frame, the panes and the settings readers tell each other what is
// going on, and the lock around one session's files. Two lists live for the
// whole program: the main list and the browsing list of the overlay choosers.
#pragma once

#include <QDate>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "experiments/AnalysisInterval.h"
#include "experiments/ZQM_Experiment.h"
#include "platform/Lock.h"

class ExperimentSources;
class QObject;
class SourceEngine;

// WM_USER+18: the session-file update's progress (wParam 0, lParam the count
// done) and its end (wParam 1).
constexpr int kSessionUpdateMessage = 0x0400 + 18;

// The session-file update kinds.
enum SessionUpdateKind : int32_t {
  kUpdateAllSessionArenas = 0,
  kAppendArenaShape = 1,
  kAppendZone = 2,
  kAppendZoneShape = 3,
  kDeleteArenaShape = 4,
  kDeleteArenaShapes = 5,
  kDeleteZone = 6,
  kDeleteZoneShape = 7,
  kDeleteZoneShapes = 8,
  kUpdateAllSessionCalibrations = 9,
  kUpdateAllSessionCalibrationHeaders = 10,
};

struct SessionUpdateRequest {
  int32_t kind = 0;
  int32_t zoneIndex = -1;
  int32_t shapeIndex = -1;
};

class ZQM_ExperimentList {
 public:
  static constexpr int kMaxSources = 8;

  // `sources` null: the program's source table.
  explicit ZQM_ExperimentList(ExperimentSources* sources = nullptr);
  virtual ~ZQM_ExperimentList();
  ZQM_ExperimentList(const ZQM_ExperimentList&) = delete;
  ZQM_ExperimentList& operator=(const ZQM_ExperimentList&) = delete;

  // Today's date for the file numbering (tests fix it).
  void SetDateSource(std::function<QDate()> today) { today_ = std::move(today); }

  // ---- Selection ------------------------------------------------------
  int32_t GetCurrentExperimentIndex() const { return currentExperimentIndex; }
  void SetCurrentExperimentIndex(int32_t i) { currentExperimentIndex = i; }
  int32_t GetCurrentSessionIndex() const { return currentSessionIndex; }
  void SetCurrentSessionIndex(int32_t i) { currentSessionIndex = i; }
  int32_t GetCurrentOverlayIndex() const { return currentOverlayIndex; }
  void SetCurrentOverlayIndex(int32_t i) { currentOverlayIndex = i; }
  // The current experiment, or null (also for an index out of range).
  ZQM_Experiment* GetCurrentExperiment() const;

  // ---- Mode flags -----------------------------------------------------
  bool IsRefreshingAfterSelection() const { return refreshingAfterSelection; }
  void SetRefreshingAfterSelection(bool on) { refreshingAfterSelection = on; }
  bool IsReadingSessionArenas() const { return readingSessionArenas; }
  void SetReadingSessionArenas(bool on) { readingSessionArenas = on; }
  bool IsConvertingSettings() const { return convertingSettings; }
  void SetConvertingSettings(bool on) { convertingSettings = on; }
  bool IsLoadingOverlay() const { return loadingOverlay; }
  void SetLoadingOverlay(bool on) { loadingOverlay = on; }
  bool IsApplyingOverlayAsCurrent() const { return applyingOverlayAsCurrent; }
  void SetApplyingOverlayAsCurrent(bool on) { applyingOverlayAsCurrent = on; }
  bool IsOverlaySaveBlocked() const { return overlaySaveBlocked; }
  bool IsSwitchingTrackingMode() const { return switchingTrackingMode; }
  void SetSwitchingTrackingMode(bool on) { switchingTrackingMode = on; }
  // A depth: settings commands nest, and the flag must stay up until the
  // outermost one ends. Take it through SettingsUpdateScope.
  bool IsSettingsUpdateInProgress() const { return settingsUpdateDepth_.load() > 0; }
  class SettingsUpdateScope {
   public:
    explicit SettingsUpdateScope(ZQM_ExperimentList& list) : list_(list) { ++list_.settingsUpdateDepth_; }
    ~SettingsUpdateScope() { --list_.settingsUpdateDepth_; }
    SettingsUpdateScope(const SettingsUpdateScope&) = delete;
    SettingsUpdateScope& operator=(const SettingsUpdateScope&) = delete;

   private:
    ZQM_ExperimentList& list_;
  };
  bool IsDataFromSessionsMode() const { return dataFromSessions; }
  void SetDataFromSessionsMode(bool on) { dataFromSessions = on; }
  bool IsAnalysisRunning() const { return analysisRunning.load(); }
  void SetAnalysisRunning(bool on) { analysisRunning.store(on); }

  // ---- Queries --------------------------------------------------------
  bool ContainsExperiment(const std::string& name) const;
  bool CurrentExperimentHasSessions() const;
  bool CurrentExperimentHasNoSessions() const;
  int32_t GetSessionSourceCount() const { return sessionSourceCount; }
  int32_t CountExcludedSessions() const;
  bool AnySessionArenaChanged() const;
  bool AnySessionArenaFileProblem() const;
  // Whether the pane layout must be rebuilt for the sources the sessions
  // use: the question per source goes to the main frame.
  bool NeedsSourcePaneUpdate(const std::function<bool(int32_t)>& sourcePaneOpen,
                             const std::function<bool(int32_t)>& videoViewExists) const;

  // ---- Maintenance ----------------------------------------------------
  // `folder` ends with a separator. Subfolders are taken in byte-wise name
  // order; a symlinked one that resolves outside the folder is skipped.
  void ReadFolder(const std::string& folder);
  const std::string& GetRecordingFolder() const { return recordingFolder_; }
  // The experiments ReadFolder (and ReadExperiment since) left out because
  // a file of theirs could not be read or ends too soon: one line each,
  // naming the file and what is wrong with it, for the user to be told.
  // Their files are left as they are.
  const std::vector<std::string>& LeftOutExperiments() const { return leftOut_; }
  void ClearExperiments();
  void SortExperimentsByNumber();
  void CountSessionsPerSource();
  void SetSessionSourceCount(int32_t n);
  void SetIntervalToFirstSessionDuration();
  const AnalysisInterval& GetAnalysisInterval() const { return analysisInterval; }
  // The interval dialog's OK; the analysis reads it when a run starts.
  void SetAnalysisInterval(const AnalysisInterval& i) { analysisInterval = i; }

  // Reads one experiment folder and appends it; a file that cannot be read,
  // or that ends before what it declares (header, descriptors, definitions,
  // index entries, a session record the index lists, catalogue entries),
  // leaves the experiment out with a coded log entry naming the file, and
  // a line in LeftOutExperiments. False then.
  bool ReadExperiment(std::string folder, std::string name, std::string experimentPath, std::string indexPath,
                      std::string cataloguePath);

  // ---- New sessions ---------------------------------------------------
  void GetNextSessionNumber(ZQM_Experiment& e) const;
  // Appends sessions[newestSessionPerSource[k]] of the current experiment
  // to its experiment file and index and writes the session's own files.
  // False (files and sessionCount unchanged) when the files cannot be read
  // or replaced.
  bool AddSessionToFiles(int32_t k);

  // ---- Session files --------------------------------------------------
  // The folders by the current experiment's version (empty when none).
  std::string ExperimentFolder(const ZQM_Experiment& e) const;
  std::string CurrentOverlayFolder(const ZQM_Experiment& e) const;
  // The session's arena and calibration file paths by version and the
  // current overlay; empty when there is none or the stored name is not a
  // bare file name.
  std::string SessionArenaPath(const ZQM_Experiment& e, const ZQM_Trial& s) const;
  std::string SessionCalibrationPath(const ZQM_Experiment& e, const ZQM_Trial& s) const;

  void ReadSessionArena(const std::string& path, ZQM_Trial& s);
  void ReadSessionCalibration(const std::string& path, ZQM_Trial& s);
  void LoadSessionFiles(int32_t sessionIndex);
  // The session's source exists among the configured ones (its files can
  // be written from it).
  bool HasSessionSource(const ZQM_Trial& s) const { return SessionEngine(s) != nullptr; }
  bool WriteSessionArena(const std::string& path, ZQM_Trial& s);
  bool WriteSessionCalibration(const std::string& path, ZQM_Trial& s);
  bool PatchSessionCalibrationHeader(const std::string& path, ZQM_Trial& s);
  bool WriteSessionBackground(const std::string& arenaPath, ZQM_Trial& s);
  void SaveSessionArena(int32_t sessionIndex);
  void SaveSessionCalibration(int32_t sessionIndex);
  void CheckSessionArenaFiles(bool withZones);

  // ---- Session-file update --------------------------------------------
  // Stores the next update's kind and arguments.
  void RequestSessionUpdate(const SessionUpdateRequest& r) {
    updateKind = r.kind;
    updateZoneIndex = r.zoneIndex;
    updateShapeIndex = r.shapeIndex;
  }
  SessionUpdateRequest GetSessionUpdateRequest() const { return {updateKind, updateZoneIndex, updateShapeIndex}; }
  // For a current experiment of 4.1.1 or later: the window, the counters,
  // the running flag. False (nothing changed) otherwise.
  bool StartSessionUpdate(QObject* window);
  bool IsUpdateRunning() const { return updateRunning.load(); }
  int32_t GetUpdateTotal() const { return updateTotal.load(); }
  // Percent done for the progress pane (0 when the total is 0).
  static int32_t UpdatePercent(int32_t done, int32_t total) { return total > 0 ? done * 100 / total : 0; }
  // Runs one update of the request's kind over every session (the worker's
  // body). Ends with updateRunning cleared and the end message posted.
  void RunSessionUpdate(const SessionUpdateRequest& r);

  platform::CriticalSection& GetLock() { return lock; }
  int32_t GetSessionsPerSource(int32_t i) const { return i >= 0 && i < kMaxSources ? sessionsPerSource[size_t(i)] : 0; }

  std::vector<std::unique_ptr<ZQM_Experiment>> experiments;

 private:
  // The engine of the session's source, or null when its index is not below
  // the number of sources.
  SourceEngine* SessionEngine(const ZQM_Trial& s) const;
  bool UpdateOneSession(const SessionUpdateRequest& r, ZQM_Experiment& e, ZQM_Trial& s);
  bool RewriteArenaFile(const SessionUpdateRequest& r, const std::string& path, ZQM_Trial& s, SourceEngine& engine);
  bool ReplaceSessionFile(const std::string& path, const std::vector<uint8_t>& bytes, ZQM_Trial* flagged);
  void Post(intptr_t wParam, intptr_t lParam);

  ExperimentSources* sources_;
  std::function<QDate()> today_ = [] { return QDate::currentDate(); };
  std::string recordingFolder_;
  std::vector<std::string> leftOut_;

  int32_t currentExperimentIndex = -1;
  int32_t currentSessionIndex = -1;
  int32_t currentOverlayIndex = -1;
  bool refreshingAfterSelection = false;
  bool readingSessionArenas = false;
  bool convertingSettings = false;
  bool loadingOverlay = false;
  bool applyingOverlayAsCurrent = false;
  bool overlaySaveBlocked = false;
  bool switchingTrackingMode = false;
  std::atomic<int32_t> settingsUpdateDepth_{0};
  std::atomic<bool> analysisRunning{false};
  QObject* progressWindow = nullptr;
  int32_t updateKind = 0;
  int32_t updateZoneIndex = 0;
  int32_t updateShapeIndex = 0;
  std::atomic<bool> updateRunning{false};
  std::atomic<int32_t> updateDoneCount{0};
  std::atomic<int32_t> updateTotal{0};
  int32_t sessionSourceCount = 1;
  bool dataFromSessions = true;
  AnalysisInterval analysisInterval;
  std::array<int32_t, kMaxSources> sessionsPerSource = {1, 0, 0, 0, 0, 0, 0, 0};
  platform::CriticalSection lock;
};

// The program's two lists (built before start-up, destroyed at exit).
ZQM_ExperimentList& MainExperimentList();
ZQM_ExperimentList& BrowsingExperimentList();

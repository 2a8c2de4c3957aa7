// One analysis group: its name, its sessions (indices in the experiment's
// session list) and, per analysis element, a result record with one value
// record per session and the group's mean and SD per parameter slot.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class ZQM_AnalElemBasic;
class ZQM_AnalElemList;

// One session's figures for one element.
struct AnalysisSessionValues {
  double value[3] = {0.0, 0.0, 0.0};  // time, length, speed
  int32_t count = 0;                  // entries or occurrences
  double latency = 0.0;
  // Replayed; a skipped session (no track file, source beyond the
  // configured ones, refused file) counts in no statistic.
  bool analysed = false;

  // Slot k: value 0, 1, 2, count, latency.
  double Slot(int32_t k) const;
};

struct AnalysisStatistic {
  double mean = 0.0;
  double sd = 0.0;
  QString shortTitle;
  QString fullTitle;
};

struct AnalysisResultRecord {
  AnalysisStatistic statistic[5];
  QString name;
  std::vector<AnalysisSessionValues> values;
  int32_t n = 0;  // sessions in the statistics

  // Means and SDs over the analysed sessions (SD with n - 1; 0 for n <= 1).
  void ComputeStatistics(int32_t slotCount);
};

// What the titles depend on.
struct AnalysisTitleContext {
  int32_t trackingMode = 0;  // of the first video source
  bool useCalibration = false;
  int32_t calibUnits = 0;  // 0 centimetres
  QString targetName;      // the zone's or sequence's name
};

// "for CG", "for LED 2", ... by the tracking mode and the element's object.
QString AnalysisObjectSuffix(const ZQM_AnalElemBasic& e, int32_t trackingMode);
// Short and full titles of every slot, and the record name.
void FillResultTitles(AnalysisResultRecord& r, const ZQM_AnalElemBasic& e, const AnalysisTitleContext& c);

class ZQM_Group {
 public:
  explicit ZQM_Group(QString name) : name(std::move(name)) {}
  virtual ~ZQM_Group() = default;

  void AddSession(int32_t sessionIndex) { sessions.push_back(sessionIndex); }
  // One new record sized to the current session count.
  void AddResultRecord();
  bool HasResults() const { return !results.empty(); }

  QString name;
  std::vector<int32_t> sessions;
  std::vector<std::unique_ptr<AnalysisResultRecord>> results;
  int32_t sourceIndex = 0;
};

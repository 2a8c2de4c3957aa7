// The analysis of the current experiment: the groups (one per session, or
// one per value of a grouping variable), one result record per group and
// element, the run that replays every session and computes the group
// statistics, and its progress. The run is a job that one worker thread
// runs at a time; WM_USER+17 tells the progress window about it.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/ZQM_Group.h"
#include "platform/Thread.h"

class ExperimentSources;
class QObject;
class ZQM_AnalElemList;
class ZQM_Experiment;
class ZQM_ExperimentList;

// WM_USER+17: wParam 0 one session done (lParam: done | total << 32),
// 1 stopped, 2 finished (lParam: the run's number; a message of a run that
// another has replaced meanwhile is ignored, or it would end the new run).
constexpr int kAnalysisProgressMessage = 0x0400 + 17;
enum AnalysisProgressCode : int { kAnalysisSessionDone = 0, kAnalysisStopped = 1, kAnalysisFinished = 2 };
inline intptr_t PackAnalysisProgress(int32_t done, int32_t total) {
  return intptr_t((int64_t(total) << 32) | uint32_t(done));
}
inline int32_t AnalysisProgressDone(intptr_t l) { return int32_t(uint32_t(int64_t(l) & 0xffffffff)); }
inline int32_t AnalysisProgressTotal(intptr_t l) { return int32_t(int64_t(l) >> 32); }
// Percent for the progress pane: 0 when the total is 0.
inline int32_t AnalysisPercent(int32_t done, int32_t total) { return total > 0 ? done * 100 / total : 0; }
// "%d %%"
QString AnalysisPercentText(int32_t percent);

class ZQM_ExperimentAnalysis {
 public:
  // `sources` null: the program's source table.
  ZQM_ExperimentAnalysis(ZQM_ExperimentList& list, ZQM_AnalElemList& elements, ExperimentSources* sources = nullptr);
  virtual ~ZQM_ExperimentAnalysis();
  ZQM_ExperimentAnalysis(const ZQM_ExperimentAnalysis&) = delete;
  ZQM_ExperimentAnalysis& operator=(const ZQM_ExperimentAnalysis&) = delete;

  ZQM_ExperimentList& List() { return list_; }
  ZQM_AnalElemList& Elements() { return elements_; }
  ExperimentSources& Sources() const;

  // ---- Groups ------------------------------------------------------------
  void ClearGroups() { groups.clear(); }
  // variableIndex < 0: one group per session. Sessions take part when
  // included and their track file's duration is above 0.
  void BuildGroups(int32_t variableIndex);
  // The group key of a session value: "%d", "%.2f", the text; empty for
  // any other type or a session without value v.
  static std::string GroupKey(const ZQM_Experiment& e, int32_t sessionIndex, int32_t variableIndex);
  bool HasGroupResults() const;
  int32_t CountGroupSessions() const;

  // ---- The run -----------------------------------------------------------
  // Groups for the experiment's grouping variable, one record per group
  // (with sessions) and element. Call only with no worker running.
  void PrepareAnalysis();
  // Counters, the running flag, the window, a copy of the elements for the
  // worker; every source's analysis flag under its lock.
  void BeginAnalysisRun(QObject* window);
  // The run's counters, elements and source flags without the list's
  // running flag (the main frame's worker sets it itself).
  void BeginRunForWorker();
  // The job form for the main frame's worker, after PrepareAnalysis and
  // BeginRunForWorker: the run with the worker's stop flag and progress
  // callback (done, total) in place of WM_USER+17. True when it finished.
  bool RunAnalysisJob(const std::atomic<bool>& stop, const std::function<void(uint32_t, uint32_t)>& progress);
  // The worker's body: every group, then analysisDone and wParam 2. A stop
  // (analysisRunning cleared) posts wParam 1 once, then ends like a finished
  // run with the statistics of the sessions analysed so far; a quiet stop
  // posts nothing. Checks the stop before each session and every 10,000
  // records.
  void RunAnalysis();
  void AnalyzeGroup(ZQM_Experiment& e, int32_t groupIndex);
  // Analysis running off, every source's analysis flag cleared. `quietly`:
  // the worker does not post that it stopped.
  void EndAnalysis(bool quietly = false);

  bool IsAnalysisDone() const { return analysisDone.load(); }
  // Another experiment (or none) is current: the results are not its own.
  void ForgetResults() { analysisDone.store(false); }
  // For the handler of WM_USER+17 wParam 1 and 2.
  bool IsCurrentRun(intptr_t lParam) const { return lParam == runNumber_.load(); }
  bool IsRunning() const;
  int32_t GetDoneCount() const { return analysisDoneCount.load(); }

  // Refused track files are logged by name (the program's message log).
  void SetLogHook(std::function<void(const QString&)> fn) { log_ = std::move(fn); }

  std::vector<std::unique_ptr<ZQM_Group>> groups;

 private:
  void Post(int wParam, intptr_t lParam);
  void FillTitles(ZQM_Group& g);
  // Every source's analysis flag, under its lock.
  void SetEnginesAnalysisRunning(bool on);

  ZQM_ExperimentList& list_;
  ZQM_AnalElemList& elements_;
  // The elements as the run began: the worker reads only these, so the
  // user-interface thread may change the program's list meanwhile.
  std::unique_ptr<ZQM_AnalElemList> runElements_;
  ExperimentSources* sources_;
  QObject* progressWindow_ = nullptr;
  std::atomic<int32_t> analysisDoneCount{0};
  std::atomic<int32_t> analysisTotal{0};
  std::atomic<bool> analysisDone{false};
  std::atomic<bool> stopPosted_{false};
  std::atomic<intptr_t> runNumber_{0};
  // Set while RunAnalysisJob runs.
  const std::atomic<bool>* jobStop_ = nullptr;
  const std::function<void(uint32_t, uint32_t)>* jobProgress_ = nullptr;
  bool StopRequested() const;
  std::function<void(const QString&)> log_;
};

// The worker thread that runs one analysis at a time. Start stops and joins
// a previous run first (under no list or engine lock) before the groups are
// rebuilt; the main frame's worker may take its place.
class AnalysisThread {
 public:
  AnalysisThread() = default;
  // A run still going is stopped (quietly) and joined.
  ~AnalysisThread() {
    if (last_) StopAndJoin(*last_);
  }
  AnalysisThread(const AnalysisThread&) = delete;
  AnalysisThread& operator=(const AnalysisThread&) = delete;

  // Stops and joins a running worker, then PrepareAnalysis,
  // BeginAnalysisRun and the worker. False when the thread could not start.
  bool Restart(ZQM_ExperimentAnalysis& a, QObject* window);
  // Stops a run (EndAnalysis) and joins its worker.
  void StopAndJoin(ZQM_ExperimentAnalysis& a);
  void Join() { thread_.Join(); }
  bool IsRunning() const { return thread_.IsRunning(); }

 private:
  platform::NamedThread thread_;
  ZQM_ExperimentAnalysis* last_ = nullptr;
};

// The element list for the first video source's zones and sequences (read
// under its lock): what a new or selected experiment, a loaded settings
// file and a tracking-mode change call.
void RebuildAnalysisElements(ZQM_AnalElemList& elements, ExperimentSources& sources);
// Every source's analysis events made again from the elements (under each
// source's lock): one per zone element and one per sequence element, each
// following the element's object (averaged centre of gravity, LED,
// marker). A sequence event names the source's sequence at the element's
// place by its number, as every sequence event does.
void RebuildAnalysisEvents(const ZQM_AnalElemList& elements, ExperimentSources& sources);

// The program's analysis of the main experiment list with the global
// element list, and its worker thread.
ZQM_ExperimentAnalysis& MainAnalysis();
AnalysisThread& MainAnalysisThread();

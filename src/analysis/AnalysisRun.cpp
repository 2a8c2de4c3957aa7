/*
 * Sorts the current experiment's sessions into groups, replays each session's track file on
 * private copies of its source, and turns the values into statistics and titles per group and
 * element. A run goes in a fixed order: PrepareAnalysis builds the groups and their empty result
 * records, a Begin method resets the counters and copies the element list, then RunAnalysis works
 * through the groups on a worker thread. The two sides share atomic counters and flags, and a stop
 * is a flag that the worker polls. The last functions rebuild the element list and the sources'
 * analysis events, and hold the program's single analysis and thread.
 */
#include "analysis/AnalysisRun.h"

#include <array>
#include <charconv>

#include "analysis/AnalysisReplay.h"
#include "analysis/ZQM_AnalElem.h"
#include "app/ZorvLog.h"
#include "arena/ZQM_Arena.h"
#include "engine/SourceEngine.h"
#include "events/EventTypes.h"
#include "experiments/ExperimentPaths.h"
#include "experiments/ExperimentSources.h"
#include "experiments/SessionArenaFile.h"
#include "experiments/SessionCalibrationFile.h"
#include "experiments/ZQM_ExperimentList.h"
#include "platform/AtomicFile.h"
#include "platform/PostMessage.h"

QString AnalysisPercentText(int32_t percent) { return QString::asprintf("%d %%", percent); }

namespace {

// The buffer suits the float values GroupKey passes: the largest takes a sign, 39 digits, the
// point and two decimals, 43 characters in all. The decimal point does not depend on the locale.
std::string Fixed(double v, int decimals) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

const char* CheckText(TrackFileCheck c) {
  switch (c) {
    case TrackFileCheck::Missing: return "it cannot be opened";
    case TrackFileCheck::Unreadable: return "it is cut short";
    case TrackFileCheck::BadKind: return "its object kind is unknown";
    case TrackFileCheck::BadCount: return "its object count is out of range";
    default: return "";
  }
}

}  // namespace

// The listener captures this object, so the element list has to outlive it. The run's own element
// list starts empty and is filled when a run begins.
ZQM_ExperimentAnalysis::ZQM_ExperimentAnalysis(ZQM_ExperimentList& list, ZQM_AnalElemList& elements,
                                               ExperimentSources* sources)
    : list_(list), elements_(elements), runElements_(std::make_unique<ZQM_AnalElemList>()), sources_(sources) {
  // Results computed for other elements no longer follow the list.
  elements_.SetChangeListener([this] { analysisDone.store(false); });
  log_ = [](const QString& text) { ZORV_LOG("C880", "%s", text.toUtf8().constData()); };
}

// Without this the element list would go on calling a listener whose object is gone.
ZQM_ExperimentAnalysis::~ZQM_ExperimentAnalysis() { elements_.SetChangeListener(nullptr); }

ExperimentSources& ZQM_ExperimentAnalysis::Sources() const {
  return sources_ ? *sources_ : ProgramExperimentSources();
}

// ---- Groups -------------------------------------------------------------------

std::string ZQM_ExperimentAnalysis::GroupKey(const ZQM_Experiment& e, int32_t i, int32_t v) {
  if (i < 0 || size_t(i) >= e.sessions.size()) return std::string();
  const ZQM_Trial& s = *e.sessions[size_t(i)];
  if (v < 0 || size_t(v) >= s.values.size() || !s.values[size_t(v)]) return std::string();
  const ZQM_BasicDescr& d = *s.values[size_t(v)];
  switch (d.GetType()) {
    case kDescrInt: return std::to_string(static_cast<const ZQM_IntDescr&>(d).GetValue());
    // Two decimals decide the group: 1.001 and 1.004 both give "1.00" and fall together.
    case kDescrFloat: return Fixed(double(static_cast<const ZQM_FloatDescr&>(d).GetValue()), 2);
    case kDescrString: return static_cast<const ZQM_StringDescr&>(d).GetValue();
    default: return std::string();
  }
}

// Groups appear in the order their first session does. Sessions whose key is empty, for want of a
// value or of a known type, gather in one group with an empty name.
void ZQM_ExperimentAnalysis::BuildGroups(int32_t v) {
  ClearGroups();
  ZQM_Experiment* e = list_.GetCurrentExperiment();
  if (!e) return;
  const std::string folder = list_.ExperimentFolder(*e);
  for (size_t i = 0; i < e->sessions.size(); ++i) {
    const ZQM_Trial& s = *e->sessions[i];
    // Written as a negated comparison, so a duration that is not a number is left out as well as
    // zero and negative ones.
    if (!s.includedInAnalysis || !(e->GetSessionDuration(int32_t(i), folder) > 0.0)) continue;
    if (v < 0) {
      groups.push_back(std::make_unique<ZQM_Group>(QString::asprintf("Session %d", int(i) + 1)));
      groups.back()->AddSession(int32_t(i));
      continue;
    }
    // Names compare byte for byte.
    const QByteArray key = QByteArray::fromStdString(GroupKey(*e, int32_t(i), v));
    ZQM_Group* target = nullptr;
    for (auto& g : groups)
      if (g->name.toLatin1() == key) {
        target = g.get();
        break;
      }
    if (!target) {
      // Latin-1 maps each byte to one character and back, so a key with bytes above 127 survives
      // the round trip and still matches in the search above.
      groups.push_back(std::make_unique<ZQM_Group>(QString::fromLatin1(key)));
      target = groups.back().get();
    }
    target->AddSession(int32_t(i));
  }
}

// PrepareAnalysis gives records to all groups alike, so the first one answers for the rest.
bool ZQM_ExperimentAnalysis::HasGroupResults() const { return !groups.empty() && groups.front()->HasResults(); }

int32_t ZQM_ExperimentAnalysis::CountGroupSessions() const {
  int32_t n = 0;
  for (const auto& g : groups) n += int32_t(g->sessions.size());
  return n;
}

// ---- The run --------------------------------------------------------------------

void ZQM_ExperimentAnalysis::PrepareAnalysis() {
  ZQM_Experiment* e = list_.GetCurrentExperiment();
  if (!e) return;
  // Cleared before the groups are replaced, so that nobody who asks first takes half-built records
  // for results.
  analysisDone.store(false);
  BuildGroups(e->groupingVariableIndex);
  for (auto& g : groups) {
    if (g->sessions.empty()) continue;
    for (int32_t i = 0; i < elements_.Count(); ++i) g->AddResultRecord();
  }
}

bool ZQM_ExperimentAnalysis::IsRunning() const { return list_.IsAnalysisRunning(); }

// Either signal ends the run. The job form also needs the list's running flag set beforehand, or
// its first check would already read as a stop.
bool ZQM_ExperimentAnalysis::StopRequested() const {
  return !list_.IsAnalysisRunning() || (jobStop_ && jobStop_->load());
}

void ZQM_ExperimentAnalysis::BeginAnalysisRun(QObject* window) {
  BeginRunForWorker();
  // Set after BeginRunForWorker, which clears the window. The running flag must be on before the
  // worker starts, because StopRequested takes a cleared flag for a stop.
  progressWindow_ = window;
  list_.SetAnalysisRunning(true);
}

void ZQM_ExperimentAnalysis::BeginRunForWorker() {
  progressWindow_ = nullptr;
  analysisDoneCount.store(0);
  analysisTotal.store(CountGroupSessions());
  analysisDone.store(false);
  stopPosted_.store(false);
  // Must hold as many elements as PrepareAnalysis made records for; AnalyzeGroup passes over a
  // group whose count differs.
  runElements_->CopyFrom(elements_);
  // From here on IsCurrentRun turns down messages still queued from an earlier run.
  ++runNumber_;
  SetEnginesAnalysisRunning(true);
}

bool ZQM_ExperimentAnalysis::RunAnalysisJob(const std::atomic<bool>& stop,
                                            const std::function<void(uint32_t, uint32_t)>& progress) {
  // Both pointers refer to the caller's objects and are valid only during this call, hence the
  // reset below.
  jobStop_ = &stop;
  jobProgress_ = &progress;
  RunAnalysis();
  jobStop_ = nullptr;
  jobProgress_ = nullptr;
  // Also true after a stop that was not quiet, since RunAnalysis then ends with partial results.
  return analysisDone.load();
}

void ZQM_ExperimentAnalysis::SetEnginesAnalysisRunning(bool on) {
  ExperimentSources& src = Sources();
  for (int32_t i = 0; i < src.GetSourceCount(); ++i)
    if (SourceEngine* e = src.GetEngine(i)) {
      platform::CSLock lock(e->Lock());
      e->SetAnalysisRunning(on);
    }
}

void ZQM_ExperimentAnalysis::EndAnalysis(bool quietly) {
  // Set before the running flag is cleared: a worker that sees the stop then already finds it
  // marked as posted and leaves without a message.
  if (quietly) stopPosted_.store(true);
  list_.SetAnalysisRunning(false);
  SetEnginesAnalysisRunning(false);
}

void ZQM_ExperimentAnalysis::Post(int wParam, intptr_t lParam) {
  if (progressWindow_) platform::PostMessage(progressWindow_, kAnalysisProgressMessage, wParam, lParam);
}

void ZQM_ExperimentAnalysis::RunAnalysis() {
  // Read once at the start, so that both messages carry the number of the run they belong to.
  const intptr_t run = runNumber_.load();
  ZQM_Experiment* e = list_.GetCurrentExperiment();
  if (e) {
    for (size_t g = 0; g < groups.size(); ++g) AnalyzeGroup(*e, int32_t(g));
  }
  // Stopped: every group's statistics cover the sessions analysed so far,
  // and those partial results end the run as a finished one does. A run
  // replaced by a new one (stopped quietly) has nothing to show.
  if (StopRequested()) {
    // The exchange returns the earlier value: true means a quiet stop, which returns before
    // analysisDone is set.
    if (stopPosted_.exchange(true)) return;
    Post(kAnalysisStopped, run);
  }
  analysisDone.store(true);
  Post(kAnalysisFinished, run);
}

void ZQM_ExperimentAnalysis::AnalyzeGroup(ZQM_Experiment& e, int32_t groupIndex) {
  ZQM_Group& g = *groups[size_t(groupIndex)];
  // Result i belongs to element i in everything below, so the two counts have to agree.
  if (g.results.size() != size_t(runElements_->Count())) return;
  ExperimentSources& src = Sources();
  ReplayRange range;
  range.wholeSession = list_.GetAnalysisInterval().wholeSession;
  range.startSeconds = list_.GetAnalysisInterval().startTotalSeconds;
  range.endSeconds = list_.GetAnalysisInterval().endTotalSeconds;
  if (SourceEngine* first = src.GetEngine(0)) {
    platform::CSLock lock(first->Lock());
    range.rangeRate = first->GetTrackingFrameRate();
  }
  // One copy per source, kept for the whole group and refilled for each session. The slot is the
  // session's source index, so the source table may not exceed eight entries.
  std::array<std::unique_ptr<ReplaySource>, 8> replay;
  const std::string folder = list_.ExperimentFolder(e);
  std::vector<AnalysisSessionValues> values;
  for (size_t k = 0; k < g.sessions.size(); ++k) {
    if (StopRequested()) break;
    // The list's lock covers the session's record, its files and the copy
    // of its source; the replay itself runs on the copy without it, so the
    // interface (a session click) does not wait a whole session.
    platform::CSUniqueLock listLock(list_.GetLock());
    const int32_t si = g.sessions[k];
    if (si < 0 || size_t(si) >= e.sessions.size()) continue;
    const ZQM_Trial& s = *e.sessions[size_t(si)];
    // Searching from position 1 asks for at least one character before the extension: "a.tvtk"
    // passes, ".tvtk" alone does not.
    if (!s.includedInAnalysis || s.trackFileName.find(".tvtk", 1) == std::string::npos) {
      log_(QString("Session %1 is not analysed: it has no track file").arg(si + 1));
      continue;
    }
    // Counts sessions tried, including those refused or missing below. Those skipped above are not
    // counted, so the count can end below the total.
    ++analysisDoneCount;
    SourceEngine* engine = s.sourceIndex < src.GetSourceCount() ? src.GetEngine(s.sourceIndex) : nullptr;
    const std::string track = JoinBareName(folder, s.trackFileName);
    if (engine && !track.empty()) {
      auto& rs = replay[s.sourceIndex];
      if (!rs) rs = std::make_unique<ReplaySource>();
      {
        platform::CSLock engineLock(engine->Lock());
        // Copied afresh each time, because the session's arena and calibration are written into
        // the copy and would otherwise carry over to the next session. The engine's lock is taken
        // inside the list's lock; keep that order.
        CopyReplaySource(*engine, s.sourceIndex, *rs);
      }
      // The session's own arena and calibration, on the copies only.
      std::vector<uint8_t> bytes;
      const std::string arenaPath = list_.SessionArenaPath(e, s);
      // If the file is absent, unreadable or does not parse, the arena copied from the engine
      // stays in use.
      if (!arenaPath.empty() && rs->arena &&
          platform::ReadWholeFile(arenaPath, kMaxSessionArenaFileSize, bytes) == platform::FileReadResult::Ok) {
        ArenaFileLayout layout;
        if (ParseSessionArenaFile(bytes, layout) == ArenaFileParse::Ok)
          ApplySessionArena(layout, rs->arena.get(), nullptr);
      }
      const std::string calibPath = list_.SessionCalibrationPath(e, s);
      if (!calibPath.empty() &&
          platform::ReadWholeFile(calibPath, 4096, bytes) == platform::FileReadResult::Ok)
        ApplySessionCalibrationToView(bytes, rs->calib);
      // Assigning an empty lock releases the list before the long part begins.
      listLock = platform::CSUniqueLock();
      // Has to follow ApplySessionArena, since the mask is built from the zones' final geometry.
      rs->PrepareMasks();
      ReplayStop stop;
      stop.requested = [this] { return StopRequested(); };
      bool stopped = false;
      const TrackFileCheck c = ReplaySession(*rs, track, range, *runElements_, values, stop, &stopped);
      if (c != TrackFileCheck::Ok) {
        log_(QString("Track file \"%1\" is refused: %2").arg(QString::fromStdString(track), CheckText(c)));
      } else if (!stopped) {
        // The slot k is the session's place in its group, not its number: in a group of sessions 2
        // and 5, session 5 fills values[1]. A stopped or refused replay stores nothing.
        for (size_t i = 0; i < g.results.size() && i < values.size(); ++i)
          if (k < g.results[i]->values.size()) g.results[i]->values[k] = values[i];
      }
    } else {
      log_(QString("Session %1 is not analysed: its source or track file is missing").arg(si + 1));
    }
    Post(kAnalysisSessionDone, PackAnalysisProgress(analysisDoneCount.load(), analysisTotal.load()));
    if (jobProgress_ && *jobProgress_) (*jobProgress_)(uint32_t(analysisDoneCount.load()), uint32_t(analysisTotal.load()));
  }
  // Reached after a stop too, which is how partial results get their statistics.
  for (size_t i = 0; i < g.results.size(); ++i)
    g.results[i]->ComputeStatistics(runElements_->At(int32_t(i))->SlotCount());
  FillTitles(g);
}

void ZQM_ExperimentAnalysis::FillTitles(ZQM_Group& g) {
  AnalysisTitleContext c;
  SourceEngine* first = Sources().GetEngine(0);
  platform::CSUniqueLock lock;
  // Held through the loop, because zone and sequence names are read from the live engine. Titles
  // follow the first source, whichever source the sessions used.
  if (first) lock = platform::CSUniqueLock(first->Lock());
  if (first) {
    c.trackingMode = first->GetTrackingMode();
    c.useCalibration = first->GetUseCalib();
    c.calibUnits = first->GetCalibUnits();
  }
  for (size_t i = 0; i < g.results.size(); ++i) {
    const ZQM_AnalElemBasic& el = *runElements_->At(int32_t(i));
    // The context is shared by all elements, so a name left from the previous one would show up in
    // the next title.
    c.targetName.clear();
    if (first && el.kind == kAnalElemZone) {
      if (const ZQM_Arena* a = first->GetArena())
        if (const ZQM_BasicZOI* z = a->Zone(el.TargetIndex())) c.targetName = z->GetName();
    } else if (first && el.kind == kAnalElemSequence) {
      if (const ZQM_ZoneSeq* s = first->GetZoneSeq(el.TargetIndex())) c.targetName = s->name;
    }
    FillResultTitles(*g.results[i], el, c);
  }
}

// ---- The worker thread ------------------------------------------------------------

bool AnalysisThread::Restart(ZQM_ExperimentAnalysis& a, QObject* window) {
  // There is one thread for all analyses, so a run of another analysis is ended first. Both stops
  // come before PrepareAnalysis, which destroys the groups a worker would be reading.
  if (last_ && last_ != &a) StopAndJoin(*last_);
  StopAndJoin(a);
  last_ = &a;
  a.PrepareAnalysis();
  a.BeginAnalysisRun(window);
  // The worker holds a reference to the analysis, which must live until the thread is joined.
  const bool ok = thread_.Start("Analysis", [&a](platform::NamedThread&) { a.RunAnalysis(); },
                                platform::ThreadPriority::BelowNormal);
  if (!ok) {
    ZORV_LOG("C881", "The analysis thread could not be started");
    // No worker exists to end the run, so the running flags set by BeginAnalysisRun are taken back
    // here.
    a.EndAnalysis();
  }
  return ok;
}

void AnalysisThread::StopAndJoin(ZQM_ExperimentAnalysis& a) {
  // A run replaced by a new one tells nobody it stopped: a late stop message
  // would end the new run.
  if (thread_.IsRunning()) a.EndAnalysis(true);
  // Call with neither the list's nor an engine's lock held: the worker takes both and could not
  // reach its next stop check.
  thread_.Join();
}

void RebuildAnalysisElements(ZQM_AnalElemList& elements, ExperimentSources& sources) {
  SourceEngine* first = sources.GetEngine(0);
  bool hasArena = false;
  int32_t zones = 0, sequences = 0;
  if (first) {
    platform::CSLock lock(first->Lock());
    hasArena = first->GetArena() != nullptr;
    zones = hasArena ? first->GetArena()->ZoneCount() : 0;
    sequences = first->GetZoneSeqCount();
  }
  // Works on the numbers read above, after the lock is released. Without a first source the list
  // is rebuilt for no arena, zones or sequences.
  elements.Rebuild(hasArena, zones, sequences);
}

void RebuildAnalysisEvents(const ZQM_AnalElemList& elements, ExperimentSources& sources) {
  for (int32_t s = 0; s < sources.GetSourceCount(); ++s) {
    SourceEngine* e = sources.GetEngine(s);
    if (!e) continue;
    platform::CSLock lock(e->Lock());
    // Starting from none keeps a repeated call from doubling the events.
    e->DeleteAllAnalysisEvents();
    for (int32_t i = 0; i < elements.Count(); ++i) {
      const ZQM_AnalElemBasic& el = *elements.At(i);
      if (el.kind != kAnalElemZone && el.kind != kAnalElemSequence) continue;
      int32_t target = el.TargetIndex();
      // Turns the element's place into this source's own sequence number: if the sequence at place
      // 2 has number 5, the event gets 5. It is looked up per source, as the numbers may differ. A
      // place out of range passes unchanged.
      if (el.kind == kAnalElemSequence && target >= 0 && target < e->GetZoneSeqCount())
        target = e->GetZoneSeqIndex(target);
      e->AddAnalysisEvent();
      // The new event is the last one, so its index is the count less one.
      const int32_t k = e->GetAnalEventCount() - 1;
      e->SetAnalEventTarget(k, el.kind == kAnalElemZone ? kTargetZone : kTargetZoneSequence);
      if (el.kind == kAnalElemZone)
        e->SetAnalEventZoneNumber(k, target);
      else
        e->SetAnalEventZoneSequence(k, target);
      e->SetAnalEventUseAveragedCentGrav(k, el.useAveragedCG != 0);
      e->SetAnalEventActiveLed(k, el.ledIndex);
      e->SetAnalEventActiveMarker(k, el.markerIndex);
    }
  }
}

// MainAnalysisThread makes the analysis first, so that the thread, made
// after it, goes first at exit and stops its worker.
ZQM_ExperimentAnalysis& MainAnalysis() {
  // Made on the first call. No sources are passed, so Sources() goes to the program's table at
  // each use.
  static ZQM_ExperimentAnalysis analysis(MainExperimentList(), AnalysisElements());
  return analysis;
}

AnalysisThread& MainAnalysisThread() {
  MainAnalysis();
  static AnalysisThread thread;
  return thread;
}

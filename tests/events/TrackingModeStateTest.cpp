/*
 * Checks how TrackingModeState drives a set of recording slots and answers questions about them,
 * with no camera or file involved. The two fakes stand in for the slots and for the table that
 * holds them. A test sets their public fields, calls the state object, then checks its answers or
 * the shared text log. Each log line starts with the slot number and tells whether a lock was held
 * during the call, so comparing the whole log proves the order of calls and the locking together.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tracking/TrackingModeState.h"

namespace {

// A source slot that records every call into the table's shared log, with
// "lock n" and "unlock n" around the times its engine lock is held.
class FakeSource : public TrackingSource {
 public:
  // The log belongs to the table and is shared by its sources, so calls to different slots end up
  // in one sequence. The pointer is not owned.
  FakeSource(int slot, std::vector<std::string>* log) : slot_(slot), log_(log) {}

  // The defaults describe a slot in use by a live camera that has its clock but is idle: not
  // recording, paused or armed. A test changes just the fields its case is about. Type -1 marks a
  // slot as not in use.
  int32_t type = 0;
  bool liveCamera = true;
  bool engine = true;
  bool recordingActive = false, paused = false, filesOpen = false, armed = false, clock = true;
  bool retrack = false, fileLoaded = true, outOfSync = false;
  double freeSpace = 0, recordedTime = 0, remainingTime = 0;
  int64_t aviSize = 0;
  int64_t lastStamp = -1;

  int32_t GetSourceType() const override { return type; }
  bool IsLiveCamera() const override { return liveCamera; }
  bool HasEngine() const override { return engine; }
  platform::CriticalSection& GetEngineLock() override { return lock_; }
  bool IsRecordingActive() const override { return recordingActive; }
  bool IsRecordingPaused() const override { return paused; }
  bool IsRecording() const override { return filesOpen; }
  bool IsArmedForRemoteControl() const override { return armed; }
  // The call is logged but the armed field stays as it was, so a test that needs an armed source
  // sets the field itself.
  void SetArmedForRemoteControl(bool a) override { Log(std::string("armed ") + (a ? "1" : "0")); }
  bool IsClockDetected() const override { return clock; }
  bool IsRetrackAviMode() const override { return retrack; }
  bool IsVideoFileLoaded() const override { return fileLoaded; }
  bool GetOutOfSync() const override { return outOfSync; }
  void SetTrackingMode(int32_t mode) override { Log("mode " + std::to_string(mode)); }
  void ResetBodyTracking() override { Log("reset body"); }
  void UpdateLedColorModel() override { Log("led colours"); }
  void ResetLedTracking() override { Log("reset leds"); }
  void ResetMarkerTracking() override { Log("reset markers"); }
  void ResetEventsAndLines() override { Log("reset events"); }
  void ClearTracks(bool refresh) override { Log(std::string("clear tracks ") + (refresh ? "1" : "0")); }
  void ClearOverlay(bool refresh) override { Log(std::string("clear overlay ") + (refresh ? "1" : "0")); }
  // The folder contains the slot number, so a test can tell which slot was asked.
  QString GetRecordingFolder() const override { return QString("/rec/%1/").arg(slot_); }
  QString GetTemporaryAviPath() const override { return "a"; }
  QString GetTemporaryDvtPath() const override { return "d"; }
  QString GetAviDisplayName() const override { return "A"; }
  QString GetDvtDisplayName() const override { return "D"; }
  double GetFreeDiskSpace() const override { return freeSpace; }
  double GetRecordedTime() const override { return recordedTime; }
  double GetRemainingTime() const override { return remainingTime; }
  int64_t GetAviFileSize() const override { return aviSize; }
  void StartRecordingAt(int64_t s) override { Stamp("start", s); }
  void PauseRecordingAt(int64_t s) override { Stamp("pause", s); }
  void ResumeRecordingAt(int64_t s) override { Stamp("resume", s); }
  void StopRecordingAt(int64_t s) override { Stamp("stop", s); }
  void RequestRecording(int64_t s) override { Stamp("request", s); }
  void PrepareRecording() override { Log("prepare"); }
  void AbortRecording() override { Log("abort"); }
  void CloseRecordingFiles() override { Log("close"); }
  void UpdateFreeDiskSpace() override { Log("free space"); }

 private:
  void Log(const std::string& what) { log_->push_back(std::to_string(slot_) + " " + what + (Held() ? " [locked]" : "")); }
  // The stamp is kept in lastStamp and left out of the log text, because its value comes from the
  // running clock and could not be written into an expected log.
  void Stamp(const std::string& what, int64_t s) {
    lastStamp = s;
    Log(what);
  }
  // The lock is held when another thread cannot take it.
  bool Held() {
    // The try is made from a second thread because a recursive lock would let its owner in again
    // and look free. The join makes sure the answer is written before it is read.
    bool free = false;
    std::thread([&] {
      free = lock_.try_lock();
      if (free)
        lock_.unlock();
    }).join();
    return !free;
  }
  int slot_;
  std::vector<std::string>* log_;
  platform::CriticalSection lock_;
};

// Holds up to eight slots. Fields are read at the time of each call, so a test can change the
// source kind or the started state between two queries on the same state object.
class FakeTable : public TrackingSourceTable {
 public:
  int32_t count = 0;
  int32_t kind = kKindCameras;
  bool started = true;
  std::vector<bool> switchedOn = std::vector<bool>(8, true);
  // All eight entries start as null, and a slot that was not added stays null. Code that walks the
  // slots has to cope with such gaps.
  std::vector<std::unique_ptr<FakeSource>> sources = std::vector<std::unique_ptr<FakeSource>>(8);
  bool anyFileOpen = true;
  bool displayWindow = true;
  std::vector<bool> views = std::vector<bool>(8, true);
  int32_t experiment = 0;
  std::vector<std::string> log;
  platform::CriticalSection syncLock;

  // The count becomes the highest added slot plus one, not the number of sources: adding 0, 2 and
  // 3 gives a count of 4 with slot 1 null. The table keeps ownership; the returned pointer is for
  // setting fields.
  FakeSource* Add(int slot) {
    sources[size_t(slot)] = std::make_unique<FakeSource>(slot, &log);
    count = std::max(count, slot + 1);
    return sources[size_t(slot)].get();
  }
  int32_t GetSourceCount() const override { return count; }
  int32_t GetSourceKind() const override { return kind; }
  // Just the current kind can be started, so changing kind also changes which kind answers true
  // here.
  bool IsKindStarted(int32_t k) const override { return started && k == kind; }
  bool IsSlotSwitchedOn(int32_t, int32_t slot) const override {
    return slot >= 0 && slot < 8 && switchedOn[size_t(slot)];
  }
  // Unlike the switched-on query, this has no range check: the slot must be 0 to 7.
  TrackingSource* GetSource(int32_t slot) const override { return sources[size_t(slot)].get(); }
  bool IsAnyFileSourceOpen() const override { return anyFileOpen; }
  bool IsDisplayWindowCreated() const override { return displayWindow; }
  bool IsVideoViewCreated(int32_t slot) const override { return views[size_t(slot)]; }
  int32_t GetCurrentExperimentIndex() const override { return experiment; }
  platform::CriticalSection& GetSyncOutputLock() override { return syncLock; }
  // Probes the sync output lock from another thread, as the sources do with their engine lock, and
  // marks the line when it is held. The row goes into the same log, which fixes its place among
  // the source calls.
  void SetSyncOutputRow(int32_t slot, int32_t flag, int32_t frames) override {
    bool free = false;
    std::thread([&] {
      free = syncLock.try_lock();
      if (free)
        syncLock.unlock();
    }).join();
    log.push_back(std::to_string(slot) + " sync " + std::to_string(flag) + " " + std::to_string(frames) +
                  (free ? "" : " [sync locked]"));
  }
};

}  // namespace

TEST(TrackingModeState, InitialValues) {
  TrackingModeState s;
  EXPECT_EQ(s.GetTrackingMode(), 0);
  EXPECT_FALSE(s.IsArmedForRemoteControl());
  EXPECT_TRUE(s.IsClockPresent());
  EXPECT_FALSE(s.IsClockLost());
  EXPECT_FALSE(s.IsVideoSignalLost());
  EXPECT_EQ(s.GetClockMissCount(), 0);
  EXPECT_EQ(s.GetVideoMissCount(), 0);
  EXPECT_EQ(s.GetStartTime(), 0);
  // Without a source table nothing records and no settings may be edited.
  EXPECT_FALSE(s.IsAnySourceRecording());
  // With no table to ask, the settings query falls on the refusing side.
  EXPECT_TRUE(s.IsSourceSettingsLocked(0));
}

TEST(TrackingModeState, SetTrackingModeOrderPerMode) {
  struct Case {
    int mode;
    // The expected lines for slot 0. Those for the other slots are derived from them below.
    std::vector<std::string> slot0;  // the typed source with a view
  } cases[] = {
      {0, {"0 mode 0 [locked]", "0 reset events [locked]", "0 clear tracks 1 [locked]", "0 clear overlay 1 [locked]"}},
      {1,
       {"0 mode 1 [locked]", "0 reset body [locked]", "0 reset events [locked]", "0 clear tracks 1 [locked]",
        "0 clear overlay 1 [locked]"}},
      {2,
       {"0 mode 2 [locked]", "0 led colours [locked]", "0 reset leds [locked]", "0 reset events [locked]",
        "0 clear tracks 1 [locked]", "0 clear overlay 1 [locked]"}},
      // The marker modes clear under the lock too: the camera's frame thread
      // rebuilds the track images (an unlocked clear crashed the program).
      {3,
       {"0 mode 3 [locked]", "0 reset markers [locked]", "0 reset events [locked]", "0 clear tracks 1 [locked]",
        "0 clear overlay 1 [locked]"}},
      {4,
       {"0 mode 4 [locked]", "0 reset markers [locked]", "0 reset events [locked]", "0 clear tracks 1 [locked]",
        "0 clear overlay 1 [locked]"}},
  };
  for (const Case& c : cases) {
    // A fresh table for each mode, so the log holds the calls of one mode change and nothing else.
    FakeTable table;
    table.Add(0);
    table.Add(2)->type = -1;  // slot not in use: mode set and reset, nothing cleared
    table.views[3] = false;
    table.Add(3);  // no video view: cleared without handing to the display
    TrackingModeState state(&table);
    state.SetTrackingMode(c.mode);
    EXPECT_EQ(state.GetTrackingMode(), c.mode);
    std::vector<std::string> expected = c.slot0;
    for (const std::string& line : c.slot0) {
      // Slot 2 expects the same calls as slot 0 without the clears. Slot 1 is null and adds no
      // lines.
      if (line.find("clear") == std::string::npos)
        expected.push_back("2" + line.substr(1));
    }
    for (const std::string& line : c.slot0) {
      std::string other = line;
      other[0] = '3';
      const size_t at = other.find(" 1");
      // Slot 3 expects its clears with the refresh flag off: "0 clear tracks 1 [locked]" becomes
      // "3 clear tracks 0 [locked]". The test for "clear" matters in mode 1, where "3 mode 1
      // [locked]" also contains " 1" and must stay as it is.
      if (other.find("clear") != std::string::npos && at != std::string::npos)
        other.replace(at, 2, " 0");
      expected.push_back(other);
    }
    EXPECT_EQ(table.log, expected) << "mode " << c.mode;
    EXPECT_EQ(state.IsLedMode(), c.mode == 2);
    EXPECT_EQ(state.IsMarkerMode(), c.mode >= 3);
  }
}

TEST(TrackingModeState, OtherModeValuesTouchNoSource) {
  FakeTable table;
  table.Add(0);
  TrackingModeState state(&table);
  // Values outside 0 to 4 are still stored and returned, but no source is called for them.
  for (int mode : {5, -1}) {
    state.SetTrackingMode(mode);
    EXPECT_EQ(state.GetTrackingMode(), mode);
  }
  EXPECT_TRUE(table.log.empty());
  // Without the display window nothing is cleared.
  table.displayWindow = false;
  // The mode is set and the tracking reset as usual; just the two clears are missing.
  state.SetTrackingMode(1);
  EXPECT_EQ(table.log,
            (std::vector<std::string>{"0 mode 1 [locked]", "0 reset body [locked]", "0 reset events [locked]"}));
}

TEST(TrackingModeState, RecordingQueriesByKind) {
  struct Case {
    const char* what;
    int kind;
    bool started;
    bool rec0, rec1;
    // The answers differ when there is nothing to ask. With neither kind selected, "all recording"
    // is true and "any recording" is false although both sources record. For files, the
    // all-cameras answer is true even when slot 1 is idle.
    bool allRecording, anyRecording, othersIdleOf0, allCameras;
  } cases[] = {
      {"neither kind", 0, true, true, true, true, false, true, true},
      {"cameras not started", 1, false, false, false, false, false, true, false},
      {"cameras, none recording", 1, true, false, false, false, false, true, false},
      {"cameras, one recording", 1, true, false, true, false, true, false, false},
      {"cameras, all recording", 1, true, true, true, true, true, false, true},
      {"files, all recording", 2, true, true, true, true, true, false, true},
      {"files, only 0 recording", 2, true, true, false, false, true, true, true},
  };
  for (const Case& c : cases) {
    FakeTable table;
    table.kind = c.kind;
    table.started = c.started;
    table.Add(0)->recordingActive = c.rec0;
    table.Add(1)->recordingActive = c.rec1;
    table.Add(2)->recordingActive = false;
    // Slot 2 is idle, so if it were asked, the "all recording" rows would turn false.
    table.switchedOn[2] = false;  // not switched on: not asked
    TrackingModeState s(&table);
    EXPECT_EQ(s.AreAllSourcesRecording(), c.allRecording) << c.what;
    EXPECT_EQ(s.IsRecordingForStatus(), c.allRecording) << c.what;
    EXPECT_EQ(s.IsAnySourceRecording(), c.anyRecording) << c.what;
    EXPECT_EQ(IsAnySourceRecording(&table), c.anyRecording) << c.what;
    EXPECT_EQ(s.AreOtherSourcesIdle(0), c.othersIdleOf0) << c.what;
    EXPECT_EQ(s.AreAllCamerasRecording(), c.allCameras) << c.what;
    EXPECT_EQ(s.IsSourceRecording(1), (c.kind == 1 || c.kind == 2) && c.rec1) << c.what;
  }
}

TEST(TrackingModeState, ArmedPausedAndClockQueries) {
  FakeTable table;
  FakeSource* a = table.Add(0);
  FakeSource* b = table.Add(1);
  FakeSource* unused = table.Add(2);
  unused->type = -1;
  TrackingModeState s(&table);

  EXPECT_FALSE(s.AreAllCamerasArmed());
  // This armed query follows the source's IsRecording answer, not its armed flag, hence the change
  // to filesOpen. With one of two sources open, "any" is true and "all" is false.
  a->filesOpen = true;
  EXPECT_FALSE(s.AreAllCamerasArmed());
  EXPECT_TRUE(s.IsAnyCameraArmed());
  b->filesOpen = true;
  EXPECT_TRUE(s.AreAllCamerasArmed());  // the unused slot is not asked
  table.started = false;
  EXPECT_FALSE(s.AreAllCamerasArmed());
  EXPECT_FALSE(s.IsAnyCameraArmed());
  table.started = true;
  table.kind = 2;
  EXPECT_FALSE(s.AreAllCamerasArmed());
  EXPECT_FALSE(s.IsAnyCameraArmed());
  table.kind = 0;
  // The sources are unchanged since the check before; kind 0 gives true where kind 2 gave false.
  EXPECT_TRUE(s.AreAllCamerasArmed());
  table.kind = 1;

  EXPECT_FALSE(s.AreAllSourcesPaused());
  a->paused = b->paused = true;
  EXPECT_TRUE(s.AreAllSourcesPaused());  // type -1 skipped
  EXPECT_TRUE(s.IsAnySourcePaused());
  // Both sources are still paused, but a kind that is not started reports no pause.
  table.started = false;
  EXPECT_FALSE(s.IsAnySourcePaused());
  table.started = true;

  EXPECT_TRUE(s.AreNoSourcesArmed());
  // The slot has type -1, which the "all armed" and "all paused" queries skip, yet here its armed
  // flag counts.
  unused->armed = true;  // counted: it has a source
  EXPECT_FALSE(s.AreNoSourcesArmed());

  EXPECT_TRUE(s.IsClockDetectedOnAllSources());
  b->clock = false;
  EXPECT_FALSE(s.IsClockDetectedOnAllSources());
  table.kind = 2;
  // With files, a source that has no file loaded is not asked for its clock, so the missing clock
  // of slot 1 matters again once its file is loaded. With no file source open at all the answer is
  // true.
  b->fileLoaded = false;
  EXPECT_TRUE(s.IsClockDetectedOnAllSources());
  b->fileLoaded = true;
  EXPECT_FALSE(s.IsClockDetectedOnAllSources());
  table.anyFileOpen = false;
  EXPECT_TRUE(s.IsClockDetectedOnAllSources());
}

TEST(TrackingModeState, SettingsLock) {
  FakeTable table;
  FakeSource* a = table.Add(0);
  table.Add(1);
  TrackingModeState s(&table);
  // The unlocked starting point. Each condition below is then changed on its own, so a locked
  // answer can be traced to one cause.
  EXPECT_FALSE(s.IsSourceSettingsLocked(0));
  s.SetArmedFlag(true);
  EXPECT_TRUE(s.IsSourceSettingsLocked(0));
  s.SetArmedFlag(false);
  table.experiment = -1;
  EXPECT_TRUE(s.IsSourceSettingsLocked(0));
  table.experiment = 0;
  table.kind = 2;
  EXPECT_TRUE(s.IsSourceSettingsLocked(0));  // file mode outside Retrack AVI
  a->retrack = true;
  EXPECT_FALSE(s.IsSourceSettingsLocked(0));
  // Back to cameras, which gave an unlocked answer at the start; now both record, and that alone
  // locks the settings.
  table.kind = 1;
  for (int i = 0; i < 2; ++i)
    table.sources[size_t(i)]->recordingActive = true;
  EXPECT_TRUE(s.IsSourceSettingsLocked(0));
}

TEST(TrackingModeState, ArmingReachesEveryEngine) {
  FakeTable table;
  table.Add(0);
  table.Add(1)->type = -1;
  TrackingModeState s(&table);
  // Sets the state's own flag and tells no source, unlike the call after it, which reaches both
  // engines, the type -1 slot included.
  s.SetArmedFlag(true);
  EXPECT_TRUE(table.log.empty());
  s.SetArmedForRemoteControl(false);
  EXPECT_FALSE(s.IsArmedForRemoteControl());
  EXPECT_EQ(table.log, (std::vector<std::string>{"0 armed 0", "1 armed 0"}));
}

TEST(TrackingModeState, AllSourceOperationsSkipUnusedSlots) {
  FakeTable table;
  FakeSource* cam = table.Add(0);
  FakeSource* unused = table.Add(1);
  unused->type = -1;
  FakeSource* file = table.Add(2);
  file->liveCamera = false;
  // Being switched off does not exclude a slot from these operations: slot 3 appears in the logs
  // below, while slot 1 with type -1 does not.
  table.switchedOn[3] = false;
  table.Add(3);  // a camera not switched on
  TrackingModeState s(&table);

  s.StartAllSources();
  EXPECT_GT(s.GetStartTime(), 0);
  // The source got the very stamp the state keeps, so recordings started together share one time.
  EXPECT_EQ(cam->lastStamp, s.GetStartTime());
  EXPECT_EQ(unused->lastStamp, -1);
  s.PauseAllSources();
  s.ResumeAllSources();
  EXPECT_EQ(file->lastStamp, s.GetResumeTime());
  // Not strictly greater, since two calls in quick succession may read the same clock value.
  EXPECT_GE(s.GetResumeTime(), s.GetPauseTime());
  table.log.clear();
  s.StopAllSources();
  EXPECT_EQ(cam->lastStamp, s.GetStopTime());
  // Every source is held while the one stamp is handed out.
  EXPECT_EQ(table.log, (std::vector<std::string>{"0 stop [locked]", "2 stop [locked]", "3 stop [locked]",
                                                 "0 sync 0 9"}));
  table.log.clear();
  // The order is the point: all requests go out under the engine locks, then the sync row is
  // written under its own lock, and the prepare calls come last with the engine locks released.
  s.RequestRecordingOnAllSources();
  EXPECT_EQ(table.log, (std::vector<std::string>{"0 request [locked]", "2 request [locked]", "3 request [locked]",
                                                 "0 sync 1 0 [sync locked]", "0 prepare", "2 prepare", "3 prepare"}));
  EXPECT_GE(s.GetStartTime(), s.GetStopTime());
  EXPECT_EQ(cam->lastStamp, s.GetStartTime());
  EXPECT_EQ(file->lastStamp, s.GetStartTime());
  table.log.clear();
  s.AbortAllRecordings();
  s.CloseAllSourceFiles();
  s.UpdateFreeDiskSpace();
  EXPECT_EQ(table.log, (std::vector<std::string>{"0 abort", "2 abort", "3 abort", "0 close", "2 close", "3 close",
                                                 "0 free space", "2 free space", "3 free space"}));
}

TEST(TrackingModeState, RecordingFiguresOverTheSources) {
  FakeTable table;
  FakeSource* file = table.Add(0);
  file->liveCamera = false;
  FakeSource* cam = table.Add(1);
  FakeSource* cam2 = table.Add(2);
  FakeSource* unused = table.Add(3);
  unused->type = -1;
  // Values that would show up in the results if the unused slot were counted.
  unused->freeSpace = 99;
  unused->aviSize = 1000;
  TrackingModeState s(&table);
  EXPECT_EQ(s.GetLongestRecordedTime(), 0.0);
  EXPECT_EQ(s.GetShortestRemainingTime(), 0.0);
  EXPECT_EQ(s.GetRecordingFreeDiskSpace(), 0.0);

  file->recordingActive = true;
  file->recordedTime = 50;
  file->remainingTime = 80;
  file->freeSpace = 7;
  EXPECT_EQ(s.GetLongestRecordedTime(), 50.0);  // no camera records: the file slots
  cam->recordingActive = cam2->recordingActive = true;
  cam->recordedTime = 10;
  cam2->recordedTime = 30;
  cam->remainingTime = 40;
  cam2->remainingTime = 60;
  EXPECT_EQ(s.GetLongestRecordedTime(), 10.0);   // the first recording camera
  // The 40 seconds left on slot 1 are divided by 3, as three slots in use are recording. Counting
  // the type -1 slot would give 10.
  EXPECT_EQ(s.GetShortestRemainingTime(), 40.0 / 3.0);
  EXPECT_EQ(s.GetRecordingFreeDiskSpace(), 7.0);
  file->recordingActive = false;
  file->outOfSync = true;  // out of synchronisation counts as well
  cam->freeSpace = 3;
  EXPECT_EQ(s.GetRecordingFreeDiskSpace(), 7.0);
  file->outOfSync = false;
  // Slot 0 neither records nor is out of synchronisation now, so its 7 drops out and the 3 of slot
  // 1 is reported.
  EXPECT_EQ(s.GetRecordingFreeDiskSpace(), 3.0);
  // Slot 3 has type -1, so its 99 is not reported, and slot 5 lies beyond the count of 4. Both
  // give zero.
  EXPECT_EQ(s.GetSourceFreeDiskSpace(3), 0.0);
  EXPECT_EQ(s.GetSourceFreeDiskSpace(5), 0.0);
  EXPECT_EQ(s.GetSourceFreeDiskSpace(1), 3.0);
  // Larger than 32 bits can hold, so a total cut to 32 bits would lose it. The expected sum is
  // 12884901888 + 5 = 12884901893, without the 1000 bytes of the unused slot.
  file->aviSize = int64_t(3) << 32;
  cam->aviSize = 5;
  EXPECT_EQ(s.GetTotalRecordedBytes(), double((int64_t(3) << 32) + 5));
  EXPECT_EQ(s.GetRecordingFolder(1), "/rec/1/");
  // A slot beyond the count gives an empty folder.
  EXPECT_EQ(s.GetRecordingFolder(6), "");
}

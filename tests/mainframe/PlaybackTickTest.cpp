// The media timer's tick over file sources: positions at the playback rate,
// files of different lengths, the end of playback with and without repeat,
// and the paused transport.
#include <gtest/gtest.h>

#include "engine/FilePlaybackClock.h"
#include "engine/SourceEnginePlayback.h"
#include "video/SourceCountingEngine.h"
#include "video/SourceThreads.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {

// A file source's engine as the tick sees it: its frame count, the frame it
// stands at, and what its file thread does with a step (it plays on from the
// frame it was given up to the next position, as the engine does).
class PlaybackEngine : public sourcetest::CountingEngine {
 public:
  void SetPlaybackFrame(int32_t frame) override { filePosition = frame; }
  void ResetEventsForReplay() override { ++replays; }
  void PlayStep() {
    if (filePosition == g_RequestedFileFrame.load())
      filePosition = std::min<int64_t>(std::max<int64_t>(filePosition, g_TargetFileFrame.load()), fileFrameCount);
  }
  int replays = 0;
};

std::unique_ptr<VideoSourceEngine> MakePlaybackEngine() { return std::make_unique<PlaybackEngine>(); }

struct Files {
  explicit Files(std::vector<int> counts, double rate = 30.0) {
    SetVideoSourceEngineFactory(&MakePlaybackEngine);
    g_NumSourceSlots = kMaxSourceSlots;
    g_SourceMode = ZQM_VIDEO_SRC_FILES;
    for (int i = 0; i < kMaxSourceSlots; ++i) g_FileSwitches[i] = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
      auto* s = new VideoSource;
      EXPECT_TRUE(s->CreateEngine(nullptr, nullptr, 64, 48, int(i)));
      g_pVideoSources[i] = s;
      g_FileSwitches[i] = 1;
      auto* e = static_cast<PlaybackEngine*>(s->GetEngine());
      e->fileLoaded = true;
      e->fileFrameCount = counts[i];
      engines.push_back(e);
    }
    GetSharedFilePlayback().playbackRate = rate;
    FilePlaybackClock::Reset();
    FilePlaybackClock::SetState(FilePlaybackClock::kPlaying);
  }
  ~Files() {
    ShutDownVideoSources({});
    for (int i = 0; i < kMaxSourceSlots; ++i) g_FileSwitches[i] = 0;
    SetVideoSourceEngineFactory(nullptr);
    FilePlaybackClock::SetState(FilePlaybackClock::kStopped);
  }
  // One tick, then every file thread's step.
  bool Tick() {
    const bool told = clock.Tick();
    for (PlaybackEngine* e : engines) e->PlayStep();
    return told;
  }
  FilePlaybackClock clock;
  std::vector<PlaybackEngine*> engines;
};

TEST(PlaybackTick, PositionsFollowThePlaybackRate) {
  struct Case {
    double rate;
    std::vector<int64_t> positions;
  };
  for (const Case& c : {Case{30.0, {0, 1, 3, 4, 6, 7, 9}}, Case{15.0, {0, 1, 2, 3, 4, 5, 6}},
                        Case{60.0, {0, 3, 6, 9, 12, 15, 18}}}) {
    SCOPED_TRACE(c.rate);
    Files files({500}, c.rate);
    std::vector<int64_t> seen;
    for (size_t i = 0; i < c.positions.size(); ++i) {
      EXPECT_TRUE(files.Tick());
      seen.push_back(FilePlaybackClock::GetPosition());
    }
    EXPECT_EQ(seen, c.positions);
  }
}

TEST(PlaybackTick, ShorterFileDoesNotHoldTheLongerBackAndTheEndStopsOrRepeats) {
  for (const bool repeat : {false, true}) {
    SCOPED_TRACE(repeat);
    Files files({100, 200}, 20.0);
    files.clock.SetRepeat(repeat);
    int64_t highest = 0;
    for (int i = 0; i < 205 && FilePlaybackClock::GetState() == FilePlaybackClock::kPlaying; ++i) {
      files.Tick();
      highest = std::max(highest, FilePlaybackClock::GetPosition());
      if (repeat && highest >= 199 && FilePlaybackClock::GetPosition() == 0) break;
    }
    EXPECT_EQ(highest, 199);  // past the shorter file's end, to the longer's last frame
    EXPECT_EQ(files.engines[0]->filePosition, repeat ? 1 : 100);  // played on from frame 0 again
    if (repeat) {
      EXPECT_EQ(FilePlaybackClock::GetState(), FilePlaybackClock::kPlaying);
      EXPECT_EQ(FilePlaybackClock::GetPosition(), 0);
      // Each source's events start again once for the one end reached.
      for (PlaybackEngine* e : files.engines) EXPECT_EQ(e->replays, 1);
    } else {
      EXPECT_EQ(FilePlaybackClock::GetState(), FilePlaybackClock::kStopped);
      for (PlaybackEngine* e : files.engines) EXPECT_EQ(e->replays, 0);
    }
  }
}

TEST(PlaybackTick, PausedOrStoppedMovesNothingAndTellsNobody) {
  for (const int32_t state : {FilePlaybackClock::kPaused, FilePlaybackClock::kStopped}) {
    Files files({100});
    files.Tick();
    files.Tick();
    const int64_t at = FilePlaybackClock::GetPosition();
    FilePlaybackClock::SetState(state);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(files.Tick());
    EXPECT_EQ(FilePlaybackClock::GetPosition(), at);
  }
}

}  // namespace

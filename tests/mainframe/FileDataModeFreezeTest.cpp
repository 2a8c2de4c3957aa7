// "Data from AVI" chosen on the Tracker toolbar while two file sources play
// recordings of an experiment with sessions, the second file recorded by
// camera 1: its settings cannot be applied to source 2, so the user is told
// and the file is closed. The warning comes up with no engine lock held and
// the playback timer keeps ticking through it and after it: the program
// does not freeze.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QToolBar>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "DvrRig.h"
#include "ProgramRecordings.h"
#include "engine/SourceEngine.h"
#include "experiments/ZQM_ExperimentList.h"
#include "mainframe/MainFrmModeIds.h"
#include "video/CMediaTimer.h"
#include "video/VideoSourceTable.h"

namespace filedatafreeze {

using namespace mftest;

// Ends the test process when the frame stops answering: a frozen program
// would otherwise hold the whole test run.
class Watchdog {
 public:
  explicit Watchdog(int seconds)
      : thread_([this, seconds] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
            std::fprintf(stderr, "The frame did not come back from \"Data from AVI\": frozen\n");
            std::fflush(stderr);
            _exit(1);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

TEST(FileDataModeFreeze, DataFromAviWithARecordingOfAnotherCameraWarnsWithoutFreezing) {
  dvrtest::PrepareEngines();
  Rig rig(QStringLiteral("file-data-freeze"));
  CMainFrame& f = rig.Start({0, false, false});
  programrec::StartFileModeWithNoSlotOn(f);
  if (HasFatalFailure()) return;
  // An experiment whose sessions were recorded by cameras 1 and 2.
  programrec::AddExperimentWithSessionsOf(rig.folder, "Two", {0, 1});
  ZQM_ExperimentList& list = MainExperimentList();

  // Source 1 plays camera 1's recording, source 2 another recording of
  // camera 1 (copied there by hand, or made by another program).
  const QString own = programrec::WriteRecording(rig.folder, "cam1.avi", 0);
  const QString other = programrec::WriteRecording(rig.folder, "cam1-copy.avi", 0);
  for (int i = 0; i < 2; ++i) {
    SourceEngine* e = EngineOf(i);
    ASSERT_NE(e, nullptr);
    const QString path = i == 0 ? own : other;
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    e->SetVideoFilePath(path, int32_t(path.size()));
  }
  rig.boxes.Clear();
  dvrtest::ChooseWhenEnabled(f, ModeCmd::kVideoFile1);
  dvrtest::ChooseWhenEnabled(f, ModeCmd::kVideoFile1 + 1);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(EngineOf(i)->IsVideoFileLoaded()) << i;
    ASSERT_EQ(EngineOf(i)->GetVideoFileType(), 1) << i;
    ASSERT_TRUE(EngineOf(i)->IsRetrackAviMode()) << "files of an experiment with sessions are retracked";
  }
  ASSERT_TRUE(f.MediaTimer1().IsRunning());
  ASSERT_EQ(rig.boxes.Count(), 0) << rig.boxes.Texts().join(QLatin1Char('|')).toStdString();

  // The user reads the warning for a while; meanwhile the playback timer
  // ticks and another thread can take every engine's lock.
  std::atomic<int> warnings{0};
  std::atomic<bool> lockHeld{false};
  std::atomic<int64_t> ticksDuringBox{-1};
  platform::MessageBoxHook script = platform::SetMessageBoxHook(nullptr);
  platform::SetMessageBoxHook([&](const QString& text, const QString& caption, unsigned type) {
    ++warnings;
    // A frame thread holds an engine's lock for one step at a time; the
    // frame would hold it for as long as the box stands.
    auto free = std::async(std::launch::async, [] {
      for (int i = 0; i < 2; ++i) {
        SourceEngine* e = EngineOf(i);
        bool taken = false;
        for (int wait = 0; wait < 400 && !taken; ++wait) {
          taken = e->EngineLock().try_lock();
          if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!taken) return false;
        e->EngineLock().unlock();
      }
      return true;
    });
    if (!free.get()) {
      // Answered at once: a frame that holds the lock would freeze on it.
      lockHeld = true;
      return script(text, caption, type);
    }
    const int64_t before = f.MediaTimer1().GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ticksDuringBox = f.MediaTimer1().GetTickCount() - before;
    return script(text, caption, type);
  });

  QToolBar* tracker = f.FindToolBar(QStringLiteral("Tracker"));
  ASSERT_NE(tracker, nullptr);
  QComboBox* data = ToolBarCombo(tracker, ModeCmd::kFileData);
  ASSERT_NE(data, nullptr);
  f.UpdateModeCombo(ModeCmd::kFileData, data);
  ASSERT_TRUE(data->isEnabled());
  ASSERT_EQ(data->currentIndex(), 1);
  {
    Watchdog watchdog(120);
    emit data->activated(0);
    Pump();
  }
  platform::SetMessageBoxHook(script);

  EXPECT_EQ(warnings.load(), 1);
  EXPECT_FALSE(lockHeld.load()) << "the warning came up under an engine lock";
  EXPECT_GT(ticksDuringBox.load(), 0) << "the playback timer stood still behind the warning";
  ASSERT_EQ(rig.boxes.Count(), 1);
  EXPECT_TRUE(rig.boxes.Texts().front().startsWith(
      QStringLiteral("This file has been recorded from the camera having different number than this source")))
      << rig.boxes.Texts().front().toStdString();
  // The file of camera 1 stays and shows its data; the other one is closed.
  EXPECT_TRUE(EngineOf(0)->IsVideoFileLoaded());
  EXPECT_FALSE(EngineOf(0)->IsRetrackAviMode());
  EXPECT_FALSE(EngineOf(1)->IsVideoFileLoaded());
  EXPECT_EQ(rig.log.Count(QStringLiteral("C109")), 1);
  EXPECT_GE(rig.log.Count(QStringLiteral("C206")), 2);
  // The program goes on: the playback timer ticks.
  const int64_t ticks = f.MediaTimer1().GetTickCount();
  EXPECT_TRUE(WaitFor([&] { return f.MediaTimer1().GetTickCount() > ticks + 2; }, 10000));

  list.ClearExperiments();
  list.SetCurrentExperimentIndex(-1);
  list.SetCurrentOverlayIndex(-1);
  g_pMainFrame = nullptr;
  rig.CloseFrame();
}

}  // namespace filedatafreeze

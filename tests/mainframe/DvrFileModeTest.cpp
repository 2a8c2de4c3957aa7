// The file-mode transport over a recording made by our MJPEG writer: Record
// names the recording after the played file and restarts playback as
// recording; a naming the user cancels leaves the playback timer stopped;
// Playback at the end of the file refuses.
#include <gtest/gtest.h>

#include "DvrRig.h"
#include "avi/MjpegAviWriter.h"
#include "engine/FilePlaybackClock.h"

using namespace dvrtest;

namespace {

struct FileRig {
  Rig rig{QStringLiteral("DvrFileMode")};
  CMainFrame* frame = nullptr;
  QString played;
  FileRig() {
    const QString recordings = rig.folder + QStringLiteral("/rec/");
    QDir().mkpath(recordings);
    platform::WriteProfileString(QStringLiteral("Config"), QStringLiteral("Recording Dir"), recordings);
    played = rig.folder + QStringLiteral("/rat3.AVI");
    // A short gray recording at the frame size the sources use.
    MjpegAviWriter w;
    MjpegSettings s;
    s.frameRate = 30.0f;
    s.width = 640;
    s.height = 480;
    EXPECT_EQ(w.Open(played.toStdString(), s), 0);
    const std::vector<uint8_t> gray(size_t(640 * 480 * 2), 0x80);
    for (int k = 0; k < 30; ++k) EXPECT_TRUE(w.WriteFrame(gray.data(), k / 30.0));
    EXPECT_TRUE(w.Close());
    frame = &StartFileModeFrame(rig);
    for (int i = 1; i < kMaxSourceSlots; ++i) {
      g_FileSwitches[i] = 0;
      frame->DeactivateSource(i);
    }
    g_ActiveFileCount = 1;
    {
      std::lock_guard<platform::CriticalSection> guard(Engine(0)->EngineLock());
      Engine(0)->SetVideoFilePath(played, int32_t(played.size()));
      Engine(0)->SetOutputDvt(false);
    }
    frame->ActivateFileSource(0);
  }
  ~FileRig() {
    rig.frame.reset();
    Pump();
    ClearProfile(rig.folder + QStringLiteral("/no-such-nidaqmx.so"));
  }
};

}  // namespace

TEST(DvrFileMode, RecordStopAndRefusals) {
  FileRig f;
  CMainFrame& frame = *f.frame;
  ASSERT_EQ(g_SourceMode.load(), ZQM_VIDEO_SRC_FILES);
  ASSERT_TRUE(Engine(0)->IsVideoFileLoaded());
  {
    SCOPED_TRACE("the naming cancelled");
    frame.GetDvrState().fileDialog = [](const QString&, const QString&, bool, QString&) { return false; };
    frame.OnDvrFileRecord();
    EXPECT_FALSE(frame.MediaTimer1().IsRunning());
    EXPECT_NE(FilePlaybackClock::GetState(), FilePlaybackClock::kPlayingWhileRecording);
    EXPECT_FALSE(Engine(0)->IsRecording());
  }
  frame.GetDvrState().naming.reset();
  frame.GetDvrState().fileDialog = [](const QString&, const QString& proposed, bool, QString& typed) {
    typed = proposed;
    return true;
  };
  frame.OnDvrFileRecord();
  EXPECT_EQ(f.rig.boxes.Count(), 0) << f.rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(Engine(0)->GetTemporaryAviFileName(), QStringLiteral("rat3-01.AVI"));
  EXPECT_EQ(FilePlaybackClock::GetState(), FilePlaybackClock::kPlayingWhileRecording);
  EXPECT_TRUE(frame.MediaTimer1().IsRunning());
  // Stop stops the playback and ends the recording with it, whether the
  // recording still waits for its first played frame or has just written
  // it: no later frame comes to end it.
  frame.OnDvrFileStop();
  EXPECT_EQ(FilePlaybackClock::GetState(), FilePlaybackClock::kStopped);
  EXPECT_TRUE(PumpUntil([] { return !Engine(0)->IsRecording(); }, 5000));
  frame.MediaTimer1().Stop();
  {
    SCOPED_TRACE("playback at the end of the file");
    f.rig.boxes.Clear();
    {
      std::lock_guard<platform::CriticalSection> guard(Engine(0)->EngineLock());
      Engine(0)->SetPlaybackFrame(Engine(0)->GetFileFrameCount());
    }
    frame.OnDvrFilePlayback();
    EXPECT_EQ(f.rig.boxes.Texts(), QStringList{QStringLiteral("C161 End of File. Can not start playing")});
    EXPECT_FALSE(frame.MediaTimer1().IsRunning());
  }
}

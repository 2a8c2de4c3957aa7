// The files a user opens in File mode, from the menus: File > Open plays a
// recording on the file source (no empty document window); a file the
// program cannot play (an MP4, an MP4 renamed .avi, a text or an empty file
// named .avi) is refused with a message that names it; File > Load Settings
// of a file that is no settings file names that file and does not blame the
// experiment.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include "DvrRig.h"
#include "UserHome.h"
#include "app/ZorvUtil.h"
#include "avi/AviTestFrames.h"
#include "avi/MjpegAviWriter.h"
#include "experiments/ZQM_ExperimentList.h"
#include "experiments/ui/CAddNewExperDlg.h"
#include "experiments/ui/CExperView.h"
#include "framelib/ZQMEdits.h"
#include "panes/PropPanes.h"

using namespace dvrtest;

namespace layoutfrommenu {
void AnswerFileDialog(const QString& path);
}

namespace openedfiles {

using layoutfrommenu::AnswerFileDialog;

const QString kUnsupportedVideo =
    QStringLiteral("C976 Kestrova only supports MJPEG or Zorvan MPEG4 AVI files. Try another file.");
const QString kUnsupportedSettings =
    QStringLiteral("C904 Current Morvexa does not support this version of settings file. Try to read another file.");

// A recording of the program's MJPEG writer, 30 frames a second.
QString WriteRecording(const QString& path, int frames) {
  MjpegAviWriter writer;
  MjpegSettings s;
  s.frameRate = 30.0f;
  s.width = 640;
  s.height = 480;
  s.quality = 60;
  EXPECT_EQ(writer.Open(path.toStdString(), s), 0);
  for (int k = 0; k < frames; ++k)
    EXPECT_TRUE(writer.WriteFrame(
        avitest::RgbTo422(avitest::MakeRgbScene(640, 480, k), 640, 480, true, avitest::kYuyv).data(), k / 30.0));
  EXPECT_TRUE(writer.Close());
  return path;
}

// An MPEG-4 video in an MP4 container, as a phone or another program makes it.
bool WriteMp4(const QString& path) {
  QProcess p;
  p.start(QStringLiteral("ffmpeg"),
          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
           QStringLiteral("-i"), QStringLiteral("testsrc=size=640x480:rate=30"), QStringLiteral("-frames:v"),
           QStringLiteral("15"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-y"), path});
  return p.waitForFinished(60000) && p.exitCode() == 0 && QFile(path).size() > 0;
}

void WriteText(const QString& path, const QByteArray& text) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text);
}

// File mode (no cameras) with an experiment added in the browser: one file
// source takes the experiment's new sessions.
struct FileModeProgram {
  Rig rig{QStringLiteral("opened-files")};
  CMainFrame* frame = nullptr;
  FileModeProgram() {
    // A new user's start: the recordings go to the default data folder.
    rig.BecomeNewUser();
    frame = &StartFileModeFrame(rig);
    g_pMainFrame = frame;
    frame->resize(1600, 1000);
    frame->show();
    (void)QTest::qWaitForWindowExposed(frame);
    Pump();
  }
  ~FileModeProgram() {
    MainExperimentList().ClearExperiments();
    MainExperimentList().SetCurrentExperimentIndex(-1);
    MainExperimentList().SetCurrentOverlayIndex(-1);
    g_pMainFrame = nullptr;
    rig.CloseFrame();
    mftest::ClearProfile();
  }
  void AddExperiment(const char* name) {
    ASSERT_TRUE(userhome::AddExperimentInBrowser(*frame, name));
    ASSERT_FALSE(MainExperimentList().IsDataFromSessionsMode()) << "a new experiment takes new sessions";
    ASSERT_TRUE(g_FileSwitches[0].load());
  }
  // File > Open, the file dialog answered with `path`.
  void Open(const QString& path) {
    AnswerFileDialog(path);
    Trigger(*frame, QStringLiteral("File"), QStringLiteral("Open..."));
    Pump();
  }
  QString FileNameItem() const {
    CPropWndRec* w = g_pPropWndRec[0];
    CZQMPropertyGridItem* item = w ? w->GetGrid()->FindItem(581) : nullptr;
    return item ? item->GetValue() : QStringLiteral("<no item>");
  }
};

TEST(OpenedFiles, FileOpenPlaysTheRecordingOnTheFileSource) {
  FileModeProgram program;
  program.AddExperiment("Playback");
  const QString path = WriteRecording(program.rig.folder + QStringLiteral("/session 1.avi"), 40);
  program.Open(path);
  EXPECT_EQ(program.rig.boxes.Count(), 0) << program.rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(program.frame->GetMdiArea()->subWindowList().isEmpty()) << "no empty document window";
  {
    std::lock_guard<platform::CriticalSection> guard(Engine(0)->EngineLock());
    EXPECT_TRUE(Engine(0)->IsVideoFileLoaded());
    EXPECT_EQ(Engine(0)->GetVideoFilePath(), path);
    EXPECT_EQ(Engine(0)->GetFileFrameCount(), 40);
  }
  EXPECT_EQ(program.FileNameItem(), path) << "the Source pane names the file";
  EXPECT_EQ(program.rig.log.Messages(QStringLiteral("C108")),
            QStringList{QStringLiteral("File %1 opened for View 1").arg(path)});
}

TEST(OpenedFiles, AFileThatIsNoRecordingIsRefusedByName) {
  FileModeProgram program;
  program.AddExperiment("Refusals");
  const QString dir = program.rig.folder;
  const QString mp4 = dir + QStringLiteral("/clip.mp4");
  ASSERT_TRUE(WriteMp4(mp4)) << "ffmpeg (installed by scripts/setup) makes the MP4";
  const QString renamed = dir + QStringLiteral("/clip from phone.avi");
  ASSERT_TRUE(QFile::copy(mp4, renamed));
  const QString text = dir + QStringLiteral("/notes.avi");
  WriteText(text, "Rat 4, second day: no video in here.\n");
  const QString empty = dir + QStringLiteral("/empty.avi");
  WriteText(empty, QByteArray());
  for (const QString& path : {mp4, renamed, text, empty}) {
    SCOPED_TRACE(path.toStdString());
    program.rig.boxes.Clear();
    const mftest::LogWatch log;
    program.Open(path);
    EXPECT_EQ(program.rig.boxes.Texts(), QStringList{RefusedFileText(kUnsupportedVideo, path)});
    EXPECT_EQ(log.Messages(QStringLiteral("C109")), QStringList{QStringLiteral("File %1 closed for View 1").arg(path)});
    EXPECT_EQ(log.Count(QStringLiteral("C108")), 0) << "never reported as opened";
    std::lock_guard<platform::CriticalSection> guard(Engine(0)->EngineLock());
    EXPECT_FALSE(Engine(0)->IsVideoFileLoaded());
    EXPECT_FALSE(Engine(0)->HasVideoFilePath()) << "the source keeps no file";
  }
  EXPECT_TRUE(program.FileNameItem().isEmpty());
  EXPECT_TRUE(program.frame->GetMdiArea()->subWindowList().isEmpty());
}

TEST(OpenedFiles, LoadSettingsOfAFileThatIsNoSettingsFileNamesItNotTheExperiment) {
  FileModeProgram program;
  const QString dir = program.rig.folder;
  const QString text = dir + QStringLiteral("/notes.tvst");
  WriteText(text, "Rat 4, second day.\n");
  const QString empty = dir + QStringLiteral("/empty.tvst");
  WriteText(empty, QByteArray());
  auto load = [&](const QString& path) {
    program.rig.boxes.Clear();
    const mftest::LogWatch log;
    AnswerFileDialog(path);
    QAction* a = program.frame->Actions().Find(32775);  // File > Load Settings
    ASSERT_NE(a, nullptr);
    zorvcmd::ApplyCmdUI(a, program.frame);
    ASSERT_TRUE(a->isEnabled());
    a->trigger();
    Pump();
    EXPECT_EQ(program.rig.boxes.Texts(), QStringList{RefusedFileText(kUnsupportedSettings, path)});
    EXPECT_EQ(log.Count(QStringLiteral("C962")), 1);
    EXPECT_TRUE(log.Messages(QStringLiteral("C962")).value(0).contains(path));
    EXPECT_EQ(log.Count(QStringLiteral("C114")), 0) << "nothing loaded";
  };
  // Without an experiment, and with one (its settings are the binary form).
  for (const QString& path : {text, empty}) {
    SCOPED_TRACE(path.toStdString());
    load(path);
  }
  program.AddExperiment("Settings");
  for (const QString& path : {text, empty}) {
    SCOPED_TRACE(path.toStdString() + " with an experiment");
    load(path);
    EXPECT_NE(MainExperimentList().GetCurrentExperiment(), nullptr) << "the experiment stays";
  }
}

}  // namespace openedfiles

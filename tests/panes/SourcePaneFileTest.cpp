// Opening a video file from the source pane: files written here by the
// program's own writers (and damaged by hand), checked against an
// experiment held in memory; every warning comes after the engine's lock.
#include <atomic>
#include <cstring>
#include <thread>

#include "SourcePaneFixture.h"
#include "app/ZorvUtil.h"
#include "avi/AviTestFrames.h"
#include "avi/MjpegAviWriter.h"
#include "engine/SourceEngineNeighbours.h"
#include "experiments/ZQM_ExperimentList.h"
#include "panes/ZQMButtonItems.h"

using namespace panetest;
using namespace avitest;

namespace {

// Writes three frames stamped 0, 1/fps and 2/fps, each w * h * 2 bytes of 128, so a 640 x 480
// frame takes 614400 bytes. The path is returned so that a table row can create its file in place.
// A failed expectation marks the test but still returns the path.
std::string WriteMjpeg(const std::string& path, int w, int h, float fps) {
  MjpegAviWriter writer;
  MjpegSettings s;
  s.frameRate = fps;
  s.width = w;
  s.height = h;
  EXPECT_EQ(writer.Open(path, s), 0);
  const std::vector<uint8_t> frame(size_t(w) * h * 2, 128);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(writer.WriteFrame(frame.data(), k / double(fps)));
  EXPECT_TRUE(writer.Close());
  return path;
}

std::string WriteMpeg4(const std::string& path) {
  avitest::TimedMpeg4 spec;
  spec.grey = true;
  EXPECT_TRUE(avitest::WriteTimedMpeg4(path, spec));
  return path;
}

// Overwrites four bytes in the first chunk that carries the tag. The offset counts from the
// chunk's payload, which follows an 8-byte header: -8 hits the tag itself, 4 the second field of
// the payload. The file keeps its length, so all other chunks stay where they were. A missing tag
// fails the test and leaves the file as it was, but the ASSERT returns only from this helper and
// the caller runs on.
void Patch(const std::string& path, uint32_t tag, int64_t offset, const char* bytes) {
  std::vector<uint8_t> f = ReadFile(path);
  const auto found = Find(Walk(f), tag);
  ASSERT_FALSE(found.empty()) << tag;
  std::memcpy(&f[size_t(found.front().pos + 8 + offset)], bytes, 4);
  WriteFile(path, f);
}

class SourcePaneFile : public PaneSources {
 protected:
  void SetUp() override {
    PaneSources::SetUp();
    FileSources(1);
    // Each test starts with one selected experiment that has no sessions, and with the mode that
    // reads data from sessions switched off.
    ZQM_ExperimentList& list = MainExperimentList();
    list.experiments.clear();
    list.experiments.push_back(std::make_unique<ZQM_Experiment>());
    list.SetCurrentExperimentIndex(0);
    list.SetDataFromSessionsMode(false);
    // Stands in for the file dialog: it answers with next and counts its calls, so a test can tell
    // a refusal before the dialog from one after it.
    GetPropPaneHost().chooseOpenFile = [this](QWidget*, const QString& filter, const QString&) {
      ++dialogs;
      EXPECT_EQ(filter, QStringLiteral("Video Files (*.avi)"));
      return next;
    };
    // The frame size that a file has to match once the experiment has sessions.
    GetPropPaneHost().arenaFrameSize = [](int) { return QSize(640, 480); };
  }
  void TearDown() override {
    // The query outlives a test, so the one set by WithSessions has to be removed here.
    SetCurrentExperimentHasNoSessionsQuery(nullptr);
    MainExperimentList().experiments.clear();
    MainExperimentList().SetCurrentExperimentIndex(-1);
    PaneSources::TearDown();
  }
  // Makes the experiment one that already has sessions, both in its list and in the answer to the
  // query, so that a file's size and rate are checked on opening.
  void WithSessions() {
    MainExperimentList().experiments[0]->sessions.push_back(std::make_unique<ZQM_Trial>());
    SetCurrentExperimentHasNoSessionsQuery(+[] { return false; });
    // A timed output keeps the experiment's rate when a file opens.
    std::lock_guard<platform::CriticalSection> lock(Engine(0)->EngineLock());
    Engine(0)->SetOutputMode(5);
    Engine(0)->SetTrackingFrameRate(30);
  }
  // Opens next from the pane; the boxes shown, each checked to come while
  // the engine runs (another thread can take its lock).
  QStringList Open(CPropWndRec* pane) {
    // Written by the probe threads and read by the test thread.
    std::atomic<int> underLock{0};
    QStringList texts;
    platform::MessageBoxHook recorder = [&](const QString& text, const QString&, unsigned type) {
      texts << text;
      EXPECT_EQ(type & platform::MB_ICONWARNING, unsigned(platform::MB_ICONWARNING));
      // The lock is tried from a second thread because a try by the thread that may already hold
      // it would prove nothing. A successful try is released at once.
      std::thread probe([&] {
        if (Engine(0)->EngineLock().try_lock())
          Engine(0)->EngineLock().unlock();
        else
          ++underLock;
      });
      // The probe uses locals by reference and has to finish before the box is answered.
      probe.join();
      return 1;
    };
    platform::SetMessageBoxHook(recorder);
    pane->OpenVideoFile();
    // The recorder refers to locals of this call, so it must not stay installed after the return.
    platform::SetMessageBoxHook(nullptr);
    EXPECT_EQ(underLock.load(), 0) << "a box while the engine was locked";
    return texts;
  }
  // The path the dialog returns; empty means that the user cancelled.
  QString next;
  int dialogs = 0;
};

}  // namespace

TEST_F(SourcePaneFile, RefusedFilesLeaveNoFileAndSayWhy) {
  const std::string folder = Folder();
  const std::string noIndex = WriteMpeg4(folder + "/no_index.avi");
  // Renames the first index chunk, so a reader looking for its tag no longer finds it.
  Patch(noIndex, platform::FourCC("indx"), -8, "JUNK");
  const std::string otherCodec = WriteMjpeg(folder + "/other.avi", 640, 480, 30.0f);
  // Bytes 4 to 7 of a stream header name the codec handler.
  Patch(otherCodec, platform::FourCC("strh"), 4, "XVID");
  struct Row {
    std::string path;
    QString warning;  // each names the file
  };
  const QString missing = QString::fromStdString(folder + "/missing.avi");
  // The first two files exist and are refused for their content; the last is never written, and
  // its warning carries the path itself.
  const Row rows[] = {
      {noIndex, RefusedFileText(QStringLiteral("Only Zorvan MPEG files are accepted. Record, Play, Pause and Stop will "
                                               "be disabled."),
                                QString::fromStdString(noIndex))},
      {otherCodec, RefusedFileText(QStringLiteral("C976 Kestrova only supports MJPEG or Zorvan MPEG4 AVI files. Try "
                                                  "another file."),
                                   QString::fromStdString(otherCodec))},
      {missing.toStdString(), QStringLiteral("File %1 not found.").arg(missing)},
  };
  CPropWndRec* pane = Pane(0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    LogLines log;
    next = QString::fromStdString(r.path);
    // Comparing whole lists also demands that exactly one box was shown.
    EXPECT_EQ(Open(pane), QStringList{r.warning});
    EXPECT_FALSE(Engine(0)->HasVideoFilePath());
    EXPECT_TRUE(pane->FindItem(581)->GetValue().isEmpty());
    EXPECT_TRUE(log.Has("closed for View 1"));
    EXPECT_FALSE(log.Has("opened for View 1")) << "a refused file is never reported opened";
    EXPECT_FALSE(Item<CZQMCustom3ButtonBoxItem>(pane, 581)->IsButtonEnabled(2));
  }
}

TEST_F(SourcePaneFile, AFileMustMatchTheExperimentsSessions) {
  const std::string folder = Folder();
  WithSessions();
  CPropWndRec* pane = Pane(0);
  struct Row {
    std::string path;
    QString warning;
    const char* logged;
  };
  // Each file departs from the experiment's 640 x 480 at 30 fps in one property only: the first in
  // size, the second in rate.
  const Row rows[] = {
      {WriteMjpeg(folder + "/small.avi", 320, 240, 30.0f),
       QStringLiteral("C802 Cannot load this video file, since its frame parameters don't match frame size for the "
                      "selected experiment."),
       "C802"},
      {WriteMjpeg(folder + "/slow.avi", 640, 480, 25.0f),
       QStringLiteral("C803 Cannot load this video file, since its frame rate (25 fps) doesn't match frame rate for "
                      "the selected experiment (30 fps)."),
       "frame rate (25 fps) doesn't match frame rate for the selected experiment (30 fps)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    LogLines log;
    next = QString::fromStdString(r.path);
    EXPECT_EQ(Open(pane), QStringList{RefusedFileText(r.warning, next)});
    EXPECT_FALSE(Engine(0)->HasVideoFilePath());
    EXPECT_TRUE(log.Has(r.logged) || log.Has("frame parameters don't match"));
    EXPECT_FALSE(log.Has("opened for View 1"));
  }
  // The experiment's own size and rate: opened.
  LogLines log;
  // Opened on the same pane after two refusals, which therefore must not block a later file that
  // fits.
  next = QString::fromStdString(WriteMjpeg(folder + "/fits.avi", 640, 480, 30.0f));
  EXPECT_TRUE(Open(pane).isEmpty());
  EXPECT_TRUE(Engine(0)->IsVideoFileLoaded());
  EXPECT_EQ(pane->FindItem(581)->GetValue(), next);
  EXPECT_EQ(pane->FindItem(582)->GetValue(), QStringLiteral("Zorvan MJPEG"));
  EXPECT_TRUE(log.Has("opened for View 1"));
  EXPECT_TRUE(Item<CZQMCustom3ButtonBoxItem>(pane, 581)->IsButtonEnabled(2));
}

TEST_F(SourcePaneFile, NoExperimentOrExistingSessionsOpenNoDialog) {
  CPropWndRec* pane = Pane(0);
  MainExperimentList().SetCurrentExperimentIndex(-1);
  // Without a selected experiment the pane warns and stops before the dialog. The next step
  // selects one but turns the sessions mode on, which gives the shorter text.
  EXPECT_EQ(Open(pane), QStringList{QStringLiteral(
                            "To open video file please select an experiment and switch to\nAdd New Sessions mode.")});
  MainExperimentList().SetCurrentExperimentIndex(0);
  MainExperimentList().SetDataFromSessionsMode(true);
  EXPECT_EQ(Open(pane), QStringList{QStringLiteral("To open video file please switch to Add New Sessions mode.")});
  MainExperimentList().SetDataFromSessionsMode(false);
  // Checked before the cancelled attempt, which does reach the dialog and raises the count to 1.
  EXPECT_EQ(dialogs, 0);
  next.clear();  // cancelled: nothing changes
  EXPECT_TRUE(Open(pane).isEmpty());
  EXPECT_EQ(dialogs, 1);
  EXPECT_FALSE(Engine(0)->HasVideoFilePath());
}

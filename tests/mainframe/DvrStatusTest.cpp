// The frame's answers to the recorders' reports and the renaming of the
// temporary files at the end of a remotely named recording, over a frame in
// file mode whose engines exist but play nothing.
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "DvrRig.h"
#include "events/ZQM_EventComb.h"
#include "events/ZQM_EventGlobal.h"
#include "platform/PostMessage.h"
#include "mainframe/MainFrmDvrProgress.h"
#include "mainframe/MainFrmSyncSources.h"
#include "settings/RecordingStartStopConditions.h"

using namespace dvrtest;

namespace {

// Calls the frame's handlers directly and reads the outcome from the log, the message boxes and
// the files on disk, so no camera or recording is needed. Each test that needs a frame builds its
// own FileFrame; the progress text test needs none, as it passes plain values to a function. The
// start and stop conditions and the event registry are shared by the program, so the tests that
// change them put them back at their end.
struct FileFrame {
  Rig rig{QStringLiteral("DvrStatus")};
  CMainFrame* frame = nullptr;
  FileFrame() {
    frame = &StartFileModeFrame(rig);
  }
  // The frame goes first and the event loop runs once more while the rig still exists, because
  // members are destroyed only after this body. The frame pointer is stale from the reset on.
  ~FileFrame() {
    rig.frame.reset();
    Pump();
  }
};

// A failed ASSERT returns from this helper only; the calling test records the failure and runs on.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// A file that cannot be opened reads as empty, just like an empty one, so compare against
// non-empty contents or test for existence separately.
QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(DvrStatus, CodesTable) {
  FileFrame f;
  ASSERT_EQ(g_SourceMode.load(), ZQM_VIDEO_SRC_FILES);
  ASSERT_TRUE(Engine(0));
  const RecordingStartStopConditions saved = GetRecordingStartStopConditions();
  // The row for code 8 depends on this: its stop input 0 must be an index into an empty list.
  ASSERT_EQ(GetEventRegistry().GetInputEventCount(), 0);
  struct Row {
    const char* name;
    intptr_t wParam, lParam;
    int stopMode;
    QStringList codes;  // logged, in order
    QString box;        // the beginning of the one box, empty for none
  };
  // In a 64-bit build the first wParam is 4294967295 and not -1, so the handler has to treat the
  // low 32 bits as the signed code. The two rows with a bad source index use code 2, which logs
  // C159 and shows a box for source 0; their silence therefore comes from the index.
  const std::vector<Row> rows = {
      {"-1 as 0xFFFFFFFF", intptr_t(0xFFFFFFFFu), 0, 0, {QStringLiteral("C158")},
       QStringLiteral("C158 Can't create AVI files more than 4GB on FAT32 drive.")},
      {"6 logs the date change, no box", 6, 0, 0, {QStringLiteral("C167")}, QString()},
      {"8, stop mode 2, empty input list", 8, 0, 2, {}, QString()},
      {"255 does nothing", 255, 0, 0, {}, QString()},
      {"source index out of range", 2, 9, 0, {}, QString()},
      {"negative source index", 2, -1, 0, {}, QString()},
      {"2: low disk space", 2, 0, 0, {QStringLiteral("C159")},
       QStringLiteral("C159 Recording stopped due to low disk space.")},
      {"11: write failure", 11, 0, 0, {QStringLiteral("C170")},
       QStringLiteral("C170 Recording stopped: the file could not be written.")},
      {"3: volume unavailable", 3, 0, 0, {QStringLiteral("C967")},
       QStringLiteral("C967 Can not start recording since disk information cannot be retrieved.")},
      {"4: no file name", 4, 0, 0, {QStringLiteral("C968")}, QStringLiteral("C968 Can not start recording. File number")},
      {"5: no room", 5, 0, 0, {QStringLiteral("C969")},
       QStringLiteral("C969 Can not start recording due to low disk space.")},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ChangeRecordingStartStopConditions([&](RecordingStartStopConditions& c) {
      c.stopMode = r.stopMode;
      c.stopInput = 0;
    });
    // A new watch and emptied boxes for each row keep one row's code from counting in the next.
    LogWatch log;
    f.rig.boxes.Clear();
    f.frame->OnRecorderStatus(r.wParam, r.lParam);
    QStringList codes = log.Codes();
    codes.removeAll(QStringLiteral("C140"));  // the stop of every camera (none here) by the disarm
    EXPECT_EQ(std::vector<QString>(codes.begin(), codes.end()),
              std::vector<QString>(r.codes.begin(), r.codes.end()));
    // An empty expectation needs its own branch, since every text starts with an empty string.
    if (r.box.isEmpty()) {
      EXPECT_EQ(f.rig.boxes.Count(), 0);
    } else {
      // Has to stop the test on failure, as the next line reads the first text.
      ASSERT_EQ(f.rig.boxes.Count(), 1);
      EXPECT_TRUE(f.rig.boxes.Texts()[0].startsWith(r.box)) << f.rig.boxes.Texts()[0].toStdString();
    }
  }
  {
    LogWatch log;
    f.frame->OnRecorderStatus(intptr_t(0xFFFFFFFFu), 0);
    // The log words this code differently from the box: the box goes on with "Can't create AVI
    // files", the log message begins with "Recording".
    ASSERT_EQ(log.Messages(QStringLiteral("C158")).size(), 1);
    EXPECT_TRUE(log.Messages(QStringLiteral("C158"))[0].startsWith(QStringLiteral("Recording \"filename\" stopped since")));
  }
  SetRecordingStartStopConditions(saved);
}

// Each row writes a temporary file holding "recorded" and, for the taken names, a final file
// holding "earlier". The contents then show which file ended up under which name, and the logged
// code shows which of the four outcomes was reported.
TEST(DvrStatus, RenamesKeepEveryFile) {
  FileFrame f;
  SourceEngine* e = Engine(0);
  ASSERT_TRUE(e);
  const QString dir = f.rig.folder + QLatin1Char('/');
  struct Row {
    const char* name;
    bool finalExists;
    bool dvt;
    const char* code;
  };
  const std::vector<Row> rows = {
      {"AVI onto a free name", false, false, "C181"},
      {"AVI onto an existing file", true, false, "C182"},
      {"DVT onto a free name", false, true, "C183"},
      {"DVT onto an existing file", true, true, "C184"},
  };
  int k = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const QString ext = r.dvt ? QStringLiteral(".DVT") : QStringLiteral(".AVI");
    // The row number makes the names unique: row 0 uses tmp0.AVI and final0.AVI, row 3 tmp3.DVT
    // and final3.DVT. A file left by one row thus never occupies another row's free name.
    const QString tmp = dir + QStringLiteral("tmp%1").arg(k) + ext, fin = dir + QStringLiteral("final%1").arg(k) + ext;
    ++k;
    WriteFile(tmp, "recorded");
    if (r.finalExists) WriteFile(fin, "earlier");
    {
      // One lock covers the outputs and both sets of names, so a thread taking the same lock never
      // sees them half changed. The block releases it before the rename is called.
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      e->SetOutputAvi(!r.dvt);
      e->SetOutputDvt(r.dvt);
      const QString none;
      // Only the output under test gets a path; the other one is passed as null.
      e->SetTemporaryFileNames(r.dvt ? nullptr : &tmp, QFileInfo(tmp).fileName(), r.dvt ? &tmp : nullptr,
                               QFileInfo(tmp).fileName());
      e->SetFinalFileNames(r.dvt ? nullptr : &fin, QFileInfo(fin).fileName(), r.dvt ? &fin : nullptr,
                           QFileInfo(fin).fileName());
    }
    // Slot 0 is the source renamed below. Without this flag the rename does nothing, as the last
    // step of the test shows.
    f.frame->GetSyncState().remoteNameReceived[0] = true;
    LogWatch log;
    f.frame->RenameTemporaryFiles(0);
    EXPECT_EQ(log.Codes(), QStringList{QString::fromLatin1(r.code)});
    if (r.finalExists) {
      // Nothing deleted: the recording stays under its temporary name and
      // the message names both files.
      EXPECT_EQ(ReadFile(tmp), QByteArray("recorded"));
      EXPECT_EQ(ReadFile(fin), QByteArray("earlier"));
      ASSERT_EQ(log.Messages(QString::fromLatin1(r.code)).size(), 1);
      EXPECT_TRUE(log.Messages(QString::fromLatin1(r.code))[0].contains(fin));
    } else {
      EXPECT_FALSE(QFileInfo::exists(tmp));
      EXPECT_EQ(ReadFile(fin), QByteArray("recorded"));
    }
  }
  // Without a name from the acquisition system nothing is renamed.
  f.frame->GetSyncState().remoteNameReceived[0] = false;
  // The last row left both tmp3.DVT and final3.DVT on disk, so an empty log here means that no
  // rename was tried.
  LogWatch log;
  f.frame->RenameTemporaryFiles(0);
  EXPECT_TRUE(log.Codes().isEmpty());
}

// The event statistics table's request (WM_USER+11) resets every event
// state, the global combination events' included.
TEST(DvrStatus, ResetRequestClearsTheCombinationEvents) {
  FileFrame f;
  ZQM_EventComb* c = GetEventRegistry().AddGlobalCombinationEvent();
  ASSERT_TRUE(c);
  // Both fields are moved away from the values expected after the reset, otherwise the checks
  // would pass without one.
  c->statisticsActiveMark = true;
  c->pulseTimer = 0.5;
  // Posting only queues the message; the handler runs in the Pump that follows, so the checks must
  // come after it.
  platform::PostMessage(f.frame, platform::WM_USER + 11, 0, 0);
  Pump();
  EXPECT_FALSE(c->statisticsActiveMark);
  EXPECT_LT(c->pulseTimer, 0.0);
  // The registry owns the event and outlives the frame; the pointer must not be used after this.
  GetEventRegistry().DeleteAllGlobalCombinationEvents();
}

// The progress text of every output and file state, both controls.
TEST(DvrStatus, ProgressTexts) {
  struct Case {
    bool standalone, outAvi, aviOpen, outDvt, dvtOpen;
    double recorded, remaining, bytes, free;
    const char* text;
  };
  constexpr double MB = 1048576.0, GB = 1073741824.0;
  // Times are cut, not rounded: 75.5 s gives 00:01:15 and 59.9 s gives 00:00:59. Hours are not
  // folded into days, so 363600 s remaining reads 101 hr 00 min. Sizes take the largest fitting
  // unit from KB up: 600 MB stays in MB and 0 bytes reads 0.00 KB.
  const Case cases[] = {
      {true, true, true, false, false, 75.5, 9000.0, 3.5 * MB, 2.25 * GB,
       "00:01:15 (3.50 MB) recorded - est. 02 hr 30 min (2.25 GB) remaining"},
      {true, true, false, true, true, 75.5, 9000.0, 3.5 * MB, 2.25 * GB, "Video recording disabled"},
      {true, false, false, true, true, 10.0, 0.0, 0.0, GB, "Video recording disabled"},
      {false, true, true, true, true, 3725.0, 363600.0, 512.0 * 1024, 600.0 * MB,
       "01:02:05 (512.00 KB) recorded - est. 101 hr 00 min (600.00 MB) remaining"},
      {false, false, false, true, true, 59.9, 0.0, 0.0, GB, "00:00:59 recorded - Video recording disabled"},
      {false, false, false, true, false, 5.0, 0.0, 0.0, GB, "No free space available - recording disabled"},
      {false, false, false, false, false, 5.0, 0.0, 0.0, GB, "No files being recorded"},
      {false, true, false, true, true, 5.0, 0.0, 0.0, GB, "No free space - Video recording disabled"},
      {false, true, false, false, false, 5.0, 0.0, 0.0, GB, "No free space available - recording disabled"},
      // Negative times count as none.
      {true, true, true, false, false, -1.0, -5.0, 0.0, 0.0, "00:00:00 (0.00 KB) recorded - est. 00 hr 00 min (0.00 KB) remaining"},
  };
  for (const Case& c : cases) {
    RecordingProgressValues v;
    // The control alone can change the text: with both outputs on, the AVI closed and the DVT
    // open, standalone gives "Video recording disabled", while linked puts "No free space" before
    // it.
    v.standalone = c.standalone;
    v.outputAvi = c.outAvi, v.aviOpen = c.aviOpen, v.outputDvt = c.outDvt, v.dvtOpen = c.dvtOpen;
    v.recordedSeconds = c.recorded;
    v.remainingSeconds = c.remaining;
    v.bytesRecorded = c.bytes;
    v.freeBytes = c.free;
    EXPECT_EQ(RecordingProgressText(v), QString::fromLatin1(c.text)) << c.text;
  }
}

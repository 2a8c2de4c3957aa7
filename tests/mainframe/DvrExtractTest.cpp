// As a user tries the Extractor: record with the two simulated cameras,
// open one recording in File mode, then extract the data, the DVT 2.0 file
// and the settings through File > Extractor: one line per recorded frame.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>

#include "DvrRig.h"
#include "analysis/ui/CExtractorDlg.h"
#include "video/VideoSourceTable.h"

using namespace dvrtest;

namespace {

int Lines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  return int(f.readAll().count('\n'));
}

// Rows of "Available Data" dropped at the end of "Data to Extract", as a drag does.
void DropAll(CExtractList* from, CExtractList* to) {
  from->UnselectAll();
  for (int r = 0; r < from->GetItemCount(); ++r) from->topLevelItem(r)->setSelected(true);
  QMimeData data;
  data.setData(QString::fromLatin1(CExtractList::kMimeType), from->Role().toLatin1());
  const QPoint at(5, to->viewport()->height() - 2);
  QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(to->viewport(), &enter);
  QDropEvent drop(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(to->viewport(), &drop);
}

bool WaitIdle(CExtractorDlg& d) { return PumpUntil([&] { return !d.IsRunning(); }, 60000); }

// A widget of the dialog that the user sees and that `matches`.
template <class W, class F>
bool Shown(CExtractorDlg& d, F matches) {
  for (W* w : d.findChildren<W*>())
    if (w->isVisibleTo(&d) && matches(w)) return true;
  return false;
}

}  // namespace

TEST(DvrExtract, ARecordingOfTheCamerasExtractsOneLinePerFrame) {
  QString recording;
  int frames = -1;
  {
    LiveRig live(QStringLiteral("DvrExtract"), 2);
    CMainFrame& frame = StartReady(live, 2, false);
    frame.OnDvrRecord();
    ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive(); }));
    PumpFor(1500);
    frame.OnDvrStop();
    ASSERT_TRUE(WaitStopped());
    recording = live.recordings + Today() + QStringLiteral("001_1.AVI");
    frames = ProbeFrames(recording);
    ASSERT_GT(frames, 5);
    // The recording outlives the first frame's folder clean-up.
    const QString kept = QDir::tempPath() + QStringLiteral("/morvexa-extract-%1.AVI").arg(QCoreApplication::applicationPid());
    QFile::remove(kept);
    ASSERT_TRUE(QFile::copy(recording, kept));
    recording = kept;
  }

  Rig rig(QStringLiteral("DvrExtractFiles"));
  CMainFrame& frame = StartFileModeFrame(rig);
  for (int i = 1; i < kMaxSourceSlots; ++i) {
    g_FileSwitches[i] = 0;
    frame.DeactivateSource(i);
  }
  g_ActiveFileCount = 1;
  {
    std::lock_guard<platform::CriticalSection> guard(Engine(0)->EngineLock());
    Engine(0)->SetVideoFilePath(recording, int32_t(recording.size()));
    Engine(0)->SetOutputDvt(false);
  }
  frame.ActivateFileSource(0);
  ASSERT_TRUE(Engine(0)->IsVideoFileLoaded());
  // What the Source pane does once its file dialog has opened the file.
  frame.OnSourceFileOpened(0);

  const QString base = rig.folder + QStringLiteral("/out");
  int available = 0;
  bool ran = false;
  CExtractorDlg::ExecHook old = CExtractorDlg::SetExecHook([&](CExtractorDlg& d) {
    ran = true;
    available = d.AvailableList()->GetItemCount();
    DropAll(d.AvailableList(), d.ExtractList());
    d.DataNameEdit()->setText(base + QStringLiteral(".csv"));
    d.SettingsNameEdit()->setText(base + QStringLiteral("-settings.txt"));
    d.OnExtractData();
    // While it runs the dialog says so, with its progress.
    EXPECT_TRUE(Shown<QProgressBar>(d, [](QProgressBar*) { return true; }));
    EXPECT_TRUE(Shown<QLabel>(d, [](QLabel* l) { return l->text() == QStringLiteral("Data extraction started ..."); }));
    ASSERT_TRUE(WaitIdle(d));
    // And, once done, what it wrote where.
    const QString done = QStringLiteral("Data extraction done: %1 frames written to %2.csv.").arg(frames).arg(base);
    EXPECT_TRUE(Shown<QLabel>(d, [&](QLabel* l) { return l->text() == done; })) << done.toStdString();
    EXPECT_FALSE(Shown<QProgressBar>(d, [](QProgressBar*) { return true; }));
    d.OnMakeDvt2();
    ASSERT_TRUE(WaitIdle(d));
    EXPECT_TRUE(Shown<QLabel>(d, [&](QLabel* l) {
      return l->text() == QStringLiteral("Data extraction done: %1 frames written to %2.dvt.").arg(frames).arg(base);
    }));
    d.OnExtractSettings();
    ASSERT_TRUE(WaitIdle(d));
    EXPECT_TRUE(Shown<QLabel>(d, [&](QLabel* l) {
      return l->text() == QStringLiteral("Settings written to %1-settings.txt.").arg(base);
    }));
  });
  EXPECT_TRUE(frame.OnCommand(32973));
  CExtractorDlg::SetExecHook(old);
  ASSERT_TRUE(ran);
  // A recording of the program carries its per-frame records: more than the time.
  EXPECT_GT(available, 1);
  EXPECT_EQ(rig.boxes.Count(), 0) << rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(Lines(base + QStringLiteral(".csv")), frames + 1);
  EXPECT_EQ(Lines(base + QStringLiteral(".dvt")), frames);
  EXPECT_GT(Lines(base + QStringLiteral("-settings.txt")), 10);
  QFile::remove(recording);
}

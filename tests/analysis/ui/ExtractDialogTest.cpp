// The Extractor dialog offscreen over recordings opened by a real engine:
// the lists and their drops, the runs with progress and Stop, the engine's
// own record kept, and the messages for files that cannot be written.
#include <QApplication>
#include <fstream>
#include <functional>
#include <filesystem>

#include "support/ControlsByCaption.h"
#include <QComboBox>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>

#include "../ExtractFixture.h"
#include "analysis/ui/CExtractorDlg.h"
#include "engine/SourceEnginePlayback.h"
#include "video/VideoSourceTable.h"
#include "app/NumericHelpers.h"
#include "platform/MessageBox.h"
#include "support/EventWait.h"
#include "support/FileFaults.h"

using namespace extracttest;

namespace {

QApplication* GuiApp() {
  static int argc = 1;
  static char name[] = "test_analysis_ui";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

// Frame k: time k / 25, frame k + 1, point (k, k), motion k, zone entry (k % 2, 0.25).
void Fill(AviFrameData& r, int k) {
  r.SetTime(k / 25.0);
  r.SetFrameNumber(k + 1);
  r.Set2DPoint({float(k), float(k)}, 0);
  r.SetWordValue(uint16_t(k));
  r.SetZoneEventEntry({kFrameDataZoneEvent, uint8_t(k % 2), 0, 0.25f}, 0);
}

void Drop(CExtractList* from, CExtractList* to, int row) {
  QMimeData data;
  data.setData(QString::fromLatin1(CExtractList::kMimeType), from->Role().toLatin1());
  QPoint at(5, 5);
  if (row >= 0 && row < to->GetItemCount()) at = to->visualItemRect(to->topLevelItem(row)).center();
  else at = QPoint(5, to->viewport()->height() - 2);
  QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(to->viewport(), &enter);
  QDropEvent drop(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(to->viewport(), &drop);
}

void Select(ZQMListCtrlEx* list, std::initializer_list<int> rows) {
  list->UnselectAll();
  for (int r : rows) list->topLevelItem(r)->setSelected(true);
}

std::vector<std::string> RowTexts(ZQMListCtrlEx* list) {
  std::vector<std::string> out;
  for (int r = 0; r < list->GetItemCount(); ++r) out.push_back(list->GetItemText(r, 0).toStdString());
  return out;
}

bool WaitIdle(CExtractorDlg& d) {
  QElapsedTimer t;
  t.start();
  while (d.IsRunning() && t.elapsed() < 60000) testsupport::ProcessEventsOrWait();
  return !d.IsRunning();
}

}  // namespace

class ExtractDialog : public ExtractFixture {
 protected:
  void SetUp() override {
    GuiApp();
    ExtractFixture::SetUp();
    // Files of an earlier run would be asked about: every test starts empty.
    std::filesystem::remove_all(sectiontest::ScratchFolder());
    std::filesystem::create_directories(sectiontest::ScratchFolder());
    GetSharedFilePlayback().transportState = 1;
  }
  void TearDown() override {
    if (file) file->Release();
    file.reset();
    ExtractFixture::TearDown();
  }
  std::string Path(const std::string& name) { return sectiontest::ScratchFolder() + "/" + name; }

  // A whole-body recording with motion and one zone event, opened by a
  // file source's engine as a user opens it; `version` patched into the
  // AVI main header's reserved words when given.
  void OpenRecording(int frames, bool mjpeg = false, const std::array<int32_t, 4>* version = nullptr) {
    const std::string avi = Path(mjpeg ? "m.avi" : "rec.avi");
    if (mjpeg) {
      WriteMjpegRecording(avi, frames);
    } else {
      E(0).SetTrackingMode(1);
      AddEvents({0});
      bool ok = false;
      const std::vector<uint8_t> blocks = settings->blockSaver.WriteRecordingStream(0, &ok);
      ASSERT_TRUE(ok);
      auto layout = MakeRecord(1, true, {kFrameDataZoneEvent});
      WriteRecording(avi, frames, *layout, blocks, Fill);
      if (version) {
        std::string bytes = ReadText(avi);
        const size_t avih = bytes.find("avih");
        ASSERT_NE(avih, std::string::npos);
        for (size_t i = 0; i < 4; ++i)
          platform::StoreLE32(reinterpret_cast<uint8_t*>(&bytes[avih + 8 + 40 + 4 * i]), uint32_t((*version)[i]));
        std::ofstream(avi, std::ios::binary | std::ios::trunc) << bytes;
      }
    }
    file = std::make_unique<SourceEngine>();
    ASSERT_TRUE(file->Init(2, 1, kRecW, kRecH));
    file->SetSourceType(0);
    file->SetTrackingMode(1);
    file->SetVideoFilePath(QString::fromStdString(avi), -1);
    ASSERT_EQ(file->OpenVideoFile(), 0);
    file->AllocateFileFrameBuffers(true);
    if (file->GetVideoFileType() == 1) {
      file->LoadDataStreamRecords();
      file->PrepareDataStreamDecoder();
      file->ShowFileFrame(3, false);
    }
  }
  std::unique_ptr<SourceEngine> file;
  platform::MessageBoxScript boxes;
};

TEST_F(ExtractDialog, ListsMoveRowsAsTheUserDragsThem) {
  OpenRecording(10);
  CExtractorDlg d(file.get(), 2, {});
  CExtractList* a = d.AvailableList();
  CExtractList* x = d.ExtractList();
  EXPECT_EQ(RowTexts(a), (std::vector<std::string>{"Timestamp", "Frame Number", "Center of Gravity", "Motion Measure",
                                                   "EV1.1, Zone Event"}));
  EXPECT_FALSE(testsupport::ButtonCaptioned(&d, QStringLiteral("Extract Data"))->isEnabled());
  EXPECT_TRUE(testsupport::ButtonCaptioned(&d, QStringLiteral("Extract Settings"))->isEnabled());
  EXPECT_TRUE(testsupport::ButtonCaptioned(&d, QStringLiteral("Make DVT 2.0"))->isEnabled());
  EXPECT_FALSE(testsupport::ButtonCaptioned(&d, QStringLiteral("Stop"))->isEnabled());
  EXPECT_FALSE(d.Progress()->isVisibleTo(&d));

  // Dropped twice, it lands once; its source row turns grey.
  Select(a, {0});
  Drop(a, x, -1);
  Select(a, {0});
  Drop(a, x, -1);
  EXPECT_EQ(RowTexts(x), std::vector<std::string>{"Timestamp"});
  EXPECT_TRUE(a->IsRowGreyed(0));
  EXPECT_TRUE(testsupport::ButtonCaptioned(&d, QStringLiteral("Extract Data"))->isEnabled());

  // A drop inside "Available Data" from itself is refused.
  Select(a, {1});
  Drop(a, a, 0);
  EXPECT_EQ(a->GetItemCount(), 5);

  Select(a, {1, 4});
  Drop(a, x, -1);
  EXPECT_EQ(RowTexts(x), (std::vector<std::string>{"Timestamp", "Frame Number", "EV1.1, Zone Event"}));

  // Moved down, a row keeps its column.
  Select(x, {0});
  Drop(x, x, 2);
  EXPECT_EQ(RowTexts(x), (std::vector<std::string>{"Frame Number", "Timestamp", "EV1.1, Zone Event"}));
  EXPECT_EQ(d.ItemOf(x, 1)->kind, kExtractTimestamp);
  EXPECT_EQ(d.ItemOf(x, 2)->kind, kExtractZoneEvent);

  // Dragged back, the source row is black again; Delete removes the selected rows.
  Select(x, {1});
  Drop(x, a, -1);
  EXPECT_FALSE(a->IsRowGreyed(0));
  EXPECT_EQ(a->GetItemCount(), 5);
  Select(x, {0, 1});
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(x, &release);
  EXPECT_EQ(x->GetItemCount(), 0);
  EXPECT_FALSE(a->IsRowGreyed(1));
  EXPECT_FALSE(a->IsRowGreyed(4));
  EXPECT_FALSE(testsupport::ButtonCaptioned(&d, QStringLiteral("Extract Data"))->isEnabled());

  // Ctrl+A selects every row of the list.
  QKeyEvent all(QEvent::KeyRelease, Qt::Key_A, Qt::ControlModifier);
  QApplication::sendEvent(a, &all);
  EXPECT_EQ(a->selectedItems().size(), 5);

  // Shown, each list's column fills its client area less 15 pixels.
  d.resize(800, 600);
  d.show();
  QApplication::processEvents();
  EXPECT_EQ(x->columnWidth(0), x->viewport()->width() - 15);
  d.hide();

  // The DVT name follows the data name.
  d.DataNameEdit()->setText(QStringLiteral("/tmp/out.csv"));
  EXPECT_EQ(d.DvtName(), QStringLiteral("/tmp/out.dvt"));
}

TEST_F(ExtractDialog, RunsWriteEveryFrameAndLeaveTheEngineAsItWas) {
  OpenRecording(1000);
  const std::vector<uint8_t> before = file->GetDataStreamDecoder()->Buffer();
  const int32_t shown = file->GetDataStreamDecoder()->GetFrameNumber();
  ASSERT_EQ(shown, 4);
  CExtractorDlg d(file.get(), 2, {});
  Select(d.AvailableList(), {0, 1, 4});
  Drop(d.AvailableList(), d.ExtractList(), -1);
  const std::string csv = Path("out.csv");
  d.DataNameEdit()->setText(QString::fromStdString(csv));
  d.OnExtractData();
  ASSERT_TRUE(d.IsRunning());
  EXPECT_TRUE(file->IsExtractionInProgress());
  EXPECT_FALSE(testsupport::ButtonCaptioned(&d, QStringLiteral("Close"))->isEnabled());
  EXPECT_TRUE(testsupport::ButtonCaptioned(&d, QStringLiteral("Stop"))->isEnabled());
  EXPECT_FALSE(testsupport::ButtonCaptioned(&d, QStringLiteral("Make DVT 2.0"))->isEnabled());
  // Esc and the close box do nothing while running.
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&d, &esc);
  EXPECT_FALSE(d.close());
  ASSERT_TRUE(WaitIdle(d));
  EXPECT_FALSE(file->IsExtractionInProgress());
  EXPECT_TRUE(testsupport::ButtonCaptioned(&d, QStringLiteral("Close"))->isEnabled());
  EXPECT_FALSE(d.Progress()->isVisibleTo(&d));
  const std::vector<std::string> lines = Lines(ReadText(csv));
  ASSERT_EQ(lines.size(), 1001u);
  EXPECT_EQ(lines[0], "#,Timestamp,Frame_Number,EV1.1,EV1.1_Track_Length_pix");
  EXPECT_EQ(lines[1000], "1000,39.960000,1000,1,0.25");
  EXPECT_EQ(file->GetDataStreamDecoder()->Buffer(), before);
  EXPECT_EQ(boxes.Count(), 0);

  // Stop halfway: the lines done stay whole, the engine's record is untouched.
  boxes.Answer(platform::IDYES);  // replace the file
  d.OnExtractData();
  ASSERT_TRUE(d.IsRunning());
  d.OnStop();
  ASSERT_TRUE(WaitIdle(d));
  EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("File exists already. Replace?")});
  const std::string text = ReadText(csv);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_LT(Lines(text).size(), 1001u);
  EXPECT_EQ(file->GetDataStreamDecoder()->Buffer(), before);

  // DVT 2.0 of the same recording.
  const std::string dvt = Path("out.dvt");
  d.DataNameEdit()->setText(QString::fromStdString(Path("out.csv")));
  d.OnMakeDvt2();
  ASSERT_TRUE(WaitIdle(d));
  EXPECT_EQ(Lines(ReadText(dvt)).size(), 1000u);
}

TEST_F(ExtractDialog, FilesThatCannotBeWrittenGiveC995) {
  OpenRecording(50);
  CExtractorDlg d(file.get(), 2, {});
  Select(d.AvailableList(), {0});
  Drop(d.AvailableList(), d.ExtractList(), -1);
  // A path below a regular file cannot be created, even by root.
  const std::string plain = Path("plain");
  std::ofstream(plain) << "x";
  const QString below = QString::fromStdString(plain + "/out.csv");
  const QString c995 = QStringLiteral(
      "C995 Cannot write to the file. The file might be opened by other application. Please close the file first.");
  d.DataNameEdit()->setText(below);
  d.OnExtractData();
  EXPECT_FALSE(d.IsRunning());
  d.SettingsNameEdit()->setText(below);
  d.OnExtractSettings();
  EXPECT_EQ(boxes.Texts(), (QStringList{c995, c995}));
  EXPECT_FALSE(file->IsExtractionInProgress());

  // A device that takes nothing: the run ends with C995, not as a success.
  boxes.Clear();
  boxes.Answer(platform::IDYES);
  d.DataNameEdit()->setText(QStringLiteral("/dev/full"));
  d.OnExtractData();
  ASSERT_TRUE(WaitIdle(d));
  EXPECT_EQ(boxes.Texts(), (QStringList{QStringLiteral("File exists already. Replace?"), c995}));
  boxes.Clear();
  boxes.Answer(platform::IDYES);
  d.SettingsNameEdit()->setText(QStringLiteral("/dev/full"));
  d.OnExtractSettings();
  EXPECT_EQ(boxes.Texts(), (QStringList{QStringLiteral("File exists already. Replace?"), c995}));

  // An empty name, and a No to replacing.
  boxes.Clear();
  d.DataNameEdit()->setText(QString());
  d.OnExtractData();
  EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("Bad file name.")});
  boxes.Clear();
  const std::string kept = Path("kept.csv");
  std::ofstream(kept) << "mine";
  boxes.Answer(platform::IDNO);
  d.DataNameEdit()->setText(QString::fromStdString(kept));
  d.OnExtractData();
  EXPECT_FALSE(d.IsRunning());
  EXPECT_EQ(ReadText(kept), "mine");
}

// Each of the three outputs over a file saved before, with each step of its
// writing failing in turn: C995, the old file keeps its bytes, no name.tmp is
// left. With nothing failing the new output replaces it.
TEST_F(ExtractDialog, AFailedStepKeepsTheOldOutputWhole) {
  OpenRecording(50);
  CExtractorDlg d(file.get(), 2, {});
  Select(d.AvailableList(), {0, 1});
  Drop(d.AvailableList(), d.ExtractList(), -1);
  const QString c995 = QStringLiteral(
      "C995 Cannot write to the file. The file might be opened by other application. Please close the file first.");
  const std::string csv = Path("kept.csv"), dvt = Path("kept.dvt"), settings = Path("kept.txt");
  const struct {
    const char* what;
    std::string path;
    std::function<void()> run;
  } outputs[] = {
      {"data", csv, [&] {
         d.DataNameEdit()->setText(QString::fromStdString(csv));
         d.OnExtractData();
         WaitIdle(d);
       }},
      {"DVT 2.0", dvt, [&] {
         d.DataNameEdit()->setText(QString::fromStdString(csv));
         d.OnMakeDvt2();
         WaitIdle(d);
       }},
      {"settings", settings, [&] {
         d.SettingsNameEdit()->setText(QString::fromStdString(settings));
         d.OnExtractSettings();
       }},
  };
  for (const auto& o : outputs) {
    std::ofstream(o.path) << "the user's old file";
    for (testsupport::FileFault f : testsupport::AllFileFaults()) {
      SCOPED_TRACE(std::string(o.what) + ", " + testsupport::FileFaultName(f));
      boxes.Clear();
      boxes.Answer(platform::IDYES);  // replace the file
      {
        testsupport::FileFaultScope fault(f, o.path, 1, 5);
        o.run();
        EXPECT_TRUE(fault.Struck());
      }
      EXPECT_EQ(boxes.Texts(), (QStringList{QStringLiteral("File exists already. Replace?"), c995}));
      EXPECT_EQ(ReadText(o.path), "the user's old file");
      EXPECT_TRUE(testsupport::TemporariesIn(std::filesystem::path(o.path).parent_path().string()).empty());
      EXPECT_FALSE(d.IsRunning());
    }
    boxes.Clear();
    boxes.Answer(platform::IDYES);
    o.run();
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("File exists already. Replace?")}) << o.what;
    EXPECT_NE(ReadText(o.path), "the user's old file") << o.what;
  }
}

TEST_F(ExtractDialog, WhatTheRecordingOffers) {
  // An MJPEG recording: the time only, no settings.
  OpenRecording(5, true);
  {
    CExtractorDlg d(file.get(), 2, {});
    EXPECT_EQ(RowTexts(d.AvailableList()), std::vector<std::string>{"Timestamp"});
    EXPECT_FALSE(testsupport::ButtonCaptioned(&d, QStringLiteral("Extract Settings"))->isEnabled());
    EXPECT_TRUE(testsupport::ButtonCaptioned(&d, QStringLiteral("Make DVT 2.0"))->isEnabled());
  }
  // No source: every extract button off.
  CExtractorDlg none(nullptr, -1, {});
  EXPECT_FALSE(testsupport::ButtonCaptioned(&none, QStringLiteral("Extract Settings"))->isEnabled());
  EXPECT_FALSE(testsupport::ButtonCaptioned(&none, QStringLiteral("Extract Data"))->isEnabled());
  EXPECT_FALSE(testsupport::ButtonCaptioned(&none, QStringLiteral("Make DVT 2.0"))->isEnabled());
  none.OnMakeDvt2();
  none.OnExtractSettings();
  EXPECT_EQ(boxes.Count(), 0);
}

TEST_F(ExtractDialog, PlaybackReadsNoFramesWhileExtracting) {
  OpenRecording(20);
  GetSharedFilePlayback().transportState = 0;
  g_RequestedFileFrame.store(file->GetPlaybackFrame());
  g_TargetFileFrame.store(10);
  const int32_t at = file->GetPlaybackFrame();
  file->SetExtractionInProgress(true);
  file->AdvanceFilePlayback();
  EXPECT_EQ(file->GetPlaybackFrame(), at);
  file->SetExtractionInProgress(false);
  file->AdvanceFilePlayback();
  EXPECT_GT(file->GetPlaybackFrame(), at);
}

TEST_F(ExtractDialog, TheRecordingsVersionDecidesTheCalibratedColumns) {
  const std::array<int32_t, 4> old{2, 9, 0, 0};
  OpenRecording(20, false, &old);
  EXPECT_EQ(file->GetRecordingVersion(), old);
  file->SetUseCalib(true);
  CExtractorDlg d(file.get(), 2, {});
  Select(d.AvailableList(), {2, 4});
  Drop(d.AvailableList(), d.ExtractList(), -1);
  const std::string csv = Path("old.csv");
  d.DataNameEdit()->setText(QString::fromStdString(csv));
  d.OnExtractData();
  ASSERT_TRUE(WaitIdle(d));
  const std::vector<std::string> lines = Lines(ReadText(csv));
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines[0], "#,X_cm,Y_cm,EV1.1,EV1.1_Track_Length_cm");
  // Points are scaled whatever the version; the event of a recording this old writes nothing.
  const double s = file->GetMeanScale();
  char expected[64];
  std::snprintf(expected, sizeof expected, "20,%.2f,%.2f,,", RoundToDecimals(19 * s, 2), RoundToDecimals(19 * s, 2));
  EXPECT_EQ(lines[20], expected);
}

// How recordings are controlled and how the I/O card is used, as the user
// meets it: the site's defaults of the devices file, the choice in File >
// External Equipment kept for the next start, the start-up's line naming the
// setup in force, and the demo devices of scripts/run recording sessions
// from a fresh home. Also the equipment choice reaching an open Global
// Config pane at once. And a Standalone recording that the digital input
// lines start and stop.
#include <gtest/gtest.h>
#include <array>
#include <cstdio>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSaveFile>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <functional>
#include <optional>

#include "DvrRig.h"
#include "UserSteps.h"
#include "events/ZQM_EventGlobal.h"
#include "events/ui/InputEventsPane.h"
#include "experiments/ZQM_ExperimentList.h"
#include "experiments/ui/CAddNewExperDlg.h"
#include "experiments/ui/CExperView.h"
#include "framelib/ZQMEdits.h"
#include "mainframe/CStartStopDialog.h"
#include "mainframe/MainFrmDvrStates.h"
#include "mainframe/MainFrmModeIds.h"
#include "mainframe/MainFrmPaneLinks.h"
#include "panes/PropPanes.h"
#include "panes/ZQMCheckBoxItems.h"
#include "framelib/ZQMStatusPanes.h"
#include "arena/ui/CArenaZonesPropPane.h"
#include "recording/TrackFileHeader.h"
#include "settings/RecordingStartStopConditions.h"
#include "sync/DaqmxDigitalDevice.h"
#include "sync/ui/CEquipmentDlg.h"

using namespace dvrtest;

namespace {

// The group's two lists, by their names.
QComboBox* ControlList(QWidget* dlg) { return dlg->findChild<QComboBox*>(QStringLiteral("RecordingControl")); }
QComboBox* CardModeList(QWidget* dlg) { return dlg->findChild<QComboBox*>(QStringLiteral("IoCardMode")); }

// Whether the menu item is shown once its menu opens.
bool Shown(CMainFrame& f, const QString& menu, const QString& text) {
  QAction* a = MenuAction(f.menuBar(), menu, text);
  if (!a) return false;
  for (QObject* o : a->associatedObjects())
    if (auto* m = qobject_cast<QMenu*>(o)) emit m->aboutToShow();
  return a->isVisible();
}

// File > External Equipment with the recording control and card mode
// chosen in the dialog's group (-1: left as shown), then OK.
void ChooseInExternalEquipment(CMainFrame& f, int control, int cardMode, QStringList* shown = nullptr) {
  QTimer::singleShot(0, [=] {
    auto* dlg = dynamic_cast<CEquipmentDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(dlg->findChild<QGroupBox*>(QStringLiteral("RecordingSetup"))->isVisible());
    if (shown) *shown = {ControlList(dlg)->currentText(), CardModeList(dlg)->currentText()};
    if (control >= 0) ControlList(dlg)->setCurrentIndex(control);
    if (cardMode >= 0) CardModeList(dlg)->setCurrentIndex(cardMode);
    dlg->accept();
  });
  ASSERT_NO_FATAL_FAILURE(Trigger(f, QStringLiteral("File"), QStringLiteral("External Equipment ...")));
}

// The button of command `id` on the frame's DVR toolbar, clicked: shown and
// enabled once the command states have followed the program.
void ClickDvrButton(CMainFrame& f, unsigned id) {
  QToolBar* bar = f.FindToolBar(QStringLiteral("DVR"));
  ASSERT_NE(bar, nullptr);
  QAction* action = f.Actions().Find(id);
  ASSERT_NE(action, nullptr) << id;
  PumpFor(300);
  auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
  ASSERT_NE(button, nullptr) << id;
  ASSERT_TRUE(button->isVisible()) << id;
  ASSERT_TRUE(action->isEnabled()) << id;
  QTest::mouseClick(button, Qt::LeftButton);
  Pump();
}

}  // namespace

// The site says Linked with the BNC control box; the user chooses Standalone
// in File > External Equipment. The program says the choice is for the next
// start and keeps recording as it started; the next start runs Standalone
// and says so.
TEST(RecordingSetup, TheChoiceInExternalEquipmentTakesEffectAtTheNextStart) {
  LiveRig live(QStringLiteral("SetupChoice"), 2);
  CMainFrame& first = StartReady(live, 2, false);
  EXPECT_EQ(live.rig.log.Messages(QStringLiteral("C113")),
            QStringList{QStringLiteral("Recording control \"Linked\" (the site's default of the devices file), I/O card "
                                       "mode 2, BNC control box (the site's default of the devices file)")});
  EXPECT_FALSE(Shown(first, QStringLiteral("DVR"), QStringLiteral("Start/Stop Conditions")));
  QStringList shown;
  ASSERT_NO_FATAL_FAILURE(ChooseInExternalEquipment(first, 1, 0, &shown));
  EXPECT_EQ(shown, (QStringList{QStringLiteral("Linked"), QStringLiteral("2 - BNC control box")}));
  const QString told = QStringLiteral(
      "Recording control \"Standalone\" and I/O card mode 0 (acquisition system with HVQS 1 MHz clock) take effect "
      "the next time Morvexa starts.");
  EXPECT_EQ(live.rig.boxes.Texts(), QStringList{QStringLiteral("C126 ") + told});
  EXPECT_EQ(live.rig.log.Messages(QStringLiteral("C126")), QStringList{told});
  // Until then the program records as it started.
  EXPECT_FALSE(Shown(first, QStringLiteral("DVR"), QStringLiteral("Start/Stop Conditions")));
  // Opened again, the dialog shows the choice for the next start; OK with
  // nothing changed says nothing more.
  live.rig.boxes.Clear();
  ASSERT_NO_FATAL_FAILURE(ChooseInExternalEquipment(first, -1, -1, &shown));
  EXPECT_EQ(shown, (QStringList{QStringLiteral("Standalone"),
                                QStringLiteral("0 - acquisition system with HVQS 1 MHz clock")}));
  EXPECT_EQ(live.rig.boxes.Count(), 0);
  live.rig.CloseFrame();

  // The next start: the user's choice outweighs the site's default.
  LogWatch log;
  CMainFrame& second = live.Start(2);
  WaitForCameraInitialisation(second);
  EXPECT_EQ(log.Messages(QStringLiteral("C113")),
            QStringList{QStringLiteral("Recording control \"Standalone\" (the user's choice), I/O card mode 0, "
                                       "acquisition system with HVQS 1 MHz clock (the user's choice)")});
  EXPECT_TRUE(Shown(second, QStringLiteral("DVR"), QStringLiteral("Start/Stop Conditions")));
}

// The demo's card (id 0x0E52) cannot be the BNC control box's: choosing card
// mode 2 for it in File > External Equipment says so at once, not only the
// next start's "I/O board is not found"; a mode it works in says nothing.
TEST(RecordingSetup, ACardModeTheInstalledCardCannotWorkInIsSaidWhenChosen) {
  LiveRig live(QStringLiteral("SetupCardMode"), 0);
  CMainFrame& frame = StartDemoReady(live, "acquisition", false);
  const QString said = QStringLiteral(
      "The I/O card installed (id 0x0E52) cannot work in I/O card mode 2 (BNC control box): the next start will not "
      "find it. Choose a mode this card works in, or install a card for that mode.");
  ASSERT_NO_FATAL_FAILURE(ChooseInExternalEquipment(frame, 0, 2));
  ASSERT_EQ(live.rig.boxes.Count(), 2) << live.rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(live.rig.boxes.Texts()[0].startsWith(QStringLiteral("C126 ")));
  EXPECT_EQ(live.rig.boxes.Texts()[1], QStringLiteral("C920 ") + said);
  EXPECT_EQ(live.rig.log.Messages(QStringLiteral("C920")), QStringList{said});
  live.rig.boxes.Clear();
  ASSERT_NO_FATAL_FAILURE(ChooseInExternalEquipment(frame, 0, 1));
  EXPECT_EQ(live.rig.boxes.Count(), 1);
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C920")), 1);
}

// The equipment choice reaches an open Global Config pane at once: its
// tracking coordinates' items are for the maker's own equipment only.
TEST(RecordingSetup, TheEquipmentChoiceRefreshesTheOpenGlobalPane) {
  LiveRig live(QStringLiteral("SetupGlobalPane"), 0);
  CMainFrame& frame = StartDemoReady(live, "acquisition", false);
  ASSERT_NO_FATAL_FAILURE(Trigger(frame, QStringLiteral("View"), QStringLiteral("Global Configuration")));
  ASSERT_NE(g_pPropWndGlobal, nullptr);
  auto sendWhenArmed = [] { return g_pPropWndGlobal->FindItem(776); };
  ASSERT_NE(sendWhenArmed(), nullptr);
  EXPECT_FALSE(sendWhenArmed()->IsHidden());
  const struct {
    int entry;
    bool hidden;
  } choices[] = {{1, true}, {0, false}};
  for (const auto& c : choices) {
    SCOPED_TRACE(c.entry);
    QTimer::singleShot(0, [&] {
      auto* dlg = dynamic_cast<CEquipmentDlg*>(QApplication::activeModalWidget());
      ASSERT_NE(dlg, nullptr);
      dlg->Combo()->setCurrentIndex(c.entry);
      dlg->accept();
    });
    ASSERT_NO_FATAL_FAILURE(Trigger(frame, QStringLiteral("File"), QStringLiteral("External Equipment ...")));
    EXPECT_EQ(sendWhenArmed()->IsHidden(), c.hidden);
  }
  g_pMainFrame = nullptr;
}

// scripts/run from a fresh home: the demo devices' site default makes
// Record, as the guide shows it, record one session per camera into the
// current experiment, each with its track file, without asking for a name.
TEST(RecordingSetup, TheDemoDevicesRecordASessionPerCameraFromAFreshHome) {
  Rig rig(QStringLiteral("SetupDemo"));
  qputenv("MORVEXA_DEVICES", QByteArray(MORVEXA_DEMO_DEVICES));
  aiowdm::sim::Install(devices::LoadSimDeviceConfig().ioCard);
  CMainFrame& frame = StartAsTheApplication(rig, 0);
  ExpectStartsAsANewUser(rig.startedWith, QStringLiteral(MORVEXA_DEMO_DEVICES));
  EXPECT_EQ(rig.log.Messages(QStringLiteral("C113")),
            QStringList{QStringLiteral("Recording control \"Standalone\" (the site's default of the devices file), "
                                       "I/O card mode 0, acquisition system with HVQS 1 MHz clock (the program's "
                                       "default)")});
  ASSERT_TRUE(WaitForFrames());
  MainExperimentList().ClearExperiments();
  MainExperimentList().ReadFolder(frame.GetRecordingFolder().toStdString());
  frame.PresentPane(PaneId::kExperiments);
  Pump();
  CExperView* browser = GetExperView();
  ASSERT_NE(browser, nullptr);
  browser->execDialog = [](QDialog& dlg) {
    auto& d = static_cast<CAddNewExperDlg&>(dlg);
    d.NameEdit()->setText(QStringLiteral("Demo"));
    d.accept();
    return d.result();
  };
  ASSERT_TRUE(browser->OnCommand(ExperCmd::kAdd));
  browser->execDialog = nullptr;
  ASSERT_TRUE(PumpUntil([] { return MainExperimentList().GetCurrentExperimentIndex() == 0; }, 10000));
  rig.boxes.Clear();
  ASSERT_NO_FATAL_FAILURE(ClickDvrButton(frame, DvrCmd::kRecord));
  ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }))
      << rig.boxes.Texts().join(QLatin1Char('|')).toStdString() << " "
      << rig.log.Codes().mid(rig.log.Codes().size() - 12).join(QLatin1Char(',')).toStdString();
  const int32_t from = FramesOf(Engine(0));
  ASSERT_TRUE(PumpUntil([&] { return FramesOf(Engine(0)) > from + 30 && FramesOf(Engine(1)) > from + 30; }));
  ASSERT_NO_FATAL_FAILURE(ClickDvrButton(frame, DvrCmd::kStop));
  ASSERT_TRUE(WaitStopped());
  Pump();
  // No file name was asked for.
  EXPECT_EQ(rig.boxes.Count(), 0) << rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  ZQM_Experiment* experiment = MainExperimentList().GetCurrentExperiment();
  ASSERT_NE(experiment, nullptr);
  ASSERT_EQ(experiment->sessions.size(), 2u);
  const QString folder = QString::fromStdString(MainExperimentList().ExperimentFolder(*experiment));
  for (const auto& session : experiment->sessions) {
    SCOPED_TRACE(session->videoFileName);
    const QString video = folder + QString::fromStdString(session->videoFileName);
    QFile track(folder + QString::fromStdString(session->trackFileName));
    ASSERT_TRUE(track.open(QIODevice::ReadOnly)) << track.fileName().toStdString();
    const QByteArray bytes = track.readAll();
    TrackFileHeader header;
    ASSERT_TRUE(header.Parse(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())));
    const int frames = ProbeFrames(video);
    EXPECT_GT(frames, 30);
    EXPECT_EQ(int(header.recordCount), frames);
  }
  MainExperimentList().ClearExperiments();
  MainExperimentList().SetCurrentExperimentIndex(-1);
  rig.CloseFrame();
  aiowdm::sim::Install(devices::SimIoCardDesc());
  qunsetenv("MORVEXA_DEVICES");
}

// The dialog's group shows the values it is given and hands back those
// chosen; Cancel leaves them.
TEST(EquipmentDialog, TheRecordingGroupShowsAndReturnsTheChoice) {
  const struct {
    RecordingControl control;
    int32_t mode;
    int pickControl, pickMode;
    bool ok;
    RecordingControl expectControl;
    int32_t expectMode;
  } cases[] = {
      {RecordingControl::Linked, 0, 1, 2, true, RecordingControl::Standalone, 2},
      {RecordingControl::Standalone, 3, 0, 1, true, RecordingControl::Linked, 1},
      {RecordingControl::Standalone, 2, 0, 0, false, RecordingControl::Standalone, 2},
  };
  for (const auto& c : cases) {
    CEquipmentDlg dlg;
    dlg.m_recordingControl = c.control;
    dlg.m_ioCardMode = c.mode;
    QTimer::singleShot(0, &dlg, [&] {
      EXPECT_EQ(ControlList(&dlg)->currentData().toInt(), int(c.control));
      EXPECT_EQ(CardModeList(&dlg)->currentData().toInt(), c.mode);
      EXPECT_EQ(CardModeList(&dlg)->count(), 4);
      ControlList(&dlg)->setCurrentIndex(c.pickControl);
      CardModeList(&dlg)->setCurrentIndex(c.pickMode);
      if (c.ok)
        dlg.accept();
      else
        dlg.reject();
    });
    dlg.exec();
    EXPECT_EQ(dlg.m_recordingControl, c.expectControl);
    EXPECT_EQ(dlg.m_ioCardMode, c.expectMode);
  }
}

// A recording started and stopped by the digital input lines, as a lab sets
// it up: Standalone recording on two cameras with the NI-DAQmx device
// present, two input events given their lines in the Input Events pane, the
// DVR's Start/Stop Conditions set to those events, Arm pressed. The line of
// the first event turning active starts both cameras' recordings, the line
// of the second stops them; nobody presses Record or Stop.
namespace inputeventrecording {
using namespace dvrtest;
using namespace usersteps;

// The device's input lines, as the lab's lever and door switch drive them:
// the inputs file the devices file names (a byte per port, a bit per line),
// written whole at each change. Until the first change nothing is wired.
class InputLines {
 public:
  explicit InputLines(const QString& folder) : path_(folder + QStringLiteral("/nidaqmx-inputs")) {}
  // The line ("Dev1/port1/line4") switched to `level` and held there, every
  // other input at rest (rising-edge lines low, falling-edge lines 16..21
  // high).
  void Hold(const char* channel, uint8_t level) {
    int port = -1, line = -1;
    ASSERT_EQ(std::sscanf(channel, "Dev1/port%d/line%d", &port, &line), 2) << channel;
    ASSERT_TRUE(port >= 0 && port < 3 && line >= 0 && line < 8) << channel;
    const uint8_t bit = uint8_t(1u << line);
    uint8_t& byte = ports_[size_t(port)];
    byte = uint8_t(level ? byte | bit : byte & ~bit);
    QSaveFile f(path_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(ports_.data()), int(ports_.size()));
    ASSERT_TRUE(f.commit());
  }
  // The line switched to `level` and left there, as a lever or a switch is.
  void Set(const char* channel, uint8_t level) { Hold(channel, level); }

 private:
  QString path_;
  std::array<uint8_t, 3> ports_{0x00, 0x00, 0x3F};
};

// Input Events pane: "Add", then the line chosen in the event's Line row.
void AddEventOnLine(CMainFrame& frame, const QString& line) {
  CZorvPane* pane = frame.FindPane(PaneId::kInputEvents);
  ASSERT_NE(pane, nullptr);
  ASSERT_NE(g_pInputEventWnd, nullptr);
  const int n = GetEventRegistry().GetInputEventCount();
  ASSERT_NO_FATAL_FAILURE(ClickButton(pane->GetToolBar(), InputEventsCmd::kAdd, pane));
  ASSERT_EQ(GetEventRegistry().GetInputEventCount(), n + 1);
  ASSERT_NO_FATAL_FAILURE(Choose(g_pInputEventWnd->Item(n, InputEventItem::kLine), line));
}

bool BothRecording() { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }

// What the test leaves behind is gone when it ends, however it ends.
struct LeaveNoInputEvents {
  Rig& rig;
  ~LeaveNoInputEvents() {
    MainExperimentList().ClearExperiments();
    MainExperimentList().SetCurrentExperimentIndex(-1);
    SetRecordingStartStopConditions(RecordingStartStopConditions());
    GetEventRegistry().DeleteAllInputEvents();
    rig.CloseFrame();
    g_pMainFrame = nullptr;
    GetDaqmxDigitalDevice().Close();
  }
};

// The lab's set-up up to Arm: Standalone recording on two cameras with the
// NI-DAQmx device present, the lever's event on line 12 (reports rising
// edges: active high) and the door's on line 21 (falling: active low), the
// DVR's Start/Stop Conditions set to them. `beforeArm` runs before Arm is
// pressed (a line already active then).
void SetUpInputLineRecording(LiveRig& live, CMainFrame& frame, const std::function<void()>& beforeArm) {
  frame.resize(1600, 1000);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  ASSERT_TRUE(Engine(0)->IsDigitalDeviceReady());
  ASSERT_NO_FATAL_FAILURE(AddExperiment(frame, QStringLiteral("Lever")));

  ASSERT_NO_FATAL_FAILURE(Trigger(frame, QStringLiteral("View"), QStringLiteral("Input Events")));
  ASSERT_NO_FATAL_FAILURE(AddEventOnLine(frame, QStringLiteral("High True Input 4")));
  ASSERT_NO_FATAL_FAILURE(AddEventOnLine(frame, QStringLiteral("Low True Input 1")));
  ASSERT_EQ(GetEventRegistry().GetInputEvent(0)->bitNumber, 12);
  ASSERT_EQ(GetEventRegistry().GetInputEvent(1)->bitNumber, 21);

  bool answered = false;
  WhenModal([&answered](QWidget* w) {
    auto* d = dynamic_cast<CStartStopDialog*>(w);
    if (!d) {
      w->close();
      return;
    }
    static_cast<QAbstractButton*>(d->Control(CStartStopDialog::kStartAtInput))->click();
    static_cast<QComboBox*>(d->Control(CStartStopDialog::kStartInput))->setCurrentIndex(0);
    static_cast<QAbstractButton*>(d->Control(CStartStopDialog::kStopAtInput))->click();
    static_cast<QComboBox*>(d->Control(CStartStopDialog::kStopInput))->setCurrentIndex(1);
    answered = true;
    d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  ASSERT_NO_FATAL_FAILURE(Trigger(frame, QStringLiteral("DVR"), QStringLiteral("Start/Stop Conditions")));
  ASSERT_TRUE(answered);
  ASSERT_EQ(GetRecordingStartStopConditions().startMode, 2);
  ASSERT_EQ(GetRecordingStartStopConditions().stopMode, 2);

  live.rig.boxes.Clear();
  if (beforeArm) beforeArm();
  ASSERT_NO_FATAL_FAILURE(ClickDvrButton(frame, DvrCmd::kArm));
  ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsArmed() && Engine(1)->IsArmed(); }))
      << live.rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
}

const char* const kLever = "Dev1/port1/line4";
const char* const kDoor = "Dev1/port2/line5";

// The lines demo as a new user starts it: Standalone on two cameras,
// NI-DAQmx installed with its USB device plugged in, the inputs wired to the
// devices file's inputs file.
struct InputLineRig {
  explicit InputLineRig(const QString& name) : live(name, LiveRig::NewUser{}) {
    GetEventRegistry().DeleteAllInputEvents();
    frame = &live.StartDemo("lines");
    ExpectStartsAsANewUser(live.rig.startedWith, DemoFile("lines"));
    live.rig.boxes.Clear();
    EXPECT_TRUE(WaitForFrames());
    leave.emplace(live.rig);
  }
  LiveRig live;
  InputLines lines{live.rig.home->Path()};
  CMainFrame* frame = nullptr;
  std::optional<LeaveNoInputEvents> leave;
};

TEST(InputEventRecording, TheInputLinesStartAndStopTheRecordingOfBothCameras) {
  InputLineRig rig(QStringLiteral("InputEventRecording"));
  LiveRig& live = rig.live;
  InputLines& lines = rig.lines;
  ASSERT_NO_FATAL_FAILURE(SetUpInputLineRecording(live, *rig.frame, nullptr));
  // Armed, with the lines at rest: nothing records.
  PumpFor(1500);
  EXPECT_FALSE(Engine(0)->IsRecordingActive() || Engine(1)->IsRecordingActive());

  lines.Set(kLever, 1);
  ASSERT_TRUE(PumpUntil(BothRecording)) << live.rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  const int32_t from = FramesOf(Engine(0));
  ASSERT_TRUE(PumpUntil([&] { return FramesOf(Engine(0)) > from + 30 && FramesOf(Engine(1)) > from + 30; }));
  EXPECT_TRUE(BothRecording()) << "the lever held down starts the recording once";
  // The lever let go, as a lab's lever springs back: the next recording
  // waits for its next press.
  lines.Set(kLever, 0);

  lines.Set(kDoor, 0);
  ASSERT_TRUE(WaitStopped());
  Pump();
  PumpFor(1500);
  EXPECT_FALSE(Engine(0)->IsRecordingActive() || Engine(1)->IsRecordingActive());
  EXPECT_EQ(live.rig.boxes.Count(), 0) << live.rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  ZQM_Experiment* experiment = MainExperimentList().GetCurrentExperiment();
  ASSERT_NE(experiment, nullptr);
  ASSERT_EQ(experiment->sessions.size(), 2u);
  const QString folder = QString::fromStdString(MainExperimentList().ExperimentFolder(*experiment));
  for (const auto& session : experiment->sessions) {
    SCOPED_TRACE(session->videoFileName);
    EXPECT_GT(ProbeFrames(folder + QString::fromStdString(session->videoFileName)), 30);
  }
}

// A condition holds while its line is at its active state, whatever the
// line did before: the lever already down when Arm is pressed starts the
// recording, and with the door already shut when the lever starts the next
// one, that recording ends at once.
TEST(InputEventRecording, ALineAlreadyActiveAtArmOrAtTheStartHoldsItsCondition) {
  InputLineRig rig(QStringLiteral("InputEventLevels"));
  LiveRig& live = rig.live;
  InputLines& lines = rig.lines;
  ASSERT_NO_FATAL_FAILURE(SetUpInputLineRecording(live, *rig.frame, [&] { lines.Set(kLever, 1); }));
  ASSERT_TRUE(PumpUntil(BothRecording)) << "the lever down at Arm starts the recording";
  lines.Set(kLever, 0);
  const int32_t from = FramesOf(Engine(0));
  ASSERT_TRUE(PumpUntil([&] { return FramesOf(Engine(0)) > from + 30; }));
  lines.Set(kDoor, 0);
  ASSERT_TRUE(WaitStopped());
  ZQM_Experiment* experiment = MainExperimentList().GetCurrentExperiment();
  ASSERT_NE(experiment, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return experiment->sessions.size() == 2u; }));
  PumpFor(1000);
  // The door stays shut; a press of the lever (held until the program saw
  // it) starts the next recording, which the shut door ends at its first
  // frames.
  lines.Set(kLever, 1);
  ASSERT_TRUE(PumpUntil([&] { return BothRecording() || experiment->sessions.size() > 2u; }));
  lines.Set(kLever, 0);
  ASSERT_TRUE(PumpUntil([&] { return experiment->sessions.size() == 4u; }));
  ASSERT_TRUE(PumpUntil([] { return Finalised(0) && Finalised(1); }));
  PumpFor(1500);
  EXPECT_FALSE(Engine(0)->IsRecordingActive() || Engine(1)->IsRecordingActive());
  EXPECT_EQ(experiment->sessions.size(), 4u);
  const QString folder = QString::fromStdString(MainExperimentList().ExperimentFolder(*experiment));
  for (size_t k = 0; k < experiment->sessions.size(); ++k) {
    SCOPED_TRACE(experiment->sessions[k]->videoFileName);
    const int frames = ProbeFrames(folder + QString::fromStdString(experiment->sessions[k]->videoFileName));
    if (k < 2)
      EXPECT_GT(frames, 30);
    else
      EXPECT_LT(frames, 15) << "the recording begun with the door shut ran on";
  }
}

}  // namespace inputeventrecording

// Armed for the acquisition system and disarmed from the DVR toolbar, as a
// user does it: the DVR status pane shows while armed (its "Ready to record"
// is seen), the video views leave the drawing tool chosen in the Scene pane,
// and the Fill All Objects choice the user made stays after the disarm.
namespace armviews {
using namespace dvrtest;
using namespace usersteps;

TEST(ArmAndDisarm, TheStatusPaneTheDrawingToolAndTheFillChoiceFollowTheArming) {
  LiveRig live(QStringLiteral("ArmViews"), 0);
  CMainFrame& frame = StartDemoReady(live, "acquisition", false);
  frame.resize(1600, 1000);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  struct Leave {
    Rig& rig;
    ~Leave() {
      MainExperimentList().ClearExperiments();
      MainExperimentList().SetCurrentExperimentIndex(-1);
      rig.CloseFrame();
      g_pMainFrame = nullptr;
    }
  } leave{live.rig};
  ASSERT_NO_FATAL_FAILURE(AddExperiment(frame, QStringLiteral("Arming")));

  // Tracking pane of camera 1: Fill All Objects ticked.
  frame.PresentPane(PaneId::kTracking[0]);
  if (CZorvPane* pane = frame.FindPane(PaneId::kTracking[0]); pane && !pane->HasWindow()) pane->CreatePaneWindow();
  ASSERT_NE(g_pPropWndTracker[0], nullptr);
  auto* fill = dynamic_cast<CZQMCustomColorCheckBoxItem*>(
      g_pPropWndTracker[0]->FindItem(CPropWndTracker::Id(CPropWndTracker::kVisualizationKind, 0, 1024)));
  ASSERT_NE(fill, nullptr);
  fill->SetCheck(true);
  Pump();
  ASSERT_TRUE(Engine(0)->GetFillAllContours());

  // Scene pane: an arena, its row, and the Rectangle tool chosen.
  CArenaZonesPropPane* scenes = OpenScenes(frame);
  ASSERT_NE(scenes, nullptr);
  CArenaZonesPropWnd* rows = scenes->GetArenaWindow();
  ASSERT_NE(rows, nullptr);
  ASSERT_NO_FATAL_FAILURE(ClickButton(scenes->GetToolBar(), ArenaPaneCmd::kAddArena, scenes));
  ASSERT_TRUE(WaitFor([] { return !MainExperimentList().IsUpdateRunning(); }, 10000));
  ASSERT_NO_FATAL_FAILURE(ClickRow(rows->GetGrid(), rows->FindItem(ArenaRowId(0, 0, 0, 0))));
  ASSERT_NO_FATAL_FAILURE(ClickButton(scenes->GetToolBar(), ArenaPaneCmd::kDrawRectangle, scenes));
  PumpFor(500);
  ASSERT_TRUE(Pressed(scenes->GetToolBar(), ArenaPaneCmd::kDrawRectangle, scenes));

  auto* dvr = dynamic_cast<ZQMStatusTextPane*>(frame.FindStatusPane(50149));
  ASSERT_NE(dvr, nullptr);
  EXPECT_TRUE(dvr->isHidden());
  ASSERT_NO_FATAL_FAILURE(ClickDvrButton(frame, DvrCmd::kArm));
  ASSERT_EQ(live.rig.log.Count(QStringLiteral("C135")), 1) << live.rig.log.Codes().join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(PumpUntil([&] { return dvr->isVisible() && dvr->GetText().startsWith(QStringLiteral("Ready to record")); }))
      << dvr->isVisible() << " " << dvr->GetText().toStdString();
  PumpFor(500);
  EXPECT_FALSE(Pressed(scenes->GetToolBar(), ArenaPaneCmd::kDrawRectangle, scenes));

  ASSERT_NO_FATAL_FAILURE(ClickDvrButton(frame, DvrCmd::kArm));
  ASSERT_EQ(live.rig.log.Count(QStringLiteral("C136")), 1);
  ASSERT_TRUE(WaitStopped());
  PumpFor(1200);
  EXPECT_TRUE(dvr->isHidden());
  EXPECT_TRUE(Engine(0)->GetFillAllContours()) << "the disarm took back the user's Fill All Objects";
  EXPECT_TRUE(fill->GetCheck());
  EXPECT_EQ(live.rig.boxes.Count(), 0) << live.rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
}

}  // namespace armviews

// What the user chooses for an experiment's analysis survives as the user
// works: sessions recorded from the two simulated cameras into experiments
// made in the browser, the choices made in the sessions, parameters, zone
// sequences, arena and tracking panes, the program closed and started again
// on the same profile, the experiment chosen in the browser, Analyze. The
// files on disk and the panes show what the user left.
#include <gtest/gtest.h>

#include "support/AnswerFileDialog.h"
#include "support/ControlsByCaption.h"
#include "support/FileFaults.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRadioButton>
#include <QSlider>
#include <QtEndian>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "DvrRig.h"
#include "support/UdpReceiver.h"
#include "UserSteps.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include "analysis/AnalysisFixtures.h"
#include "analysis/AnalysisRun.h"
#include "analysis/ZQM_AnalElem.h"
#include "analysis/ui/CAnalParamPropPane.h"
#include "analysis/ui/CAnalysisIntervalDialog.h"
#include "mainframe/CStartStopDialog.h"
#include "settings/RecordingStartStopConditions.h"
#include "framelib/ZQMStatusPanes.h"
#include "panes/ZQMSliderItems.h"
#include "analysis/ui/CReportPane.h"
#include "analysis/ui/CEventStatPane.h"
#include "events/EventTypes.h"
#include "analysis/ui/CTrackViewPanes.h"
#include "calib3d/CMetr3D.h"
#include "display/SharedVideoWindow.h"
#include "display/ZQD3DSurface.h"
#include "display/ZQD3DWnd.h"
#include "display/ui/CVideoView.h"
#include "experiments/ui/CExperOptionsDialog.h"
#include "mainframe/MainFrmSyncSources.h"
#include "sync/CTDTSender.h"
#include "tracking/TrackingModeState.h"
#include "arena/ZQM_Arena.h"
#include "arena/ui/CArenaZonesPropPane.h"
#include "calib3d/CMrkConnect.h"
#include "events/ui/TrackEventsPane.h"
#include "events/ui/ZoneSeqPane.h"
#include "experiments/ExperimentSessionNaming.h"
#include "experiments/SessionArenaFile.h"
#include "experiments/ZQM_ExperimentList.h"
#include "experiments/ui/CAddNewExperDlg.h"
#include "experiments/ui/CEnterTrialDescrValuesDialog.h"
#include "experiments/ui/CExperView.h"
#include "experiments/ui/COverlayDlg.h"
#include "experiments/ui/CTrialsView.h"
#include "experiments/ui/UGOverlayGrids.h"
#include "framelib/ZQMEdits.h"
#include "framelib/ZorvCommands.h"
#include "framelib/ZQMPropertyGrid.h"
#include "mainframe/MainFrmDvrStates.h"
#include "mainframe/MainFrmModeIds.h"
#include "mainframe/MainFrmPaneLinks.h"
#include "panes/PropPanes.h"
#include "panes/SourcePaneHost.h"
#include "app/ZorvUtil.h"
#include "panes/ZQMButtonItems.h"
#include "panes/ZQMCheckBoxItems.h"
#include "panes/ZQMCustomGridItem.h"
#include "video/VideoSourceTable.h"
#include "display/ui/ShapeEdits.h"

using namespace dvrtest;

namespace {

constexpr int kAnalyzeColumn = 24;

QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ExperimentChoices : public ::testing::Test {
 protected:
  void SetUp() override {
    live = std::make_unique<LiveRig>(
        QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()), LiveRig::NewUser{});
    SetSessionValuesExecForTesting([this](CEnterTrialDescrValuesDialog& d) {
      ++sessionDialogs;
      d.accept();
      return d.result();
    });
    StartProgram();
  }
  void TearDown() override {
    if (frame) frame->JoinWorkers();
    // A file-mode restart made its frame the program's; the next test must
    // not reach the frame destroyed here.
    if (g_pMainFrame == frame) g_pMainFrame = nullptr;
    SetSessionValuesExecForTesting(nullptr);
    MainExperimentList().ClearExperiments();
    MainExperimentList().SetCurrentExperimentIndex(-1);
    AnalysisElements().Clear();
    live.reset();
  }
  // The program as a user starts it: the frame shown, both cameras
  // delivering, the browser, sessions and parameters panes open.
  void StartProgram() {
    frame = &live->Start(0, cameras, fps);
    frame->resize(1600, 1000);
    frame->show();
    (void)QTest::qWaitForWindowExposed(frame);
    live->rig.boxes.Clear();
    ASSERT_TRUE(WaitForFrames());
    for (unsigned id : {PaneId::kExperiments, PaneId::kSessions, PaneId::kAnalysisParameters}) frame->PresentPane(id);
    Pump();
    browser = GetExperView();
    sessions = GetTrialsView();
    ASSERT_NE(browser, nullptr);
    ASSERT_NE(sessions, nullptr);
    ASSERT_NE(AnalParamPropWnd(), nullptr);
  }
  // The program closed and started again over the same profile and folder;
  // what lived only in its memory is gone, as in a new process.
  void RestartProgram() {
    CloseProgram();
    StartProgram();
  }
  void CloseProgram() {
    frame->JoinWorkers();
    if (g_pMainFrame == frame) g_pMainFrame = nullptr;
    live->rig.CloseFrame();
    frame = nullptr;
    MainExperimentList().ClearExperiments();
    MainExperimentList().SetCurrentExperimentIndex(-1);
    AnalysisElements().Clear();
    MainAnalysis().ClearGroups();
  }
  // Add Exper with only a name; the new experiment becomes current.
  void AddExperiment(const QString& name) {
    const int before = int(MainExperimentList().experiments.size());
    browser->execDialog = [name](QDialog& dlg) {
      auto& d = static_cast<CAddNewExperDlg&>(dlg);
      d.show();
      d.NameEdit()->setText(name);
      d.accept();
      return d.result();
    };
    ASSERT_TRUE(browser->OnCommand(ExperCmd::kAdd));
    ASSERT_TRUE(PumpUntil([before] { return MainExperimentList().GetCurrentExperimentIndex() == before; }, 10000))
        << live->rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
    browser->execDialog = nullptr;
  }
  // A click on the experiment's row of the browser; the frame switches.
  void ChooseExperiment(int row) {
    // A switch of the sources' kind lays the panes out anew.
    browser = GetExperView();
    ASSERT_NE(browser, nullptr);
    browser->ExperGrid()->OnLClicked(0, row, 1, QPoint(), false);
    ASSERT_TRUE(PumpUntil([row] { return MainExperimentList().GetCurrentExperimentIndex() == row; }, 20000));
    Pump();
    browser = GetExperView();
    sessions = GetTrialsView();
    ASSERT_NE(browser, nullptr);
    ASSERT_NE(sessions, nullptr);
  }
  // About a second from both cameras: one session from each.
  void Record() {
    frame->OnDvrRecord();
    ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
    const int32_t from = mftest::FramesOf(Engine(0));
    ASSERT_TRUE(PumpUntil([&] { return mftest::FramesOf(Engine(0)) > from + 30; }));
    frame->OnDvrStop();
    ASSERT_TRUE(WaitStopped());
    Pump();
  }
  // Analyze in the parameters pane, to the run's end.
  void Analyze() {
    CZorvCmdUI ui;
    ASSERT_TRUE(AnalParamPropWnd()->OnUpdateCommand(AnalysisCmd::kAnalyze, ui));
    ASSERT_TRUE(ui.enabled && ui.shown);
    ASSERT_TRUE(AnalParamPropWnd()->OnCommand(AnalysisCmd::kAnalyze));
    ZQM_ExperimentAnalysis& a = MainAnalysis();
    ASSERT_TRUE(PumpUntil([&] { return a.IsAnalysisDone() && !MainExperimentList().IsAnalysisRunning(); }, 30000));
    Pump();
  }
  CZQMCustomCheckBoxItem* ParameterBox(uint32_t kind, uint32_t slot, uint32_t target) {
    return dynamic_cast<CZQMCustomCheckBoxItem*>(
        AnalParamPropWnd()->GetGrid()->FindItem(MakeItemId(kind, 102 + slot, target)));
  }
  QString Folder(const ZQM_Experiment& e) const {
    return QString::fromStdString(MainExperimentList().ExperimentFolder(e));
  }
  // An experiment of that name, tracking the whole body, that recorded a
  // session from each camera: the path of the first session's video (empty,
  // with a failure, when there is none).
  QString RecordSessionsOf(const QString& name) {
    AddExperiment(name);
    TrackTheWholeBody();
    Record();
    const ZQM_Experiment* e = MainExperimentList().GetCurrentExperiment();
    if (!e || e->sessions.empty()) {
      ADD_FAILURE() << "no session recorded";
      return QString();
    }
    const QString video = Folder(*e) + QString::fromStdString(e->sessions[0]->videoFileName);
    EXPECT_TRUE(QFileInfo::exists(video)) << video.toStdString();
    return video;
  }
  // Every source tracks the recording again with the experiment's settings:
  // "Retrack AVI" on the toolbar, C207 logged and never C206.
  void ExpectRetracking(const mftest::LogWatch& log) {
    EXPECT_GE(log.Count(QStringLiteral("C207")), 1);
    EXPECT_EQ(log.Count(QStringLiteral("C206")), 0);
    ASSERT_NE(FileDataCombo(), nullptr);
    EXPECT_EQ(FileDataCombo()->currentText(), QStringLiteral("Retrack AVI"));
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(Engine(i)->IsRetrackAviMode()) << i;
  }
  // "Add Event" in camera 1's Tracking Events pane, its Target and what it
  // tests chosen there: the new event's number.
  int AddEventInThePane(const QString& target, uint32_t testedItem, int testedValue) {
    frame->PresentPane(PaneId::kTrackEvents[0]);
    Pump();
    CZorvPane* pane = frame->FindPane(PaneId::kTrackEvents[0]);
    CTrackEventsPropWnd* events = TrackEventsWnd(0);
    EXPECT_NE(pane, nullptr);
    EXPECT_NE(events, nullptr);
    if (!pane || !events) return -1;
    const int e = Engine(0)->GetTrackEventCount();
    usersteps::ClickButton(pane->GetToolBar(), TrackEventsCmd::kAddEvent, pane);
    if (HasFatalFailure()) return -1;
    EXPECT_EQ(Engine(0)->GetTrackEventCount(), e + 1);
    usersteps::Choose(events->Item(e, TrackEventItem::kTarget), target);
    if (HasFatalFailure()) return -1;
    QString choice;
    if (auto* list = dynamic_cast<CZQMPropertyGridItemEnum*>(events->Item(e, testedItem)))
      for (const auto& c : list->GetConstraints())
        if (c.value == testedValue) choice = c.text;
    EXPECT_FALSE(choice.isEmpty()) << target.toStdString() << " " << testedValue;
    if (!choice.isEmpty()) usersteps::Choose(events->Item(e, testedItem), choice);
    return e;
  }
  // An event of camera 1 that tests its zone sequence 0, added in the
  // Tracking Events pane, and the event's row in the Event Statistics view,
  // which is shown.
  void RenameASequenceInTheTable(bool whileTheEngineIsBusy);
  void AddSequenceEvent(CEventStatView*& table, int& row) {
    // The pane lists the sequences from its second choice on.
    const int e = AddEventInThePane(QStringLiteral("Sequence"), TrackEventItem::kSequence, 2);
    ASSERT_GE(e, 0);
    {
      platform::CSLock l(Engine(0)->Lock());
      ZQM_TrackEvent* ev = Engine(0)->GetTrackEvent(e);
      ASSERT_NE(ev, nullptr);
      ASSERT_EQ(ev->target, kTargetZoneSequence);
      ASSERT_EQ(ev->targetIndex, Engine(0)->GetSourceEvents().GetZoneSeq(0)->number);
    }
    frame->PresentPane(PaneId::kEventStatistics);
    Pump();
    table = EventStatView();
    ASSERT_NE(table, nullptr);
    row = -1;
    for (int r = 0; r < table->RowCount(); ++r) {
      int source = -1, index = -1, kind = -1;
      table->GetRowInfo(r, source, index, kind);
      if (source == 0 && index == e && kind == 0) row = r;
    }
    ASSERT_GE(row, 0);
  }
  // A Zone event of camera 1 on its zone `zone`, added in the Tracking
  // Events pane (the pane carries it to the other camera).
  void AddZoneEventInThePane(int zone) {
    // The zones are listed from the pane's third choice on.
    const int e = AddEventInThePane(QStringLiteral("Zone"), TrackEventItem::kZone, zone + 2);
    ASSERT_GE(e, 0);
    platform::CSLock l(Engine(0)->Lock());
    ZQM_TrackEvent* ev = Engine(0)->GetTrackEvent(e);
    ASSERT_NE(ev, nullptr);
    ASSERT_EQ(ev->target, kTargetZone);
    ASSERT_EQ(ev->targetIndex, zone);
  }
  // Sequence 0 of the Sequences pane `w` made of one step, on zone `zone`.
  void GiveTheSequenceAStep(CZoneSeqPropWnd* w, int zone) {
    CZQMPropertyGridItem* category = w->Item(0, 0, ZoneSeqItem::kCategory);
    ASSERT_NE(category, nullptr);
    category->Select();
    w->OnGridNotify(ZQMGridNotify::kSelectionChanged, reinterpret_cast<intptr_t>(category));
    ASSERT_TRUE(w->OnCommand(ZoneSeqCmd::kAddZone));
    ChooseSequenceStep(w, zone);
  }
  void ChooseSequenceStep(CZoneSeqPropWnd* w, int zone) {
    auto* step = dynamic_cast<CZQMCustomEnumItem*>(w->Item(0, 1, ZoneSeqItem::kStep));
    ASSERT_NE(step, nullptr);
    for (const auto& c : step->GetConstraints())
      if (c.value == zone + 1) step->OnValueChanged(c.text);
    ASSERT_EQ(Engine(0)->GetZoneSeqZone(0, 0), zone);
  }
  // Whole-body tracking with an arena on both cameras.
  void TrackTheWholeBody() {
    ASSERT_TRUE(frame->OnModeCommand(ModeCmd::kObjectContour));
    Pump();
    for (int i = 0; i < 2; ++i) {
      platform::CSLock l(Engine(i)->Lock());
      if (!Engine(i)->GetArena()) Engine(i)->SetArena(new ZQM_Arena(i, QStringLiteral("Arena")));
    }
  }

  // A button of a pane's toolbar, its state asked as the toolbar asks.
  QAction* PaneButton(unsigned pane, unsigned id) {
    CZorvPane* p = frame->FindPane(pane);
    if (!p || !p->GetToolBar()) return nullptr;
    for (QAction* a : p->GetToolBar()->actions())
      if (!a->isSeparator() && a->data().toUInt() == id) {
        zorvcmd::ApplyCmdUI(a, p);
        return a;
      }
    return nullptr;
  }
  // The Sessions pane's "Video for session" pressed as the user presses it:
  // false when the button is missing or disabled.
  bool PressVideoForSession() {
    QAction* button = PaneButton(PaneId::kSessions, TrialsCmd::kVideo);
    if (!button || !button->isEnabled()) return false;
    button->trigger();
    Pump();
    return true;
  }
  // A mode combo of a toolbar, showing the mode as the idle update sets it.
  QComboBox* ModeCombo(const QString& toolbar, unsigned id) {
    QToolBar* bar = frame->FindToolBar(toolbar);
    if (!bar) return nullptr;
    for (QAction* a : bar->actions())
      if (!a->isSeparator() && a->data().toUInt() == id)
        if (auto* combo = qobject_cast<QComboBox*>(bar->widgetForAction(a))) {
          frame->UpdateModeCombo(id, combo);
          return combo;
        }
    return nullptr;
  }
  // The Existing or New Data combo of the File toolbar.
  QComboBox* SessionsCombo() { return ModeCombo(QStringLiteral("File"), ModeCmd::kSessionsMode); }
  // The File Data or Retrack combo of the Tracker toolbar.
  QComboBox* FileDataCombo() { return ModeCombo(QStringLiteral("Tracker"), ModeCmd::kFileData); }
  void ChooseSessionsMode(int index) {
    QComboBox* combo = SessionsCombo();
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(index);
    emit combo->activated(index);
    Pump();
  }
  // The program closed and started again with video files as its sources.
  void RestartWithFiles() {
    CloseProgram();
    frame = &StartFileModeFrame(live->rig);
    frame->resize(1600, 1000);
    frame->show();
    (void)QTest::qWaitForWindowExposed(frame);
    ASSERT_EQ(g_SourceMode.load(), int(ZQM_VIDEO_SRC_FILES));
    for (unsigned id : {PaneId::kExperiments, PaneId::kSessions, PaneId::kAnalysisParameters}) frame->PresentPane(id);
    Pump();
    browser = GetExperView();
    sessions = GetTrialsView();
    ASSERT_NE(browser, nullptr);
    ASSERT_NE(sessions, nullptr);
  }
  int sessionDialogs = 0;
  // The simulated cameras of the devices file at the next start, and their rate.
  int cameras = 2;
  int fps = 30;

  std::unique_ptr<LiveRig> live;
  CMainFrame* frame = nullptr;
  CExperView* browser = nullptr;
  CTrialsView* sessions = nullptr;
};

}  // namespace

// The choices below are made by a new user: a fresh home, no profile value,
// the devices file as a site gives it.
TEST_F(ExperimentChoices, StartFromAFreshHome) {
  ExpectStartsAsANewUser(live->rig.startedWith, live->rig.folder + QStringLiteral("/devices.ini"));
  EXPECT_EQ(live->recordings, CMainFrame::DefaultDataFolder());
}

// One session's Analyze mark cleared and one parameter unticked, the
// program closed and started again, the experiment chosen: the session
// stays out of the analysis and the parameter stays off, in the panes and
// in the files the next edit writes.
TEST_F(ExperimentChoices, ExclusionsAndParametersOutliveARestart) {
  AddExperiment(QStringLiteral("Trial 1"));
  TrackTheWholeBody();
  Record();
  ZQM_Experiment* e = MainExperimentList().GetCurrentExperiment();
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->sessions.size(), 2u);
  // Both sessions analysed first.
  Analyze();
  EXPECT_EQ(MainAnalysis().GetDoneCount(), 2);

  // The second session's Analyze box cleared, Total Length unticked.
  QTableWidgetItem* mark = sessions->Grid()->item(1, kAnalyzeColumn);
  ASSERT_NE(mark, nullptr);
  mark->setCheckState(Qt::Unchecked);
  ASSERT_EQ(e->sessions[1]->includedInAnalysis, 0);
  ASSERT_NE(ParameterBox(1, 1, 0), nullptr);
  ParameterBox(1, 1, 0)->SetCheck(false);
  ASSERT_EQ(AnalysisElements().Global()->computeLength, 0);

  RestartProgram();
  // The program comes back in the experiment it was left in.
  ASSERT_EQ(MainExperimentList().GetCurrentExperimentIndex(), 0);
  ChooseExperiment(0);
  e = MainExperimentList().GetCurrentExperiment();
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->sessions.size(), 2u);
  EXPECT_EQ(e->sessions[0]->includedInAnalysis, 1);
  EXPECT_EQ(e->sessions[1]->includedInAnalysis, 0);
  ASSERT_NE(sessions->Grid()->item(1, kAnalyzeColumn), nullptr);
  EXPECT_EQ(sessions->Grid()->item(1, kAnalyzeColumn)->checkState(), Qt::Unchecked);
  EXPECT_EQ(sessions->Grid()->item(0, kAnalyzeColumn)->checkState(), Qt::Checked);
  ASSERT_NE(ParameterBox(1, 1, 0), nullptr);
  EXPECT_FALSE(ParameterBox(1, 1, 0)->GetCheck());
  EXPECT_TRUE(ParameterBox(1, 0, 0)->GetCheck());

  // Analyze: one session, and one group that names it.
  Analyze();
  ZQM_ExperimentAnalysis& a = MainAnalysis();
  EXPECT_EQ(a.GetDoneCount(), 1);
  ASSERT_EQ(a.groups.size(), 1u);
  EXPECT_EQ(a.groups[0]->name, QStringLiteral("Session 1"));
  EXPECT_EQ(a.groups[0]->sessions, std::vector<int32_t>{0});

  // Another parameter edit saves the exclusions and the parameters as left.
  ParameterBox(1, 2, 0)->SetCheck(false);
  RestartProgram();
  ChooseExperiment(0);
  e = MainExperimentList().GetCurrentExperiment();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->sessions[1]->includedInAnalysis, 0);
  EXPECT_FALSE(ParameterBox(1, 1, 0)->GetCheck());
  EXPECT_FALSE(ParameterBox(1, 2, 0)->GetCheck());
}

// Sequences made in the Sequences pane are analysed under their own names:
// a new one gets its figures at the next Analyze, and after one is deleted
// every other keeps the figures it had.
TEST_F(ExperimentChoices, EachSequenceKeepsItsOwnFiguresAsSequencesComeAndGo) {
  AddExperiment(QStringLiteral("Seq"));
  TrackTheWholeBody();
  // Zone 1 holds the whole frame, zone 2 a corner the animal never reaches;
  // their codes as the arena pane gives them.
  for (int i = 0; i < 2; ++i) {
    platform::CSLock l(Engine(i)->Lock());
    afx::AddZone(*Engine(i), QStringLiteral("All"), 320, 240, 400, 0);
    afx::AddZone(*Engine(i), QStringLiteral("Corner"), 2, 2, 1, 0);
    for (int z = 0; z < 2; ++z) Engine(i)->GetArena()->Zone(z)->code = QStringLiteral("ZS%1.%2").arg(i + 1).arg(z + 1);
  }
  frame->SaveExperimentSettings();
  frame->RebuildAnalysisElementsAndPane();
  Record();

  frame->PresentPane(PaneId::kZoneSequences[0]);
  Pump();
  CZoneSeqPropWnd* w = ZoneSeqWnd(0);
  ASSERT_NE(w, nullptr);
  // Three sequences of one step each: corner, whole frame, corner.
  auto addSequence = [&](int zone) {
    ASSERT_TRUE(w->OnCommand(ZoneSeqCmd::kAddSequence));
    const int a = Engine(0)->GetZoneSeqCount() - 1;
    CZQMPropertyGridItem* category = w->Item(a, 0, ZoneSeqItem::kCategory);
    ASSERT_NE(category, nullptr);
    category->Select();
    w->OnGridNotify(ZQMGridNotify::kSelectionChanged, reinterpret_cast<intptr_t>(category));
    ASSERT_TRUE(w->OnCommand(ZoneSeqCmd::kAddZone));
    auto* step = dynamic_cast<CZQMCustomEnumItem*>(w->Item(a, 1, ZoneSeqItem::kStep));
    ASSERT_NE(step, nullptr);
    for (const auto& c : step->GetConstraints())
      if (c.value == zone + 1) step->OnValueChanged(c.text);
    ASSERT_EQ(Engine(0)->GetZoneSeqZone(a, 0), zone);
  };
  addSequence(1);
  addSequence(0);
  EXPECT_EQ(live->rig.boxes.Texts(), QStringList{});

  // The new sequences are analysed: their elements are there and computed.
  Analyze();
  ZQM_ExperimentAnalysis& a = MainAnalysis();
  ASSERT_EQ(a.groups.size(), 2u);
  ASSERT_EQ(AnalysisElements().Count(), 5);
  auto figures = [&](size_t g) {
    std::map<QString, double> byName;
    for (size_t r = 0; r < a.groups[g]->results.size(); ++r)
      if (AnalysisElements().At(int32_t(r))->kind == kAnalElemSequence)
        byName[a.groups[g]->results[r]->name] = a.groups[g]->results[r]->values[0].value[0];
    return byName;
  };
  const QString first = Engine(0)->GetZoneSeqName(0), second = Engine(0)->GetZoneSeqName(1);
  for (size_t g = 0; g < 2; ++g) {
    SCOPED_TRACE(g);
    const std::map<QString, double> f = figures(g);
    ASSERT_EQ(f.size(), 2u);
    auto named = [&](const QString& n) {
      for (const auto& [k, v] : f)
        if (k.contains(n)) return v;
      ADD_FAILURE() << "no figure for " << n.toStdString();
      return -1.0;
    };
    EXPECT_EQ(named(first), 0.0);
    EXPECT_GT(named(second), 0.5);
  }

  // A third one, then the first deleted.
  addSequence(1);
  const QString third = Engine(0)->GetZoneSeqName(2);
  Analyze();
  std::vector<std::map<QString, double>> before = {figures(0), figures(1)};
  ASSERT_EQ(before[0].size(), 3u);
  CZQMPropertyGridItem* category = w->Item(0, 0, ZoneSeqItem::kCategory);
  ASSERT_NE(category, nullptr);
  category->Select();
  w->OnGridNotify(ZQMGridNotify::kSelectionChanged, reinterpret_cast<intptr_t>(category));
  ASSERT_TRUE(w->OnCommand(ZoneSeqCmd::kDeleteSequence));
  ASSERT_EQ(Engine(0)->GetZoneSeqCount(), 2);
  ASSERT_EQ(Engine(0)->GetZoneSeqName(0), second);
  EXPECT_EQ(AnalysisElements().Count(), 5);
  Analyze();
  for (size_t g = 0; g < 2; ++g) {
    SCOPED_TRACE(g);
    std::map<QString, double> expected = before[g];
    for (auto it = expected.begin(); it != expected.end();)
      it = it->first.contains(first) && !it->first.contains(third) && !it->first.contains(second) ? expected.erase(it)
                                                                                                    : std::next(it);
    EXPECT_EQ(figures(g), expected);
  }
}

// A new arena on an experiment with sessions rewrites their arena files in
// the background; choosing another experiment meanwhile waits for it, so
// each experiment's session files hold that experiment's own arena.
TEST_F(ExperimentChoices, SwitchingDuringTheSessionFileUpdateKeepsEachExperimentsArena) {
  // "First": recorded without an arena. "Second": an arena with a zone.
  AddExperiment(QStringLiteral("First"));
  ASSERT_TRUE(frame->OnModeCommand(ModeCmd::kObjectContour));
  Pump();
  Record();
  AddExperiment(QStringLiteral("Second"));
  ASSERT_TRUE(frame->OnModeCommand(ModeCmd::kObjectContour));
  frame->PresentPane(PaneId::kScene[0]);
  Pump();
  ASSERT_NE(ArenaZonesPropWnd(0), nullptr);
  ASSERT_TRUE(ArenaZonesPropWnd(0)->OnCommand(ArenaPaneCmd::kAddArena));
  for (int i = 0; i < 2; ++i) {
    platform::CSLock l(Engine(i)->Lock());
    afx::AddZone(*Engine(i), QStringLiteral("Middle"), 320, 240, 50, 0);
  }
  frame->SaveExperimentSettings();
  Record();
  ZQM_ExperimentList& list = MainExperimentList();
  ASSERT_EQ(list.experiments.size(), 2u);
  auto arenaFiles = [&](int experiment) {
    const ZQM_Experiment& x = *list.experiments[size_t(experiment)];
    std::vector<QByteArray> out;
    // Each overlay keeps its own copy; the Master overlay's is the one used.
    for (const auto& s : x.sessions)
      out.push_back(Bytes(Folder(x) + QStringLiteral("Overlays/0/") + QString::fromStdString(s->arenaFileName)));
    return out;
  };
  const std::vector<QByteArray> second = arenaFiles(1);
  ASSERT_EQ(second.size(), 2u);
  for (const QByteArray& b : second) ASSERT_FALSE(b.isEmpty());

  ChooseExperiment(0);
  ASSERT_TRUE(frame->GetExperimentSettingsPath().contains(QStringLiteral("First")));
  std::vector<QByteArray> firstExpected;
  {
    // The update's worker waits at its first session while the user adds
    // the arena and clicks the other experiment.
    platform::CSLock hold(list.GetLock());
    ASSERT_TRUE(ArenaZonesPropWnd(0)->OnCommand(ArenaPaneCmd::kAddArena));
    ASSERT_TRUE(list.IsUpdateRunning());
    std::vector<QByteArray> expected;
    for (const auto& s : list.experiments[0]->sessions) {
      platform::CSLock l(Engine(s->sourceIndex)->Lock());
      const std::vector<uint8_t> b = EncodeSessionArena(Engine(s->sourceIndex)->GetArena());
      expected.push_back(QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size())));
    }
    browser->ExperGrid()->OnLClicked(0, 1, 1, QPoint(), false);
    PumpFor(300);
    EXPECT_EQ(list.GetCurrentExperimentIndex(), 0) << "the switch waits for the update";
    firstExpected = expected;
  }
  ASSERT_TRUE(PumpUntil([&] { return list.GetCurrentExperimentIndex() == 1 && !list.IsUpdateRunning(); }, 20000));
  Pump();
  EXPECT_EQ(arenaFiles(0), firstExpected);
  EXPECT_EQ(arenaFiles(1), second);
}

// Tools > Duplicate All Settings from > Camera 1, from the menu bar: the
// other camera takes camera 1's arena and zone under its own names, and the
// experiment's settings file holds both.
TEST_F(ExperimentChoices, DuplicateAllSettingsFromTheToolsMenu) {
  AddExperiment(QStringLiteral("Dup"));
  TrackTheWholeBody();
  {
    platform::CSLock l(Engine(0)->Lock());
    afx::AddZone(*Engine(0), QStringLiteral("Middle"), 320, 240, 50, 0);
  }
  {
    platform::CSLock l(Engine(1)->Lock());
    Engine(1)->DeleteArena();
  }
  QMenu* duplicate = nullptr;
  for (QAction* top : frame->menuBar()->actions())
    if (top->text().remove(QLatin1Char('&')) == QStringLiteral("Tools") && top->menu())
      for (QAction* sub : top->menu()->actions())
        if (sub->text() == QStringLiteral("Duplicate All Settings from")) duplicate = sub->menu();
  ASSERT_NE(duplicate, nullptr) << "Tools > Duplicate All Settings from";
  // Opened: the entries of the two cameras show, enabled; no file's does.
  emit duplicate->aboutToShow();
  QStringList shown;
  QAction* entry = nullptr;
  for (QAction* item : duplicate->actions()) {
    const QString text = item->text().remove(QLatin1Char('&'));
    if (item->isVisible()) shown << text;
    if (text == QStringLiteral("Camera 1")) entry = item;
  }
  EXPECT_EQ(shown, (QStringList{QStringLiteral("Camera 1"), QStringLiteral("Camera 2")}));
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->isEnabled());
  entry->trigger();
  Pump();
  {
    platform::CSLock l(Engine(1)->Lock());
    ASSERT_NE(Engine(1)->GetArena(), nullptr);
    ASSERT_EQ(Engine(1)->GetArena()->ZoneCount(), 1);
    EXPECT_EQ(Engine(1)->GetArena()->Zone(0)->GetName(), QStringLiteral("Zone 2.1"));
  }
  // Chosen again from the file: the copy is in the experiment's settings.
  AddExperiment(QStringLiteral("Other"));
  ChooseExperiment(0);
  platform::CSLock l(Engine(1)->Lock());
  ASSERT_NE(Engine(1)->GetArena(), nullptr);
  EXPECT_EQ(Engine(1)->GetArena()->ZoneCount(), 1);
}

// An LED connection added in the tracking pane shows as one row however
// often the experiment is chosen.
TEST_F(ExperimentChoices, EachConnectionShowsOnceAfterEverySelection) {
  AddExperiment(QStringLiteral("Leds"));
  ASSERT_TRUE(frame->OnModeCommand(ModeCmd::kLed));
  Pump();
  frame->PresentPane(PaneId::kTracking[0]);
  Pump();
  CPropWndTracker* w = g_pPropWndTracker[0];
  ASSERT_NE(w, nullptr);
  auto* add = dynamic_cast<CZQMCustom3ButtonBoxItem*>(w->FindItem(CPropWndTracker::Id(5, 0, 863)));
  ASSERT_NE(add, nullptr);
  add->OnButtonClicked(1);
  add->OnButtonClicked(1);
  ASSERT_EQ(Engine(0)->GetLedConnections().GetCount(), 2);
  auto rows = [&] {
    CZQMPropertyGridItem* category = g_pPropWndTracker[0]->FindItem(CPropWndTracker::Id(5, 0, 5));
    if (!category) return -1;
    int n = 0;
    for (int i = 0; i < category->GetChildCount(); ++i)
      if (ItemIdValue(category->GetChild(i)->GetID()) == 864) ++n;
    return n;
  };
  ASSERT_EQ(rows(), 2);
  AddExperiment(QStringLiteral("Other"));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ChooseExperiment(0);
    EXPECT_EQ(Engine(0)->GetLedConnections().GetCount(), 2);
    EXPECT_EQ(rows(), 2);
    ChooseExperiment(1);
  }
}

// An experiment with sessions recorded from the cameras fixes the frame rate
// and size and the animals in the area (Global Config) and which objects the
// tracker sends (the Tracking pane's motion measure); choosing one without
// sessions frees them again, in the panes the user sees after each choice.
TEST_F(ExperimentChoices, AnExperimentsSessionsFixTheFrameSizeAndTheSentObjects) {
  AddExperiment(QStringLiteral("Recorded"));
  Record();
  ASSERT_GT(MainExperimentList().experiments[0]->sessions.size(), 0u);
  AddExperiment(QStringLiteral("Empty"));
  frame->PresentPane(PaneId::kGlobalConfig);
  frame->PresentPane(PaneId::kTracking[0]);
  Pump();
  auto global = [](uint32_t id) { return g_pPropWndGlobal ? g_pPropWndGlobal->FindItem(id) : nullptr; };
  auto motion = [] {
    return g_pPropWndTracker[0] ? g_pPropWndTracker[0]->FindItem(CPropWndTracker::Id(2, 0, 810)) : nullptr;
  };
  const struct {
    int experiment;
    bool fixed;
  } choices[] = {{0, true}, {1, false}, {0, true}, {1, false}};
  for (const auto& c : choices) {
    SCOPED_TRACE(c.experiment);
    ChooseExperiment(c.experiment);
    // Frame rate, frame resolution, animals in area.
    for (uint32_t id : {751u, 752u, 769u}) {
      SCOPED_TRACE(id);
      ASSERT_NE(global(id), nullptr);
      EXPECT_EQ(global(id)->GetReadOnly(), c.fixed);
    }
    ASSERT_NE(motion(), nullptr);
    EXPECT_EQ(motion()->GetReadOnly(), c.fixed);
  }
}

// While every camera records, the parameters pane offers neither Analyze
// nor the interval; once the recording ends both come back. During a run
// Stop takes Analyze's place on the pane's toolbar.
TEST_F(ExperimentChoices, AnalysisWaitsForTheRecordingAndStopTakesAnalyzesPlace) {
  AddExperiment(QStringLiteral("Guards"));
  TrackTheWholeBody();
  Record();
  auto state = [](unsigned id) {
    CZorvCmdUI ui;
    EXPECT_TRUE(AnalParamPropWnd()->OnUpdateCommand(id, ui));
    return std::make_pair(ui.enabled, ui.shown);
  };
  using S = std::pair<bool, bool>;
  EXPECT_EQ(state(AnalysisCmd::kAnalyze), S(true, true));
  EXPECT_EQ(state(AnalysisCmd::kInterval), S(true, true));
  EXPECT_EQ(state(AnalysisCmd::kStop).second, false);

  frame->OnDvrRecord();
  ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
  EXPECT_EQ(state(AnalysisCmd::kAnalyze), S(false, true));
  EXPECT_EQ(state(AnalysisCmd::kInterval).first, false);
  frame->OnDvrStop();
  ASSERT_TRUE(WaitStopped());
  Pump();
  EXPECT_EQ(state(AnalysisCmd::kAnalyze), S(true, true));
  EXPECT_EQ(state(AnalysisCmd::kInterval).first, true);

  // A run: Stop shows, enabled, in Analyze's place.
  ASSERT_TRUE(AnalParamPropWnd()->OnCommand(AnalysisCmd::kAnalyze));
  if (MainExperimentList().IsAnalysisRunning()) {
    EXPECT_EQ(state(AnalysisCmd::kAnalyze).second, false);
    EXPECT_EQ(state(AnalysisCmd::kStop), S(true, true));
  }
  ASSERT_TRUE(PumpUntil([] { return !MainExperimentList().IsAnalysisRunning(); }, 30000));
  Pump();
  EXPECT_EQ(state(AnalysisCmd::kAnalyze), S(true, true));
  EXPECT_EQ(state(AnalysisCmd::kStop).second, false);
}

// The Sessions pane's View trajectory button opens the track view of the
// selected session; a click on another session draws that one; clearing a
// session's Analyze mark takes it out of the open group view's groups.
TEST_F(ExperimentChoices, TheSessionsPaneShowsTheTrackViewAndTheGroupViewFollowsTheMarks) {
  AddExperiment(QStringLiteral("Views"));
  TrackTheWholeBody();
  Record();
  ZQM_Experiment* e = MainExperimentList().GetCurrentExperiment();
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->sessions.size(), 2u);
  sessions->Grid()->OnLClicked(0, 0, 1, QPoint(), false);
  Pump();

  QAction* trajectory = PaneButton(PaneId::kSessions, TrialsCmd::kTrajectory);
  ASSERT_NE(trajectory, nullptr);
  ASSERT_TRUE(trajectory->isEnabled());
  trajectory->trigger();
  Pump();
  CSingleTrackView* single = SingleTrackView();
  ASSERT_NE(single, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return single->BuildCount() > 0; }, 5000));
  const int built = single->BuildCount();
  sessions->Grid()->OnLClicked(0, 1, 1, QPoint(), false);
  EXPECT_TRUE(PumpUntil([&] { return single->BuildCount() > built; }, 5000)) << "the other session is drawn";

  // The group view after Analyze: one group per session.
  frame->ShowGroupTrackView();
  Pump();
  Analyze();
  CGroupTrackView* groups = GroupTrackView();
  ASSERT_NE(groups, nullptr);
  ASSERT_EQ(MainAnalysis().groups.size(), 2u);
  EXPECT_TRUE(PumpUntil([&] {
    groups->PrepareForTest();
    return groups->Rows() * groups->Columns() >= 2;
  }, 5000));
  QTableWidgetItem* mark = sessions->Grid()->item(1, kAnalyzeColumn);
  ASSERT_NE(mark, nullptr);
  mark->setCheckState(Qt::Unchecked);
  PumpUntil([] { return MainAnalysis().groups.size() == 1u; }, 5000);
  ASSERT_EQ(MainAnalysis().groups.size(), 1u) << "the group view draws the groups made again";
  EXPECT_EQ(MainAnalysis().groups[0]->sessions, std::vector<int32_t>{0});
  groups->PrepareForTest();
  EXPECT_EQ(groups->Rows() * groups->Columns(), 1);
}

// With video files as sources: an experiment with sessions is shown as
// "Showing Sessions in" with "Use Existing Sessions" on the toolbar and in
// every source; "Add New Sessions" switches all of them and the caption; the
// Sessions pane's Video for session opens a session's recording on its
// source and the Source pane names it; a recording the source cannot read is
// refused, and the other source's file keeps playing.
TEST_F(ExperimentChoices, FileSourcesShowTheSessionsModeAndOpenASessionsVideo) {
  AddExperiment(QStringLiteral("Files"));
  TrackTheWholeBody();
  Record();
  ZQM_Experiment* e = MainExperimentList().GetCurrentExperiment();
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->sessions.size(), 2u);
  const QString folder = Folder(*e);
  const QString video0 = folder + QString::fromStdString(e->sessions[0]->videoFileName);
  const QString video1 = folder + QString::fromStdString(e->sessions[1]->videoFileName);
  ASSERT_TRUE(QFileInfo::exists(video0)) << video0.toStdString();
  ASSERT_TRUE(QFileInfo::exists(video1)) << video1.toStdString();

  RestartWithFiles();
  AddExperiment(QStringLiteral("Empty"));
  ChooseExperiment(0);
  auto caption = [&] {
    CExperView* v = GetExperView();
    if (!v || !v->ConfigGrid()) return QStringLiteral("(no browser)");
    return v->ConfigGrid()->QuickGetText(0, 1);
  };
  auto enginesFromSessions = [] {
    std::vector<int> out;
    for (int i = 0; i < 2; ++i) out.push_back(Engine(i) && Engine(i)->IsDataFromSessionsMode() ? 1 : 0);
    return out;
  };
  EXPECT_TRUE(MainExperimentList().IsDataFromSessionsMode());
  EXPECT_EQ(caption(), QStringLiteral("Showing Sessions in"));
  ASSERT_NE(SessionsCombo(), nullptr);
  EXPECT_EQ(SessionsCombo()->currentIndex(), 0);
  EXPECT_EQ(enginesFromSessions(), (std::vector<int>{1, 1}));

  // An experiment without sessions takes new ones.
  ChooseExperiment(1);
  EXPECT_FALSE(MainExperimentList().IsDataFromSessionsMode());
  EXPECT_EQ(caption(), QStringLiteral("Adding Sessions to"));
  EXPECT_EQ(SessionsCombo()->currentIndex(), 1);
  EXPECT_EQ(enginesFromSessions(), (std::vector<int>{0, 0}));

  // Back to the one with sessions; Add New Sessions from the toolbar.
  ChooseExperiment(0);
  EXPECT_EQ(SessionsCombo()->currentIndex(), 0);
  ChooseSessionsMode(1);
  EXPECT_FALSE(MainExperimentList().IsDataFromSessionsMode());
  EXPECT_EQ(caption(), QStringLiteral("Adding Sessions to"));
  EXPECT_EQ(enginesFromSessions(), (std::vector<int>{0, 0}));
  ChooseSessionsMode(0);
  EXPECT_TRUE(MainExperimentList().IsDataFromSessionsMode());
  EXPECT_EQ(caption(), QStringLiteral("Showing Sessions in"));
  EXPECT_EQ(enginesFromSessions(), (std::vector<int>{1, 1}));

  // Both file sources on; session 1's video onto source 1.
  for (int i = 0; i < 2; ++i)
    if (!g_FileSwitches[i].load()) frame->ToggleVideoFile(i);
  Pump();
  for (int i = 0; i < 2; ++i) {
    frame->PresentPane(PaneId::kSource[i]);
    ASSERT_TRUE(PumpUntil([i] { return g_pPropWndRec[i] != nullptr; }, 3000)) << "Source " << i + 1;
  }
  sessions = GetTrialsView();
  auto fileItem = [](int slot) {
    // The Source pane's file item.
    CZQMPropertyGridItem* item = g_pPropWndRec[slot] ? g_pPropWndRec[slot]->FindItem(581) : nullptr;
    EXPECT_NE(item, nullptr) << "Source " << slot + 1 << " shows no file item";
    return item ? item->GetValue() : QString(QStringLiteral("(no item)"));
  };
  live->rig.boxes.Clear();
  sessions->Grid()->OnLClicked(0, 0, 1, QPoint(), false);
  Pump();
  ASSERT_TRUE(PressVideoForSession());
  EXPECT_EQ(live->rig.boxes.Texts(), QStringList{});
  ASSERT_TRUE(Engine(0)->IsVideoFileLoaded());
  EXPECT_EQ(fileItem(0), video0);
  EXPECT_EQ(live->rig.log.Count(QStringLiteral("C108")), 1);
  ASSERT_TRUE(frame->MediaTimer1().IsRunning());

  // Session 2's recording damaged: refused, source 2 keeps no file, and the
  // playback clock runs again for source 1's file.
  {
    QFile f(video1);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray(4096, 'x'));
  }
  sessions->Grid()->OnLClicked(0, 1, 1, QPoint(), false);
  Pump();
  ASSERT_TRUE(PressVideoForSession());
  ASSERT_EQ(live->rig.boxes.Count(), 1);
  EXPECT_TRUE(live->rig.boxes.Texts()[0].startsWith(QStringLiteral("C976"))) << live->rig.boxes.Texts()[0].toStdString();
  EXPECT_FALSE(Engine(1)->IsVideoFileLoaded());
  EXPECT_EQ(fileItem(1), QString());
  EXPECT_TRUE(frame->MediaTimer1().IsRunning()) << "the other file plays on";
  EXPECT_TRUE(Engine(0)->IsVideoFileLoaded());
}

// A session's recording held by file source 1 while it is switched off,
// then switched on from the Source menu, while its experiment holds
// sessions: it is tracked again with the experiment's settings ("Retrack
// AVI" on the toolbar, C207, every source retracking), never replayed with
// the data and settings stored in it.
TEST_F(ExperimentChoices, ASessionsRecordingSwitchedOnIsTrackedAgain) {
  const QString video = RecordSessionsOf(QStringLiteral("Sessions"));
  ASSERT_FALSE(video.isEmpty());

  RestartWithFiles();
  ChooseExperiment(0);
  ASSERT_TRUE(MainExperimentList().CurrentExperimentHasSessions());
  ASSERT_TRUE(MainExperimentList().IsDataFromSessionsMode());
  if (g_FileSwitches[0].load()) mftest::Trigger(*frame, QStringLiteral("Source"), QStringLiteral("Video File 1"));
  ASSERT_FALSE(g_FileSwitches[0].load());
  {
    std::lock_guard<platform::CriticalSection> guard(Engine(0)->EngineLock());
    Engine(0)->SetVideoFilePath(video, int32_t(video.size()));
  }
  live->rig.boxes.Clear();

  mftest::LogWatch log;
  mftest::Trigger(*frame, QStringLiteral("Source"), QStringLiteral("Video File 1"));
  ASSERT_TRUE(g_FileSwitches[0].load());
  ASSERT_TRUE(Engine(0)->IsVideoFileLoaded());
  ASSERT_EQ(Engine(0)->GetVideoFileType(), 1) << "the program's recordings carry their data";
  EXPECT_EQ(live->rig.boxes.Texts(), QStringList{});
  EXPECT_EQ(log.Count(QStringLiteral("C188")), 1);
  ASSERT_NO_FATAL_FAILURE(ExpectRetracking(log));
  EXPECT_TRUE(frame->MediaTimer1().IsRunning()) << "the file clock runs again";
}

// Video for session, with video files as sources and the experiment's
// sessions in use: the session's recording is tracked again with the
// experiment's settings ("Retrack AVI" on the toolbar, C207 and never C206,
// every source retracking), the playback clock paces it by the file's frame
// rate, the video view leaves the arena editing it was in, and the other
// source's pane stays as the user left it.
TEST_F(ExperimentChoices, VideoForSessionRetracksTheSessionsRecording) {
  const QString video = RecordSessionsOf(QStringLiteral("Retrack"));
  ASSERT_FALSE(video.isEmpty());

  RestartWithFiles();
  ChooseExperiment(0);
  const ZQM_Experiment* e = MainExperimentList().GetCurrentExperiment();
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->sessions.size(), 2u);
  // Data > Add New Sessions, then back to Data > Use Existing Sessions.
  mftest::Trigger(*frame, QStringLiteral("Data"), QStringLiteral("Add New Sessions"));
  ASSERT_FALSE(MainExperimentList().IsDataFromSessionsMode());
  mftest::Trigger(*frame, QStringLiteral("Data"), QStringLiteral("Use Existing Sessions"));
  ASSERT_TRUE(MainExperimentList().IsDataFromSessionsMode());
  for (int i = 0; i < 2; ++i)
    if (!g_FileSwitches[i].load())
      mftest::Trigger(*frame, QStringLiteral("Source"), QStringLiteral("Video File %1").arg(i + 1));
  ASSERT_TRUE(g_FileSwitches[0].load());
  frame->PresentPane(PaneId::kVideo[0]);
  ASSERT_TRUE(PumpUntil([] { return g_pVideoViews[0] != nullptr; }, 3000));
  CVideoView* view = g_pVideoViews[0];
  sessions = GetTrialsView();
  ASSERT_NE(sessions, nullptr);
  sessions->Grid()->OnLClicked(0, 0, 1, QPoint(), false);
  Pump();
  // The user was editing the arena in the view, and folded the video file
  // rows of the second source's pane.
  view->SetSelectedArenaShape(0);
  view->Edit().arenaMode = true;
  frame->PresentPane(PaneId::kSource[1]);
  ASSERT_TRUE(PumpUntil([] { return g_pPropWndRec[1] != nullptr; }, 3000));
  CZQMPropertyGridItem* fileRows = g_pPropWndRec[1]->FindItem(CPropWndRec::kFileCategory);
  ASSERT_NE(fileRows, nullptr);
  fileRows->Collapse();
  ASSERT_FALSE(fileRows->IsExpanded());
  live->rig.boxes.Clear();

  mftest::LogWatch log;
  ASSERT_TRUE(PressVideoForSession());
  EXPECT_EQ(live->rig.boxes.Texts(), QStringList{});
  ASSERT_TRUE(Engine(0)->IsVideoFileLoaded());
  EXPECT_EQ(Engine(0)->GetVideoFilePath(), video);
  ASSERT_EQ(Engine(0)->GetVideoFileType(), 1) << "the program's recordings carry their data";
  EXPECT_EQ(log.Count(QStringLiteral("C108")), 1);
  ASSERT_NO_FATAL_FAILURE(ExpectRetracking(log));
  // Paced by the file: 1000 / rate ms up to 20 frames a second, else 50 ms.
  const int rate = Engine(0)->GetFileFrameRate();
  ASSERT_GT(rate, 0);
  EXPECT_TRUE(frame->MediaTimer1().IsRunning());
  EXPECT_EQ(frame->MediaTimer1().GetPeriod(), rate <= 20 ? uint32_t(1000 / rate) : 50u);
  EXPECT_FALSE(view->Edit().arenaMode) << "the view still edits the arena";
  EXPECT_EQ(view->Edit().selectedArenaShape, -1);
  // The sessions fix the settings: the other panes are left as the user had them.
  ASSERT_EQ(g_pPropWndRec[1]->FindItem(CPropWndRec::kFileCategory), fileRows);
  EXPECT_FALSE(fileRows->IsExpanded()) << "the second source's pane was laid out anew";

  // The other session's video onto the second source; played, both
  // recordings' frames go through the tracker again.
  sessions->Grid()->OnLClicked(0, 1, 1, QPoint(), false);
  Pump();
  ASSERT_TRUE(PressVideoForSession());
  EXPECT_EQ(live->rig.boxes.Texts(), QStringList{});
  ASSERT_TRUE(Engine(1)->IsVideoFileLoaded());
  EXPECT_EQ(log.Count(QStringLiteral("C206")), 0);
  const int32_t from = Engine(0)->GetPlaybackFrame();
  frame->OnDvrFilePlayback();
  EXPECT_TRUE(PumpUntil([&] { return Engine(0)->GetPlaybackFrame() > from + 5; }, 10000))
      << "played up to frame " << Engine(0)->GetPlaybackFrame();
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(Engine(i)->IsRetrackAviMode()) << i;
  frame->OnDvrFileStop();
}

// The tracker mode chosen for an experiment stays with it: switched from the
// Tracker menu, the program closed and started again, the experiment chosen
// in the browser comes back in that mode.
TEST_F(ExperimentChoices, TheTrackerModeChosenStaysWithTheExperiment) {
  AddExperiment(QStringLiteral("Modes"));
  const struct {
    const char* command;
    int mode;
  } cases[] = {{"LED", 2}, {"Color Markers", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    mftest::Trigger(*frame, QStringLiteral("Tracker"), QString::fromLatin1(c.command));
    ASSERT_NE(frame->GetTrackingState(), nullptr);
    ASSERT_EQ(frame->GetTrackingState()->GetTrackingMode(), c.mode);
    RestartProgram();
    // The program comes back in the experiment it was left in, in its mode.
    ASSERT_EQ(MainExperimentList().GetCurrentExperimentIndex(), 0);
    ASSERT_NE(frame->GetTrackingState(), nullptr);
    EXPECT_EQ(frame->GetTrackingState()->GetTrackingMode(), c.mode);
    ChooseExperiment(0);
    ASSERT_NE(frame->GetTrackingState(), nullptr);
    EXPECT_EQ(frame->GetTrackingState()->GetTrackingMode(), c.mode);
    EXPECT_EQ(live->rig.boxes.Texts(), QStringList{});
  }
}

// A tracker mode switched from the Tracker menu reaches the experiment's
// settings file in place: only the mode in its common record changes, and
// no message says that a section had to be saved with the whole file.
TEST_F(ExperimentChoices, TheTrackerModeIsRewrittenInTheSettingsFileInPlace) {
  AddExperiment(QStringLiteral("InPlace"));
  const QString path = frame->GetExperimentSettingsPath();
  const QByteArray before = Bytes(path);
  // The common record follows the 29-byte file header and its chunk header;
  // the tracking mode is its fifth number.
  constexpr int kMode = 29 + 6 + 16;
  ASSERT_GT(before.size(), kMode + 4);
  mftest::LogWatch log;
  mftest::Trigger(*frame, QStringLiteral("Tracker"), QStringLiteral("LED"));
  ASSERT_NE(frame->GetTrackingState(), nullptr);
  ASSERT_EQ(frame->GetTrackingState()->GetTrackingMode(), 2);
  EXPECT_EQ(log.Count(QStringLiteral("C118")), 0);
  const QByteArray after = Bytes(path);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.mid(kMode, 4), QByteArray("\x02\x00\x00\x00", 4));
  EXPECT_EQ(after.left(kMode), before.left(kMode));
  EXPECT_EQ(after.mid(kMode + 4), before.mid(kMode + 4));
}

// File > Restore Factory Settings on an experiment without sessions: the
// external equipment hears the connection close (C213), no experiment stays
// chosen, and nothing stays selected on the videos.
TEST_F(ExperimentChoices, FactoryDefaultsCloseTheEquipmentsConnectionAndLeaveNoExperiment) {
  AddExperiment(QStringLiteral("Defaults"));
  TrackTheWholeBody();
  testsupport::UdpReceiver receiving;
  ASSERT_TRUE(receiving.Bind()) << "no loopback address with UDP port 22022 free";
  QUdpSocket& receiver = receiving.socket;
  CExtSender* ext = GetProgramExtSender();
  ASSERT_NE(ext, nullptr);
  CTDTSender& sender = ext->Sender();
  ext->SetSlot(0);
  sender.SetHostName(receiving.Address());
  const int connected = sender.Connect();
  if (connected == CTDTSender::kNoNetwork) GTEST_SKIP() << "this machine has no network beyond the loopback";
  ASSERT_EQ(connected, CTDTSender::kConnected);
  const QByteArray goodbye("\x55\xAA\x03\x00", 4);
  ASSERT_TRUE(PumpUntil([&] { return receiver.hasPendingDatagrams(); }, 5000));
  while (receiver.hasPendingDatagrams()) receiver.receiveDatagram();

  frame->PresentPane(PaneId::kVideo[0]);
  Pump();
  CVideoView* view = g_pVideoViews[0];
  ASSERT_NE(view, nullptr);
  view->SetSelectedArenaShape(0);
  view->Edit().arenaMode = true;

  mftest::LogWatch log;
  mftest::Trigger(*frame, QStringLiteral("File"), QStringLiteral("Restore Factory Settings"));
  std::vector<QByteArray> got;
  PumpUntil(
      [&] {
        while (receiver.hasPendingDatagrams()) got.push_back(receiver.receiveDatagram().data());
        return !got.empty();
      },
      5000);
  EXPECT_EQ(got, std::vector<QByteArray>{goodbye});
  EXPECT_FALSE(sender.IsConnected());
  EXPECT_EQ(log.Count(QStringLiteral("C213")), 1);
  EXPECT_EQ(log.Count(QStringLiteral("C107")), 1);
  EXPECT_EQ(MainExperimentList().GetCurrentExperimentIndex(), -1);
  EXPECT_TRUE(frame->GetCurrentSettingsPath().isEmpty());
  EXPECT_EQ(sessions->Grid()->GetNumberRows(), 0);
  // The browser shows no experiment chosen.
  CExperView* shown = GetExperView();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->ConfigGrid()->QuickGetText(1, 1), QStringLiteral("N/A"));
  EXPECT_EQ(shown->InfoGrid()->GetNumberRows(), 0);
  EXPECT_EQ(view->Edit().selectedArenaShape, -1);
  EXPECT_FALSE(view->Edit().arenaMode);
  for (int i = 0; i < 2; ++i) {
    platform::CSLock l(Engine(i)->Lock());
    EXPECT_EQ(Engine(i)->GetSessionIndex(), -1) << i;
  }
}

// The 3-D reconstruction follows the LEDs of the experiment chosen: which
// LEDs are on, and the first camera's LED colours.
TEST_F(ExperimentChoices, TheReconstructionTakesTheChosenExperimentsLeds) {
  CMetr3D* metr = GetMetr3D();
  ASSERT_NE(metr, nullptr);
  AddExperiment(QStringLiteral("Three"));
  ASSERT_TRUE(frame->OnModeCommand(ModeCmd::kLed));
  Pump();
  for (int i = 0; i < 2; ++i) {
    platform::CSLock l(Engine(i)->Lock());
    for (int j = 0; j < 3; ++j) Engine(i)->SetLedActive(j, true);
  }
  frame->SaveExperimentSettings();
  AddExperiment(QStringLiteral("One"));
  ASSERT_TRUE(frame->OnModeCommand(ModeCmd::kLed));
  Pump();
  for (int i = 0; i < 2; ++i) {
    platform::CSLock l(Engine(i)->Lock());
    Engine(i)->SetLedActive(0, true);
    for (int j = 1; j < 3; ++j) Engine(i)->SetLedActive(j, false);
  }
  frame->SaveExperimentSettings();
  auto states = [&] {
    std::vector<int> out;
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 3; ++j) out.push_back(metr->GetCameraTargetFlag(i, j) ? 1 : 0);
    return out;
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ChooseExperiment(0);
    EXPECT_EQ(states(), (std::vector<int>{1, 1, 1, 1, 1, 1}));
    ChooseExperiment(1);
    EXPECT_EQ(states(), (std::vector<int>{1, 0, 0, 1, 0, 0}));
  }
  uint8_t r = 0, g = 0, b = 0;
  Engine(0)->GetLedCentGravColor(0, r, g, b);
  EXPECT_FLOAT_EQ(metr->GetStyle(0).pointColor[0], float(r / 255.0));
  EXPECT_FLOAT_EQ(metr->GetStyle(0).pointColor[1], float(g / 255.0));
  EXPECT_FLOAT_EQ(metr->GetStyle(0).pointColor[2], float(b / 255.0));
}

// Experiment Options ticked after a first recording: the next recording
// asks for the session values although the sessions have no variables.
TEST_F(ExperimentChoices, ExperimentOptionsReachEveryRecording) {
  AddExperiment(QStringLiteral("Options"));
  TrackTheWholeBody();
  Record();
  EXPECT_EQ(sessionDialogs, 0);
  QTimer::singleShot(0, [] {
    auto* d = dynamic_cast<CExperOptionsDialog*>(QApplication::activeModalWidget());
    if (!d) return;
    d->findChild<QCheckBox*>()->setChecked(true);
    testsupport::ButtonCaptioned(d, QStringLiteral("OK"))->click();
  });
  ASSERT_TRUE(browser->OnCommand(ExperCmd::kOptions));
  Pump();
  ASSERT_TRUE(frame->GetAlwaysShowCommentDialog());
  Record();
  EXPECT_GT(sessionDialogs, 0);
  frame->SetAlwaysShowCommentDialog(false);
}

namespace {

// A session's track file turned, for one run, into a pipe that delivers
// nothing until the test lets it (as a slow network drive would): the
// analysis run's worker waits in that session's replay.
class StalledTrackFile {
 public:
  explicit StalledTrackFile(const QString& path) : path_(path), kept_(path + QStringLiteral(".kept")) {}
  ~StalledTrackFile() { Restore(); }
  // The file set aside and the pipe in its place.
  bool Install() {
    if (!QFile::rename(path_, kept_)) return false;
    return ::mkfifo(QFile::encodeName(path_).constData(), 0600) == 0;
  }
  // The worker has opened the pipe; its read of the header waits from now.
  bool Opened() {
    if (fd_ < 0) fd_ = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_NONBLOCK);
    return fd_ >= 0;
  }
  // The pipe closed empty: the worker's read ends and refuses the file.
  void Release() {
    std::lock_guard<std::mutex> l(m_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // The file back in its place; a worker that opened the pipe keeps it.
  void PutBack() {
    if (QFileInfo::exists(kept_)) {
      QFile::remove(path_);
      QFile::rename(kept_, path_);
    }
  }
  void Restore() {
    Release();
    PutBack();
  }

 private:
  QString path_, kept_;
  std::mutex m_;
  int fd_ = -1;
};

// Analyze from the parameters pane with `stalled` in place before the run's
// worker reaches it; returns once the worker waits in that session's replay
// (the file itself back for every other reader).
void AnalyzeStalledAt(StalledTrackFile& stalled) {
  {
    platform::CSLock hold(MainExperimentList().GetLock());
    ASSERT_TRUE(AnalParamPropWnd()->OnCommand(AnalysisCmd::kAnalyze));
    ASSERT_TRUE(stalled.Install());
  }
  // The track views read the sessions' track files as they paint (a new
  // user's layout shows the Track Group View): no event is handled until
  // the pipe is gone, or the interface would wait on it with the worker.
  const int bound = testsupport::ScaledWaitMs(20000);
  QElapsedTimer waited;
  waited.start();
  while (!stalled.Opened() && waited.elapsed() < bound) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(stalled.Opened());
  stalled.PutBack();
}

bool RunEnded() {
  const bool ended = PumpUntil([] { return !MainExperimentList().IsAnalysisRunning(); }, 30000);
  Pump();
  return ended;
}

// The browser's Add Exper with the dialog filled in: the name and one numeric
// session variable, "Dose"; the new experiment becomes the current one.
void AddDoseExperiment(CExperView* browser, const QString& name) {
  ASSERT_NE(browser, nullptr);
  browser->execDialog = [name](QDialog& dlg) {
    auto& d = static_cast<CAddNewExperDlg&>(dlg);
    d.show();
    d.NameEdit()->setText(name);
    d.OnAddNumericVariable();
    d.VariableGrid()->GetEditCtrl()->setText(QStringLiteral("Dose"));
    d.VariableGrid()->EndEdit(false);
    d.accept();
    return d.result();
  };
  ASSERT_TRUE(browser->OnCommand(ExperCmd::kAdd));
  ASSERT_TRUE(PumpUntil([] { return MainExperimentList().GetCurrentExperimentIndex() == 0; }, 10000));
  browser->execDialog = nullptr;
}

}  // namespace

// Grouped by a session variable, one session of the group cannot be read at
// the run: the report's N counts the sessions the mean is taken over.
TEST_F(ExperimentChoices, TheReportsNCountsOnlyTheSessionsItsMeanIsTakenOver) {
  ASSERT_NO_FATAL_FAILURE(AddDoseExperiment(browser, QStringLiteral("Grouped")));
  TrackTheWholeBody();
  Record();
  ZQM_Experiment* e = MainExperimentList().GetCurrentExperiment();
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->sessions.size(), 2u);
  ASSERT_EQ(e->sessionVariables.size(), 1u);

  // Group by "Dose": both sessions hold the same value, one group.
  SetGroupingDialogExec([](QDialog& dialog) {
    if (QComboBox* combo = dialog.findChild<QComboBox*>()) combo->setCurrentIndex(1);
    dialog.accept();
    return int(QDialog::Accepted);
  });
  ASSERT_TRUE(AnalParamPropWnd()->OnCommand(AnalysisCmd::kGrouping));
  SetGroupingDialogExec(nullptr);
  ASSERT_TRUE(RunEnded());
  ASSERT_TRUE(MainAnalysis().IsAnalysisDone());
  ASSERT_EQ(e->groupingVariableIndex, 0);
  ASSERT_EQ(MainAnalysis().groups.size(), 1u);
  ASSERT_EQ(MainAnalysis().groups[0]->sessions.size(), 2u);

  // Analyze again; the first session's track cannot be read this time.
  StalledTrackFile stalled(Folder(*e) + QString::fromStdString(e->sessions[0]->trackFileName));
  AnalyzeStalledAt(stalled);
  if (HasFatalFailure()) return;
  stalled.Release();
  ASSERT_TRUE(RunEnded());
  ASSERT_TRUE(MainAnalysis().IsAnalysisDone());

  ASSERT_TRUE(AnalParamPropWnd()->OnCommand(AnalysisCmd::kTable));
  Pump();
  CReportView* report = ReportView();
  ASSERT_NE(report, nullptr);
  UGReportGrid* table = report->Grid();
  ASSERT_GT(table->GetNumberRows(), 0);
  EXPECT_EQ(table->QuickGetText(4, -1), QStringLiteral("N Sessions"));
  for (int row = 0; row < table->GetNumberRows(); ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(table->QuickGetText(4, row), QStringLiteral("1")) << table->QuickGetText(0, row).toStdString();
  }
}

// A click on a session's Analyze mark while the run replays another
// session is taken at once: the replay does not hold the experiments back.
TEST_F(ExperimentChoices, AnAnalyzeMarkClickedDuringAReplayIsTakenAtOnce) {
  AddExperiment(QStringLiteral("Marks"));
  TrackTheWholeBody();
  Record();
  ZQM_Experiment* e = MainExperimentList().GetCurrentExperiment();
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->sessions.size(), 2u);
  StalledTrackFile stalled(Folder(*e) + QString::fromStdString(e->sessions[0]->trackFileName));
  AnalyzeStalledAt(stalled);
  if (HasFatalFailure()) return;

  // The worker now waits inside the first session's replay. Should the
  // click wait for it, the pipe is let go after a while, so that the test
  // ends and says so.
  QTableWidgetItem* mark = sessions->Grid()->item(1, kAnalyzeColumn);
  ASSERT_NE(mark, nullptr);
  std::atomic<bool> letGo{false};
  std::promise<void> clicked;
  std::thread watchdog([&, done = clicked.get_future()]() mutable {
    if (done.wait_for(std::chrono::milliseconds(testsupport::ScaledWaitMs(10000))) == std::future_status::timeout) {
      letGo = true;
      stalled.Release();
    }
  });
  mark->setCheckState(Qt::Unchecked);
  const bool waited = letGo.load();
  clicked.set_value();
  watchdog.join();
  EXPECT_FALSE(waited) << "the click waited for the replay of another session";
  EXPECT_EQ(e->sessions[1]->includedInAnalysis, 0);
  EXPECT_TRUE(MainExperimentList().IsAnalysisRunning());
  stalled.Release();
  ASSERT_TRUE(RunEnded());
}

namespace {

// The groups of the report table's rows, in row order, once each.
QStringList ReportGroups() {
  QStringList names;
  CReportView* report = ReportView();
  if (!report) return names;
  UGReportGrid* table = report->Grid();
  for (int row = 0; row < table->GetNumberRows(); ++row)
    if (!names.contains(table->QuickGetText(1, row))) names << table->QuickGetText(1, row);
  return names;
}

// The report's "Session Duration" figure of a group; -1 when it has none.
double ReportedDuration(const QString& group) {
  CReportView* report = ReportView();
  if (!report) return -1.0;
  UGReportGrid* table = report->Grid();
  for (int row = 0; row < table->GetNumberRows(); ++row)
    if (table->QuickGetText(0, row).startsWith(QStringLiteral("Session Duration")) &&
        table->QuickGetText(1, row) == group)
      return table->QuickGetText(2, row).toDouble();
  return -1.0;
}

}  // namespace

// An Analyze mark clicked while the run replays a session, with the Track
// Group View open: the run keeps the groups it works on and shows every
// group it began with; the mark reaches the next run.
TEST_F(ExperimentChoices, AnAnalyzeMarkDuringARunLeavesTheRunItsGroups) {
  AddExperiment(QStringLiteral("Grouped view"));
  TrackTheWholeBody();
  Record();
  ZQM_Experiment* e = MainExperimentList().GetCurrentExperiment();
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->sessions.size(), 2u);
  // View groups, from the parameters pane's toolbar.
  ASSERT_TRUE(AnalParamPropWnd()->OnCommand(AnalysisCmd::kGroupView));
  Pump();
  ASSERT_TRUE(IsGroupTrackViewOpen());

  StalledTrackFile stalled(Folder(*e) + QString::fromStdString(e->sessions[0]->trackFileName));
  AnalyzeStalledAt(stalled);
  if (HasFatalFailure()) return;
  // The worker waits inside the first group's replay; the second
  // session's mark is cleared meanwhile.
  QTableWidgetItem* mark = sessions->Grid()->item(1, kAnalyzeColumn);
  ASSERT_NE(mark, nullptr);
  mark->setCheckState(Qt::Unchecked);
  Pump();
  EXPECT_EQ(e->sessions[1]->includedInAnalysis, 0);
  stalled.Release();
  ASSERT_TRUE(RunEnded());
  ASSERT_TRUE(MainAnalysis().IsAnalysisDone());

  // The table of the run: the groups it began with, the second session
  // skipped once its mark was cleared (it keeps zero figures).
  ASSERT_TRUE(AnalParamPropWnd()->OnCommand(AnalysisCmd::kTable));
  Pump();
  EXPECT_EQ(ReportGroups(), (QStringList{QStringLiteral("Session 1"), QStringLiteral("Session 2")}));
  EXPECT_EQ(ReportedDuration(QStringLiteral("Session 2")), 0.0);

  // The next run leaves the unmarked session out.
  Analyze();
  ASSERT_TRUE(AnalParamPropWnd()->OnCommand(AnalysisCmd::kTable));
  Pump();
  EXPECT_EQ(ReportGroups(), QStringList{QStringLiteral("Session 1")});
  EXPECT_GT(ReportedDuration(QStringLiteral("Session 1")), 0.5);
}

// The Analyze mark is written under the experiments' lock: while the run's
// worker holds it (reading a session's record and files), a click on the
// mark waits and is taken when the worker lets go.
TEST_F(ExperimentChoices, AnAnalyzeMarkWaitsWhileTheRunReadsTheSessions) {
  AddExperiment(QStringLiteral("Locked"));
  TrackTheWholeBody();
  Record();
  ZQM_Experiment* e = MainExperimentList().GetCurrentExperiment();
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->sessions.size(), 2u);
  QTableWidgetItem* mark = sessions->Grid()->item(1, kAnalyzeColumn);
  ASSERT_NE(mark, nullptr);
  ASSERT_EQ(e->sessions[1]->includedInAnalysis, 1);
  std::atomic<bool> held{false}, changedWhileHeld{false};
  std::promise<void> clicking;
  std::thread reader([&, go = clicking.get_future()]() mutable {
    platform::CSLock l(MainExperimentList().GetLock());
    held = true;
    go.wait();
    // Time for an unguarded write to land.
    const int bound = testsupport::ScaledWaitMs(500);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < bound && !changedWhileHeld)
      if (e->sessions[1]->includedInAnalysis == 0) changedWhileHeld = true;
      else std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  EXPECT_TRUE(PumpUntil([&] { return held.load(); }, 5000));
  clicking.set_value();
  mark->setCheckState(Qt::Unchecked);
  reader.join();
  EXPECT_FALSE(changedWhileHeld) << "the mark changed under the run's feet";
  EXPECT_EQ(e->sessions[1]->includedInAnalysis, 0);
}

// The background image deleted in the tracking pane: the experiment's
// settings no longer say that the tracker uses one, and a background taken
// again later is not used after a restart until the user switches it on.
TEST_F(ExperimentChoices, ADeletedBackgroundIsNoLongerInTheExperimentsSettings) {
  AddExperiment(QStringLiteral("Background"));
  TrackTheWholeBody();
  frame->PresentPane(PaneId::kTracking[0]);
  Pump();
  CPropWndTracker* w = g_pPropWndTracker[0];
  ASSERT_NE(w, nullptr);
  auto* bg = dynamic_cast<CZQMCustom3ButtonBoxItem*>(w->FindItem(CPropWndTracker::Id(2, 0, 801)));
  auto* use = dynamic_cast<CZQMCustomCheckBoxItem*>(w->FindItem(CPropWndTracker::Id(2, 0, 803)));
  ASSERT_NE(bg, nullptr);
  ASSERT_NE(use, nullptr);
  // The camera's picture tracked in the new mode, as the user sees it.
  const int32_t from = mftest::FramesOf(Engine(0));
  ASSERT_TRUE(PumpUntil([&] { return mftest::FramesOf(Engine(0)) > from + 5; }));
  bg->OnButtonClicked(1);
  ASSERT_TRUE(PumpUntil([&] { return bg->GetValue() == QStringLiteral("Ready"); }));
  use->SetCheck(true);
  ASSERT_TRUE(Engine(0)->GetUseBackground());
  frame->SaveExperimentSettings();
  const QString settings = frame->GetExperimentSettingsPath();
  ASSERT_FALSE(settings.isEmpty());
  const QByteArray withBackground = Bytes(settings);
  bg->OnButtonClicked(3);
  ASSERT_FALSE(Engine(0)->GetUseBackground());
  EXPECT_FALSE(use->GetCheck());

  // The file no longer is the one that used the background.
  EXPECT_NE(Bytes(settings), withBackground);

  // A new background taken, but not switched on: after a restart the
  // experiment tracks without one, as the user left it (no save of the
  // whole settings in between: only the deletion's own re-save tells).
  bg->OnButtonClicked(1);
  ASSERT_TRUE(PumpUntil([&] { return bg->GetValue() == QStringLiteral("Ready"); }));
  ASSERT_FALSE(use->GetCheck());
  ASSERT_TRUE(PumpUntil([&] { return QFileInfo::exists(CMainFrame::MakeBackgroundImagePath(settings, 0)); }));
  RestartProgram();
  ChooseExperiment(0);
  frame->PresentPane(PaneId::kTracking[0]);
  Pump();
  w = g_pPropWndTracker[0];
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(Engine(0)->GetBackgroundLoaded()) << "the new background is the experiment's";
  use = dynamic_cast<CZQMCustomCheckBoxItem*>(w->FindItem(CPropWndTracker::Id(2, 0, 803)));
  ASSERT_NE(use, nullptr);
  EXPECT_FALSE(use->GetCheck());
  EXPECT_FALSE(Engine(0)->GetUseBackground());
}

namespace {

// The menu bar's action of a command, searched through every menu.
QAction* CommandAction(QMenuBar* bar, unsigned id) {
  std::function<QAction*(QMenu*)> find = [&](QMenu* m) -> QAction* {
    for (QAction* a : m->actions()) {
      if (a->menu()) {
        if (QAction* inner = find(a->menu())) return inner;
      } else if (a->data().toUInt() == id) {
        return a;
      }
    }
    return nullptr;
  };
  for (QAction* top : bar->actions())
    if (top->menu())
      if (QAction* a = find(top->menu())) return a;
  return nullptr;
}

// Opens the menus holding the action, as the user does on the way to it.
void OpenMenusOf(QAction* a) {
  for (QObject* o : a->associatedObjects())
    if (auto* m = qobject_cast<QMenu*>(o)) emit m->aboutToShow();
}

}  // namespace

// DVR > Record is refused while an experiment's name is being typed in the
// Experiments pane, and offered again once the name is entered.
TEST_F(ExperimentChoices, RecordWaitsWhileAnExperimentsNameIsTyped) {
  AddExperiment(QStringLiteral("Named"));
  QAction* record = CommandAction(frame->menuBar(), DvrCmd::kRecord);
  ASSERT_NE(record, nullptr);
  // Offered once both cameras report their clock.
  ASSERT_TRUE(PumpUntil([&] {
    OpenMenusOf(record);
    return record->isEnabled();
  })) << "Record is offered before the edit";
  ASSERT_TRUE(record->isVisible());

  // A double click on the experiment's name starts the edit.
  UGExperGrid* grid = browser->ExperGrid();
  QTableWidgetItem* cell = grid->item(0, 0);
  ASSERT_NE(cell, nullptr);
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(cell).center());
  Pump();
  ASSERT_TRUE(grid->IsEditing());
  ASSERT_TRUE(browser->IsEditingExperimentName());
  OpenMenusOf(record);
  EXPECT_FALSE(record->isEnabled());
  record->trigger();
  Pump();
  EXPECT_FALSE(Engine(0)->IsRecordingActive());
  EXPECT_FALSE(Engine(1)->IsRecordingActive());

  // The new name entered: Record is offered again and records.
  grid->GetEditCtrl()->setText(QStringLiteral("Renamed"));
  QTest::keyClick(grid->GetEditCtrl(), Qt::Key_Return);
  Pump();
  ASSERT_FALSE(browser->IsEditingExperimentName());
  EXPECT_EQ(MainExperimentList().GetCurrentExperiment()->name, "Renamed");
  OpenMenusOf(record);
  ASSERT_TRUE(record->isEnabled());
  record->trigger();
  EXPECT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
  frame->OnDvrStop();
  ASSERT_TRUE(WaitStopped());
  Pump();
}

// A dynamic zone added with the arena pane's button is saved with the
// circle it is made with: after a restart the chosen experiment's zone has
// its circle again on both cameras.
TEST_F(ExperimentChoices, ADynamicZoneComesBackWithItsCircle) {
  AddExperiment(QStringLiteral("Circles"));
  ASSERT_TRUE(frame->OnModeCommand(ModeCmd::kLed));
  Pump();
  frame->PresentPane(PaneId::kScene[0]);
  Pump();
  ASSERT_NE(ArenaZonesPropWnd(0), nullptr);
  auto click = [&](unsigned id) {
    QAction* button = PaneButton(PaneId::kScene[0], id);
    ASSERT_NE(button, nullptr) << id;
    // The buttons wait while the new arena is written into the sessions, as
    // the user waits for them.
    ASSERT_TRUE(PumpUntil([&] { return PaneButton(PaneId::kScene[0], id)->isEnabled(); })) << id;
    button->trigger();
    Pump();
  };
  click(ArenaPaneCmd::kAddArena);
  // An LED for every source the zone goes to.
  for (int i = 0; i < ConfiguredSourceCount(); ++i)
    if (SourceEngine* e = EngineOf(i)) {
      platform::CSLock l(e->Lock());
      e->SetLedActive(0, true);
      e->UpdateActiveLedCount();
    }
  click(ArenaPaneCmd::kAddDynamicZone);
  EXPECT_EQ(live->rig.boxes.Texts().join(QLatin1Char('|')).toStdString(), "");
  auto circles = [] {
    std::vector<int> out;
    for (int i = 0; i < 2; ++i) {
      platform::CSLock l(Engine(i)->Lock());
      const ZQM_Arena* a = Engine(i)->GetArena();
      out.push_back(a && a->ZoneCount() == 1 ? a->Zone(0)->ShapeCount() : -1);
    }
    return out;
  };
  ASSERT_EQ(circles(), (std::vector<int>{1, 1}));

  RestartProgram();
  ChooseExperiment(0);
  EXPECT_EQ(circles(), (std::vector<int>{1, 1}));
}

// The group view's background chosen from its context menu, in an
// experiment whose settings file holds no display options yet: they are
// added at the file's end (the rest of the file untouched, no message of
// a section that could not be rewritten) and come back after a restart.
TEST_F(ExperimentChoices, TheGroupViewsOptionsAreAddedToTheExperimentsSettings) {
  AddExperiment(QStringLiteral("Looks"));
  TrackTheWholeBody();
  frame->SaveExperimentSettings();
  const QString path = frame->GetExperimentSettingsPath();
  QByteArray file = Bytes(path);
  // The display options are the file's last chunk (marker, tag, 8 bytes):
  // a file without them, as written before the group view had options.
  constexpr int kChunk = 4 + 2 + 8;
  ASSERT_GT(file.size(), kChunk);
  ASSERT_EQ(uint8_t(file[file.size() - 10]) | (uint8_t(file[file.size() - 9]) << 8), 1091 + 9000);
  file.chop(kChunk);
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(file), file.size());
  }
  // Chosen again, so that the program reads the file as it now is.
  AddExperiment(QStringLiteral("Other"));
  ChooseExperiment(0);
  ASSERT_EQ(Bytes(path), file);

  // The context menu's entry, checked as the menu shows it.
  auto whiteBackground = [this]() -> QAction* {
    frame->ShowGroupTrackView();
    Pump();
    CGroupTrackView* view = GroupTrackView();
    if (!view) return nullptr;
    for (QMenu* menu : view->findChildren<QMenu*>()) {
      emit menu->aboutToShow();
      for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("White Background")) return a;
    }
    return nullptr;
  };
  QAction* white = whiteBackground();
  ASSERT_NE(white, nullptr);
  EXPECT_FALSE(white->isChecked());
  mftest::LogWatch log;
  white->trigger();
  Pump();
  EXPECT_EQ(log.Count(QStringLiteral("C118")), 0);
  const QByteArray after = Bytes(path);
  ASSERT_EQ(after.size(), file.size() + kChunk);
  EXPECT_EQ(after.left(file.size()), file);
  EXPECT_EQ(uint8_t(after[after.size() - 4]), 1) << "group background white";

  RestartProgram();
  ChooseExperiment(0);
  white = whiteBackground();
  ASSERT_NE(white, nullptr);
  EXPECT_TRUE(white->isChecked());
}

// The Track Group View open while another experiment is chosen: it shows
// the chosen experiment's sessions, one group each, and none of the groups
// the previous experiment's analysis made.
TEST_F(ExperimentChoices, TheGroupViewShowsTheChosenExperimentsSessions) {
  AddExperiment(QStringLiteral("Two"));
  TrackTheWholeBody();
  Record();
  AddExperiment(QStringLiteral("Four"));
  TrackTheWholeBody();
  Record();
  Record();
  ASSERT_EQ(MainExperimentList().experiments[1]->sessions.size(), 4u);
  ChooseExperiment(0);
  frame->ShowGroupTrackView();
  Pump();
  Analyze();
  ASSERT_EQ(MainAnalysis().groups.size(), 2u);

  ChooseExperiment(1);
  std::vector<std::vector<int32_t>> groups;
  for (const auto& g : MainAnalysis().groups) groups.push_back(g->sessions);
  EXPECT_EQ(groups, (std::vector<std::vector<int32_t>>{{0}, {1}, {2}, {3}}));
  CGroupTrackView* view = GroupTrackView();
  ASSERT_NE(view, nullptr);
  view->PrepareForTest();
  EXPECT_GE(view->Rows() * view->Columns(), 4);
}

// Tools > Duplicate All Settings from > Camera 1 with camera 3 switched
// off: camera 2 takes the copy, camera 3 keeps its own zone, also in the
// experiment's settings file.
TEST_F(ExperimentChoices, DuplicateAllSettingsLeavesASwitchedOffCameraAsItWas) {
  cameras = 3;
  fps = testsupport::LiveCameraRate(30);  // three cameras track while the panes follow
  RestartProgram();
  ASSERT_NE(Engine(2), nullptr);
  AddExperiment(QStringLiteral("Three"));
  TrackTheWholeBody();
  for (int i : {0, 2}) {
    platform::CSLock l(Engine(i)->Lock());
    if (!Engine(i)->GetArena()) Engine(i)->SetArena(new ZQM_Arena(i, QStringLiteral("Arena")));
    afx::AddZone(*Engine(i), i == 0 ? QStringLiteral("Middle") : QStringLiteral("Kept"), 320, 240, 50, 0);
  }
  frame->SaveExperimentSettings();
  frame->ToggleCamera(2);
  Pump();
  ASSERT_EQ(g_CameraSwitches[2].load(), 0);
  mftest::Trigger(*frame, QStringLiteral("Tools"), QStringLiteral("Camera 1"));
  auto zones = [](int i) {
    platform::CSLock l(Engine(i)->Lock());
    const ZQM_Arena* a = Engine(i)->GetArena();
    QStringList out;
    if (a)
      for (int z = 0; z < a->ZoneCount(); ++z) out << a->Zone(z)->GetName();
    return out;
  };
  EXPECT_EQ(zones(1), QStringList{QStringLiteral("Zone 2.1")});
  EXPECT_EQ(zones(2), QStringList{QStringLiteral("Kept")});
  // Chosen again from the file.
  AddExperiment(QStringLiteral("Other"));
  ChooseExperiment(0);
  EXPECT_EQ(zones(1), QStringList{QStringLiteral("Zone 2.1")});
  EXPECT_EQ(zones(2), QStringList{QStringLiteral("Kept")});
}

// A zone sequence renamed in the Sequences pane: the Event Statistics rows
// of the events that test it show the new name.
// A zone sequence on each camera and its event in the statistics table;
// the user renames the sequence in its pane, with the engine free or held
// meanwhile by another thread, as a frame thread that fell behind holds it.
void ExperimentChoices::RenameASequenceInTheTable(bool whileTheEngineIsBusy) {
  AddExperiment(QStringLiteral("Named"));
  TrackTheWholeBody();
  for (int i = 0; i < 2; ++i) {
    platform::CSLock l(Engine(i)->Lock());
    afx::AddZone(*Engine(i), QStringLiteral("All"), 320, 240, 400, 0);
  }
  frame->SaveExperimentSettings();
  frame->PresentPane(PaneId::kZoneSequences[0]);
  Pump();
  CZoneSeqPropWnd* w = ZoneSeqWnd(0);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->OnCommand(ZoneSeqCmd::kAddSequence));
  ASSERT_EQ(Engine(0)->GetZoneSeqCount(), 1);
  // The pane takes only a sequence with zones for an event.
  ASSERT_NO_FATAL_FAILURE(GiveTheSequenceAStep(w, 0));
  CEventStatView* table = nullptr;
  int row = -1;
  ASSERT_NO_FATAL_FAILURE(AddSequenceEvent(table, row));
  ASSERT_EQ(table->Text(2, row), Engine(0)->GetZoneSeqName(0));

  CZQMPropertyGridItem* name = w->Item(0, 0, ZoneSeqItem::kName);
  ASSERT_NE(name, nullptr);
  std::thread busy;
  if (whileTheEngineIsBusy) {
    std::promise<void> held;
    busy = std::thread([&] {
      platform::CSLock l(Engine(0)->Lock());
      held.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    });
    held.get_future().wait();
  }
  name->OnValueChanged(QStringLiteral("Run"));
  if (busy.joinable()) busy.join();
  ASSERT_EQ(Engine(0)->GetZoneSeqName(0), QStringLiteral("Run"));
  EXPECT_EQ(table->Text(2, row), QStringLiteral("Run"));
}

TEST_F(ExperimentChoices, ASequencesNewNameReachesTheEventStatistics) { RenameASequenceInTheTable(false); }

// A frame thread may keep its engine for longer than a frame (a camera
// that fell behind, a slow disk): the table still takes what the user
// changed once the engine is free, instead of leaving the row as it was.
TEST_F(ExperimentChoices, TheEventStatisticsTakeANewNameWhileTheEngineIsBusy) { RenameASequenceInTheTable(true); }

// Values typed for a recording stay with the experiment they were typed
// for: once another experiment is chosen, the record each source's next
// recording starts from holds no values, and no comment, of the first.
TEST_F(ExperimentChoices, TypedSessionValuesAreClearedWhenAnotherExperimentIsChosen) {
  ASSERT_NO_FATAL_FAILURE(AddDoseExperiment(browser, QStringLiteral("Dosed")));
  // Dose 25 and a comment typed for each camera's recording.
  SetSessionValuesExecForTesting([this](CEnterTrialDescrValuesDialog& d) {
    ++sessionDialogs;
    d.SetValueFromText(QStringLiteral("25"), 0);
    d.Grid()->QuickSetText(1, 0, QStringLiteral("25"));
    d.CommentEdit()->setPlainText(QStringLiteral("first dose"));
    d.accept();
    return d.result();
  });
  TrackTheWholeBody();
  Record();
  EXPECT_EQ(sessionDialogs, 2);
  ZQM_Experiment* e = MainExperimentList().GetCurrentExperiment();
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->sessions.size(), 2u);
  auto held = [](int source) {
    const ZQM_Trial& r = ProgramSessionNaming().WorkingSession(source);
    return std::make_pair(r.values.size(), r.commentValues.size());
  };
  using Held = std::pair<size_t, size_t>;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(e->sessions[size_t(i)]->values.size(), 1u);
    ASSERT_EQ(held(i), Held(1u, 1u)) << i;
  }

  // Another experiment, made in the browser, then the first chosen again.
  AddExperiment(QStringLiteral("Plain"));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(held(i), Held(0u, 0u)) << i;
  SetSessionValuesExecForTesting(nullptr);
  Record();
  ChooseExperiment(0);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(held(i), Held(0u, 0u)) << i;
}

// A zone sequence whose step is changed in the Sequences pane starts its
// events over, and so does their Event Statistics row: the count the
// animal made under the old step is no longer shown.
TEST_F(ExperimentChoices, AChangedSequenceStartsItsEventsStatisticsOver) {
  AddExperiment(QStringLiteral("Restart"));
  TrackTheWholeBody();
  // Zone 1 holds the whole frame, zone 2 a corner the animal never reaches.
  for (int i = 0; i < 2; ++i) {
    platform::CSLock l(Engine(i)->Lock());
    afx::AddZone(*Engine(i), QStringLiteral("All"), 320, 240, 400, 0);
    afx::AddZone(*Engine(i), QStringLiteral("Corner"), 2, 2, 1, 0);
    for (int z = 0; z < 2; ++z) Engine(i)->GetArena()->Zone(z)->code = QStringLiteral("ZR%1.%2").arg(i + 1).arg(z + 1);
    Engine(i)->RebuildArenaMask();
  }
  frame->SaveExperimentSettings();
  frame->PresentPane(PaneId::kZoneSequences[0]);
  Pump();
  CZoneSeqPropWnd* w = ZoneSeqWnd(0);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->OnCommand(ZoneSeqCmd::kAddSequence));
  ASSERT_NO_FATAL_FAILURE(GiveTheSequenceAStep(w, 0));
  CEventStatView* table = nullptr;
  int row = -1;
  ASSERT_NO_FATAL_FAILURE(AddSequenceEvent(table, row));
  // The animal is inside the whole frame: the sequence is made, counted.
  ASSERT_TRUE(PumpUntil([&] { return !table->Text(5, row).isEmpty() && table->Text(5, row) != QStringLiteral("0"); },
                        20000))
      << table->Text(5, row).toStdString();

  // The step now asks for the corner: the row starts over and stays so.
  w = ZoneSeqWnd(0);
  ASSERT_NE(w, nullptr);
  ASSERT_NO_FATAL_FAILURE(ChooseSequenceStep(w, 1));
  EXPECT_EQ(table->Text(5, row), QStringLiteral("0"));
  QTest::qWait(testsupport::ScaledWaitMs(1000));
  EXPECT_EQ(table->Text(5, row), QStringLiteral("0"));
  {
    platform::CSLock l(Engine(0)->Lock());
    EXPECT_EQ(Engine(0)->GetTrackEvent(Engine(0)->GetTrackEventCount() - 1)->live.occurrences, 0);
  }

  // The settings file holds the sequence event with "Absent from Zone", as
  // one written elsewhere may; the experiment chosen again shows the event
  // present in its sequence, as no item of the pane could change it.
  const int e = Engine(0)->GetTrackEventCount() - 1;
  {
    platform::CSLock l(Engine(0)->Lock());
    Engine(0)->GetTrackEvent(e)->condition = kConditionOutOfZone;
  }
  mftest::Trigger(*frame, QStringLiteral("File"), QStringLiteral("Save Settings"));
  AddExperiment(QStringLiteral("Other"));
  ChooseExperiment(0);
  frame->PresentPane(PaneId::kTrackEvents[0]);
  Pump();
  ASSERT_NE(TrackEventsWnd(0), nullptr);
  platform::CSLock l(Engine(0)->Lock());
  ASSERT_NE(Engine(0)->GetTrackEvent(e), nullptr);
  ASSERT_EQ(Engine(0)->GetTrackEvent(e)->target, kTargetZoneSequence);
  EXPECT_EQ(Engine(0)->GetTrackEvent(e)->condition, kConditionInZone);
}

// With video files as sources: "Add New Sessions" shows the experiment's
// own arena, and going back to "Use Existing Sessions" shows the selected
// session's arena again, its zone where it was when the session was recorded.
TEST_F(ExperimentChoices, UseExistingSessionsShowsTheSelectedSessionAgain) {
  AddExperiment(QStringLiteral("Arenas"));
  TrackTheWholeBody();
  for (int i = 0; i < 2; ++i) {
    platform::CSLock l(Engine(i)->Lock());
    afx::AddZone(*Engine(i), QStringLiteral("Middle"), 320, 240, 50, 0);
  }
  frame->SaveExperimentSettings();
  Record();
  ZQM_Experiment* e = MainExperimentList().GetCurrentExperiment();
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->sessions.size(), 2u);
  // The experiment's zone moves to a corner after the sessions were recorded.
  for (int i = 0; i < 2; ++i) {
    platform::CSLock l(Engine(i)->Lock());
    ZQM_BasicZOI* zone = Engine(i)->GetArena()->Zone(0);
    zone->Shape(0)->centreX = 100;
    zone->Shape(0)->centreY = 100;
    zone->RebuildArea();
  }
  frame->SaveExperimentSettings();

  RestartWithFiles();
  ChooseExperiment(0);
  auto centre = [](int i) {
    platform::CSLock l(Engine(i)->Lock());
    const ZQM_Arena* a = Engine(i)->GetArena();
    if (!a || a->ZoneCount() != 1 || a->Zone(0)->ShapeCount() != 1) return QPoint(-1, -1);
    const ZQM_Shape* s = a->Zone(0)->Shape(0);
    return QPoint(int(s->centreX), int(s->centreY));
  };
  const QPoint recorded(320, 240), moved(100, 100);
  sessions->Grid()->OnLClicked(0, 0, 1, QPoint(), false);
  Pump();
  ASSERT_EQ(MainExperimentList().GetCurrentSessionIndex(), 0);
  e = MainExperimentList().GetCurrentExperiment();
  ASSERT_NE(e, nullptr);
  const int source = e->sessions[0]->sourceIndex;
  EXPECT_EQ(centre(source), recorded);
  ChooseSessionsMode(1);
  ASSERT_FALSE(MainExperimentList().IsDataFromSessionsMode());
  EXPECT_EQ(centre(source), moved);
  ChooseSessionsMode(0);
  ASSERT_TRUE(MainExperimentList().IsDataFromSessionsMode());
  EXPECT_EQ(centre(source), recorded);
  EXPECT_EQ(MainExperimentList().GetCurrentSessionIndex(), 0);
}

// Tools > Reset Cameras with an experiment of recorded sessions chosen:
// no experiment stays chosen, and Global Config takes no change of the frame
// rate, the frame size or the animals in the area until one is (the panes
// of every source are locked without an experiment); the experiment without
// sessions chosen then, nothing of the recorded one fixes them any more.
TEST_F(ExperimentChoices, ResetCamerasFreesWhatTheSessionsFixed) {
  AddExperiment(QStringLiteral("Recorded"));
  Record();
  ASSERT_GT(MainExperimentList().experiments[0]->sessions.size(), 0u);
  AddExperiment(QStringLiteral("Empty"));
  frame->PresentPane(PaneId::kGlobalConfig);
  Pump();
  ChooseExperiment(0);
  auto fixed = [] {
    std::vector<int> out;
    // Frame rate, frame resolution, animals in area.
    for (uint32_t id : {751u, 752u, 769u}) {
      CZQMPropertyGridItem* item = g_pPropWndGlobal ? g_pPropWndGlobal->FindItem(id) : nullptr;
      out.push_back(item ? (item->GetReadOnly() ? 1 : 0) : -1);
    }
    return out;
  };
  ASSERT_EQ(fixed(), (std::vector<int>{1, 1, 1}));
  mftest::Trigger(*frame, QStringLiteral("Tools"), QStringLiteral("Reset Cameras"));
  ASSERT_TRUE(PumpUntil([] { return MainExperimentList().GetCurrentExperimentIndex() == -1; }, 20000));
  Pump();
  EXPECT_EQ(fixed(), (std::vector<int>{1, 1, 1})) << "no experiment: the settings are locked";
  ChooseExperiment(1);
  EXPECT_EQ(fixed(), (std::vector<int>{0, 0, 0}));
}

// While a run replays a session, the parameters pane's toolbar shows Stop,
// enabled, where Analyze was; Stop ends the run and Analyze comes back.
TEST_F(ExperimentChoices, DuringARunTheToolbarShowsStopInAnalyzesPlace) {
  AddExperiment(QStringLiteral("Swap"));
  TrackTheWholeBody();
  Record();
  ZQM_Experiment* e = MainExperimentList().GetCurrentExperiment();
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->sessions.size(), 2u);
  auto shown = [&](unsigned id) {
    QAction* a = PaneButton(PaneId::kAnalysisParameters, id);
    EXPECT_NE(a, nullptr) << id;
    return a ? std::make_pair(a->isVisible(), a->isEnabled()) : std::make_pair(false, false);
  };
  using S = std::pair<bool, bool>;
  EXPECT_EQ(shown(AnalysisCmd::kAnalyze), S(true, true));
  EXPECT_FALSE(shown(AnalysisCmd::kStop).first);

  StalledTrackFile stalled(Folder(*e) + QString::fromStdString(e->sessions[0]->trackFileName));
  AnalyzeStalledAt(stalled);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(MainExperimentList().IsAnalysisRunning());
  EXPECT_FALSE(shown(AnalysisCmd::kAnalyze).first);
  EXPECT_EQ(shown(AnalysisCmd::kStop), S(true, true));
  QAction* stop = PaneButton(PaneId::kAnalysisParameters, AnalysisCmd::kStop);
  ASSERT_NE(stop, nullptr);
  stop->trigger();
  stalled.Release();
  ASSERT_TRUE(RunEnded());
  EXPECT_EQ(shown(AnalysisCmd::kAnalyze), S(true, true));
  EXPECT_FALSE(shown(AnalysisCmd::kStop).first);
}

// ---- What a copy, a load or a change of experiment or overlay leaves behind ----

namespace {

// The seconds session `session` spent in the analysis's first zone, read
// from the group that holds that session alone (-1: no such group).
double SecondsInFirstZone(int session) {
  for (const auto& g : MainAnalysis().groups)
    if (g->sessions == std::vector<int32_t>{session} && g->results.size() > 1 && g->results[1] &&
        !g->results[1]->values.empty())
      return g->results[1]->values[0].value[0];
  return -1.0;
}

// Pixels of video `slot`'s picture that are plainly blue, the colour the
// tests' zones are outlined in (the body tracker draws in red, green and
// yellow over the grey camera picture).
int BluePixelsShown(int slot) {
  CVideoView* v = g_pVideoViews[slot];
  if (!v || !v->Surface()) return -1;
  Pump();
  const QImage picture = v->Surface()->grabFramebuffer();
  int n = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      if (c.blue() - std::max(c.red(), c.green()) > 60) ++n;
    }
  return n;
}

// A static zone in the middle of camera `slot`'s frame, where the animal
// walks, outlined in blue: its number.
int AddMiddleZone(int slot) {
  SourceEngine* e = Engine(slot);
  platform::CSLock l(e->Lock());
  const int32_t z = afx::AddZone(*e, QStringLiteral("Middle"), 320, 240, 150, 0);
  ZQM_BasicZOI* zone = e->GetArena()->Zone(z);
  zone->outlineOn = true;
  zone->outlineColor.red = 0;
  zone->outlineColor.green = 0;
  zone->outlineColor.blue = 255;
  return z;
}

// A row of camera `slot`'s Scene pane picked, as a click on it picks it.
bool PickSceneRow(int slot, uint32_t id) {
  CArenaZonesPropWnd* w = ArenaZonesPropWnd(slot);
  CZQMPropertyGridItem* row = w ? w->FindItem(id) : nullptr;
  if (row) w->GetGrid()->SetSelectedItem(row);
  Pump();
  return row != nullptr;
}

// The Event Statistics rows of track events, per source.
std::map<int, int> TrackEventRowsPerSource() {
  std::map<int, int> rows;
  if (CEventStatView* v = EventStatView())
    for (int r = 0; r < v->RowCount(); ++r) {
      int source = -1, index = -1, kind = -1;
      v->GetRowInfo(r, source, index, kind);
      if (kind == 0) ++rows[source];
    }
  return rows;
}

}  // namespace

// Tools > Duplicate All Settings from Camera 1 with a zone on camera 1 only
// and its event made in the pane: camera 2's video shows the copied zone at
// once, the Event
// Statistics keep a row for each camera's event, and the session recorded
// from each camera afterwards analyses to the same time in the zone, as both
// cameras watch the same animal.
TEST_F(ExperimentChoices, DuplicatedSettingsShowOnTheOtherCameraAndAnalyseAlike) {
  AddExperiment(QStringLiteral("Copied"));
  TrackTheWholeBody();
  const int zone = AddMiddleZone(0);
  frame->SaveExperimentSettings();
  ASSERT_NO_FATAL_FAILURE(AddZoneEventInThePane(zone));
  frame->RebuildAnalysisElementsAndPane();
  for (unsigned id : {PaneId::kVideo[0], PaneId::kVideo[1], PaneId::kEventStatistics}) frame->PresentPane(id);
  Pump();
  ASSERT_NE(EventStatView(), nullptr);
  // The zone picked in camera 1's Scene pane, where its video draws it.
  frame->PresentPane(PaneId::kScene[0]);
  Pump();
  ASSERT_TRUE(PickSceneRow(0, ArenaRowId(1, zone, 0, 0)));
  ASSERT_TRUE(PumpUntil([] { return BluePixelsShown(0) > 100; }, 10000)) << BluePixelsShown(0);
  ASSERT_EQ(BluePixelsShown(1), 0);

  mftest::Trigger(*frame, QStringLiteral("Tools"), QStringLiteral("Camera 1"));
  {
    platform::CSLock l(Engine(1)->Lock());
    ASSERT_NE(Engine(1)->GetArena(), nullptr);
    ASSERT_EQ(Engine(1)->GetArena()->ZoneCount(), 1);
  }
  EXPECT_TRUE(PumpUntil([] { return BluePixelsShown(1) > 100; }, 5000))
      << "camera 2's video shows " << BluePixelsShown(1) << " pixels of the copied zone";
  EXPECT_EQ(TrackEventRowsPerSource(), (std::map<int, int>{{0, 1}, {1, 1}}));

  Record();
  Analyze();
  ZQM_Experiment* e = MainExperimentList().GetCurrentExperiment();
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->sessions.size(), 2u);
  const double first = SecondsInFirstZone(0), second = SecondsInFirstZone(1);
  EXPECT_GT(first, 0.5);
  EXPECT_GT(second, 0.5);
  EXPECT_NEAR(first, second, 0.5);
  // The statistics still follow both cameras' events.
  EXPECT_EQ(TrackEventRowsPerSource(), (std::map<int, int>{{0, 1}, {1, 1}}));
}

namespace {

// LED tracks of `seconds` at 30 records a second from t = 1 s: LED 1 in the
// frame's top left corner, LED 2 in the bottom right one, both still.
std::vector<afx::Rec> TwoStillLeds(double seconds) {
  std::vector<afx::Rec> recs;
  for (int i = 0; i < int(seconds * afx::kRate); ++i)
    recs.push_back({1.0 + double(i) / afx::kRate, {afx::Pt{100, 100}, afx::Pt{540, 380}}});
  return recs;
}

// A static zone around the frame's top left corner, where LED 1 stands.
void AddCornerZone(int slot) {
  platform::CSLock l(Engine(slot)->Lock());
  afx::AddZone(*Engine(slot), QStringLiteral("Corner"), 100, 100, 60, 0);
}

// The current experiment tracks LEDs 1 and 2 of both cameras, with the
// corner zone, saved.
void TrackTwoLedsWithACornerZone(CMainFrame& frame) {
  ASSERT_TRUE(frame.OnModeCommand(ModeCmd::kLed));
  Pump();
  for (int i = 0; i < 2; ++i) {
    {
      platform::CSLock l(Engine(i)->Lock());
      if (!Engine(i)->GetArena()) Engine(i)->SetArena(new ZQM_Arena(i, QStringLiteral("Arena")));
      for (int led : {0, 1}) Engine(i)->SetLedActive(led, true);
      Engine(i)->UpdateActiveLedCount();
    }
    AddCornerZone(i);
  }
  frame.SaveExperimentSettings();
  frame.RebuildAnalysisElementsAndPane();
}

// The current experiment's two recorded sessions given tracks made by code:
// two LEDs that stand still for 3 s, LED 1 in the corner zone. Null (with a
// failure) when it has not recorded them.
ZQM_Experiment* GiveTheSessionsTwoStillLeds() {
  ZQM_Experiment* e = MainExperimentList().GetCurrentExperiment();
  if (!e || e->sessions.size() != 2u) {
    ADD_FAILURE() << "the experiment did not record a session from each camera";
    return nullptr;
  }
  const std::string folder = MainExperimentList().ExperimentFolder(*e);
  for (const auto& s : e->sessions) afx::WriteTrack(folder + s->trackFileName, 1, {0, 1}, TwoStillLeds(3.0));
  return e;
}

// The parameters pane's object items: 100 "Object", 101 "Available Objects".
CZQMPropertyGridItemEnum* ObjectItem(uint32_t index) {
  CAnalParamPropWnd* w = AnalParamPropWnd();
  return w ? dynamic_cast<CZQMPropertyGridItemEnum*>(w->GetGrid()->FindItem(MakeItemId(0, index, 0))) : nullptr;
}

// "Position of Object", then "LED 1", in the parameters pane; each choice
// runs the analysis again.
void ChooseLed1AsTheObject() {
  ASSERT_NE(ObjectItem(100), nullptr);
  ObjectItem(100)->OnValueChanged(QStringLiteral("Position of Object"));
  ASSERT_TRUE(RunEnded());
  ASSERT_NE(ObjectItem(101), nullptr);
  ObjectItem(101)->OnValueChanged(QStringLiteral("LED 1"));
  ASSERT_TRUE(RunEnded());
}

// 90 records 1/30 s apart: 89/30 s between the first and the last.
constexpr double kStillLedSeconds = 89.0 / afx::kRate;

}  // namespace

// The Analysis Parameters pane set to follow LED 1 ("Position of Object"),
// the program closed and started again, the experiment chosen, Analyze:
// the zone figures follow LED 1, which stays in the zone, as the global
// figures do, and not the averaged centre of gravity between the two LEDs,
// which never enters it. The pane shows the choice the file holds.
TEST_F(ExperimentChoices, TheObjectChosenForTheAnalysisIsTheOneTheZoneFiguresFollowAfterARestart) {
  AddExperiment(QStringLiteral("Object"));
  ASSERT_NO_FATAL_FAILURE(TrackTwoLedsWithACornerZone(*frame));
  Record();
  ASSERT_NE(GiveTheSessionsTwoStillLeds(), nullptr);
  // Saved with the experiment's overlay.
  ASSERT_NO_FATAL_FAILURE(ChooseLed1AsTheObject());
  ASSERT_EQ(AnalysisElements().Global()->useAveragedCG, 0);
  ASSERT_EQ(AnalysisElements().Global()->ledIndex, 0);

  RestartProgram();
  ChooseExperiment(0);
  ASSERT_NE(ObjectItem(100), nullptr);
  EXPECT_EQ(ObjectItem(100)->GetEnum(), 2);
  Analyze();
  for (int s = 0; s < 2; ++s) {
    SCOPED_TRACE(s);
    EXPECT_NEAR(SecondsInFirstZone(s), kStillLedSeconds, 0.1);
  }
}

// An experiment of format 4.1.1 whose text settings file carries the
// parameters to compute (section 5001): chosen in the browser, after one
// with another number of zones, its zone's time and latency unticked, the
// global track length unticked and LED 1 as the object stay as the file has
// them, in the elements and in the parameters pane, at every choice of the
// experiment. A tick in the pane saves that file whole: the choices it held
// and the new tick are both there at the next choice.
TEST_F(ExperimentChoices, AnOlderExperimentKeepsTheParametersItsSettingsFileHolds) {
  AddExperiment(QStringLiteral("Scratch"));
  ASSERT_TRUE(frame->OnModeCommand(ModeCmd::kLed));
  Pump();
  for (int i = 0; i < 2; ++i) {
    {
      platform::CSLock l(Engine(i)->Lock());
      if (!Engine(i)->GetArena()) Engine(i)->SetArena(new ZQM_Arena(i, QStringLiteral("Arena")));
    }
    AddCornerZone(i);
  }
  // "Old", as the version before overlays left it: its experiment files and
  // its text settings file beside them, with the parameters at its end.
  fx::Experiment old;
  old.build = 1;
  const std::string folder = fx::WriteExperiment(live->recordings.toStdString(), "Old", old);
  const QString settings = QString::fromStdString(folder + "Old.tvst");
  ASSERT_TRUE(frame->WriteTextSettingsFile(settings));
  {
    QFile f(settings);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("ZQM_5001\t//parameters to compute\n2\t//Number of parameters\n0\t//Use average cent grav\n"
            "0\t//Active LED number\n-1\t//Active marker number\n"
            "0\t//param index\n0\t//Global parameters\n1\t//Total time\n0\t//Total length\n1\t//Average speed\n"
            "1\t//param index\n1\t//Zone parameters\n0\t//Zone index\n0\t//Total time\n1\t//Total length\n"
            "1\t//Average speed\n1\t//Frequency\n0\t//Latency\n");
  }
  // "Scratch" itself has two zones: three elements, until "Old" is chosen.
  for (int i = 0; i < 2; ++i) {
    platform::CSLock l(Engine(i)->Lock());
    afx::AddZone(*Engine(i), QStringLiteral("Far"), 540, 380, 60, 0);
  }
  frame->SaveExperimentSettings();
  RestartProgram();
  auto indexOf = [](const std::string& name) {
    const auto& all = MainExperimentList().experiments;
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i]->name == name) return int(i);
    return -1;
  };
  ASSERT_GE(indexOf("Old"), 0);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ChooseExperiment(indexOf("Old"));
    ASSERT_FALSE(MainExperimentList().GetCurrentExperiment()->IsVersionAbove411());
    const ZQM_AnalElemList& elements = AnalysisElements();
    ASSERT_EQ(elements.Count(), 2);
    EXPECT_EQ(elements.Global()->useAveragedCG, 0);
    EXPECT_EQ(elements.Global()->ledIndex, 0);
    // Round 1 sees the zone's time ticked in round 0.
    const bool global[3] = {true, false, true}, zone[5] = {round == 1, true, true, true, false};
    for (int slot = 0; slot < 5; ++slot) {
      SCOPED_TRACE(slot);
      if (slot < 3) {
        EXPECT_EQ(elements.At(0)->IsSlotSelected(slot), global[slot]);
        ASSERT_NE(ParameterBox(1, uint32_t(slot), 0), nullptr);
        EXPECT_EQ(ParameterBox(1, uint32_t(slot), 0)->GetCheck(), global[slot]);
      }
      EXPECT_EQ(elements.At(1)->IsSlotSelected(slot), zone[slot]);
      ASSERT_NE(ParameterBox(2, uint32_t(slot), 0), nullptr);
      EXPECT_EQ(ParameterBox(2, uint32_t(slot), 0)->GetCheck(), zone[slot]);
    }
    if (round == 0) {
      ParameterBox(2, 0, 0)->SetCheck(true);
      Pump();
      ASSERT_TRUE(elements.At(1)->IsSlotSelected(0));
    }
    ChooseExperiment(indexOf("Scratch"));
    ASSERT_EQ(AnalysisElements().Count(), 3);
  }
}

// The results table of an analysed experiment: choosing another experiment
// leaves it empty, and choosing the first one again shows nothing until it
// is analysed again.
TEST_F(ExperimentChoices, TheTableKeepsNoFiguresOfTheExperimentChosenBefore) {
  AddExperiment(QStringLiteral("Reported"));
  TrackTheWholeBody();
  Record();
  Analyze();
  // Chart and Table are offered while the results are the current
  // experiment's own (with the cameras as sources, which nothing else
  // holds back).
  auto offered = [] {
    std::vector<bool> out;
    for (unsigned id : {AnalysisCmd::kChart, AnalysisCmd::kTable}) {
      CZorvCmdUI ui;
      EXPECT_TRUE(AnalParamPropWnd()->OnUpdateCommand(id, ui));
      out.push_back(ui.enabled);
    }
    return out;
  };
  ASSERT_EQ(offered(), (std::vector<bool>{true, true}));
  ASSERT_TRUE(AnalParamPropWnd()->OnCommand(AnalysisCmd::kTable));
  Pump();
  ASSERT_NE(ReportView(), nullptr);
  ASSERT_GT(ReportView()->Grid()->GetNumberRows(), 0);
  AddExperiment(QStringLiteral("Next"));
  ASSERT_NE(ReportView(), nullptr);
  EXPECT_EQ(ReportView()->Grid()->GetNumberRows(), 0);
  EXPECT_EQ(offered(), (std::vector<bool>{false, false})) << "the results of the experiment before";
  ChooseExperiment(0);
  ASSERT_NE(ReportView(), nullptr);
  EXPECT_EQ(ReportView()->Grid()->GetNumberRows(), 0);
  EXPECT_EQ(offered(), (std::vector<bool>{false, false})) << "not analysed since it was chosen";
  Analyze();
  ASSERT_TRUE(AnalParamPropWnd()->OnCommand(AnalysisCmd::kTable));
  Pump();
  EXPECT_GT(ReportView()->Grid()->GetNumberRows(), 0);
}

namespace {

// The browser's Overlays dialog, opened from its toolbar command; `steps`
// run on it once it shows, then it is closed.
void WithOverlaysDialog(CExperView* browser, const std::function<void(COverlayDlg&)>& steps) {
  ASSERT_NE(browser, nullptr);
  bool ran = false;
  auto* timer = new QTimer;
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, &ran, &steps] {
    COverlayDlg* dialog = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<COverlayDlg*>(w); d && d->isVisible()) dialog = d;
    if (!dialog) return;
    timer->stop();
    timer->deleteLater();
    steps(*dialog);
    ran = true;
    dialog->reject();
  });
  timer->start();
  ASSERT_TRUE(browser->OnCommand(ExperCmd::kOverlays));
  Pump();
  ASSERT_TRUE(ran) << "the Overlays dialog did not show";
}

// A click on the existing overlays' row of overlay `overlay`, then on a
// button of the dialog.
void ClickOverlayRowAndButton(COverlayDlg& dialog, int overlay, const QString& button) {
  UGOverlaysGrid* grid = dialog.ExistingGrid();
  const int row = grid->RowOfOverlay(overlay);
  ASSERT_GE(row, 0);
  grid->GotoRow(row);
  grid->OnLClicked(0, row, 1, QPoint(), false);
  QPushButton* b = testsupport::ButtonCaptioned<QPushButton>(&dialog, button);
  ASSERT_NE(b, nullptr) << button.toStdString();
  ASSERT_TRUE(b->isEnabled()) << button.toStdString();
  b->click();
  Pump();
}

// "Add Selected Overlay" with the Master overlay of experiment `name` picked
// in the folder's grid.
void AddOverlayFromMaster(COverlayDlg& dialog, const std::string& name) {
  UGExperOverlaysGrid* grid = dialog.FolderGrid();
  const auto& browsing = BrowsingExperimentList().experiments;
  int row = -1;
  for (int r = 0; r < grid->GetNumberRows() && row < 0; ++r) {
    const uint32_t id = uint32_t(grid->QuickGetParam(0, r));
    const int e = WideItemIdIndex(id);
    if ((id >> 28) == 1 && WideItemIdValue(id) == 0 && e >= 0 && size_t(e) < browsing.size() &&
        browsing[size_t(e)]->name == name)
      row = r;
  }
  ASSERT_GE(row, 0) << "no Master row of " << name;
  grid->GotoRow(row);
  grid->OnLClicked(0, row, 1, QPoint(), false);
  QPushButton* add = testsupport::ButtonCaptioned<QPushButton>(&dialog, QStringLiteral("Add Selected Overlay"));
  ASSERT_NE(add, nullptr);
  ASSERT_TRUE(add->isEnabled());
  add->click();
  Pump();
}

}  // namespace

// Two overlays of an experiment with sessions, each with its own Analyze
// marks, parameters and object: after "Set Overlay as Current" the sessions
// pane's marks and the parameters pane's boxes show the overlay made
// current, and Analyze takes them, its zone figures following that
// overlay's object (the Master overlay the averaged centre of gravity of two
// LEDs, outside the zone; overlay 1 LED 1, inside it).
TEST_F(ExperimentChoices, SetOverlayAsCurrentShowsAndAnalysesThatOverlaysChoices) {
  AddExperiment(QStringLiteral("Layers"));
  ASSERT_NO_FATAL_FAILURE(TrackTwoLedsWithACornerZone(*frame));
  Record();
  ASSERT_NE(GiveTheSessionsTwoStillLeds(), nullptr);
  // With the recordings as the sources the sessions are shown ("Use
  // Existing Sessions"), where overlays are edited.
  RestartWithFiles();
  ChooseExperiment(0);
  ASSERT_TRUE(MainExperimentList().IsDataFromSessionsMode());
  ZQM_Experiment* e = MainExperimentList().GetCurrentExperiment();
  ASSERT_NE(e, nullptr);
  // The Master overlay: no average speed, both sessions analysed.
  ASSERT_NE(ParameterBox(1, 2, 0), nullptr);
  ParameterBox(1, 2, 0)->SetCheck(false);
  WithOverlaysDialog(browser, [](COverlayDlg& d) {
    AddOverlayFromMaster(d, "Layers");
    ClickOverlayRowAndButton(d, 1, QStringLiteral("Set Overlay as Current"));
  });
  ASSERT_EQ(MainExperimentList().GetCurrentOverlayIndex(), 1);
  // Overlay 1: average speed again, no track length, the second session
  // out, LED 1 as the object.
  sessions = GetTrialsView();
  ParameterBox(1, 2, 0)->SetCheck(true);
  ParameterBox(1, 1, 0)->SetCheck(false);
  sessions->Grid()->item(1, kAnalyzeColumn)->setCheckState(Qt::Unchecked);
  ASSERT_EQ(e->sessions[1]->includedInAnalysis, 0);
  ASSERT_NO_FATAL_FAILURE(ChooseLed1AsTheObject());

  struct Shown {
    bool length, speed, secondMarked, secondIncluded;
    int object;
    bool operator==(const Shown& o) const {
      return length == o.length && speed == o.speed && secondMarked == o.secondMarked &&
             secondIncluded == o.secondIncluded && object == o.object;
    }
  };
  auto shown = [&] {
    CTrialsView* v = GetTrialsView();
    QTableWidgetItem* mark = v ? v->Grid()->item(1, kAnalyzeColumn) : nullptr;
    return Shown{ParameterBox(1, 1, 0) && ParameterBox(1, 1, 0)->GetCheck(),
                 ParameterBox(1, 2, 0) && ParameterBox(1, 2, 0)->GetCheck(),
                 mark && mark->checkState() == Qt::Checked, e->sessions[1]->includedInAnalysis != 0,
                 ObjectItem(100) ? ObjectItem(100)->GetEnum() : -1};
  };
  const struct {
    int overlay;
    Shown expected;
    double firstSessionInZone;
  } steps[] = {{0, {true, false, true, true, 1}, 0.0},
               {1, {false, true, false, false, 2}, kStillLedSeconds},
               {0, {true, false, true, true, 1}, 0.0}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.overlay);
    WithOverlaysDialog(GetExperView(),
                       [&](COverlayDlg& d) { ClickOverlayRowAndButton(d, s.overlay, QStringLiteral("Set Overlay as Current")); });
    ASSERT_EQ(MainExperimentList().GetCurrentOverlayIndex(), s.overlay);
    const Shown now = shown();
    EXPECT_TRUE(now == s.expected) << "length " << now.length << " speed " << now.speed << " marked "
                                   << now.secondMarked << " included " << now.secondIncluded << " object "
                                   << now.object;
    EXPECT_EQ(AnalysisElements().Global()->computeLength != 0, s.expected.length);
    EXPECT_EQ(AnalysisElements().Global()->computeSpeed != 0, s.expected.speed);
    Analyze();
    EXPECT_EQ(MainAnalysis().GetDoneCount(), s.expected.secondIncluded ? 2 : 1);
    EXPECT_NEAR(SecondsInFirstZone(0), s.firstSessionInZone, 0.1);
  }
}

// A session chosen in the Sessions pane while the experiment's recordings
// are the sources and its sessions are shown: its own zone, as its arena
// file has it, shows in the source's Scene pane, not the experiment's zone
// changed since.
TEST_F(ExperimentChoices, ASessionClickedShowsItsOwnZoneInTheScenePane) {
  AddExperiment(QStringLiteral("Sizes"));
  TrackTheWholeBody();
  for (int i = 0; i < 2; ++i) {
    platform::CSLock l(Engine(i)->Lock());
    afx::AddZone(*Engine(i), QStringLiteral("Middle"), 320, 240, 50, 0);
  }
  frame->SaveExperimentSettings();
  Record();
  // The experiment's zone grows after the sessions were recorded.
  for (int i = 0; i < 2; ++i) {
    platform::CSLock l(Engine(i)->Lock());
    ZQM_BasicZOI* zone = Engine(i)->GetArena()->Zone(0);
    zone->Shape(0)->halfWidth = zone->Shape(0)->halfHeight = 80;
    zone->Shape(0)->RecomputeGeometry();
    zone->RebuildArea();
  }
  frame->SaveExperimentSettings();

  RestartWithFiles();
  ChooseExperiment(0);
  ZQM_Experiment* e = MainExperimentList().GetCurrentExperiment();
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(MainExperimentList().IsDataFromSessionsMode());
  const int source = e->sessions[1]->sourceIndex;
  frame->PresentPane(PaneId::kScene[source]);
  Pump();
  auto sizeShown = [source] {
    CArenaZonesPropWnd* w = ArenaZonesPropWnd(source);
    CZQMPropertyGridItem* row = w ? w->FindItem(ArenaRowId(1, 0, 1, ArenaRow::kZoneShapes)) : nullptr;
    return (row ? row->GetValue() : QStringLiteral("(no row)")).toStdString();
  };
  ASSERT_EQ(sizeShown(), "160 x 160 pixel");
  sessions = GetTrialsView();
  sessions->Grid()->OnLClicked(0, 1, 1, QPoint(), false);
  Pump();
  ASSERT_EQ(MainExperimentList().GetCurrentSessionIndex(), 1);
  EXPECT_EQ(sizeShown(), "100 x 100 pixel");
}

// A zone, or a shape of the arena, picked in the Scene pane shows selected
// in the video; File > Load Settings then reads the arena anew: nothing of
// the old arena stays selected in the video (whether or not the new arena
// took the old one's place in memory), and what is picked again is of the
// new arena.
TEST_F(ExperimentChoices, ALoadLeavesNothingOfTheOldArenaSelectedInTheVideo) {
  AddExperiment(QStringLiteral("Picked"));
  TrackTheWholeBody();
  {
    platform::CSLock l(Engine(0)->Lock());
    Engine(0)->AddArenaRectangle(320, 240, 300, 220, 0, 0);
    Engine(0)->GetArena()->RebuildArea();
  }
  const int zone = AddMiddleZone(0);
  frame->SaveExperimentSettings();
  ASSERT_NO_FATAL_FAILURE(AddZoneEventInThePane(zone));
  ZQM_Experiment* e = MainExperimentList().GetCurrentExperiment();
  ASSERT_NE(e, nullptr);
  const QString path = Folder(*e) + QStringLiteral("Overlays/0/Picked.tvst");
  ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
  frame->PresentPane(PaneId::kVideo[0]);
  frame->PresentPane(PaneId::kScene[0]);
  Pump();
  auto pick = [](uint32_t id) { return PickSceneRow(0, id); };
  CVideoView* view = g_pVideoViews[0];
  ASSERT_NE(view, nullptr);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    const bool zone = round % 2 == 0;
    if (zone) {
      ASSERT_TRUE(pick(ArenaRowId(1, 0, 0, 0)));
      platform::CSLock l(Engine(0)->Lock());
      ASSERT_NE(Engine(0)->GetArena(), nullptr);
      ASSERT_EQ(view->Edit().selectedZone, Engine(0)->GetArena()->Zone(0));
      ASSERT_TRUE(view->Edit().zoneMode);
    } else {
      ASSERT_TRUE(pick(ArenaRowId(0, 0, 1, ArenaRow::kArenaShapes)));
      ASSERT_TRUE(view->Edit().arenaMode);
      ASSERT_EQ(view->Edit().selectedArenaShape, 0);
    }
    testsupport::AnswerNextFileDialog(path);
    mftest::Trigger(*frame, QStringLiteral("File"), QStringLiteral("Load Settings ..."));
    ASSERT_EQ(view->Arena(), Engine(0)->GetArena());
    EXPECT_EQ(view->Edit().selectedZone, nullptr);
    EXPECT_EQ(view->Edit().selectedZoneIndex, -1);
    EXPECT_FALSE(view->Edit().zoneMode);
    EXPECT_FALSE(view->Edit().arenaMode);
    EXPECT_EQ(view->Edit().selectedArenaShape, -1);
  }
}

// With video files as sources: a session's recording open on source 1, an
// experiment analysed; choosing the experiment without sessions closes the
// file as Close Video Files does (C109, the Source pane's file item empty,
// its Close button off), switches to adding sessions (C240), leaves no
// results (Chart off) and gives the new experiment the interval of one
// minute; choosing the first again switches to its sessions (C239).
TEST_F(ExperimentChoices, ChoosingAnotherExperimentClosesTheFilesAndSwitchesTheSessionsMode) {
  const QString video = RecordSessionsOf(QStringLiteral("Sessions"));
  ASSERT_FALSE(video.isEmpty());
  RestartWithFiles();
  AddExperiment(QStringLiteral("Empty"));
  ChooseExperiment(0);
  ASSERT_TRUE(MainExperimentList().CurrentExperimentHasSessions());
  Analyze();
  auto enabled = [](unsigned id) {
    CZorvCmdUI ui;
    EXPECT_TRUE(AnalParamPropWnd()->OnUpdateCommand(id, ui));
    return ui.enabled;
  };
  ASSERT_TRUE(enabled(AnalysisCmd::kChart));
  for (int i = 0; i < 2; ++i)
    if (!g_FileSwitches[i].load()) mftest::Trigger(*frame, QStringLiteral("Source"), QStringLiteral("Video File %1").arg(i + 1));
  frame->PresentPane(PaneId::kSource[0]);
  ASSERT_TRUE(PumpUntil([] { return g_pPropWndRec[0] != nullptr; }, 3000));
  sessions = GetTrialsView();
  sessions->Grid()->OnLClicked(0, 0, 1, QPoint(), false);
  Pump();
  ASSERT_TRUE(PressVideoForSession());
  ASSERT_TRUE(Engine(0)->IsVideoFileLoaded());
  auto fileItem = [] {
    return g_pPropWndRec[0] ? dynamic_cast<CZQMCustom3ButtonBoxItem*>(g_pPropWndRec[0]->FindItem(581)) : nullptr;
  };
  ASSERT_NE(fileItem(), nullptr);
  ASSERT_EQ(fileItem()->GetValue(), video);
  live->rig.boxes.Clear();

  mftest::LogWatch log;
  ChooseExperiment(1);
  EXPECT_EQ(log.Messages(QStringLiteral("C109")).count(QStringLiteral("File %1 closed for View 1").arg(video)), 1)
      << log.Messages(QStringLiteral("C109")).join('|').toStdString();
  EXPECT_FALSE(Engine(0)->IsVideoFileLoaded());
  {
    platform::CSLock l(Engine(0)->Lock());
    EXPECT_FALSE(Engine(0)->HasVideoFilePath()) << Engine(0)->GetVideoFilePath().toStdString();
  }
  frame->PresentPane(PaneId::kSource[0]);
  ASSERT_TRUE(PumpUntil([] { return g_pPropWndRec[0] != nullptr; }, 3000));
  ASSERT_NE(fileItem(), nullptr);
  EXPECT_EQ(fileItem()->GetValue(), QString());
  EXPECT_FALSE(fileItem()->IsButtonEnabled(2));
  EXPECT_EQ(log.Count(QStringLiteral("C240")), 1);
  EXPECT_FALSE(enabled(AnalysisCmd::kChart)) << "the other experiment's results are not this one's";
  const AnalysisInterval& interval = MainExperimentList().GetAnalysisInterval();
  EXPECT_TRUE(interval.wholeSession);
  EXPECT_EQ(std::vector<int>({interval.endHours, interval.endMinutes, interval.endSeconds}), std::vector<int>({0, 1, 0}));

  mftest::LogWatch back;
  ChooseExperiment(0);
  EXPECT_EQ(back.Count(QStringLiteral("C239")), 1);
  EXPECT_TRUE(MainExperimentList().IsDataFromSessionsMode());

  // Every file slot switched off from its Video File command: no source
  // is left to take a change, and Global Config shows its items locked.
  frame->PresentPane(PaneId::kGlobalConfig);
  Pump();
  auto speedLocked = [] {
    CZQMPropertyGridItem* speed = g_pPropWndGlobal ? g_pPropWndGlobal->FindItem(768) : nullptr;
    return speed ? int(speed->GetReadOnly()) : -1;
  };
  for (int i = 0; i < 2; ++i)
    if (!g_FileSwitches[i].load()) mftest::Trigger(*frame, QStringLiteral("Source"), QStringLiteral("Video File %1").arg(i + 1));
  ASSERT_EQ(speedLocked(), 0);
  for (int i = 0; i < 2; ++i) mftest::Trigger(*frame, QStringLiteral("Source"), QStringLiteral("Video File %1").arg(i + 1));
  ASSERT_FALSE(g_FileSwitches[0].load() || g_FileSwitches[1].load());
  EXPECT_EQ(speedLocked(), 1) << "Global Config was not refreshed when the files went";
}

// Delete Exper of an experiment whose sessions were recorded from the
// cameras: the Tracking pane's object row that the sessions fixed can be
// ticked again.
TEST_F(ExperimentChoices, DeletingAnExperimentWithSessionsFreesWhatItsSessionsFixed) {
  AddExperiment(QStringLiteral("Recorded"));
  Record();
  ASSERT_GT(MainExperimentList().experiments[0]->sessions.size(), 0u);
  ChooseExperiment(0);
  frame->PresentPane(PaneId::kTracking[0]);
  Pump();
  auto motion = [] {
    return g_pPropWndTracker[0] ? g_pPropWndTracker[0]->FindItem(CPropWndTracker::Id(2, 0, 810)) : nullptr;
  };
  ASSERT_NE(motion(), nullptr);
  ASSERT_TRUE(motion()->GetReadOnly());
  live->rig.boxes.Clear();
  live->rig.boxes.Answer(platform::IDYES);
  browser = GetExperView();
  ASSERT_TRUE(browser->OnCommand(ExperCmd::kDelete));
  ASSERT_TRUE(PumpUntil([] { return MainExperimentList().experiments.empty(); }, 10000));
  Pump();
  ASSERT_NE(motion(), nullptr);
  EXPECT_FALSE(motion()->GetReadOnly());
}

// A background image in the overlay that the load does not take (made for
// another frame size) stays beside the overlay through Save Settings.
TEST_F(ExperimentChoices, ABackgroundImageTheLoadDidNotTakeStaysThroughASave) {
  AddExperiment(QStringLiteral("Backgrounds"));
  const QString settings = frame->GetExperimentSettingsPath();
  ASSERT_TRUE(QFileInfo::exists(settings)) << settings.toStdString();
  const QString image = CMainFrame::MakeBackgroundImagePath(settings, 0);
  QByteArray small(8, 0);
  qToLittleEndian<int32_t>(320, small.data());
  qToLittleEndian<int32_t>(240, small.data() + 4);
  small += QByteArray(320 * 240 * 4, char(55));
  {
    QFile f(image);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(small);
  }
  ChooseExperiment(0);
  ASSERT_FALSE(Engine(0)->GetBackgroundLoaded());
  mftest::Trigger(*frame, QStringLiteral("File"), QStringLiteral("Save Settings"));
  EXPECT_EQ(Bytes(image), small);
}

// The analysis interval dialog and DVR > Start/Stop Conditions, a time
// field focused: Return presses OK with what was typed, Escape cancels.
TEST_F(ExperimentChoices, ReturnAndEscapeWorkInTheDialogsTimeFields) {
  AddExperiment(QStringLiteral("Interval"));
  struct Dialog {
    const char* name;
    // Opens the dialog (its steps run from WhenModal).
    std::function<void()> open;
    // The dialog's timed choice taken: the minutes field typed into.
    std::function<CZQMEditCheck*(QWidget*)> minutes;
    std::function<int()> stored;
  };
  const Dialog dialogs[] = {
      {"analysis interval", [] { ASSERT_TRUE(AnalParamPropWnd()->OnCommand(AnalysisCmd::kInterval)); },
       [](QWidget* w) -> CZQMEditCheck* {
         auto* d = dynamic_cast<CAnalysisIntervalDialog*>(w);
         if (!d) return nullptr;
         QRadioButton* own = testsupport::ButtonCaptioned<QRadioButton>(d, QStringLiteral("Interval"));
         if (!own) return nullptr;
         own->click();
         const QList<CZQMEditCheck*> fields = d->findChildren<CZQMEditCheck*>();
         return fields.size() == 6 ? fields[4] : nullptr;
       },
       [] {
         const AnalysisInterval& i = MainExperimentList().GetAnalysisInterval();
         return i.wholeSession ? -1 : i.endMinutes;
       }},
      {"start/stop conditions",
       [this] { mftest::Trigger(*frame, QStringLiteral("DVR"), QStringLiteral("Start/Stop Conditions")); },
       [](QWidget* w) -> CZQMEditCheck* {
         auto* d = dynamic_cast<CStartStopDialog*>(w);
         if (!d) return nullptr;
         auto* after = qobject_cast<QRadioButton*>(d->Control(CStartStopDialog::kStartAfter));
         if (!after) return nullptr;
         after->click();
         return dynamic_cast<CZQMEditCheck*>(d->Edit(CStartStopDialog::kStartMinutes));
       },
       [] {
         const RecordingStartStopConditions& c = GetRecordingStartStopConditions();
         return c.startMode == 1 ? c.startMinutes : -1;
       }},
  };
  for (const Dialog& dialog : dialogs) {
    SCOPED_TRACE(dialog.name);
    auto typeInto = [&](int key, const QString& text) {
      bool found = false, closed = false;
      usersteps::WhenModal([&](QWidget* w) {
        CZQMEditCheck* field = dialog.minutes(w);
        if (!field) {
          w->close();
          return;
        }
        found = true;
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key(key));
        Pump();
        closed = !w->isVisible();
        if (!closed) static_cast<QDialog*>(w)->reject();
      });
      dialog.open();
      Pump();
      EXPECT_TRUE(found) << "no dialog with its time field";
      return closed;
    };
    EXPECT_TRUE(typeInto(Qt::Key_Return, QStringLiteral("7"))) << "Return did not press OK";
    EXPECT_EQ(dialog.stored(), 7);
    // "5" typed this time: Escape keeps what was there.
    EXPECT_TRUE(typeInto(Qt::Key_Escape, QStringLiteral("5"))) << "Escape did not cancel";
    EXPECT_EQ(dialog.stored(), 7);
  }
}

namespace {
// A choice of a property pane's list `id` taken as the user takes it: the
// row clicked, the list's entry reached with the arrow keys.
void ChooseInPane(CPropWnd* pane, uint32_t id, const QString& text) {
  ASSERT_NE(pane, nullptr);
  CZQMPropertyGridItem* row = pane->FindItem(id);
  ASSERT_NE(row, nullptr) << id;
  ASSERT_FALSE(row->GetReadOnly()) << row->GetCaption().toStdString();
  ASSERT_NO_FATAL_FAILURE(usersteps::ClickRow(pane->GetGrid(), row));
  auto* list = dynamic_cast<CZQMPropertyGridItemEnum*>(row);
  ASSERT_NE(list, nullptr);
  QComboBox* box = list->GetInplaceList();
  ASSERT_NE(box, nullptr);
  const int index = box->findText(text);
  ASSERT_GE(index, 0) << text.toStdString();
  box->setFocus();
  for (int k = 0; k < 8 && box->currentIndex() != index; ++k)
    QTest::keyClick(box, box->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
  ASSERT_EQ(box->currentIndex(), index);
  Pump();
}
void ChooseInGlobalConfig(CMainFrame& frame, uint32_t id, const QString& text) {
  frame.PresentPane(PaneId::kGlobalConfig);
  Pump();
  ChooseInPane(g_pPropWndGlobal, id, text);
}
}  // namespace

// Cameras at 640 x 480; an experiment whose settings were made at 320 x 240
// chosen: the program changes the resolution as Global Config does it (the
// log, the status bar's size pane, the shared video window and its tiles,
// the views laid out, the time code and file name placed for a narrow frame).
TEST_F(ExperimentChoices, AnExperimentMadeAtAnotherResolutionResizesAsGlobalConfigDoes) {
  auto delivering = [](QSize size) {
    return PumpUntil(
        [size] {
          for (int i = 0; i < 2; ++i) {
            platform::CSLock l(Engine(i)->Lock());
            if (Engine(i)->GetFrameWidth() != size.width() || Engine(i)->GetFrameHeight() != size.height()) return false;
          }
          return true;
        },
        20000);
  };
  ASSERT_TRUE(delivering(QSize(640, 480)));
  AddExperiment(QStringLiteral("Small"));
  {
    mftest::LogWatch log;
    ASSERT_NO_FATAL_FAILURE(ChooseInGlobalConfig(*frame, 752, QStringLiteral("320 x 240")));
    EXPECT_EQ(log.Messages(QStringLiteral("C111")), QStringList{QStringLiteral("Frame resolution changed to 320x240")});
    ASSERT_TRUE(delivering(QSize(320, 240)));
  }
  AddExperiment(QStringLiteral("Large"));
  ASSERT_NO_FATAL_FAILURE(ChooseInGlobalConfig(*frame, 752, QStringLiteral("640 x 480")));
  ASSERT_TRUE(delivering(QSize(640, 480)));

  mftest::LogWatch log;
  ChooseExperiment(0);
  EXPECT_EQ(log.Messages(QStringLiteral("C111")), QStringList{QStringLiteral("Frame resolution changed to 320x240")});
  ASSERT_TRUE(delivering(QSize(320, 240)));
  EXPECT_EQ(frame->GetFrameSize(), QSize(320, 240));
  ASSERT_NE(frame->FrameSizePane(), nullptr);
  EXPECT_EQ(frame->FrameSizePane()->GetText(), QStringLiteral(" 320x240 "));
  const display::DisplayGrid small = display::ComputeDisplayGridOnScreen(kMaxSourceSlots, 320, 240);
  ZQD3DWnd* window = GetSharedVideoWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(QSize(window->GetTileWidth(), window->GetTileHeight()), QSize(small.tileWidth, small.tileHeight));
  EXPECT_EQ(window->GetDisplayStep(), small.step);
  {
    // The narrow frame has room for the time code and the file name only
    // in these corners.
    platform::CSLock l(Engine(0)->Lock());
    EXPECT_EQ(Engine(0)->GetTimecodeLocation(), 1);
    EXPECT_EQ(Engine(0)->GetFilenameLocation(), 4);
  }
  CVideoView* view = usersteps::VideoViewOf(*frame, 0);
  ASSERT_NE(view, nullptr);
  // The view meets the mouse where its picture of the smaller frame shows it.
  EXPECT_EQ(view->FrameWidth(), 320);
  EXPECT_NEAR(view->ScaleX(), view->DisplayWidth() / 320.0, 1e-3);
}

// Global Config's Frame Resolution while the Source pane is open: a
// narrow frame leaves no corner to choose for the time code and the file
// name, and the pane stops offering them; at 640 x 480 it offers them again.
TEST_F(ExperimentChoices, TheSourcePaneOffersTheTextCornersOnlyForAWideFrame) {
  AddExperiment(QStringLiteral("Corners"));
  frame->PresentPane(PaneId::kSource[0]);
  Pump();
  ASSERT_NE(g_pPropWndRec[0], nullptr);
  constexpr uint32_t kFileNameCorner = 606, kTimecodeCorner = 609;
  for (const QString& choice : {QStringLiteral("320 x 240"), QStringLiteral("640 x 480")}) {
    SCOPED_TRACE(choice.toStdString());
    ASSERT_NO_FATAL_FAILURE(ChooseInGlobalConfig(*frame, 752, choice));
    const bool narrow = frame->GetFrameSize().width() < 640;
    ASSERT_EQ(narrow, choice.startsWith(QLatin1String("320")));
    EXPECT_EQ(g_pPropWndRec[0]->FindItem(kTimecodeCorner)->IsHidden(), narrow);
    EXPECT_EQ(g_pPropWndRec[0]->FindItem(kFileNameCorner)->IsHidden(), narrow);
  }
}

// The overlay's settings file takes no write (its volume is full): the
// Scenes slider of Global Config stepped with the arrow keys says "Settings
// could not be saved" once and goes on to the last step; once the file
// takes writes again the next step is saved, and the next failure is said
// again.
TEST_F(ExperimentChoices, AnUnwritableOverlayIsSaidOnceWhileASliderMoves) {
  AddExperiment(QStringLiteral("Unwritable"));
  const QString path = frame->GetExperimentSettingsPath();
  ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
  frame->PresentPane(PaneId::kGlobalConfig);
  Pump();
  ASSERT_NE(g_pPropWndGlobal, nullptr);
  auto* scenes = dynamic_cast<CZQMCustomSliderItem*>(g_pPropWndGlobal->FindItem(CPropWndGlobal::kScenesLayerId));
  ASSERT_NE(scenes, nullptr);
  ASSERT_NO_FATAL_FAILURE(usersteps::ClickRow(g_pPropWndGlobal->GetGrid(), scenes));
  auto step = [&](Qt::Key key) {
    CZQMInplaceSlider* slider = scenes->GetSlider();
    ASSERT_NE(slider, nullptr);
    slider->setFocus();
    QTest::keyClick(slider, key);
    Pump();
  };
  const auto failures = [&] {
    return live->rig.boxes.Texts().filter(QStringLiteral("Settings could not be saved to")).size();
  };
  const float before = g_VisualizStruct[0].arenaTransparency;
  ASSERT_NE(scenes->GetSlider(), nullptr);
  const int start = scenes->GetSlider()->value();
  ASSERT_LE(start, scenes->GetSlider()->maximum() - 4);
  live->rig.boxes.Clear();
  {
    testsupport::FileFaultScope full(testsupport::FileFault::FullVolume, QFile::encodeName(path).toStdString());
    for (int k = 0; k < 4; ++k) ASSERT_NO_FATAL_FAILURE(step(Qt::Key_Right));
    EXPECT_TRUE(full.Struck());
    EXPECT_EQ(failures(), 1) << live->rig.boxes.Texts().join('|').toStdString();
    ASSERT_NE(scenes->GetSlider(), nullptr);
    EXPECT_EQ(scenes->GetSlider()->value(), start + 4) << "the steps stopped";
    EXPECT_NEAR(g_VisualizStruct[0].arenaTransparency, scenes->GetFloatValue(), 1e-4);
    EXPECT_GT(g_VisualizStruct[0].arenaTransparency, before);
  }
  const QByteArray unsaved = Bytes(path);
  ASSERT_NO_FATAL_FAILURE(step(Qt::Key_Left));
  EXPECT_EQ(failures(), 1);
  EXPECT_NE(Bytes(path), unsaved) << "the file takes writes again: the step is saved";
  {
    testsupport::FileFaultScope full(testsupport::FileFault::FullVolume, QFile::encodeName(path).toStdString());
    ASSERT_NO_FATAL_FAILURE(step(Qt::Key_Left));
    ASSERT_NO_FATAL_FAILURE(step(Qt::Key_Left));
    EXPECT_EQ(failures(), 2) << "a failure after a save is said again";
  }
}

// Camera 2's arena has one zone fewer than camera 1's (as a settings file
// made elsewhere may give it). A Zone event added in camera 1's Tracking
// Events pane and given camera 1's second zone: camera 2 keeps its own
// zone, and camera 1's choice is in the file, as the experiment chosen
// again shows.
TEST_F(ExperimentChoices, AZoneChosenForOneCameraIsSavedThoughAnotherCameraLacksIt) {
  AddExperiment(QStringLiteral("Carried"));
  TrackTheWholeBody();
  for (int i = 0; i < 2; ++i) {
    platform::CSLock l(Engine(i)->Lock());
    afx::AddZone(*Engine(i), QStringLiteral("All"), 320, 240, 400, 0);
    if (i == 0) afx::AddZone(*Engine(i), QStringLiteral("Corner"), 2, 2, 1, 0);
  }
  frame->SaveExperimentSettings();
  const int e = AddEventInThePane(QStringLiteral("Zone"), TrackEventItem::kZone, 1 + 2);
  ASSERT_GE(e, 0);
  auto zoneOf = [e](int i) {
    platform::CSLock l(Engine(i)->Lock());
    const ZQM_TrackEvent* ev = Engine(i)->GetTrackEvent(e);
    return ev ? ev->targetIndex : -2;
  };
  ASSERT_EQ(zoneOf(0), 1);
  const int kept = zoneOf(1);
  ASSERT_NE(kept, 1) << "camera 2 has no second zone";
  AddExperiment(QStringLiteral("Other"));
  ChooseExperiment(0);
  EXPECT_EQ(zoneOf(0), 1) << "camera 1's zone choice did not reach the file";
  EXPECT_EQ(zoneOf(1), kept);
}

// An experiment of format 4.1.2 (its settings in text form, no parameters
// file): a parameter ticked in the Analysis Parameters pane saves the
// experiment's settings file, as that format keeps everything there, and
// leaves no parameters file of the newer formats in its folder.
TEST_F(ExperimentChoices, AnOlderExperimentsParameterChoiceSavesItsSettingsFile) {
  AddExperiment(QStringLiteral("Older"));
  TrackTheWholeBody();
  const QString settings = frame->GetExperimentSettingsPath();
  const QString overlay = QFileInfo(settings).absolutePath() + QLatin1Char('/');
  const QString head = Folder(*MainExperimentList().GetCurrentExperiment()) + QStringLiteral("Older.tvxf");
  // The files as that format keeps them.
  ASSERT_TRUE(frame->WriteTextSettingsFile(settings));
  for (const char* kept : {"Older.tvap", "Older.tves"}) QFile::remove(overlay + QLatin1String(kept));
  {
    QFile f(head);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << head.toStdString();
    QByteArray bytes = f.readAll();
    ASSERT_GE(bytes.size(), 4);
    ASSERT_EQ(bytes.mid(0, 4), QByteArray("\x04\x01\x03\x00", 4));
    bytes[2] = 2;
    f.seek(0);
    f.write(bytes);
  }
  RestartProgram();
  if (MainExperimentList().GetCurrentExperimentIndex() != 0) ChooseExperiment(0);
  const ZQM_Experiment* e = MainExperimentList().GetCurrentExperiment();
  ASSERT_NE(e, nullptr);
  ASSERT_FALSE(e->IsVersionAbove412());
  ASSERT_EQ(frame->GetExperimentSettingsPath(), settings);
  {
    QFile f(settings);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
  }
  const QDateTime before = QFileInfo(settings).lastModified();
  CZQMCustomCheckBoxItem* box = ParameterBox(1, 1, 0);
  ASSERT_NE(box, nullptr);
  const bool was = box->GetCheck();
  ASSERT_NO_FATAL_FAILURE(usersteps::ClickRow(AnalParamPropWnd()->GetGrid(), box));
  QTest::keyClick(AnalParamPropWnd()->GetGrid()->GetView(), Qt::Key_Space);
  Pump();
  ASSERT_NE(ParameterBox(1, 1, 0)->GetCheck(), was);
  EXPECT_GT(QFileInfo(settings).lastModified(), before) << "the settings file was not saved";
  EXPECT_FALSE(QFileInfo::exists(overlay + QStringLiteral("Older.tvap")));
}

// An interval of seven minutes set in the analysis interval dialog for one
// experiment without sessions; choosing another without sessions gives it
// the whole session again (a minute when nothing is recorded), and the
// switch to adding sessions is logged (C240). Seven minutes again, then
// Delete Exper: with no experiment chosen the interval is a minute again.
TEST_F(ExperimentChoices, AnExperimentWithoutSessionsStartsWithTheWholeSessionInterval) {
  AddExperiment(QStringLiteral("First"));
  AddExperiment(QStringLiteral("Second"));
  ASSERT_EQ(MainExperimentList().GetCurrentExperimentIndex(), 1);
  auto sevenMinutes = [] {
    bool typed = false;
    usersteps::WhenModal([&typed](QWidget* w) {
      auto* d = dynamic_cast<CAnalysisIntervalDialog*>(w);
      if (!d) {
        w->close();
        return;
      }
      QRadioButton* own = testsupport::ButtonCaptioned<QRadioButton>(d, QStringLiteral("Interval"));
      ASSERT_NE(own, nullptr);
      own->click();
      const QList<CZQMEditCheck*> fields = d->findChildren<CZQMEditCheck*>();
      ASSERT_EQ(fields.size(), 6);
      fields[4]->setFocus();
      fields[4]->selectAll();
      QTest::keyClicks(fields[4], QStringLiteral("7"));
      QTest::keyClick(fields[4], Qt::Key_Return);
      typed = true;
    });
    ASSERT_TRUE(AnalParamPropWnd()->OnCommand(AnalysisCmd::kInterval));
    Pump();
    ASSERT_TRUE(typed);
    ASSERT_FALSE(MainExperimentList().GetAnalysisInterval().wholeSession);
    ASSERT_EQ(MainExperimentList().GetAnalysisInterval().endMinutes, 7);
  };
  auto shown = [] {
    const AnalysisInterval& i = MainExperimentList().GetAnalysisInterval();
    return std::vector<int>({i.wholeSession ? 1 : 0, i.endHours, i.endMinutes, i.endSeconds});
  };
  ASSERT_NO_FATAL_FAILURE(sevenMinutes());

  mftest::LogWatch log;
  ChooseExperiment(0);
  EXPECT_EQ(shown(), std::vector<int>({1, 0, 1, 0}));
  EXPECT_EQ(log.Count(QStringLiteral("C240")), 1);
  EXPECT_FALSE(MainExperimentList().IsDataFromSessionsMode());

  ASSERT_NO_FATAL_FAILURE(sevenMinutes());
  live->rig.boxes.Clear();
  live->rig.boxes.Answer(platform::IDYES);
  browser = GetExperView();
  ASSERT_TRUE(browser->OnCommand(ExperCmd::kDelete));
  ASSERT_TRUE(PumpUntil([] { return MainExperimentList().experiments.size() == 1u; }, 10000));
  Pump();
  ASSERT_EQ(MainExperimentList().GetCurrentExperimentIndex(), -1);
  EXPECT_EQ(shown(), std::vector<int>({1, 0, 1, 0}));
}

// A new user's day on the demo cameras, through the running frame and its
// panes: add an experiment in the browser, record two sessions from both
// simulated cameras, edit a descriptor and a session value in the grids,
// rename the experiment, record once more, delete it. After every step the
// files on disk, read back by a fresh experiment list, and the panes agree.
// Then the analysis of recorded sessions: what it shows and exports is what
// their track files hold.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QComboBox>
#include <QFileInfo>
#include <cstring>
#include <fstream>
#include <functional>
#include <QTest>

#include "DvrRig.h"
#include "analysis/AnalysisFixtures.h"
#include "analysis/AnalysisRun.h"
#include "analysis/ZQM_AnalElem.h"
#include "analysis/ui/CAnalParamPropPane.h"
#include "analysis/ui/CAnalysisGraphPane.h"
#include "mainframe/MainFrmModeIds.h"
#include "mainframe/MainFrmPaneLinks.h"
#include "recording/TrackFileHeader.h"
#include "tracking/TrackingModeState.h"
#include "experiments/ZQM_ExperimentList.h"
#include "experiments/ui/CAddNewExperDlg.h"
#include "experiments/ui/CEnterTrialDescrValuesDialog.h"
#include "experiments/ui/CExperView.h"
#include "experiments/ui/CTrialsView.h"
#include "experiments/ZQM_Descr.h"
#include "video/VideoSourceTable.h"
#include "framelib/ZQMEdits.h"
#include "framelib/ZQMStatusPanes.h"
#include "mainframe/MainFrmWorkers.h"
#include "platform/PostMessage.h"

using namespace dvrtest;

namespace {

// The recording folder read from scratch, as the next start reads it.
struct OnDisk {
  explicit OnDisk(const QString& folder) { list.ReadFolder(QFile::encodeName(folder).toStdString()); }
  const ZQM_Experiment* Find(const std::string& name) const {
    for (const auto& e : list.experiments)
      if (e->name == name) return e.get();
    return nullptr;
  }
  ZQM_ExperimentList list;
};

// A descriptor's value as the user reads it.
QString Text(const ZQM_BasicDescr& d) {
  if (auto* i = dynamic_cast<const ZQM_IntDescr*>(&d)) return QString::number(i->GetValue());
  if (auto* f = dynamic_cast<const ZQM_FloatDescr*>(&d)) return QString::number(double(f->GetValue()));
  if (auto* t = dynamic_cast<const ZQM_StringDescr*>(&d)) return QString::fromLatin1(t->GetValue());
  return QString();
}

// What a session's track file says, read record by record: its duration
// (last time stamp minus the first) and the entries into the square zone
// (centre, half size; y in the file counts from the bottom edge), each step
// from outside (or from the start) to inside counting at once.
struct TrackFacts {
  double duration = -1;
  int entries = 0;
  uint32_t records = 0;
  int kind = -1;
};
TrackFacts ReadFacts(const std::string& path, float cx, float cy, float half, int frameHeight) {
  TrackFacts f;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TrackFileHeader h;
  if (!h.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) return f;
  f.kind = h.objectKind;
  if (h.objectKind != 3) return f;
  const size_t size = h.RecordSize();
  const size_t n = std::min<size_t>(h.recordCount, (bytes.size() - 32) / size);
  f.records = uint32_t(n);
  bool inside = false;
  double first = 0, last = 0;
  for (size_t i = 0; i < n; ++i) {
    const char* r = bytes.data() + 32 + i * size;
    double t;
    float x, y;
    std::memcpy(&t, r + 4, 8);
    std::memcpy(&x, r + 12, 4);
    std::memcpy(&y, r + 16, 4);
    if (i == 0) first = t;
    last = t;
    if (x < 0 || y < 0) continue;
    const float row = float(frameHeight) - y;
    const bool in_ = std::abs(x - cx) <= half && std::abs(row - cy) <= half;
    if (in_ && !inside) ++f.entries;
    inside = in_;
  }
  f.duration = n > 0 ? last - first : -1;
  return f;
}

// A double-click on the cell, the text typed, Enter: true when the grid
// took the text (its editor closed).
// The analysis progress the frame is told (WM_USER+17, wParam 0), each
// with what the progress pane showed when it came.
struct ProgressWatch : QObject {
  struct Report {
    uint32_t done = 0, total = 0;
    int shownPercent = -1;
  };
  explicit ProgressWatch(ZQMRecordingProgressPane* pane) : pane(pane) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (!platform::IsPostedMessage(e)) return false;
    auto* m = static_cast<platform::PostedMessageEvent*>(e);
    if (m->Message() != ModeMsg::kAnalysisProgress || m->WParam() != 0) return false;
    Report r;
    UnpackSessionAnalysisProgress(m->LParam(), r.done, r.total);
    r.shownPercent = pane->GetPercent();
    reports.push_back(r);
    return false;
  }
  ZQMRecordingProgressPane* pane;
  std::vector<Report> reports;
};

bool EditCell(CUGCtrl& g, int col, int row, const QString& text) {
  g.OnDClicked(col, row, QPoint(), true);
  if (!g.IsEditing()) return false;
  g.GetEditCtrl()->setText(text);
  g.EndEdit(false);
  return !g.IsEditing();
}

class NewUserWalkthrough : public ::testing::Test {
 protected:
  void SetUp() override {
    live = std::make_unique<LiveRig>(QStringLiteral("NewUserWalkthrough"), LiveRig::NewUser{});
    frame = &live->Start(0);
    frame->resize(1600, 1000);
    frame->show();
    (void)QTest::qWaitForWindowExposed(frame);
    live->rig.boxes.Clear();
    ASSERT_TRUE(WaitForFrames());
    MainExperimentList().ClearExperiments();
    MainExperimentList().ReadFolder(live->recordings.toStdString());
    frame->PresentPane(PaneId::kExperiments);
    frame->PresentPane(PaneId::kSessions);
    Pump();
    browser = GetExperView();
    sessions = GetTrialsView();
    ASSERT_NE(browser, nullptr);
    ASSERT_NE(sessions, nullptr);
    // Each recording's values: Weight typed in for every camera.
    SetSessionValuesExecForTesting([this](CEnterTrialDescrValuesDialog& d) {
      d.SetValueFromText(QString::number(weights.empty() ? 1 : weights.front()), 0);
      if (!weights.empty()) weights.erase(weights.begin());
      d.accept();
      return d.result();
    });
  }
  void TearDown() override {
    SetSessionValuesExecForTesting(nullptr);
    if (browser) browser->execDialog = nullptr;
    MainExperimentList().ClearExperiments();
    MainExperimentList().SetCurrentExperimentIndex(-1);
    live.reset();
  }

  // Add Exper through the browser's dialog: "  Trial 1 " typed, the text
  // descriptor Strain = WT, the numeric session variable Weight, a comment;
  // the new experiment becomes current once the frame handled the switch.
  void AddExperiment() {
    browser->execDialog = [](QDialog& dlg) {
      auto& d = static_cast<CAddNewExperDlg&>(dlg);
      d.show();
      d.NameEdit()->setText(QStringLiteral("  Trial 1 "));
      d.OnAddTextDescriptor();
      d.DescriptorGrid()->GetEditCtrl()->setText(QStringLiteral("Strain"));
      d.DescriptorGrid()->EndEdit(false);
      d.DescriptorGrid()->StartEdit(1, 0, 0);
      d.DescriptorGrid()->GetEditCtrl()->setText(QStringLiteral("WT"));
      d.DescriptorGrid()->EndEdit(false);
      d.OnAddNumericVariable();
      d.VariableGrid()->GetEditCtrl()->setText(QStringLiteral("Weight"));
      d.VariableGrid()->EndEdit(false);
      d.CommentEdit()->setPlainText(QStringLiteral("first trial"));
      d.accept();
      return d.result();
    };
    ASSERT_TRUE(browser->OnCommand(ExperCmd::kAdd));
    ASSERT_TRUE(PumpUntil([] { return MainExperimentList().GetCurrentExperimentIndex() == 0; }, 10000))
        << live->rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  }
  // Record for about a second from both cameras and stop.
  void Record(int frames = 30) {
    frame->OnDvrRecord();
    ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
    // Until each camera has taken its frames: a loaded machine's cameras
    // may drop different numbers of them.
    const int32_t from0 = mftest::FramesOf(Engine(0)), from1 = mftest::FramesOf(Engine(1));
    ASSERT_TRUE(PumpUntil([&] {
      return mftest::FramesOf(Engine(0)) > from0 + frames && mftest::FramesOf(Engine(1)) > from1 + frames;
    }));
    frame->OnDvrStop();
    ASSERT_TRUE(WaitStopped());
    Pump();
  }
  // The same with every engine's lock held across the start and the stop,
  // so that no frame is tracked between the start and the reset of the
  // live events, nor between the last recorded frame and the reading:
  // the live occurrences of each camera's track event `event` at the
  // stop, which cover exactly the recorded frames.
  void RecordCountingLive(int frames, int32_t event, std::array<int32_t, 2>& live) {
    {
      platform::CSLock l0(Engine(0)->Lock()), l1(Engine(1)->Lock());
      frame->OnDvrRecord();
    }
    ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
    // Until each camera has taken its frames: a loaded machine's cameras
    // may drop different numbers of them.
    const int32_t from0 = mftest::FramesOf(Engine(0)), from1 = mftest::FramesOf(Engine(1));
    ASSERT_TRUE(PumpUntil([&] {
      return mftest::FramesOf(Engine(0)) > from0 + frames && mftest::FramesOf(Engine(1)) > from1 + frames;
    }));
    {
      platform::CSLock l0(Engine(0)->Lock()), l1(Engine(1)->Lock());
      for (int i = 0; i < 2; ++i) live[size_t(i)] = Engine(i)->GetTrackEvent(event)->live.occurrences;
      frame->OnDvrStop();
    }
    ASSERT_TRUE(WaitStopped());
    Pump();
  }
  QString Folder(const QString& name) const { return live->recordings + name + QLatin1Char('/'); }
  // The panes show the experiment and its sessions as the files hold them.
  void ExpectPanesShow(const ZQM_Experiment& disk) {
    UGExperGrid& g = *browser->ExperGrid();
    ASSERT_EQ(g.GetNumberRows(), 1);
    EXPECT_EQ(g.QuickGetText(0, 0).toStdString(), disk.name);
    EXPECT_EQ(g.QuickGetText(1, 0), QString::number(disk.sessions.size()));
    EXPECT_EQ(browser->ConfigGrid()->QuickGetText(1, 1).toStdString(), disk.name);
    UGTrialsGrid& t = *sessions->Grid();
    ASSERT_EQ(t.GetNumberRows(), int(disk.sessions.size()));
    for (size_t r = 0; r < disk.sessions.size(); ++r) {
      SCOPED_TRACE(r);
      const ZQM_Trial& s = *disk.sessions[r];
      EXPECT_EQ(t.QuickGetText(0, int(r)).toDouble(), Text(*s.values[0]).toDouble());
      // Every session's video and track are where the record says.
      EXPECT_TRUE(QFileInfo::exists(Folder(QString::fromStdString(disk.name)) + QString::fromStdString(s.videoFileName)))
          << s.videoFileName;
      EXPECT_TRUE(QFileInfo::exists(Folder(QString::fromStdString(disk.name)) + QString::fromStdString(s.trackFileName)))
          << s.trackFileName;
    }
  }

  std::unique_ptr<LiveRig> live;
  CMainFrame* frame = nullptr;
  CExperView* browser = nullptr;
  CTrialsView* sessions = nullptr;
  std::vector<double> weights;
};

}  // namespace

// The walkthrough starts where a new user starts: an empty profile and home
// folder, as a fresh home has them, and of the variables the program reads
// only the devices file, which a user names as the rig does.
TEST_F(NewUserWalkthrough, StartsFromAFreshHome) {
  ExpectStartsAsANewUser(live->rig.startedWith, live->rig.folder + QStringLiteral("/devices.ini"));
  // The site's recording control of that file is in force: Record makes
  // sessions of the current experiment.
  EXPECT_EQ(live->rig.log.Messages(QStringLiteral("C113")),
            QStringList{QStringLiteral("Recording control \"Standalone\" (the site's default of the devices file), "
                                       "I/O card mode 0, acquisition system with HVQS 1 MHz clock (the program's default)")});
  EXPECT_EQ(frame->GetRecordingFolder(), CMainFrame::DefaultDataFolder());
}

// The fresh-start check of the rigs fails for a start-up a user never has:
// a profile value set (among them one pointing at a library), a variable
// naming the acquisition server, a home folder that holds something, or
// another devices file than the one the user names.
TEST(NewUserStart, TheCheckFailsForARigThatSetsWhatAFreshHomeDoesNot) {
  const QString demo = QStringLiteral(MORVEXA_DEMO_DEVICES);
  StartSetup fresh;
  fresh.devicesVariable = demo;
  fresh.home = QDir::homePath();
  ExpectStartsAsANewUser(fresh, demo);
  const std::function<void(StartSetup&)> differences[] = {
      [](StartSetup& s) { s.profileKeys = {QStringLiteral("Devices/Device Client Module")}; },
      [](StartSetup& s) { s.profileKeys = {QStringLiteral("Devices/NI-DAQmx Library")}; },
      [](StartSetup& s) { s.serverVariable = QStringLiteral("/tmp/zorv-1-1"); },
      [](StartSetup& s) { s.homeEntries = {QStringLiteral("morvexa-portc")}; },
      [](StartSetup& s) { s.devicesVariable = QStringLiteral(MORVEXA_EIGHT_CAMERAS_DEVICES); },
  };
  for (const auto& differ : differences) {
    StartSetup s = fresh;
    differ(s);
    EXPECT_NONFATAL_FAILURE(ExpectStartsAsANewUser(s, demo), "");
  }
}

TEST_F(NewUserWalkthrough, AddRecordEditRenameRecordAndDelete) {
  // Add Exper: a name typed with spaces, a text descriptor, a numeric
  // session variable and a comment.
  AddExperiment();
  {
    SCOPED_TRACE("added");
    OnDisk disk(live->recordings);
    const ZQM_Experiment* e = disk.Find("Trial 1");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->descriptors.size(), 1u);
    EXPECT_EQ(Text(*e->descriptors[0]), QStringLiteral("WT"));
    ASSERT_EQ(e->sessionVariables.size(), 1u);
    EXPECT_STREQ(e->sessionVariables[0]->GetName(), "Weight");
    EXPECT_TRUE(QFileInfo::exists(Folder(QStringLiteral("Trial 1")) + QStringLiteral("Overlays/0/Trial 1.tvst")));
    ExpectPanesShow(*e);
    EXPECT_EQ(browser->InfoGrid()->QuickGetText(1, 0), QStringLiteral("WT"));
    EXPECT_FALSE(MainExperimentList().IsDataFromSessionsMode());  // a new experiment takes new sessions
  }

  // Two recordings: one session per camera each, Weight 21, 22, 23, 24.
  weights = {21, 22};
  Record();
  weights = {23, 24};
  Record();
  EXPECT_EQ(live->rig.boxes.Count(), 0) << live->rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  {
    SCOPED_TRACE("recorded");
    OnDisk disk(live->recordings);
    const ZQM_Experiment* e = disk.Find("Trial 1");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->sessions.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(e->sessions[i]->sourceIndex, int(i % 2));
      EXPECT_EQ(Text(*e->sessions[i]->values[0]), QString::number(21 + i));
      EXPECT_EQ(e->sessions[i]->videoFileName, (Today() + QString::asprintf("%05d_%d.AVI", int(i / 2) + 1, int(i % 2) + 1)).toStdString());
      EXPECT_GT(ProbeFrames(Folder(QStringLiteral("Trial 1")) + QString::fromStdString(e->sessions[i]->videoFileName)), 20);
    }
    ExpectPanesShow(*e);
  }

  // Edits in the grids: the descriptor's value, then session 3's Weight.
  {
    ASSERT_TRUE(EditCell(*browser->InfoGrid(), 1, 0, QStringLiteral("KO")));
    ASSERT_TRUE(EditCell(*sessions->Grid(), 0, 2, QStringLiteral("30.5")));
    SCOPED_TRACE("edited");
    OnDisk disk(live->recordings);
    const ZQM_Experiment* e = disk.Find("Trial 1");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Text(*e->descriptors[0]), QStringLiteral("KO"));
    EXPECT_EQ(Text(*e->sessions[2]->values[0]), QStringLiteral("30.5"));
    EXPECT_EQ(Text(*e->sessions[3]->values[0]), QStringLiteral("24"));
    EXPECT_EQ(browser->InfoGrid()->QuickGetText(1, 0), QStringLiteral("KO"));
    ExpectPanesShow(*e);
  }

  // Rename in the experiment grid; the next recording goes into the new folder.
  {
    ASSERT_TRUE(EditCell(*browser->ExperGrid(), 0, 0, QStringLiteral("Trial A")));
    EXPECT_FALSE(QFileInfo::exists(Folder(QStringLiteral("Trial 1"))));
    SCOPED_TRACE("renamed");
    OnDisk disk(live->recordings);
    const ZQM_Experiment* e = disk.Find("Trial A");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->sessions.size(), 4u);
    EXPECT_TRUE(QFileInfo::exists(Folder(QStringLiteral("Trial A")) + QStringLiteral("Overlays/0/Trial A.tvst")));
    ExpectPanesShow(*e);
  }
  weights = {25, 26};
  Record();
  {
    SCOPED_TRACE("recorded after the rename");
    OnDisk disk(live->recordings);
    const ZQM_Experiment* e = disk.Find("Trial A");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->sessions.size(), 6u);
    EXPECT_EQ(Text(*e->sessions[5]->values[0]), QStringLiteral("26"));
    ExpectPanesShow(*e);
    EXPECT_EQ(QDir(live->recordings).entryList(QDir::Files), QStringList{});  // nothing beside the experiment
  }

  // Delete Exper, confirmed.
  live->rig.boxes.Clear();
  live->rig.boxes.Answer(platform::IDYES);
  ASSERT_TRUE(browser->OnCommand(ExperCmd::kDelete));
  Pump();
  EXPECT_EQ(live->rig.boxes.Texts(),
            QStringList{QStringLiteral("Selected experiment with all files and subfolders will be deleted. Proceed?")});
  EXPECT_FALSE(QFileInfo::exists(Folder(QStringLiteral("Trial A"))));
  EXPECT_TRUE(OnDisk(live->recordings).list.experiments.empty());
  EXPECT_TRUE(MainExperimentList().experiments.empty());
  EXPECT_EQ(browser->ExperGrid()->GetNumberRows(), 0);
  EXPECT_EQ(browser->ConfigGrid()->QuickGetText(1, 1), QStringLiteral("N/A"));
  EXPECT_EQ(sessions->Grid()->GetNumberRows(), 0);
}

// The recorded sessions analysed as a new user does it: whole-body
// tracking, a zone drawn, four sessions recorded from both cameras, Analyze,
// the grouping changed while the run goes, the results exported. The
// figures shown and exported are those of the recorded track files.
TEST_F(NewUserWalkthrough, RecordedSessionsAnalysedAndExportedMatchTheirTrackFiles) {
  AddExperiment();
  constexpr float kCx = 320, kCy = 240, kHalf = 100;
  // Tracker > Object Contour.
  ASSERT_TRUE(frame->OnModeCommand(ModeCmd::kObjectContour));
  Pump();
  // The zone drawn, and a live track event on it ("in the zone") whose
  // occurrences the Event Statistics pane shows while the cameras track.
  int32_t liveEvent = -1;
  for (int i = 0; i < 2; ++i) {
    platform::CSLock l(Engine(i)->Lock());
    if (!Engine(i)->GetArena()) Engine(i)->SetArena(new ZQM_Arena(i, QStringLiteral("Arena")));
    const int32_t zone = afx::AddZone(*Engine(i), QStringLiteral("Center"), kCx, kCy, kHalf, 0);
    Engine(i)->AddTrackEvent();
    liveEvent = Engine(i)->GetTrackEventCount() - 1;
    ZQM_TrackEvent* ev = Engine(i)->GetTrackEvent(liveEvent);
    ev->target = kTargetZone;
    ev->targetIndex = zone;
    ev->condition = kConditionInZone;
  }
  frame->RebuildAnalysisElementsAndPane();
  ASSERT_EQ(AnalysisElements().Count(), 2);
  // Entries counted live per session (session 2r + i: recording r, camera i).
  std::array<int32_t, 2> counted{};
  std::vector<int32_t> liveEntries;
  weights = {20, 20};
  RecordCountingLive(90, liveEvent, counted);
  liveEntries.insert(liveEntries.end(), counted.begin(), counted.end());
  weights = {30, 30};
  RecordCountingLive(90, liveEvent, counted);
  liveEntries.insert(liveEntries.end(), counted.begin(), counted.end());
  ZQM_ExperimentList& list = MainExperimentList();
  ZQM_Experiment* e = list.GetCurrentExperiment();
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->sessions.size(), 4u);
  const int height = Engine(0)->GetFrameHeight();
  std::vector<TrackFacts> facts;
  for (const auto& s : e->sessions) {
    facts.push_back(ReadFacts((Folder(QStringLiteral("Trial 1")) + QString::fromStdString(s->trackFileName)).toStdString(),
                              kCx, kCy, kHalf, height));
    ASSERT_GT(facts.back().records, 60u) << s->trackFileName << " kind " << facts.back().kind;
  }

  frame->PresentPane(PaneId::kAnalysisParameters);
  Pump();
  ASSERT_NE(AnalParamPropWnd(), nullptr);
  auto* progressPane = dynamic_cast<ZQMRecordingProgressPane*>(frame->FindStatusPane(50150));
  ASSERT_NE(progressPane, nullptr);
  ProgressWatch watch(progressPane);
  frame->installEventFilter(&watch);
  // Analyze, then the grouping chosen while the run goes: the run starts again.
  ASSERT_TRUE(AnalParamPropWnd()->OnCommand(AnalysisCmd::kAnalyze));
  SetGroupingDialogExec([](QDialog& d) {
    static_cast<CSelectDescrForGroupDlg&>(d).Combo()->setCurrentIndex(1);  // after "No Grouping"
    d.accept();
    return int(QDialog::Accepted);
  });
  ASSERT_TRUE(AnalParamPropWnd()->OnCommand(AnalysisCmd::kGrouping));
  SetGroupingDialogExec(nullptr);
  EXPECT_EQ(e->groupingVariableIndex, 0);
  // The restarted run starts at nothing done, whatever the pane showed
  // before (the last recording's progress, the replaced run's count).
  EXPECT_EQ(progressPane->GetText(), QStringLiteral("0 %"));
  EXPECT_EQ(progressPane->GetPercent(), 0);
  EXPECT_TRUE(progressPane->IsProgressShown());
  watch.reports.clear();
  ZQM_ExperimentAnalysis& a = MainAnalysis();
  ASSERT_TRUE(PumpUntil([&] { return a.IsAnalysisDone() && !list.IsAnalysisRunning(); }, 30000));
  Pump();
  frame->removeEventFilter(&watch);
  EXPECT_EQ(a.GetDoneCount(), 4);
  // Its progress: one report per session, the last four (reports of the
  // replaced run may come first, the frame skips them), and what the pane
  // showed meanwhile going up from 0 to 100 %.
  {
    ASSERT_GE(watch.reports.size(), 4u);
    std::vector<std::array<int, 2>> last, expected{{1, 4}, {2, 4}, {3, 4}, {4, 4}};
    for (size_t i = watch.reports.size() - 4; i < watch.reports.size(); ++i)
      last.push_back({int(watch.reports[i].done), int(watch.reports[i].total)});
    EXPECT_EQ(last, expected);
    std::vector<int> shown;
    for (const auto& r : watch.reports)
      if (shown.empty() || shown.back() != r.shownPercent) shown.push_back(r.shownPercent);
    if (shown.back() != progressPane->GetPercent()) shown.push_back(progressPane->GetPercent());
    EXPECT_EQ(shown, (std::vector<int>{0, 25, 50, 75, 100}));
  }
  ASSERT_EQ(a.groups.size(), 2u);
  for (size_t g = 0; g < 2; ++g) {
    SCOPED_TRACE(g);
    EXPECT_EQ(a.groups[g]->name, g == 0 ? QStringLiteral("20.00") : QStringLiteral("30.00"));
    ASSERT_EQ(a.groups[g]->sessions.size(), 2u);
    for (size_t p = 0; p < 2; ++p) {
      const int32_t session = a.groups[g]->sessions[p];
      SCOPED_TRACE(session);
      const TrackFacts& f = facts[size_t(session)];
      const AnalysisSessionValues& whole = a.groups[g]->results[0]->values[p];
      const AnalysisSessionValues& zone = a.groups[g]->results[1]->values[p];
      EXPECT_TRUE(whole.analysed);
      EXPECT_NEAR(whole.value[0], f.duration, 1e-9);
      EXPECT_EQ(zone.count, f.entries);
      // What the engine counted live while the session recorded.
      EXPECT_EQ(zone.count, liveEntries[size_t(session)]);
      EXPECT_LE(zone.value[0], f.duration + 1e-9);
    }
  }

  // Export Results: one line per session, its duration as shown.
  const QString csv = live->rig.folder + QStringLiteral("/results.csv");
  GetAnalysisPaneHooks().askExportPath = [csv] { return csv; };
  ASSERT_TRUE(AnalParamPropWnd()->OnCommand(AnalysisCmd::kExportResults));
  QFile file(csv);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 5) << lines.join(QLatin1Char('|')).toStdString();
  const QStringList head = lines[0].split(QLatin1Char(','));
  const int column = int(head.indexOf(QStringLiteral("Session Duration (s)")));
  ASSERT_GE(column, 0) << lines[0].toStdString();
  for (int l = 1; l < 5; ++l) {
    const QStringList f = lines[l].split(QLatin1Char(','));
    const size_t g = size_t(l - 1) / 2, p = size_t(l - 1) % 2;
    const int32_t session = a.groups[g]->sessions[p];
    EXPECT_EQ(f[0], a.groups[g]->name);
    EXPECT_EQ(f[1], QStringLiteral("Session %1").arg(session + 1));
    EXPECT_EQ(f[column], QString::asprintf("%.3f", facts[size_t(session)].duration)) << lines[l].toStdString();
  }

  // The chart shows the results until the experiment is deleted; its
  // presentation is in the log. The run's end reaches the frame as a posted
  // message, which a slow machine may not have handled yet.
  ASSERT_TRUE(PumpUntil([] { return AnalysisGraphView() != nullptr; }, 10000))
      << live->rig.log.Codes().join(QLatin1Char(' ')).toStdString();
  EXPECT_GT(AnalysisGraphView()->BarSetCount(), 0);
  EXPECT_TRUE(live->rig.log.Messages(QStringLiteral("C228")).contains(QStringLiteral("Group track view presented")))
      << live->rig.log.Messages(QStringLiteral("C228")).join(QLatin1Char('|')).toStdString();
  live->rig.boxes.Clear();
  live->rig.boxes.Answer(platform::IDYES);
  ASSERT_TRUE(browser->OnCommand(ExperCmd::kDelete));
  Pump();
  EXPECT_TRUE(MainExperimentList().experiments.empty());
  EXPECT_EQ(AnalysisGraphView()->BarSetCount(), 0);
}

// The experiment browser's dialogs over the running main frame: the stored
// choices of the new-experiment and options dialogs, the recording-folder
// change, and what a new user does with the File menu's settings commands
// on the demo cameras.
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include "support/AnswerFileDialog.h"
#include "support/ControlsByCaption.h"

#include "MainFrameRig.h"
#include "engine/SourceEngine.h"
#include "experiments/ZQM_ExperimentList.h"
#include "experiments/ui/CExperOptionsDialog.h"
#include "experiments/ui/CExperView.h"
#include "experiments/ui/ExperBrowserFixtures.h"
#include "experiments/ui/ExperBrowserHosts.h"
#include "panes/PropPanes.h"
#include "panes/SourcePaneHost.h"
#include "panes/ZQMSliderItems.h"
#include "platform/Profile.h"
#include "tracking/TrackingModeState.h"
#include "video/SourceThreads.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

using namespace mftest;

namespace {

using Lock = platform::CSLock;

// Runs `answer` on the next modal dialog of type T as soon as it shows.
template <class T>
void WhenModal(std::function<void(T*)> answer) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    if (auto* d = dynamic_cast<T*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      answer(d);
    }
  });
  timer->start(10);
}

// The demo devices of scripts/run; the rig's own file of the same cameras
// when the source tree is not where this file was compiled.
void InstallDemoDevices(const QString& folder) {
  QString path = QStringLiteral(__FILE__);
  if (QFileInfo(path).isRelative()) path = QStringLiteral(MORVEXA_BIN_DIR "/../") + path;
  path = QFileInfo(path).absolutePath() + QStringLiteral("/../../scripts/demo-devices.ini");
  if (!QFileInfo::exists(path)) {
    InstallDevices(Devices{}, folder);
    return;
  }
  qputenv("MORVEXA_DEVICES", QFile::encodeName(path));
  aiowdm::sim::Install(devices::LoadSimDeviceConfig().ioCard);
}

class ExperimentDialogsFrame : public ::testing::Test {
 protected:
  void Start(bool demo) {
    rig = std::make_unique<Rig>(QStringLiteral("ExperimentDialogs"));
    for (int i = 0; i < kMaxSourceSlots; ++i) g_HoldFlags[3][i].store(0);
    InstallSourceEngineFactory();
    if (demo) {
      InstallDemoDevices(rig->folder);
      frame = &rig->StartInstalled();
    } else {
      frame = &rig->Start(Devices{});
    }
    frame->OnActivate();
    mftest::WaitForCameraInitialisation(*frame);
    ASSERT_FALSE(frame->IsInitializingCameras());
    InstallExperBrowserHosts(*frame);
    // The property panes' host reaches the program's frame.
    g_pMainFrame = frame;
  }
  void TearDown() override {
    g_pMainFrame = nullptr;
    view.reset();
    MainExperimentList().ClearExperiments();
    rig.reset();
    SetVideoSourceEngineFactory(nullptr);
  }
  SourceEngine* Engine(int i) const {
    VideoSource* v = g_pVideoSources[i].load();
    return v ? dynamic_cast<SourceEngine*>(v->GetEngine()) : nullptr;
  }
  std::unique_ptr<Rig> rig;
  CMainFrame* frame = nullptr;
  std::unique_ptr<CExperView> view;
};

}  // namespace

TEST_F(ExperimentDialogsFrame, TheDialogsChoicesAreStoredInTheFrameAndItsProfile) {
  Start(false);
  const QString config = QStringLiteral("Config");
  GetExperBrowserHost().setNumFilesForNewExperiment(3);
  EXPECT_EQ(frame->GetNumFilesForNewExperiment(), 3);
  EXPECT_EQ(platform::GetProfileInt(config, QStringLiteral("Num Files for New Exper"), 0), 3);

  // Options: Cancel keeps the choice, OK stores it.
  ASSERT_FALSE(frame->GetAlwaysShowCommentDialog());
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok);
    WhenModal<CExperOptionsDialog>([ok](CExperOptionsDialog* d) {
      d->findChild<QCheckBox*>()->setChecked(true);
      testsupport::ButtonCaptioned(d, ok ? QStringLiteral("OK") : QStringLiteral("Cancel"))->click();
    });
    GetExperBrowserHost().showOptions();
    EXPECT_EQ(frame->GetAlwaysShowCommentDialog(), ok);
    EXPECT_EQ(platform::GetProfileInt(config, QStringLiteral("Always Show Enter Comment Dialog for Sessions"), 0),
              ok ? 1 : 0);
  }
}

TEST_F(ExperimentDialogsFrame, RecFolderReadsTheNewFolderIntoTheBrowser) {
  Start(false);
  const QString chosen = rig->folder + QStringLiteral("/elsewhere");
  fx::Experiment spec;
  spec.build = 3;
  bx::WriteVersioned(QFile::encodeName(chosen).toStdString(), "Found", spec, {0});
  view = std::make_unique<CExperView>(nullptr, &MainExperimentList());
  view->OnInitialUpdate();
  PropPaneHost& panes = GetPropPaneHost();
  const auto previous = panes.chooseFolder;
  QString answer, asked;
  panes.chooseFolder = [&](QWidget*, const QString& title, const QString&) {
    asked = title;
    return answer;
  };
  // Cancelled: nothing changes.
  const QString before = frame->GetRecordingFolder();
  view->OnCommand(ExperCmd::kRecFolder);
  EXPECT_EQ(asked, QStringLiteral("Select folder with experiments:"));
  EXPECT_EQ(frame->GetRecordingFolder(), before);
  EXPECT_EQ(rig->log.Count(QStringLiteral("C157")), 0);
  // Chosen: the frame, every engine and the browser's grid follow.
  answer = chosen;
  view->OnCommand(ExperCmd::kRecFolder);
  panes.chooseFolder = previous;
  EXPECT_EQ(frame->GetRecordingFolder().toStdString(), (chosen + QLatin1Char('/')).toStdString());
  EXPECT_EQ(Engine(0)->GetRecordingFolder(), chosen + QLatin1Char('/'));
  ASSERT_EQ(MainExperimentList().experiments.size(), 1u);
  EXPECT_EQ(MainExperimentList().GetCurrentExperimentIndex(), -1);
  ASSERT_EQ(view->ExperGrid()->GetNumberRows(), 1);
  EXPECT_EQ(view->ExperGrid()->QuickGetText(0, 0), QStringLiteral("Found"));
  EXPECT_EQ(rig->log.Count(QStringLiteral("C157")), 1);
}

// What a new user does on the demo cameras: Save Settings As through the
// file dialog, change a tracking setting in both tracking panes, Load
// Settings through the file dialog, and the setting is back on both.
TEST_F(ExperimentDialogsFrame, SaveAsChangeAndLoadThroughTheMenuOnTheDemoCameras) {
  Start(true);
  ASSERT_NE(Engine(0), nullptr);
  ASSERT_NE(Engine(1), nullptr);
  frame->GetTrackingState()->SetTrackingMode(1);
  std::array<std::unique_ptr<QWidget>, 2> holders;
  std::array<CPropWndTracker*, 2> panes{};
  for (int i = 0; i < 2; ++i) {
    {
      Lock l(Engine(i)->Lock());
      Engine(i)->SetTrackingMode(1);
    }
    holders[size_t(i)] = std::make_unique<QWidget>();
    panes[size_t(i)] = new CPropWndTracker(holders[size_t(i)].get(), i);
    panes[size_t(i)]->resize(300, 700);
    panes[size_t(i)]->BuildGridWithCamerasStopped();
  }
  auto threshold = [&](int i) {
    return dynamic_cast<CZQMCustomSliderItem*>(panes[size_t(i)]->FindItem(CPropWndTracker::Id(2, 0, 804)));
  };
  ASSERT_NE(threshold(0), nullptr);
  threshold(0)->SetFloatValue(40);
  threshold(1)->SetFloatValue(41);
  ASSERT_EQ(Engine(0)->GetBodyThreshold(), 40);

  const QString base = rig->folder + QStringLiteral("/mine");
  QStringList titles;
  auto typeInto = [&](const QString& name) {
    WhenModal<QFileDialog>([&titles, name](QFileDialog* d) {
      titles << d->nameFilters().join(QLatin1Char(';'));
      testsupport::AnswerNextFileDialog(name);
    });
  };
  typeInto(base);
  ASSERT_TRUE(frame->OnCommand(32774));
  const QString file = base + QStringLiteral(".tvst");
  ASSERT_TRUE(QFileInfo::exists(file));
  threshold(0)->SetFloatValue(90);
  threshold(1)->SetFloatValue(91);
  ASSERT_EQ(Engine(1)->GetBodyThreshold(), 91);
  typeInto(file);
  ASSERT_TRUE(frame->OnCommand(32775));
  EXPECT_EQ(titles, (QStringList{QStringLiteral("Settings Files (*.tvst)"), QStringLiteral("Settings Files (*.tvst)")}));
  EXPECT_EQ(Engine(0)->GetBodyThreshold(), 40);
  EXPECT_EQ(Engine(1)->GetBodyThreshold(), 41);
  EXPECT_EQ(rig->log.Count(QStringLiteral("C114")), 1);
  EXPECT_EQ(rig->boxes.Count(), 0);
}

// The Video Source combo on the File toolbar, chosen as the user chooses it:
// each switch starts from the factory settings with no experiment selected,
// and cameras first opened by a switch from files deliver frames.
#include <QComboBox>
#include <QToolBar>
#include <gtest/gtest.h>

#include "MainFrameRig.h"
#include "engine/SourceEngine.h"
#include "experiments/ZQM_ExperimentList.h"
#include "framelib/ZorvCommands.h"
#include "mainframe/MainFrmModeIds.h"
#include "panes/PropPanes.h"
#include "panes/ZQMSliderItems.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

using namespace mftest;

namespace {

struct SourceModeSwitch : ::testing::Test {
  void SetUp() override { InstallSourceEngineFactory(); }
  void TearDown() override {
    MainExperimentList().ClearExperiments();
    MainExperimentList().SetCurrentExperimentIndex(-1);
    MainExperimentList().SetCurrentOverlayIndex(-1);
    g_pMainFrame = nullptr;
    if (rig) rig->CloseFrame();
    rig.reset();
    SetVideoSourceEngineFactory(nullptr);
  }
  // The frame over `d`, started in the given source configuration as a user
  // gets it: the cameras found at a first start; the files when the user
  // picked them in the Video Source list and closed the program before.
  CMainFrame& Run(const Devices& d, const char* config) {
    rig = std::make_unique<Rig>(QStringLiteral("SourceModeSwitch"));
    InstallDevices(d, rig->folder);
    auto start = [this]() -> CMainFrame& {
      CMainFrame& f = rig->StartInstalled();
      EXPECT_TRUE(CreateAndActivate(f));
      f.resize(1280, 900);
      Pump();
      return f;
    };
    CMainFrame* f = &start();
    if (QByteArray(config) == "Files") {
      Choose(*f, "Files");
      g_pMainFrame = nullptr;
      rig->CloseFrame();
      f = &start();
    }
    return *f;
  }
  // Picks `text` in the Video Source combo as the mouse does.
  void Choose(CMainFrame& f, const char* text) { ChooseVideoSource(f, QString::fromLatin1(text)); }
  // Every one of the first `cameras` engines counts `more` new frames.
  static bool FramesArrive(int cameras, int more) {
    std::vector<int32_t> before;
    for (int i = 0; i < cameras; ++i) before.push_back(FramesOf(EngineOf(i)));
    return WaitFor(
        [&] {
          for (int i = 0; i < cameras; ++i)
            if (FramesOf(EngineOf(i)) < before[size_t(i)] + more) return false;
          return true;
        },
        10000);
  }
  static std::string Counts(int cameras) {
    std::string out;
    for (int i = 0; i < cameras; ++i) out += std::to_string(FramesOf(EngineOf(i))) + " ";
    return out;
  }
  std::unique_ptr<Rig> rig;
};

CZQMCustomSliderItem* GainItem() {
  return g_pPropWndRec[0] ? dynamic_cast<CZQMCustomSliderItem*>(g_pPropWndRec[0]->FindItem(522)) : nullptr;
}

TEST_F(SourceModeSwitch, EachSwitchOfTheVideoSourceLoadsTheFactorySettingsAndDeselectsTheExperiment) {
  CMainFrame& f = Run({1, true, true}, "Cameras");
  ASSERT_EQ(g_SourceMode.load(), int(ZQM_VIDEO_SRC_CAMERAS));
  AddCurrentExperiment(rig->folder, "study");
  f.PresentPane(PaneId::kSource[0]);
  Pump();
  ASSERT_NE(GainItem(), nullptr);
  VideoSource* source = g_pVideoSources[0].load();
  ASSERT_NE(source, nullptr);
  ASSERT_NE(source->GetAvtCamera(), nullptr);
  const uint32_t factoryGain = source->GetAvtCamera()->GetGain();

  // The user raises the camera's gain.
  GainItem()->SetFloatValue(300.f);
  ASSERT_EQ(source->GetAvtCamera()->GetGain(), 300u);

  LogWatch log;
  Choose(f, "Files");
  ASSERT_EQ(g_SourceMode.load(), int(ZQM_VIDEO_SRC_FILES));
  EXPECT_EQ(log.Messages(QStringLiteral("C107")), QStringList{QStringLiteral("Factory default settings loaded")});
  EXPECT_EQ(MainExperimentList().GetCurrentExperimentIndex(), -1);
  EXPECT_EQ(MainExperimentList().GetCurrentOverlayIndex(), -1);

  // Back to the cameras with an experiment picked again: the camera runs at its factory
  // gain, and the source pane shows it.
  AddCurrentExperiment(rig->folder, "study");
  Choose(f, "Cameras");
  ASSERT_EQ(g_SourceMode.load(), int(ZQM_VIDEO_SRC_CAMERAS));
  EXPECT_EQ(log.Count(QStringLiteral("C107")), 2);
  EXPECT_EQ(MainExperimentList().GetCurrentExperimentIndex(), -1);
  EXPECT_EQ(source->GetAvtCamera()->GetGain(), factoryGain);
  f.PresentPane(PaneId::kSource[0]);
  Pump();
  ASSERT_NE(GainItem(), nullptr);
  EXPECT_EQ(uint32_t(GainItem()->GetFloatValue()), factoryGain);
  EXPECT_TRUE(FramesArrive(1, 5)) << Counts(1);
}

TEST_F(SourceModeSwitch, CamerasFirstOpenedBySwitchingFromFilesDeliverFrames) {
  const struct Case {
    const char* family;
    const char* model;
  } cases[] = {
      {"firegrab", "AVT - Stingray F033C"},
      {"flycapture2", "Firefly MV FMVU-03MTC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    Devices d{2, true, true, c.model};
    d.family = c.family;
    CMainFrame& f = Run(d, "Files");
    ASSERT_EQ(g_SourceMode.load(), int(ZQM_VIDEO_SRC_FILES));
    for (int i = 0; i < 2; ++i) {
      ASSERT_NE(g_pVideoSources[i].load(), nullptr);
      ASSERT_EQ(g_pVideoSources[i].load()->GetAvtCamera(), nullptr);
      ASSERT_EQ(g_pVideoSources[i].load()->GetPgrCamera(), nullptr);
    }
    Choose(f, "Cameras");
    ASSERT_EQ(g_SourceMode.load(), int(ZQM_VIDEO_SRC_CAMERAS));
    EXPECT_TRUE(FramesArrive(2, 5)) << Counts(2);
    // And again after a round through the files.
    Choose(f, "Files");
    Choose(f, "Cameras");
    EXPECT_TRUE(FramesArrive(2, 5)) << Counts(2);
    g_pMainFrame = nullptr;
    rig->CloseFrame();
    rig.reset();
  }
}

}  // namespace

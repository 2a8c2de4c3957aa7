// Values set in the source, global, tracking and 3-D panes of a main frame
// running on the demo devices file come back after the program restarts:
// each pane re-saves into the current experiment's overlay through the
// frame's own entry points, and the next frame reads the overlay back.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

#include "../mainframe/MainFrameRig.h"
#include "calib3d/CMetr3D.h"
#include "engine/SourceEngine.h"
#include "experiments/ZQM_ExperimentList.h"
#include "panes/Prop3DPaneHost.h"
#include "panes/PropPanes.h"
#include "panes/SourcePaneHost.h"
#include "panes/ZQMButtonItems.h"
#include "panes/ZQMCustomGridItem.h"
#include "panes/ZQMSliderItems.h"
#include "tracking/TrackingModeState.h"
#include "tracking/ZQM_VisualizStruct.h"
#include "video/CameraList.h"
#include "video/VideoSource.h"

using namespace mftest;

namespace {

// The demo devices file of the source tree (scripts/demo-devices.ini).
QString DemoDevicesFile() {
  // The compiler may put a relative path into this macro, depending on how it was called. Such a
  // path is taken from the folder above the program's binary folder.
  QString here = QStringLiteral(__FILE__);
  if (QFileInfo(here).isRelative()) here = QStringLiteral(MORVEXA_BIN_DIR "/../") + here;
  // Goes two folders up from this source file. The canonical path is empty when the file does not
  // exist, and SetUp relies on that to stop with a message.
  return QFileInfo(QFileInfo(here).absolutePath() + QStringLiteral("/../../scripts/demo-devices.ini"))
      .canonicalFilePath();
}

// Null when the slot is empty or when its engine is of another class.
SourceEngine* Engine(int i) {
  VideoSource* v = g_pVideoSources[i].load();
  return v ? dynamic_cast<SourceEngine*>(v->GetEngine()) : nullptr;
}

// Plays several program starts within one process. The rig keeps the folder and the frame, and the
// panes are owned here so that they can be closed before the frame ends.
class PaneRestart : public ::testing::Test {
 protected:
  void SetUp() override {
    rig = std::make_unique<Rig>(QStringLiteral("PaneRestart"));
    devicesFile = DemoDevicesFile();
    ASSERT_FALSE(devicesFile.isEmpty()) << "scripts/demo-devices.ini not found";
  }
  void TearDown() override {
    // Panes go before the frame they work with, and the global pointer is cleared before the rig
    // destroys what it points to.
    panes.clear();
    g_pMainFrame = nullptr;
    MainExperimentList().ClearExperiments();
    MainExperimentList().SetCurrentExperimentIndex(-1);
    MainExperimentList().SetCurrentOverlayIndex(-1);
    rig.reset();
    SetVideoSourceEngineFactory(nullptr);
    g_VisualizStruct3D = ZQM_VisualizStruct3D();
  }
  // A program start on the demo devices, with the experiment "Rs" of the
  // recording folder selected on its Master overlay.
  CMainFrame& StartProgram() {
    // The variable has to be set before the device configuration is loaded on the next line.
    qputenv("MORVEXA_DEVICES", QFile::encodeName(devicesFile));
    aiowdm::sim::Install(devices::LoadSimDeviceConfig().ioCard);
    for (int i = 0; i < kMaxSourceSlots; ++i) g_HoldFlags[3][i].store(0);
    InstallSourceEngineFactory();
    CMainFrame& frame = rig->StartInstalled();
    // The application's pointer to its frame, which the panes' host follows.
    g_pMainFrame = &frame;
    frame.OnActivate();
    mftest::WaitForCameraInitialisation(frame);
    EXPECT_FALSE(frame.IsInitializingCameras());
    // The list is global and still holds the entry of an earlier start, so it is emptied before
    // the experiment is added again.
    MainExperimentList().ClearExperiments();
    mftest::AddCurrentExperiment(rig->folder, "Rs");
    CMainFrame::InstallPropPaneHost();
    CMainFrame::InstallProp3DPaneHost();
    frame.GetTrackingState()->SetTrackingMode(1);
    for (int i = 0; i < 2; ++i)
      if (SourceEngine* en = Engine(i)) {
        // The engine's own lock is held while its mode changes, since its threads may be running
        // by now.
        platform::CSLock l(en->Lock());
        en->SetTrackingMode(1);
      }
    return frame;
  }
  // Takes ownership of the window; the returned pointer is valid until panes is cleared.
  template <class W>
  W* Open(W* w) {
    panes.emplace_back(w);
    w->resize(320, 1000);
    w->show();
    return w;
  }
  template <class T>
  static T* Row(CPropWnd* w, uint32_t id) {
    return dynamic_cast<T*>(w->FindItem(id));
  }

  std::unique_ptr<Rig> rig;
  QString devicesFile;
  std::vector<std::unique_ptr<QWidget>> panes;
};

}  // namespace

// Sets values in all four panes, destroys the frame, starts again and compares. The settings file
// on disk is the link between the two halves.
TEST_F(PaneRestart, ValuesSetInTheFourPanesComeBackAfterARestart) {
  {
    // The inner block ends the life of this reference and the pane pointers before the frame is
    // destroyed below.
    CMainFrame& frame = StartProgram();
    ASSERT_TRUE(Engine(0) && Engine(1));
    ASSERT_TRUE(g_pVideoSources[0].load()->GetAvtCamera());
    // The overlay's settings file, as selecting the experiment writes it.
    frame.SaveExperimentSettings();
    ASSERT_TRUE(QFile::exists(frame.GetExperimentSettingsPath()));

    auto* source = Open(new CPropWndRec(nullptr, 0));
    source->BuildGrid();
    source->RebuildGrid();
    Row<CZQMCustomSliderItem>(source, 522)->SetFloatValue(330.f);
    // Checks that the change reached the camera before the restart; without this a later mismatch
    // could not be blamed on saving or loading.
    ASSERT_EQ(g_pVideoSources[0].load()->GetAvtCamera()->GetGain(), 330u);

    auto* global = Open(new CPropWndGlobal(nullptr));
    global->BuildGrid();
    global->RefreshItems();
    Row<CZQMCustomEnumItem>(global, 751)->OnValueChanged(QStringLiteral("15"));
    ASSERT_EQ(Engine(0)->GetCameraFrameRate(), 15);

    auto* tracking = Open(new CPropWndTracker(nullptr, 0));
    tracking->BuildGridWithCamerasStopped();
    auto* threshold = dynamic_cast<CZQMCustomSliderItem*>(tracking->FindItem(CPropWndTracker::Id(2, 0, 804)));
    ASSERT_TRUE(threshold);
    threshold->SetFloatValue(77.f);
    ASSERT_EQ(Engine(0)->GetBodyThreshold(), 77);

    auto* threeD = Open(new CPropWndZyrema(nullptr));
    threeD->RebuildGrid();
    Row<CZQMCustomSliderItem>(threeD, 1529)->SetFloatValue(11.f);
    Row<CZQMCustomSliderItem>(threeD, 1537)->SetFloatValue(6.f);
    Row<CZQMCustomCheckBoxItem>(threeD, 1540)->SetCheck(true);
    Row<CZQMCustom3ButtonBoxItem>(threeD, 1541)->OnButtonClicked(1);
    // The bare code 1542 is the row of connection 0, the one just added.
    threeD->FindItem(1542)->OnValueChanged(QStringLiteral("Snout-Tail"));
    ASSERT_EQ(GetMetr3D()->Connections().GetName(0), QStringLiteral("Snout-Tail"));
    panes.clear();
  }
  // The program ends: a new process starts from its defaults.
  g_pMainFrame = nullptr;
  rig->frame.reset();
  // Lets pending events and deferred deletions finish before the next frame is created.
  Pump();
  // The process does not really end, so this global is reset by hand. Left alone, it would pass
  // the checks below without any loading.
  g_VisualizStruct3D = ZQM_VisualizStruct3D();
  const float pointSize6 = [] {
    ZQM_VisualizStruct3D v;
    v.SetPointSizeFromSliderPos(6);
    return v.pointSize;
  }();

  CMainFrame& frame = StartProgram();
  ASSERT_TRUE(Engine(0));
  // The fresh engine must not have 77 already, or the check after the load would prove nothing.
  EXPECT_NE(Engine(0)->GetBodyThreshold(), 77);
  // From here on the values can come from the settings file alone, not from the first frame.
  frame.LoadExperimentSettings(false);
  EXPECT_EQ(g_pVideoSources[0].load()->GetAvtCamera()->GetGain(), 330u);
  EXPECT_EQ(Engine(0)->GetCameraFrameRate(), 15);
  EXPECT_EQ(Engine(0)->GetBodyThreshold(), 77);
  CMetr3D* metr = GetMetr3D();
  ASSERT_TRUE(metr);
  EXPECT_EQ(metr->GetTolerance(), 11.0);
  EXPECT_EQ(g_VisualizStruct3D.pointSize, pointSize6);
  EXPECT_TRUE(g_VisualizStruct3D.connect3DPoints);
  ASSERT_EQ(metr->Connections().GetCount(), 1);
  EXPECT_EQ(metr->Connections().GetName(0), QStringLiteral("Snout-Tail"));

  // And the panes show them.
  auto* source = Open(new CPropWndRec(nullptr, 0));
  source->BuildGrid();
  source->RebuildGrid();
  EXPECT_EQ(Row<CZQMCustomSliderItem>(source, 522)->GetFloatValue(), 330.f);
  auto* global = Open(new CPropWndGlobal(nullptr));
  global->BuildGrid();
  global->RefreshItems();
  EXPECT_EQ(Row<CZQMCustomEnumItem>(global, 751)->GetValue(), QStringLiteral("15"));
  auto* threeD = Open(new CPropWndZyrema(nullptr));
  threeD->RebuildGrid();
  EXPECT_EQ(Row<CZQMCustomSliderItem>(threeD, 1529)->GetFloatValue(), 11.f);
  EXPECT_EQ(threeD->FindItem(1542)->GetValue(), QStringLiteral("Snout-Tail"));
}

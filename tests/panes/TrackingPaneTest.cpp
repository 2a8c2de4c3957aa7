// The tracking pane over a main frame with simulated cameras and real
// engines: the layout of each tracking mode, edits read back from the
// engine with the overlay sections they re-save, the background image, the
// motion measure on every source, LEDs and markers with their refusals and
// mirrors, connections, and picking a colour from the frozen video.
#include <QDir>
#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QFile>
#include <QMouseEvent>
#include <QThread>
#include <gtest/gtest.h>
#include <optional>

#include "../mainframe/MainFrameRig.h"
#include "app/ZorvUtil.h"
#include "arena/ZQM_Arena.h"
#include "arena/ZQM_BasicZOI.h"
#include "arena/ZQM_Shape.h"
#include "display/ui/CVideoView.h"
#include "display/ui/ColorPick.h"
#include "engine/SourceEngine.h"
#include "events/EventTypes.h"
#include "experiments/ZQM_ExperimentList.h"
#include "panes/PropPanes.h"
#include "panes/TrackingPaneHost.h"
#include "panes/ZQMButtonItems.h"
#include "panes/ZQMCheckBoxItems.h"
#include "panes/ZQMSliderItems.h"
#include "tracking/TrackingModeState.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

using namespace mftest;

namespace {

using Lock = platform::CSLock;

// The first three arguments of the section re-save hook; the fourth is not kept. In the expected
// values b is -1, except for a connection's name, where it is the connection's position.
struct Save {
  int tag, a, b;
  bool operator==(const Save& o) const { return tag == o.tag && a == o.a && b == o.b; }
};

// Starts a main frame on simulated cameras, waits until their engines receive frames and then
// opens tracking panes directly on top of it. The tests call Start or StartOnDemo first, SetMode
// next and Open last, and judge a change by the engine's values, the other panes and the recorded
// saves.
class TrackingPane : public ::testing::Test {
 protected:
  void Start(int cameras, const char* scene = "plain", std::function<QString(int)> cameraLines = {}) {
    rig = std::make_unique<Rig>(QStringLiteral("TrackingPane"));
    Devices d;
    d.cameras = cameras;
    d.scene = scene;
    d.cameraLines = std::move(cameraLines);
    // The devices must be installed in the rig's folder before Begin starts the frame.
    InstallDevices(d, rig->folder);
    Begin(cameras);
  }
  // On the shipped devices file of a demo, as scripts/run DEMO starts the
  // program for a new user.
  void StartOnDemo(const char* demo, int cameras) {
    rig = std::make_unique<Rig>(QStringLiteral("TrackingPane"));
    rig->BecomeNewUser();
    InstallDemo(demo);
    Begin(cameras);
    ExpectStartsAsANewUser(rig->startedWith, DemoFile(demo));
  }
  void Begin(int cameras) {
    // A previous frame's holds would keep the cameras' frames from the engines.
    for (int i = 0; i < kMaxSourceSlots; ++i) g_HoldFlags[3][i].store(0);
    // Set before the frame starts, so that the sources it creates get real engines.
    InstallSourceEngineFactory();
    frame = &rig->StartInstalled();
    frame->OnActivate();
    mftest::WaitForCameraInitialisation(*frame);
    ASSERT_FALSE(frame->IsInitializingCameras());
    for (int c = 0; c < cameras; ++c)
      for (int i = 0; i < 1000 && !(mftest::FramesOf(Engine(c)) > 3); ++i) {
        Pump();
        QThread::msleep(5);
      }
    for (int c = 0; c < cameras; ++c) ASSERT_GT(mftest::FramesOf(Engine(c)), 3) << "camera " << c << " delivered no frame";
    AddExperiment();
    // The frame's own hooks, recorded: a re-save counts only where the
    // frame would write it (not while the settings-update flag is set).
    TrackingPaneHost host = GetTrackingPaneHost();
    // Taken out before the hook is replaced: the new hook passes the call on to this copy, and
    // would call itself if it went through the host.
    auto resave = host.updateExperimentSettingsSection;
    host.updateExperimentSettingsSection = [this, resave](int tag, int a, int b, int c) {
      if (!MainExperimentList().IsSettingsUpdateInProgress()) saves.push_back({tag, a, b});
      if (resave) resave(tag, a, b, c);
    };
    // Counted only; the frame's own saving is not called.
    host.saveExperimentSettings = [this] { ++wholeSaves; };
    // An empty nextColor plays a cancelled colour dialog, a set one a confirmed choice.
    host.chooseColor = [this](const QColor&) { return nextColor; };
    host.showBackgroundImage = [this](const QImage& image) { shown.push_back(image); };
    SetTrackingPaneHost(host);
  }
  void TearDown() override {
    // The panes go before the frame and its engines. The rig follows once the experiment list is
    // empty, and the factory is withdrawn last, when no source can ask for it any more.
    for (auto& w : windows) w.reset();
    MainExperimentList().ClearExperiments();
    MainExperimentList().SetCurrentExperimentIndex(-1);
    MainExperimentList().SetCurrentOverlayIndex(-1);
    rig.reset();
    SetVideoSourceEngineFactory(nullptr);
  }
  void AddExperiment() {
    mftest::AddCurrentExperiment(rig->folder, "Tp");
  }
  // Null for an empty slot, or for a source whose engine is of another kind, so callers that walk
  // the slots can skip them.
  SourceEngine* Engine(int i) const {
    VideoSource* v = g_pVideoSources[i].load();
    return v ? dynamic_cast<SourceEngine*>(v->GetEngine()) : nullptr;
  }
  // The mode is held by the frame's state and by each engine, so both are set, every engine under
  // its own lock. An open pane does not follow by itself here; the tests rebuild it or open it
  // afterwards.
  void SetMode(int mode) {
    frame->GetTrackingState()->SetTrackingMode(mode);
    for (int i = 0; i < kMaxSourceSlots; ++i)
      if (SourceEngine* e = Engine(i)) {
        Lock l(e->Lock());
        e->SetTrackingMode(mode);
      }
  }
  CPropWndTracker* Open(int source) {
    auto& holder = windows[size_t(source)];
    // Replacing the holder destroys an earlier pane of the same source, so pointers to that pane
    // and its items are dead after a second Open.
    holder = std::make_unique<QWidget>();
    holder->resize(300, 700);
    // The holder owns the pane as its Qt parent, so the returned pointer must not be deleted.
    auto* w = new CPropWndTracker(holder.get(), source);
    w->resize(300, 700);
    w->BuildGridWithCamerasStopped();
    holder->show();
    return w;
  }
  static uint32_t Id(int k, int i, int v) { return CPropWndTracker::Id(k, i, v); }
  template <class T = CZQMPropertyGridItem>
  static T* ItemOf(CPropWndTracker* w, int k, int i, int v) {
    return dynamic_cast<T*>(w->FindItem(Id(k, i, v)));
  }
  // A missing item is reported as a failure besides counting as hidden, so a wrong id cannot
  // quietly satisfy a check for hidden.
  static bool Hidden(CPropWndTracker* w, int k, int i, int v) {
    CZQMPropertyGridItem* item = w->FindItem(Id(k, i, v));
    EXPECT_NE(item, nullptr) << k << " " << i << " " << v;
    return !item || item->IsHidden();
  }
  std::vector<int> Tags() const {
    std::vector<int> t;
    for (const Save& s : saves) t.push_back(s.tag);
    return t;
  }

  std::unique_ptr<Rig> rig;
  CMainFrame* frame = nullptr;
  std::array<std::unique_ptr<QWidget>, kMaxSourceSlots> windows;
  std::vector<Save> saves;
  int wholeSaves = 0;
  std::optional<QColor> nextColor;
  std::vector<QImage> shown;
};

// ---- layouts ----

TEST_F(TrackingPane, EachModeShowsItsCategoriesAndItemsAndKeepsTheValuesOfTheOthers) {
  // The categories are asked for by Id(k, 0, k): a category's value part equals its kind.
  Start(1);
  CPropWndTracker* w = Open(0);
  // Neither of these modes has a layout of its own: category 1 stands alone and kinds 2 to 10 are
  // hidden.
  for (int mode : {0, 7}) {
    SetMode(mode);
    w->RebuildGrid(mode);
    EXPECT_FALSE(Hidden(w, 1, 0, 1)) << mode;
    for (int k = 2; k <= 10; ++k) EXPECT_TRUE(Hidden(w, k, 0, k)) << "mode " << mode << " kind " << k;
  }
  struct Row {
    int mode;
    std::vector<int> shownKinds;
  };
  // Kind 10 belongs to all four modes; modes 3 and 4 show the same categories and differ only in
  // the items inside them, which are checked below.
  const Row rows[] = {{1, {2, 10}}, {2, {3, 4, 5, 10}}, {3, {6, 7, 8, 9, 10}}, {4, {6, 7, 8, 9, 10}}};
  for (const Row& r : rows) {
    SetMode(r.mode);
    w->RebuildGrid(r.mode);
    EXPECT_TRUE(Hidden(w, 1, 0, 1));
    for (int k = 2; k <= 10; ++k) {
      const bool shown = std::find(r.shownKinds.begin(), r.shownKinds.end(), k) != r.shownKinds.end();
      EXPECT_EQ(!Hidden(w, k, 0, k), shown) << "mode " << r.mode << " kind " << k;
    }
  }
  // Mode 3: thresholds shown, tolerances and intersections hidden; mode 4
  // the reverse and no "Default Colors"; "Adjust HSV" never.
  for (int mode : {3, 4}) {
    SetMode(mode);
    w->RebuildGrid(mode);
    EXPECT_EQ(Hidden(w, 6, 0, 901), mode == 4);
    // Both sides of the border between the marker kinds: index 4 is the last of the first five,
    // index 5 the first of the additional ones, and 0 and 11 are the ends.
    for (int i : {0, 4, 5, 11}) {
      const int k = CPropWndTracker::MarkerKind(i);
      EXPECT_EQ(Hidden(w, k, i, 912), mode == 4) << i;
      for (int v : {918, 919, 920, 921}) EXPECT_EQ(Hidden(w, k, i, v), mode == 3) << i << " " << v;
      EXPECT_TRUE(Hidden(w, k, i, 914));
    }
  }
  EXPECT_EQ(CPropWndTracker::MarkerKind(5), 8) << "markers 6 to 12 are additional";
  // "Object vs. Background" hides exactly while "Use Background" is on.
  SetMode(1);
  w->RebuildGrid(1);
  EXPECT_FALSE(Hidden(w, 2, 0, 802));
  {
    Lock l(Engine(0)->Lock());
    // Set in the engine behind the pane's back, so item 802 may only disappear with the rebuild
    // that follows.
    Engine(0)->SetUseBackground(true);
  }
  w->RebuildGrid(1);
  EXPECT_TRUE(Hidden(w, 2, 0, 802));
  // 1 -> 2 -> 1 keeps every value.
  ItemOf<CZQMCustomSliderItem>(w, 2, 0, 804)->SetFloatValue(91);
  // The LED threshold is changed while its category is hidden in mode 1. The value must still be
  // there after going to mode 2 and back.
  ItemOf<CZQMCustomSliderItem>(w, 3, 0, 856)->SetFloatValue(44);
  SetMode(2);
  w->RebuildGrid(2);
  SetMode(1);
  w->RebuildGrid(1);
  EXPECT_EQ(ItemOf<CZQMCustomSliderItem>(w, 2, 0, 804)->GetFloatValue(), 91.0f);
  EXPECT_EQ(ItemOf<CZQMCustomSliderItem>(w, 3, 0, 856)->GetFloatValue(), 44.0f);
  EXPECT_EQ(Engine(0)->GetBodyThreshold(), 91);
}

// ---- edits ----

TEST_F(TrackingPane, EditsReachTheEngineAndResaveOnlyTheirSection) {
  Start(1);
  SetMode(1);
  CPropWndTracker* w = Open(0);
  SourceEngine* e = Engine(0);
  // Cleared because opening the pane is not judged; the refresh and the rebuild that follow must
  // not save.
  saves.clear();
  // A refresh saves nothing.
  w->RefreshItemStates();
  w->RebuildGrid(1);
  EXPECT_TRUE(saves.empty());

  // One slider edit: where the item is, the value put in, how to read the result from the engine,
  // and the section expected to be saved.
  struct Slide {
    int kind, index, value;
    float to;
    std::function<int()> engine;
    int expected;
    int tag;
  };
  // Fractions are cut off, so 37.8 gives 37 and 120.9 gives 120. Item 1018 stores half of what it
  // shows, 41 giving 20. Item 856 sets all three LED thresholds at once, hence 3 x 77 = 231.
  const Slide slides[] = {
      {2, 0, 804, 37.8f, [e] { return e->GetBodyThreshold(); }, 37, 10072},
      {2, 0, 808, 120.9f, [e] { return e->GetBodyMinArea(); }, 120, 10072},
      {10, 0, 1018, 41.0f, [e] { return e->GetCentGravSize(); }, 20, 10055},
      {3, 0, 856, 77.0f, [e] { return e->GetLedThreshold(0) + e->GetLedThreshold(1) + e->GetLedThreshold(2); }, 231, 10073},
      {6, 0, 905, 12.0f, [e] { return e->GetMarkersDetailFilterLevel(); }, 12, 10074},
      {7, 1, 912, 99.0f, [e] { return e->GetMarkerThreshold(1); }, 99, 10018},
      {7, 1, 915, 200.0f, [e] { return int(e->GetMarkerHueThreshold(1)); }, 200, 10018},
      {7, 1, 916, 33.0f, [e] { return int(e->GetMarkerSaturationThreshold(1)); }, 33, 10018},
      {8, 6, 917, 44.0f, [e] { return int(e->GetMarkerValueThreshold(6)); }, 44, 10018},
      {8, 6, 918, 15.0f, [e] { return int(e->GetMarkerDeltaHueThreshold(6)); }, 15, 10018},
      {7, 2, 919, 16.0f, [e] { return int(e->GetMarkerDeltaSaturationThreshold(2)); }, 16, 10018},
      {7, 2, 920, 17.0f, [e] { return int(e->GetMarkerDeltaValueThreshold(2)); }, 17, 10018},
  };
  for (const Slide& s : slides) {
    saves.clear();
    auto* slider = ItemOf<CZQMCustomSliderItem>(w, s.kind, s.index, s.value);
    ASSERT_NE(slider, nullptr) << s.value;
    // Exactly one save of one section is allowed, for source 0. A second entry or another tag
    // fails the comparison.
    slider->SetFloatValue(s.to);
    EXPECT_EQ(s.engine(), s.expected) << s.value;
    EXPECT_EQ(saves, (std::vector<Save>{{s.tag, 0, -1}})) << s.value;
    // The same value again changes and saves nothing.
    saves.clear();
    slider->SetFloatValue(s.to);
    EXPECT_TRUE(saves.empty()) << s.value;
  }
  // The centre-of-gravity size shows twice the stored half.
  w->RefreshItemStates();
  // The odd 41 does not survive the halving: 20 is stored, so a refresh shows 40.
  EXPECT_EQ(ItemOf<CZQMCustomSliderItem>(w, 10, 0, 1018)->GetFloatValue(), 40.0f);

  // Contour treatment: the engine's value and which slider shows.
  struct Treatment {
    // The engine's value is the list choice less one. The caption is checked only for choices that
    // show slider 806, which serves two treatments under different names.
    int choice, engine;
    bool closeShown, detailShown;
    const char* caption;
  };
  const Treatment treatments[] = {{3, 2, false, true, nullptr},
                                  {2, 1, true, false, "\t     Close Contour"},
                                  {4, 3, true, false, "\t     Advanced Filter"},
                                  {1, 0, false, false, nullptr}};
  auto* treatment = ItemOf<CZQMCustomEnumItem>(w, 2, 0, 805);
  for (const Treatment& t : treatments) {
    saves.clear();
    // SetEnum changes the item, and the following call delivers the value as an edit would; the
    // engine is checked after both.
    treatment->SetEnum(t.choice);
    treatment->OnValueChanged(treatment->GetValue());
    EXPECT_EQ(e->GetContourTreatment(), t.engine);
    EXPECT_EQ(!Hidden(w, 2, 0, 806), t.closeShown) << t.choice;
    EXPECT_EQ(!Hidden(w, 2, 0, 807), t.detailShown) << t.choice;
    if (t.caption) {
      EXPECT_EQ(w->FindItem(Id(2, 0, 806))->GetCaption(), QString::fromLatin1(t.caption));
    }
    EXPECT_EQ(Tags(), std::vector<int>{10072});
  }

  // The contour colour: confirmed re-saves both sections, cancelled only
  // the visualisation.
  auto* contour = ItemOf<CZQMCustomColorCheckBoxItem>(w, 10, 0, 1020);
  saves.clear();
  // The host hook returns this as the confirmed colour when the swatch is clicked.
  nextColor = QColor(10, 20, 30);
  contour->SetColorClicked(true);
  contour->OnValueChanged(contour->GetValue());
  uint8_t r, g, b;
  e->GetBodyContourColor(r, g, b);
  EXPECT_EQ(QColor(r, g, b), QColor(10, 20, 30));
  EXPECT_EQ(Tags(), (std::vector<int>{10072, 10055}));
  saves.clear();
  // From here the colour dialog counts as cancelled. Section 10055 is still saved, but the engine
  // must keep the colour 10, 20, 30 of the first round.
  nextColor.reset();
  contour->SetColorClicked(true);
  contour->OnValueChanged(contour->GetValue());
  EXPECT_EQ(Tags(), std::vector<int>{10055});
  e->GetBodyContourColor(r, g, b);
  EXPECT_EQ(QColor(r, g, b), QColor(10, 20, 30));
}

// ---- background ----

TEST_F(TrackingPane, ABackgroundCapturedFromTheRunningCameraIsShownAndDeletedWithItsFile) {
  Start(1);
  SetMode(1);
  CPropWndTracker* w = Open(0);
  SourceEngine* e = Engine(0);
  auto* bg = ItemOf<CZQMCustom3ButtonBoxItem>(w, 2, 0, 801);
  auto* use = ItemOf<CZQMCustomCheckBoxItem>(w, 2, 0, 803);
  EXPECT_EQ(bg->GetValue(), QStringLiteral("No image"));
  // Without an image there is nothing to subtract, so "Use Background" stays locked until a
  // capture has finished.
  EXPECT_TRUE(use->GetReadOnly());
  // The capture needs a frame from the running camera, so the result comes later. The loop handles
  // events for up to 600 rounds of 5 ms, about three seconds, and the checks after it fail if
  // "Ready" never appears.
  bg->OnButtonClicked(1);
  for (int i = 0; i < 600 && bg->GetValue() != QStringLiteral("Ready"); ++i) {
    Pump();
    QThread::msleep(5);
  }
  EXPECT_TRUE(e->GetBackgroundLoaded());
  EXPECT_EQ(bg->GetValue(), QStringLiteral("Ready"));
  EXPECT_FALSE(use->GetReadOnly());
  EXPECT_TRUE(bg->IsButtonEnabled(2));
  // The second button hands the image to the host, whose hook stores it in shown; it must have the
  // engine's frame size.
  bg->OnButtonClicked(2);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].size(), QSize(e->GetFrameWidth(), e->GetFrameHeight()));

  use->SetCheck(true);
  EXPECT_TRUE(e->GetUseBackground());
  EXPECT_TRUE(Hidden(w, 2, 0, 802));
  // The overlay holds the source's image file; delete removes it.
  const QString file = CMainFrame::MakeBackgroundImagePath(frame->GetExperimentSettingsPath(), 0);
  ASSERT_FALSE(file.isEmpty());
  // Written by hand at the path the frame derives for source 0, so that the delete button has a
  // real file to remove.
  ASSERT_TRUE(e->WriteBackgroundImage(file));
  // Deleting has to undo everything that depended on the image: the loaded flag, the use flag and
  // its check box, the hidden item 802 and the file on disk.
  bg->OnButtonClicked(3);
  EXPECT_FALSE(e->GetBackgroundLoaded());
  EXPECT_FALSE(e->GetUseBackground());
  EXPECT_EQ(bg->GetValue(), QStringLiteral("No Image"));
  EXPECT_TRUE(use->GetReadOnly());
  EXPECT_FALSE(use->GetCheck());
  EXPECT_FALSE(Hidden(w, 2, 0, 802));
  EXPECT_FALSE(bg->IsButtonEnabled(3));
  EXPECT_FALSE(QFile::exists(file));
  w->RefreshItemStates();
  // The wording right after a deletion and the one after a refresh differ in the capital letter,
  // and both are compared exactly.
  EXPECT_EQ(bg->GetValue(), QStringLiteral("No image"));
}

// ---- motion measure ----

TEST_F(TrackingPane, MotionMeasureCheckedOnOneSourceReachesEveryEngineAndOpenPane) {
  Start(3);
  SetMode(1);
  CPropWndTracker* first = Open(0);
  CPropWndTracker* second = Open(1);
  // All engines start from the same known state, set directly, and the panes pick it up with the
  // refresh below.
  for (int i = 0; i < 3; ++i) {
    Lock l(Engine(i)->Lock());
    Engine(i)->SetMotionMeasure(false);
  }
  first->RefreshItemStates();
  second->RefreshItemStates();
  EXPECT_FALSE(ItemOf<CZQMCustomColorCheckBoxButtonItem>(first, 2, 0, 810)->GetCheck());
  saves.clear();
  // Ticked in the second pane, so that the first one can only show it by being mirrored. The third
  // source has no pane at all and must follow too.
  ItemOf<CZQMCustomColorCheckBoxButtonItem>(second, 2, 0, 810)->SetCheck(true);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Engine(i)->GetMotionMeasure()) << i;
  EXPECT_TRUE(ItemOf<CZQMCustomColorCheckBoxButtonItem>(first, 2, 0, 810)->GetCheck());
  // Re-saved for every source once all agree.
  std::vector<Save> expected;
  // One entry per filled slot, in slot order. With three cameras that is {10072, 0, -1}, {10072,
  // 1, -1} and {10072, 2, -1}.
  for (int i = 0; i < kMaxSourceSlots; ++i)
    if (Engine(i)) expected.push_back({10072, i, -1});
  EXPECT_EQ(saves, expected);
}

TEST_F(TrackingPane, SendButtonsOnlyInTheFirstSourcesPaneWhileItIsALiveCameraOutsideSendingMode2) {
  Start(2);
  SetMode(1);
  CPropWndTracker* first = Open(0);
  CPropWndTracker* second = Open(1);
  struct Row {
    int kind, index, value;
  };
  const Row rows[] = {{2, 0, 810}, {10, 0, 1012}, {4, 1, 857}, {7, 2, 906}, {8, 9, 906}};
  // The buttons depend on source 0 being a live camera, so the test stops here if it is not.
  ASSERT_EQ(g_pVideoSources[0].load()->GetSourceType(), 1);
  for (const Row& r : rows) {
    // HasButton tells whether the row was built with a button; IsButtonShown further down tells
    // whether that button is visible at the moment.
    EXPECT_TRUE(ItemOf<CZQMCustomColorCheckBoxButtonItem>(first, r.kind, r.index, r.value)->HasButton()) << r.value;
    EXPECT_FALSE(ItemOf<CZQMCustomColorCheckBoxButtonItem>(second, r.kind, r.index, r.value)->HasButton()) << r.value;
  }
  for (int mode : {1, 2, 3}) {
    SetMode(mode);
    // The sending state is read when the grid is rebuilt: with 0 the buttons show, with 2 they are
    // hidden but still exist.
    for (int sending : {0, 2}) {
      {
        Lock l(Engine(0)->Lock());
        Engine(0)->SetSendingCoords(sending);
      }
      first->RebuildGrid(mode);
      for (const Row& r : rows) {
        // Only rows whose category is open in the mode are compared. The centre-of-gravity row is
        // checked in modes 1 and 3, as its kind 10 also passes the test for kind 7 and above.
        const bool ofMode = (mode == 1 && r.kind <= 2) || (mode == 1 && r.value == 1012) || (mode == 2 && r.kind == 4) ||
                            (mode == 3 && r.kind >= 7);
        if (!ofMode) continue;
        EXPECT_EQ(ItemOf<CZQMCustomColorCheckBoxButtonItem>(first, r.kind, r.index, r.value)->IsButtonShown(), sending != 2)
            << "mode " << mode << " item " << r.value;
      }
    }
  }
  // In test mode no pane has them.
  TrackingPaneHost host = GetTrackingPaneHost();
  host.isTestMode = [] { return true; };
  SetTrackingPaneHost(host);
  // Opened anew because the buttons are decided when the pane is built. This destroys the pane
  // behind first, which must not be used from here on.
  CPropWndTracker* tested = Open(0);
  for (const Row& r : rows) {
    if (r.value == 1012) continue;  // the centre of gravity's button is not a test-mode matter
    EXPECT_FALSE(ItemOf<CZQMCustomColorCheckBoxButtonItem>(tested, r.kind, r.index, r.value)->HasButton()) << r.value;
  }
}

// ---- LEDs and markers ----

// The overlay's analysis parameters files under the recording folder.
QStringList AnalysisParameterFiles(const QString& folder) {
  QStringList out;
  // Searches the subfolders as well, so a file is found at whatever depth the overlay keeps it.
  QDirIterator it(folder, {QStringLiteral("*.tvap")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) out << it.next();
  return out;
}

TEST_F(TrackingPane, AnLedTickedForEverySourceSavesTheOverlaysAnalysisParameters) {
  // The demo's own devices file is used here, and its start as a new user is checked along the
  // way.
  StartOnDemo("leds", 2);
  SetMode(2);
  CPropWndTracker* w = Open(0);
  Open(1);
  // Files left by the start are removed, so one found at the end can only have been written after
  // the tick.
  for (const QString& f : AnalysisParameterFiles(rig->folder)) QFile::remove(f);
  auto* row = ItemOf<CZQMCustomColorCheckBoxButtonItem>(w, 4, 1, 857);
  ASSERT_NE(row, nullptr);
  // Flipped and not set, because the demo decides whether the LED starts ticked; setting it to the
  // state it has might change nothing.
  row->SetCheck(!row->GetCheck());
  Pump();
  // The tick must have reached the other source first. Two sources still give one file, as it
  // belongs to the overlay.
  ASSERT_EQ(Engine(1)->GetLedActive(1), Engine(0)->GetLedActive(1));
  // The file the analysis pane reads when the experiment is chosen again.
  EXPECT_EQ(AnalysisParameterFiles(rig->folder).size(), 1);
}

// "Object vs. Background" chosen in its list: the help area under the grid
// says which object is tracked now, and a pane built again for the engine
// says the same.
TEST_F(TrackingPane, ObjectVsBackgroundHelpFollowsTheChosenValue) {
  Start(1);
  SetMode(1);
  CPropWndTracker* w = Open(0);
  auto* type = ItemOf<CZQMCustomEnumItem>(w, 2, 0, 802);
  ASSERT_NE(type, nullptr);
  // Selecting the item creates its in-place list and fills the help area; both are fetched only
  // after this.
  w->GetGrid()->SetSelectedItem(type);
  Pump();
  QComboBox* list = type->GetInplaceList();
  ASSERT_NE(list, nullptr);
  QLabel* help = w->GetGrid()->GetHelpArea();
  EXPECT_TRUE(help->text().contains(QStringLiteral("dark target object on a bright background"))) << help->text().toStdString();
  list->setCurrentIndex(1);
  // Changing the index from code does not make a QComboBox emit activated, which stands for a
  // user's choice, so the signal is sent by hand.
  emit list->activated(1);
  Pump();
  EXPECT_EQ(Engine(0)->GetObjectBackgroundType(), 1);
  EXPECT_TRUE(help->text().contains(QStringLiteral("bright target object on a dark background"))) << help->text().toStdString();
  // The first pane is gone now, and list and help with it, so the item is looked up again. Its
  // description has to come from the engine's stored value.
  w = Open(0);
  type = ItemOf<CZQMCustomEnumItem>(w, 2, 0, 802);
  EXPECT_EQ(type->GetDescription(),
            QStringLiteral("Selects relative color of the tracked object vs. background. Currently it is set for tracking "
                           "a bright target object on a dark background."));
}

TEST_F(TrackingPane, PureColorsGiveRedGreenAndBlueAndUncheckingKeepsThem) {
  Start(1);
  SetMode(2);
  CPropWndTracker* w = Open(0);
  SourceEngine* e = Engine(0);
  // Switching this on must fill the engine's target colours and the swatches together, LED by LED
  // in the order red, green, blue.
  ItemOf<CZQMCustomCheckBoxItem>(w, 3, 0, 851)->SetCheck(true);
  const QColor want[3] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};
  for (int i = 0; i < 3; ++i) {
    uint8_t r, g, b;
    e->GetLedTargetColor(i, r, g, b);
    EXPECT_EQ(QColor(r, g, b), want[i]) << i;
    auto* row = ItemOf<CZQMCustomColorCheckBoxItem>(w, 4, i, 857);
    EXPECT_EQ(QColor(row->GetRed(), row->GetGreen(), row->GetBlue()), want[i]) << i;
  }
  // Switching it off clears the flag and nothing else: the colours it put in stay as the targets.
  ItemOf<CZQMCustomCheckBoxItem>(w, 3, 0, 851)->SetCheck(false);
  uint8_t r, g, b;
  e->GetLedTargetColor(1, r, g, b);
  EXPECT_EQ(QColor(r, g, b), want[1]);
  EXPECT_FALSE(e->GetUseAutoColorsLed());
}

TEST_F(TrackingPane, AnUntickIsRefusedWhenAnySourceFollowsTheObjectEvenWithItsPaneClosed) {
  Start(2);
  struct Case {
    bool led;
    bool byEvent;
    const char* code;
  };
  // Each combination of LED or marker with its kind of follower, an event or a dynamic zone, has a
  // message code of its own.
  const Case cases[] = {{true, true, "C935"}, {true, false, "C810"}, {false, true, "C936"}, {false, false, "C809"}};
  for (const Case& c : cases) {
    SetMode(c.led ? 2 : 3);
    CPropWndTracker* w = Open(0);
    const int i = 1;
    SourceEngine* other = Engine(1);  // its pane is not open
    // Active on both sources before the attempt, so that a refusal can be told from a state that
    // was never on.
    for (int s = 0; s < 2; ++s) {
      Lock l(Engine(s)->Lock());
      if (c.led)
        Engine(s)->SetLedActive(i, true);
      else
        Engine(s)->SetMarkerActive(i, true);
    }
    {
      Lock l(other->Lock());
      if (c.byEvent) {
        // The follower is put on the second source only, while the untick happens in the first
        // source's pane. The check therefore has to look at the engines and not at open panes.
        ZQM_TrackEvent* ev = other->GetSourceEvents().AddTrackEvent(0);
        (c.led ? ev->activeLed : ev->activeMarker) = i;
      } else {
        // An arena is made only if the engine has none, as an earlier row may have created it.
        if (!other->GetArena()) other->SetArena(new ZQM_Arena(1, QStringLiteral("Arena")));
        auto zone = std::make_unique<ZQM_BasicZOI>(1);
        zone->kind = kArenaObjectDynamicZone;
        (c.led ? zone->ledNumber : zone->markerNumber) = i;
        other->GetArena()->AddZone(std::move(zone));
      }
    }
    // The flags were set past the pane, so it has to read them before the row can be unticked.
    w->RefreshItemStates();
    auto* row = ItemOf<CZQMCustomColorCheckBoxButtonItem>(w, c.led ? 4 : 7, i, c.led ? 857 : 906);
    ASSERT_TRUE(row->GetCheck());
    rig->boxes.Clear();
    row->SetCheck(false);
    // One message, not one per source, and the row must be ticked again with both engines
    // unchanged.
    ASSERT_EQ(rig->boxes.Count(), 1) << c.code;
    EXPECT_TRUE(rig->boxes.Texts()[0].startsWith(QLatin1String(c.code))) << rig->boxes.Texts()[0].toStdString();
    EXPECT_TRUE(row->GetCheck()) << c.code;
    EXPECT_TRUE(c.led ? Engine(0)->GetLedActive(i) : Engine(0)->GetMarkerActive(i)) << c.code;
    EXPECT_TRUE(c.led ? other->GetLedActive(i) : other->GetMarkerActive(i)) << c.code;
    // Undo the case's follower for the next row.
    Lock l(other->Lock());
    // A follower left behind could bring up the previous row's code in the next round. The lock
    // taken above is held until the round ends.
    if (c.byEvent)
      other->GetSourceEvents().trackEvents.clear();
    else
      other->GetArena()->zones.clear();
  }
}

TEST_F(TrackingPane, AnInactiveLedAnchoringADynamicZoneIsTrackedAfterARefresh) {
  Start(1);
  SetMode(2);
  CPropWndTracker* w = Open(0);
  SourceEngine* e = Engine(0);
  {
    Lock l(e->Lock());
    // The contradiction under test: the LED is off while a dynamic zone depends on it.
    e->SetLedActive(2, false);
    if (!e->GetArena()) e->SetArena(new ZQM_Arena(0, QStringLiteral("Arena")));
    auto zone = std::make_unique<ZQM_BasicZOI>(0);
    zone->kind = kArenaObjectDynamicZone;
    zone->ledNumber = 2;
    e->GetArena()->AddZone(std::move(zone));
  }
  // The refresh is what resolves it: it must switch the LED on in the engine and tick the row.
  w->RefreshItemStates();
  EXPECT_TRUE(e->GetLedActive(2));
  EXPECT_TRUE(ItemOf<CZQMCustomColorCheckBoxButtonItem>(w, 4, 2, 857)->GetCheck());
  // The camera's frame thread tracks with the same tracker: it is asked
  // under the engine's lock.
  std::lock_guard<platform::CriticalSection> guard(e->Lock());
  // The stored count has to agree with a recount, so activating the LED must have updated the
  // tracker along with the flag.
  EXPECT_EQ(e->GetActiveLedCount(), e->UpdateActiveLedCount());
  const int32_t* ledSlots = e->GetLedTracker().ledSlot;
  // The table has three slots, and the LED must be in one of them for the tracker to follow it.
  EXPECT_NE(std::find(ledSlots, ledSlots + 3, 2), ledSlots + 3) << "the tracker gave the LED its slot";
}

TEST_F(TrackingPane, ThreeSentMarkersGreyTheOtherMarkersSendButtons) {
  Start(1);
  SetMode(3);
  CPropWndTracker* w = Open(0);
  SourceEngine* e = Engine(0);
  {
    Lock l(e->Lock());
    // Three markers are the most that can be sent. They are spread over both marker kinds, since 7
    // belongs to the additional ones.
    for (int i : {0, 3, 7}) {
      e->SetMarkerActive(i, true);
      e->SetMarkerCentGravToMmf(i, true);
    }
  }
  w->RefreshItemStates();
  for (int i = 0; i < 12; ++i) {
    auto* row = ItemOf<CZQMCustomColorCheckBoxButtonItem>(w, CPropWndTracker::MarkerKind(i), i, 906);
    // The three in use stay enabled, so that one of them can be given up again.
    EXPECT_EQ(row->IsButtonEnabled(), i == 0 || i == 3 || i == 7) << i;
  }
  {
    Lock l(e->Lock());
    // With two left a place is free, and all twelve buttons must be usable again.
    e->SetMarkerCentGravToMmf(3, false);
  }
  w->RefreshItemStates();
  for (int i = 0; i < 12; ++i)
    EXPECT_TRUE(ItemOf<CZQMCustomColorCheckBoxButtonItem>(w, CPropWndTracker::MarkerKind(i), i, 906)->IsButtonEnabled()) << i;
}

TEST_F(TrackingPane, IntersectionTextsNameTheOverlappingActiveMarkers) {
  Start(1);
  SetMode(4);
  CPropWndTracker* w = Open(0);
  SourceEngine* e = Engine(0);
  // A marker that is not active gets no new text on a refresh; this one stands in to show that the
  // old text survives.
  ItemOf<CZQMPropertyGridItem>(w, 7, 2, 921)->SetValue(QStringLiteral("old"));
  struct Hsv {
    int marker, h, dh, s, ds, v, dv;
  };
  // 1 and 4 overlap; 2 lies apart in hue.
  const Hsv hsv[] = {{0, 10, 15, 50, 10, 50, 10}, {1, 120, 5, 50, 10, 50, 10}, {3, 350, 10, 55, 10, 45, 10}};
  {
    Lock l(e->Lock());
    for (const Hsv& m : hsv) {
      e->SetMarkerActive(m.marker, true);
      e->SetMarkerHueThreshold(m.marker, uint16_t(m.h));
      e->SetMarkerDeltaHueThreshold(m.marker, uint8_t(m.dh));
      e->SetMarkerSaturationThreshold(m.marker, uint8_t(m.s));
      e->SetMarkerDeltaSaturationThreshold(m.marker, uint8_t(m.ds));
      e->SetMarkerValueThreshold(m.marker, uint8_t(m.v));
      e->SetMarkerDeltaValueThreshold(m.marker, uint8_t(m.dv));
    }
  }
  w->RefreshItemStates();
  EXPECT_EQ(ItemOf<CZQMPropertyGridItem>(w, 7, 0, 921)->GetValue(), QStringLiteral("#4"));
  EXPECT_EQ(ItemOf<CZQMPropertyGridItem>(w, 7, 1, 921)->GetValue(), QString());
  EXPECT_EQ(ItemOf<CZQMPropertyGridItem>(w, 7, 3, 921)->GetValue(), QStringLiteral("#1"));
  EXPECT_EQ(ItemOf<CZQMPropertyGridItem>(w, 7, 2, 921)->GetValue(), QStringLiteral("old")) << "inactive: kept";
  // Hue distances around the circle (tolerances summed against them).
  struct Pair {
    int h1, h2, dh1, dh2;
    bool overlap;
  };
  // Touching is not overlapping: 10 and 190 are 180 apart, so 90 + 90 fails and 90 + 91 passes. 0
  // and 181 are 179 apart the short way round, so 90 + 89 fails and 90 + 90 passes. Saturation and
  // value still overlap from above, leaving the hue to decide.
  const Pair pairs[] = {{10, 350, 15, 10, true}, {10, 190, 90, 90, false}, {10, 190, 90, 91, true},
                        {0, 181, 90, 89, false}, {0, 181, 90, 90, true}};
  for (const Pair& p : pairs) {
    // The four values and the question share one lock, so the frame thread cannot work between
    // them with half a pair.
    Lock l(e->Lock());
    e->SetMarkerHueThreshold(0, uint16_t(p.h1));
    e->SetMarkerHueThreshold(3, uint16_t(p.h2));
    e->SetMarkerDeltaHueThreshold(0, uint8_t(p.dh1));
    e->SetMarkerDeltaHueThreshold(3, uint8_t(p.dh2));
    EXPECT_EQ(e->MarkerColorsOverlap(0, 3), p.overlap) << p.h1 << " " << p.h2;
  }
}

TEST_F(TrackingPane, DefaultColorsLeaveMarkersSixToTwelveTheirOwnTarget) {
  Start(1);
  SetMode(3);
  CPropWndTracker* w = Open(0);
  SourceEngine* e = Engine(0);
  {
    Lock l(e->Lock());
    // Index 8 is marker 9, one of those that the default colours must leave alone.
    e->SetMarkerTargetColor(8, 12, 200, 40);
  }
  uint8_t before[3];
  // Read back from the engine, so the later comparison rests on what was really stored.
  e->GetMarkerTargetColor(8, before[0], before[1], before[2]);
  ItemOf<CZQMCustomCheckBoxItem>(w, 6, 0, 901)->SetCheck(true);
  uint8_t r, g, b;
  e->GetMarkerTargetColor(3, r, g, b);
  // Marker 4, within the first five, does take its default colour; this proves that the tick had
  // an effect.
  EXPECT_EQ(QColor(r, g, b), QColor(255, 0, 255));
  e->GetMarkerTargetColor(8, r, g, b);
  EXPECT_EQ(QColor(r, g, b), QColor(before[0], before[1], before[2]));
}

TEST_F(TrackingPane, TheLockedStateGreysFillAllButLeavesTheEngineFlag) {
  Start(1);
  SetMode(1);
  SourceEngine* e = Engine(0);
  {
    Lock l(e->Lock());
    // Set before the pane opens, so the check box has to start out ticked.
    e->SetFillAllContours(true);
  }
  CPropWndTracker* w = Open(0);
  auto* fill = ItemOf<CZQMCustomColorCheckBoxItem>(w, 10, 0, 1024);
  EXPECT_FALSE(fill->GetReadOnly());
  EXPECT_TRUE(fill->GetCheck());
  // No current experiment: the settings are locked.
  MainExperimentList().SetCurrentExperimentIndex(-1);
  w->RefreshItemStates();
  EXPECT_TRUE(fill->GetReadOnly());
  // Greying changes the item only; writing an unticked state to the engine would lose the user's
  // setting.
  EXPECT_TRUE(e->GetFillAllContours());
  EXPECT_TRUE(ItemOf<CZQMCustomSliderItem>(w, 2, 0, 804)->GetReadOnly());
  // The LED category is hidden in mode 1, yet its items must be locked as well.
  EXPECT_TRUE(ItemOf<CZQMCustomColorCheckBoxButtonItem>(w, 4, 0, 857)->GetReadOnly());
  MainExperimentList().SetCurrentExperimentIndex(0);
  w->RefreshItemStates();
  EXPECT_FALSE(fill->GetReadOnly());
  EXPECT_FALSE(ItemOf<CZQMCustomSliderItem>(w, 2, 0, 804)->GetReadOnly());
}

// ---- connections ----

TEST_F(TrackingPane, RemovingAConnectionKeepsCaptionsClosesEventPositionsAndReachesOtherSourcesById) {
  Start(3);
  SetMode(2);
  CPropWndTracker* w = Open(0);
  auto* add = ItemOf<CZQMCustom3ButtonBoxItem>(w, 5, 0, 863);
  // Each click adds the connection to all three sources but saves the whole settings once, giving
  // three saves and not nine.
  for (int n = 0; n < 3; ++n) add->OnButtonClicked(1);
  for (int s = 0; s < 3; ++s) EXPECT_EQ(Engine(s)->GetLedConnections().GetCount(), 3) << s;
  EXPECT_EQ(wholeSaves, 3);
  // The first number is the source and the second the connection, both counted from 1.
  EXPECT_EQ(Engine(2)->GetLedConnections().GetName(0), QStringLiteral("Connection 3.1"));
  // Source 3 keeps the same connections in another order: ids 1, 0, 2.
  {
    Lock l(Engine(2)->Lock());
    // Now a position no longer means the same connection on each source, which tells removal by id
    // from removal by position.
    Engine(2)->GetLedConnections().SetId(0, 1);
    Engine(2)->GetLedConnections().SetId(1, 0);
  }
  // Angle events on position 1 (the one removed) and 2.
  SourceEngine* e = Engine(0);
  ZQM_TrackEvent *onRemoved, *behind;
  {
    // The events refer to connections by position in the list, so removing position 1 concerns
    // both: the first points at it, the second just behind it.
    Lock l(e->Lock());
    onRemoved = e->GetSourceEvents().AddTrackEvent(0);
    behind = e->GetSourceEvents().AddTrackEvent(0);
    onRemoved->target = behind->target = kTargetAngle;
    onRemoved->ledConnections[0] = 1;
    behind->ledConnections[1] = 2;
  }
  w->FindItem(Id(5, 1, 864))->Select();
  EXPECT_EQ(w->GetSelectedLedConnection(), 1);
  // The second button removes the selected connection, here position 1 with id 1.
  add->OnButtonClicked(2);
  EXPECT_EQ(e->GetLedConnections().GetCount(), 2);
  EXPECT_EQ(w->FindItem(Id(5, 0, 864))->GetCaption(), QStringLiteral("Connection 1.1"));
  // The connection behind moves up one place but keeps its name; nothing is renumbered.
  EXPECT_EQ(w->FindItem(Id(5, 1, 864))->GetCaption(), QStringLiteral("Connection 1.3"));
  EXPECT_EQ(w->FindItem(Id(5, 2, 864)), nullptr);
  // The reference to the removed connection becomes -1, and the one behind drops from 2 to 1 so
  // that it still means the same connection.
  EXPECT_EQ(onRemoved->ledConnections[0], -1);
  EXPECT_EQ(behind->ledConnections[1], 1);
  EXPECT_EQ(w->GetSelectedLedConnection(), -1);
  // Source 3 held the ids 1, 0, 2, so id 1 went from its first place. Removing by position 1 would
  // have left 1 and 2.
  const std::vector<int> left[3] = {{0, 2}, {0, 2}, {0, 2}};
  for (int s = 1; s < 3; ++s) {
    const CMrkConnect& list = Engine(s)->GetLedConnections();
    ASSERT_EQ(list.GetCount(), 2) << s;
    EXPECT_EQ((std::vector<int>{list.GetId(0), list.GetId(1)}), left[s]) << "the same id went on source " << s + 1;
  }
  // The new name goes on from the highest number. Counting the two that are left would give
  // "Connection 1.3", which is already taken.
  add->OnButtonClicked(1);
  EXPECT_EQ(w->FindItem(Id(5, 2, 864))->GetCaption(), QStringLiteral("Connection 1.4"));
  EXPECT_EQ(e->GetLedConnections().GetName(2), QStringLiteral("Connection 1.4"));

  // Names: blank and duplicate refused, the old one kept.
  CZQMPropertyGridItem* name = w->FindItem(Id(5, 0, 864));
  // Each refusal shows one message, and both the item and the engine keep the old name.
  for (const char* bad : {"", "Connection 1.3"}) {
    rig->boxes.Clear();
    name->OnValueChanged(QString::fromLatin1(bad));
    EXPECT_EQ(rig->boxes.Count(), 1) << bad;
    EXPECT_EQ(name->GetValue(), QStringLiteral("Connection 1.1"));
    EXPECT_EQ(e->GetLedConnections().GetName(0), QStringLiteral("Connection 1.1"));
  }
  saves.clear();
  name->OnValueChanged(QStringLiteral("Head"));
  EXPECT_EQ(e->GetLedConnections().GetName(0), QStringLiteral("Head"));
  // Section 10063 for source 0 and connection position 0 is the only save.
  EXPECT_EQ(saves, (std::vector<Save>{{10063, 0, 0}}));
  EXPECT_EQ(Engine(1)->GetLedConnections().GetName(0), QStringLiteral("Connection 2.1")) << "names are not mirrored";

  // Ends: mirrored; the same LED at both ends refused and shown again.
  auto* first = ItemOf<CZQMCustomEnumItem>(w, 5, 0, 866);
  auto* second = ItemOf<CZQMCustomEnumItem>(w, 5, 0, 867);
  // The list has an offset of two: choice 1 is none, stored as -1, so choice 3 is LED index 1.
  first->SetEnum(3);
  first->OnValueChanged(first->GetValue());
  EXPECT_EQ(Engine(2)->GetLedConnections().GetFirstMarker(0), 1);
  rig->boxes.Clear();
  // The other end is given the same LED. It must be refused, with the item put back to the stored
  // none.
  second->SetEnum(3);
  second->OnValueChanged(second->GetValue());
  EXPECT_EQ(rig->boxes.Texts(), QStringList{QStringLiteral("C984 Connection points must be different.")});
  EXPECT_EQ(second->GetEnum(), 1) << "the stored end (none) is shown again";
  EXPECT_EQ(e->GetLedConnections().GetSecondMarker(0), -1);
}

TEST_F(TrackingPane, TheSameMarkerAtBothEndsLeavesTheChosenEndEmpty) {
  Start(1);
  SetMode(3);
  CPropWndTracker* w = Open(0);
  ItemOf<CZQMCustom3ButtonBoxItem>(w, 9, 0, 922)->OnButtonClicked(1);
  auto* first = ItemOf<CZQMCustomEnumItem>(w, 9, 0, 925);
  auto* second = ItemOf<CZQMCustomEnumItem>(w, 9, 0, 926);
  // Choice 4 is marker index 2, with the same offset of two as for the LED ends.
  first->SetEnum(4);
  first->OnValueChanged(first->GetValue());
  second->SetEnum(4);
  second->OnValueChanged(second->GetValue());
  const CMrkConnect& list = Engine(0)->GetMarkerConnections();
  EXPECT_EQ(list.GetFirstMarker(0), 2);
  // The first end keeps the marker; the end chosen last is left at none and its item goes back to
  // choice 1.
  EXPECT_EQ(list.GetSecondMarker(0), -1);
  EXPECT_EQ(second->GetEnum(), 1);
  EXPECT_EQ(w->FindItem(Id(9, 0, 923))->GetCaption(), QStringLiteral("Connection 1.1"));
}

// ---- picking ----

TEST(ColorPickMapping, ClientPointsBecomeFramePixelsInsideTheVideo) {
  struct Row {
    QPoint client;
    QRect video;
    bool hasPixel;
    QPoint pixel, clamped;
  };
  // The video is half the frame's size, so (170, 140) less the corner (10, 20) and doubled gives
  // (320, 240). Points outside are first pulled to the edge: (500, 500) becomes (329, 259), the
  // last point inside, and so (638, 478). A video without width or height gives no pixel, and the
  // point falls back to the corner.
  const Row rows[] = {
      {{170, 140}, {10, 20, 320, 240}, true, {320, 240}, {170, 140}},
      {{10, 20}, {10, 20, 320, 240}, true, {0, 0}, {10, 20}},
      {{500, 500}, {10, 20, 320, 240}, true, {638, 478}, {329, 259}},
      {{-5, 0}, {10, 20, 320, 240}, true, {0, 0}, {10, 20}},
      {{5, 5}, {10, 20, 0, 240}, false, {}, {10, 20}},
      {{5, 5}, {10, 20, 320, 0}, false, {}, {10, 20}},
  };
  for (const Row& r : rows) {
    const colorpick::PickPoint p = colorpick::MapToFrame(r.client, r.video, QSize(640, 480));
    EXPECT_EQ(p.hasPixel, r.hasPixel);
    EXPECT_EQ(p.clamped, r.clamped);
    if (r.hasPixel) {
      EXPECT_EQ(p.pixel, r.pixel);
    }
  }
}

TEST_F(TrackingPane, PickingReadsTheFrozenFrameRestoresOnRightClickAndEndsWithItsView) {
  Start(1);
  SourceEngine* e = Engine(0);
  QWidget view;
  view.resize(400, 300);
  view.show();
  // The same rectangles as in the mapping test, so the expected pixels can be taken from there.
  const CColorPick::Target target{&view, QRect(10, 20, 320, 240), QSize(640, 480)};
  std::vector<QColor> seen;
  std::vector<bool> done;
  // sendEvent delivers at once, so the result can be checked on the next line without handling the
  // event queue.
  auto move = [&](QPoint p) {
    QMouseEvent ev(QEvent::MouseMove, p, view.mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &ev);
  };
  auto click = [&](QEvent::Type type, Qt::MouseButton b) {
    QMouseEvent ev(type, QPointF(50, 50), view.mapToGlobal(QPointF(50, 50)), b, b, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &ev);
  };
  ASSERT_TRUE(CColorPick::Start(
      0, target, [&](int r, int g, int b) { seen.emplace_back(r, g, b); }, [&](bool ok) { done.push_back(ok); }));
  EXPECT_TRUE(e->IsFrozen());
  // The second start must fail without disturbing the pick that is running.
  EXPECT_FALSE(CColorPick::Start(0, target, nullptr, nullptr)) << "one pick at a time";
  move(QPoint(170, 140));
  ASSERT_EQ(seen.size(), 1u);
  int32_t x, y;
  e->GetMagnifierPoint(x, y);
  // The magnifier follows the mapped pixel: (170, 140) in the view is (320, 240) in the frame.
  EXPECT_EQ(QPoint(x, y), QPoint(320, 240));
  uint8_t r, g, b;
  // The row comes first here and the column second, unlike in the point above.
  e->GetPixelColor(240, 320, r, g, b);
  EXPECT_EQ(seen[0], QColor(r, g, b));
  // Releasing the right button ends the pick with false and lets the video run again.
  click(QEvent::MouseButtonRelease, Qt::RightButton);
  EXPECT_EQ(done, std::vector<bool>{false});
  EXPECT_FALSE(e->IsFrozen());
  EXPECT_FALSE(CColorPick::IsActive());

  // A left press accepts.
  ASSERT_TRUE(CColorPick::Start(0, target, nullptr, [&](bool ok) { done.push_back(ok); }));
  // Accepting happens on the press of the left button, while cancelling waited for the release of
  // the right one. No colour callback was given, which is allowed.
  click(QEvent::MouseButtonPress, Qt::LeftButton);
  EXPECT_EQ(done, (std::vector<bool>{false, true}));

  // The view going away mid-pick unfreezes the engine.
  auto* doomed = new QWidget;
  doomed->show();
  ASSERT_TRUE(CColorPick::Start(0, {doomed, QRect(0, 0, 320, 240), QSize(640, 480)}, nullptr,
                                [&](bool ok) { done.push_back(ok); }));
  // Losing the view has to end the pick like a cancellation; otherwise the engine would stay
  // frozen and no further pick could start.
  delete doomed;
  EXPECT_FALSE(e->IsFrozen());
  EXPECT_FALSE(CColorPick::IsActive());
  EXPECT_EQ(done.back(), false);
  Pump();
}

TEST_F(TrackingPane, AnLedSwatchClickPicksItsTargetFromTheSourcesVideoView) {
  Start(1);
  SetMode(2);
  CPropWndTracker* w = Open(0);
  SourceEngine* e = Engine(0);
  CVideoView view;
  view.SetSourceIndex(0);
  view.resize(640, 480);
  view.show();
  view.OnInitialUpdate();
  view.UpdateLayout(640, 480);
  // The pane finds the view by its source index, so the swatch click below needs this view to be
  // registered.
  ASSERT_TRUE(IsVideoViewCreated(0));
  {
    Lock l(e->Lock());
    // Picking is refused while Pure Colors is on, as the end of the test shows, so it is switched
    // off first.
    e->SetUseAutoColorsLed(false);
  }
  w->RefreshItemStates();
  auto* row = ItemOf<CZQMCustomColorCheckBoxButtonItem>(w, 4, 1, 857);
  // Changes the swatch alone. After a cancelled pick this colour must come back.
  row->SetColor(1, 2, 3);
  auto swatch = [&] { return QColor(row->GetRed(), row->GetGreen(), row->GetBlue()); };
  auto clickSwatch = [&] {
    row->SetColorClicked(true);
    row->OnValueChanged(row->GetValue());
  };
  auto send = [&](QEvent::Type type, QPoint p, Qt::MouseButton b) {
    QMouseEvent ev(type, p, view.mapToGlobal(p), b, b == Qt::NoButton ? Qt::NoButton : b, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &ev);
  };
  // A right click restores the swatch and stores nothing.
  uint8_t r0, g0, b0;
  e->GetLedTargetColor(1, r0, g0, b0);
  clickSwatch();
  ASSERT_TRUE(w->IsPickingColor());
  // The move lets the swatch follow the pixel under the cursor, so the right click has something
  // to restore.
  send(QEvent::MouseMove, QPoint(100, 100), Qt::NoButton);
  send(QEvent::MouseButtonRelease, QPoint(100, 100), Qt::RightButton);
  EXPECT_FALSE(w->IsPickingColor());
  EXPECT_EQ(swatch(), QColor(1, 2, 3));
  uint8_t r, g, b;
  e->GetLedTargetColor(1, r, g, b);
  // The stored target is unchanged: moving the mouse only previews a colour.
  EXPECT_EQ(QColor(r, g, b), QColor(r0, g0, b0));
  // A left press stores the pixel under the cursor.
  clickSwatch();
  send(QEvent::MouseMove, QPoint(320, 240), Qt::NoButton);
  // Read after the move and before the press, since the press has to store just the colour that is
  // being shown.
  const QColor picked = swatch();
  // Cleared after the move, so the one save found below belongs to the accepting press.
  saves.clear();
  send(QEvent::MouseButtonPress, QPoint(320, 240), Qt::LeftButton);
  e->GetLedTargetColor(1, r, g, b);
  EXPECT_EQ(QColor(r, g, b), picked);
  EXPECT_EQ(Tags(), std::vector<int>{10016});
  EXPECT_FALSE(e->IsFrozen());
  // With Pure Colors on the swatch picks nothing.
  ItemOf<CZQMCustomCheckBoxItem>(w, 3, 0, 851)->SetCheck(true);
  clickSwatch();
  EXPECT_FALSE(w->IsPickingColor());
}

// ---- under load ----

TEST_F(TrackingPane, TicksMirroredWithRefreshesKeepEveryTrackersCountAndSlotsInStep) {
  // Two LED cameras at 60 frames a second: their frame threads track while
  // the pane changes the trackers.
  Start(2, "leds", [](int) { return QStringLiteral("fps=60"); });
  SetMode(2);
  CPropWndTracker* first = Open(0);
  CPropWndTracker* second = Open(1);
  // A fixed seed gives the same order of ticks on each run. The generator relies on unsigned
  // overflow, which wraps by definition.
  uint32_t seed = 7;
  for (int step = 0; step < 500; ++step) {
    seed = seed * 1103515245u + 12345u;
    // Taken from the higher bits and reduced to 0, 1 or 2, the three LEDs.
    const int led = int((seed >> 16) % 3);
    auto* row = ItemOf<CZQMCustomColorCheckBoxButtonItem>(first, 4, led, 857);
    row->SetCheck(!row->GetCheck());
    // Refreshes fall at different intervals, so they meet the ticks in changing order; at step 0
    // and every 77 steps both panes refresh.
    if (step % 7 == 0) second->RefreshItemStates();
    if (step % 11 == 0) first->RefreshItemStates();
    for (int s = 0; s < 2; ++s) {
      SourceEngine* e = Engine(s);
      // Flags, slots and count are read under one lock, so a frame arriving in between cannot make
      // them look inconsistent.
      Lock l(e->Lock());
      // The slot table holds exactly the active LEDs, in order.
      std::vector<int> expected, ledSlots(std::begin(e->GetLedTracker().ledSlot), std::end(e->GetLedTracker().ledSlot));
      for (int i = 0; i < 3; ++i)
        if (e->GetLedActive(i)) expected.push_back(i);
      const int active = int(expected.size());
      // Unused slots are at the end and hold -1: with LEDs 0 and 2 active the table must read 0,
      // 2, -1.
      expected.resize(3, -1);
      EXPECT_EQ(ledSlots, expected) << "step " << step << " source " << s;
      EXPECT_EQ(e->GetActiveLedCount(), active) << "step " << step << " source " << s;
      // The tick was made in the first pane, so after each step the second engine must agree on
      // that LED.
      EXPECT_EQ(e->GetLedActive(led), Engine(0)->GetLedActive(led));
    }
    // Holds in steps without a refresh too, so the tick itself has to update the other pane's row.
    EXPECT_EQ(ItemOf<CZQMCustomColorCheckBoxButtonItem>(second, 4, led, 857)->GetCheck(), row->GetCheck());
  }
}

}  // namespace

// The "Source n" pane on real engines and simulated cameras: the camera
// items of each model, their values sent to the camera and the sections
// re-saved, Copy Settings, the DVR and sync settings common to every
// source, and the calibration section.
#include <QPointer>
#include <QTest>
#include <cmath>

#include "SourcePaneFixture.h"
#include "panes/ZQMButtonItems.h"

using namespace panetest;

namespace {

// Adds nothing to the fixture; it gives these tests their suite name, which also goes into the
// scratch folder's name.
class SourcePane : public PaneSources {};

// Looks at the direct children only and keeps grid order, so a comparison with a model's row also
// checks the order. A missing or hidden category gives an empty list, whatever its children's own
// state.
std::vector<uint32_t> ShownCameraItems(CPropWnd* w, uint32_t category) {
  std::vector<uint32_t> ids;
  CZQMPropertyGridItem* cat = w->FindItem(category);
  if (!cat || cat->IsHidden()) return ids;
  for (int i = 0; i < cat->GetChildCount(); ++i)
    if (!cat->GetChild(i)->IsHidden()) ids.push_back(cat->GetChild(i)->GetID());
  return ids;
}

}  // namespace

// What the pane must show and re-save for one camera model; SourcePaneModels::Run turns a row into
// a whole test pass.
struct ModelRow {
  const char* model;
  uint32_t layer;                // the category shown
  std::vector<uint32_t> items;   // shown, in grid order
  // A value of -1 leaves the range unchecked in Run.
  int gainPositions;             // the gain slider's built top position
  // Compared as a sequence: the tags must come in this order, each exactly once.
  std::vector<int> tags;         // re-saved after a gain change
};

const ModelRow kModels[] = {
    {CameraList::kStingrayF033C, 520, {522, 525, 527, 526, 524, 521, 528, 529, 530, 531}, 680, {10007, 10040, 10048}},
    {CameraList::kPikeF032C, 520, {522, 525, 527, 526, 524, 521, 528, 530, 531}, 565, {10007, 10040, 10048}},
    {CameraList::kPikeF100C, 520, {522, 525, 527, 526, 524, 521, 528, 530, 531}, 565, {10007, 10040, 10048}},
    {CameraList::kGuppyF033C, 520, {522, 527, 526, 524, 521, 528}, 565, {10007, 10040, 10048}},
    {CameraList::kFireflyColor, 532, {534, 535, 536, 537, 538, 533}, -1, {10079, 10081}},
    {CameraList::kFireflyMono, 532, {534, 535, 536, 533}, -1, {10079, 10081}},
};

// Runs the rows of kModels through the same checks, one simulated camera at a time.
class SourcePaneModels : public PaneSources {
 protected:
  // The Point Grey bus is read once per process: one family per test.
  void Check(bool avt) {
    // With avt set, all the 520 rows run one after another. Otherwise only the row named by model
    // runs, so model must be set before Check(false) is called, as it is compared as a string and
    // may not be null.
    for (const ModelRow& r : kModels) {
      if ((r.layer == 520) != avt) continue;
      if (!avt && std::string(r.model) != model) continue;
      Run(r);
      windows.clear();
      // The fixture is taken down and set up by hand so that the next model starts with empty
      // slots and a new camera list. The framework's own TearDown then meets a fixture that was
      // just set up again.
      TearDown();
      SetUp();
    }
  }
  void Run(const ModelRow& r);
  const char* model = nullptr;
};

void SourcePaneModels::Run(const ModelRow& r) {
  SCOPED_TRACE(r.model);
  Cameras(r.model, 1);
  CPropWndRec* pane = Pane(0);
  // The two camera categories exclude each other: 520 for the AVT models and 532 for the
  // Fireflies.
  const uint32_t other = r.layer == 520 ? 532 : 520;
  EXPECT_FALSE(Shown(pane, other));
  EXPECT_FALSE(Shown(pane, 580)) << "no file section for a camera";
  EXPECT_TRUE(Shown(pane, 600) && Shown(pane, 650) && Shown(pane, 700));
  // Auto white balance off, auto brightness off: every item of the model.
  if (auto* wb = Item<CZQMCustomCheckBoxItem>(pane, 525)) wb->SetCheck(false);
  // The expected item lists hold the sliders that the automatic modes would hide, so both are
  // switched off before comparing. The null checks let a pane without the item pass through.
  if (auto* ab = Item<CZQMCustomCheckBoxItem>(pane, 535)) ab->SetCheck(false);
  EXPECT_EQ(ShownCameraItems(pane, r.layer), r.items);
  EXPECT_TRUE(pane->FindItem(r.layer)->GetCaption().contains(QStringLiteral("(SN ")));
  const uint32_t gainId = r.layer == 520 ? 522 : 534;
  auto* gain = Item<CZQMCustomSliderItem>(pane, gainId);
  ASSERT_NE(gain, nullptr);
  if (r.gainPositions > 0) { EXPECT_EQ(gain->GetRangeMax(), r.gainPositions); }
  // A change reaches the camera and re-saves the model family's sections.
  resaves.clear();
  // The fraction is cut off and not rounded: 7.9 has to arrive as 7 in either camera family.
  gain->SetFloatValue(7.9f);
  VideoSource* s = g_pVideoSources[0].load();
  if (r.layer == 520)
    EXPECT_EQ(s->GetAvtCamera()->GetGain(), 7u);
  else
    EXPECT_EQ(s->GetPgrCamera()->GetGain(), 7);
  std::vector<int> tags;
  for (const Resave& rs : resaves) {
    EXPECT_EQ(rs.a, 0);
    tags.push_back(rs.tag);
  }
  EXPECT_EQ(tags, r.tags);
}

TEST_F(SourcePaneModels, EachAvtModelShowsItsOwnItemsRangesAndSections) { Check(true); }
TEST_F(SourcePaneModels, ColourFireflyShowsWhiteBalance) {
  // Chosen before Check, which picks the row by this name.
  model = CameraList::kFireflyColor;
  Check(false);
}
TEST_F(SourcePaneModels, MonochromeFireflyHasNoWhiteBalance) {
  model = CameraList::kFireflyMono;
  Check(false);
}

TEST_F(SourcePane, AutoWhiteBalanceHidesTheBalanceSlidersAndShutterGoesInMicroseconds) {
  Cameras(CameraList::kStingrayF033C, 1);
  CPropWndRec* pane = Pane(0);
  AvtCamera* cam = g_pVideoSources[0].load()->GetAvtCamera();
  // Automatic white balance owns the two balance values, so while it is on, sliders 526 and 527
  // are hidden and a change made to them anyway must stop at the pane.
  auto* wb = Item<CZQMCustomCheckBoxItem>(pane, 525);
  wb->SetCheck(true);
  EXPECT_TRUE(cam->GetAutoWhiteBalance());
  EXPECT_FALSE(Shown(pane, 527));
  EXPECT_FALSE(Shown(pane, 526));
  // Balance changes while automatic do not reach the camera.
  const uint32_t cr = cam->GetWhiteBalanceCr();
  Item<CZQMCustomSliderItem>(pane, 527)->SetFloatValue(float(cr + 11));
  EXPECT_EQ(cam->GetWhiteBalanceCr(), cr);
  wb->SetCheck(false);
  EXPECT_TRUE(Shown(pane, 527) && Shown(pane, 526));
  // The same number as in the ignored attempt. It has to get through now, so the earlier try may
  // leave nothing behind that makes this one look unchanged.
  Item<CZQMCustomSliderItem>(pane, 527)->SetFloatValue(float(cr + 11));
  EXPECT_EQ(cam->GetWhiteBalanceCr(), cr + 11);

  auto* shutter = Item<CZQMCustomShutterSliderItem>(pane, 521);
  // The item works in milliseconds and the camera in microseconds, so 2.5 becomes 2500.
  shutter->SetValue(2.5f);
  EXPECT_EQ(cam->GetShutter(), 2500);
  // Only the start of the text is compared: the upper limit that follows is left open.
  EXPECT_TRUE(shutter->GetDescription().startsWith(QStringLiteral("Adjusts camera shutter speed from 0.032 up to ")));
  // Gamma is an enum: the choice less one.
  auto* gamma = Item<CZQMCustomEnumItem>(pane, 528);
  gamma->OnValueChanged(QStringLiteral("1"));
  EXPECT_EQ(cam->GetGamma(), 1u);
}

TEST_F(SourcePane, CopySettingsReachesEveryOtherCameraAndResavesItsSections) {
  LogLines log;
  Cameras(CameraList::kStingrayF033C, 4);
  g_CameraSwitches[2] = 0;  // one target switched off
  // Kept in step with the switches: three of the four cameras are on. The switched-off camera 2 is
  // still among the targets checked below.
  g_ActiveCameraCount = 3;
  CPropWndRec* from = Pane(1);
  CPropWndRec* open = Pane(3);
  AvtCamera* src = g_pVideoSources[1].load()->GetAvtCamera();
  // The values are set on the camera directly and not through the pane's sliders, so the copy has
  // to bring over what the camera holds.
  src->SetGain(123);
  src->SetHue(77);
  src->SetShutter(4000);
  // Opening the panes is not part of the count; from here on each target must re-save each of its
  // three sections once.
  resaves.clear();
  ASSERT_TRUE(from->IsCopySettingsEnabled());
  from->OnCopySettingsToAllSources();
  for (int i : {0, 2, 3}) {
    AvtCamera* cam = g_pVideoSources[i].load()->GetAvtCamera();
    EXPECT_EQ(cam->GetGain(), 123u) << i;
    EXPECT_EQ(cam->GetHue(), 77u) << i;
    EXPECT_EQ(cam->GetShutter(), 4000) << i;
    for (int tag : {10007, 10040, 10048}) EXPECT_EQ(ResaveCount(tag, i), 1) << i << " " << tag;
  }
  EXPECT_EQ(ResaveCount(10007, 1), 0) << "the source copied from is unchanged";
  // The open pane of a target shows the copied gain.
  EXPECT_EQ(int(Item<CZQMCustomSliderItem>(open, 522)->GetFloatValue()), 123);
  // The message counts cameras from 1, so slot 1 is camera 2.
  EXPECT_TRUE(log.Has("Camera settings for camera 2 have been applied to all available cameras"));

  // Refused while a source records or is armed: the cameras keep their values.
  {
    std::lock_guard<platform::CriticalSection> lock(Engine(0)->EngineLock());
    // Arming source 0 is enough to refuse a copy started from source 1. The lock covers just the
    // flag change and is released before the pane is asked.
    Engine(0)->SetArmedFlag(true);
  }
  // A gain different from the copied one makes a wrongly allowed copy visible: camera 3 would then
  // read 5 and not 123.
  src->SetGain(5);
  EXPECT_FALSE(from->IsCopySettingsEnabled());
  from->OnCopySettingsToAllSources();
  EXPECT_EQ(g_pVideoSources[3].load()->GetAvtCamera()->GetGain(), 123u);
  {
    std::lock_guard<platform::CriticalSection> lock(Engine(0)->EngineLock());
    Engine(0)->SetArmedFlag(false);
  }
}

TEST_F(SourcePane, TimecodeFormatSetOnSourceThreeReachesEveryPaneAndResavesEachDvrSection) {
  FileSources(4);
  std::vector<CPropWndRec*> panes;
  for (int i = 0; i < 4; ++i) panes.push_back(Pane(i));
  resaves.clear();
  // The change is made in the third pane only. Engine and item use the same number for this
  // format, 2, with no offset between them.
  Item<CZQMCustomEnumItem>(panes[2], 610)->OnValueChanged(QStringLiteral("HH:MM:SS.SSS"));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Engine(i)->GetTimecodeFormat(), 2) << i;
    EXPECT_EQ(Item<CZQMCustomEnumItem>(panes[size_t(i)], 610)->GetEnum(), 2) << i;
    EXPECT_EQ(ResaveCount(10009, i), 1) << i;
  }
  // The timecode switched off on one source disables the frame number everywhere.
  Item<CZQMCustomCheckBoxItem>(panes[0], 608)->SetCheck(false);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(Engine(i)->GetTimecodeVisible()) << i;
    EXPECT_TRUE(panes[size_t(i)]->FindItem(611)->GetReadOnly()) << i;
  }
  // Colours and corners stay per source.
  Item<CZQMCustomEnumItem>(panes[1], 609)->OnValueChanged(QStringLiteral("Lower Left"));
  // Source 0 is only required to differ, as its starting corner does not matter here.
  EXPECT_EQ(Engine(1)->GetTimecodeLocation(), 4);
  EXPECT_NE(Engine(0)->GetTimecodeLocation(), 4);
}

TEST_F(SourcePane, SyncPulseIntervalStoresOneLessAndSpreadsToEverySource) {
  Cameras(CameraList::kStingrayF033C, 2);
  CPropWndRec* a = Pane(0);
  CPropWndRec* b = Pane(1);
  // Left the interval shown in the pane, right the one the engine stores: 10 shown is 9 stored.
  // The other pane must show 10 again at once.
  const std::pair<float, int> rows[] = {{1.0f, 0}, {10.0f, 9}, {100.0f, 99}};
  for (const auto& [shown, stored] : rows) {
    Item<CZQMCustomSliderItem>(a, 652)->SetFloatValue(shown);
    EXPECT_EQ(Engine(0)->GetSyncPulseFrameInterval(), stored);
    EXPECT_EQ(Engine(1)->GetSyncPulseFrameInterval(), stored);
    EXPECT_FLOAT_EQ(Item<CZQMCustomSliderItem>(b, 652)->GetFloatValue(), shown);
  }
  // Reads the value back from the engine, which now holds 99, so the pane must add the one again.
  b->UpdateSyncItems();
  EXPECT_FLOAT_EQ(Item<CZQMCustomSliderItem>(b, 652)->GetFloatValue(), 100.0f) << "the stored interval plus one";
  // Now from the second pane to the first: the mirroring works in both directions.
  Item<CZQMCustomCheckBoxItem>(b, 651)->SetCheck(false);
  EXPECT_FALSE(Engine(0)->GetOutputSyncPulse());
  EXPECT_FALSE(Item<CZQMCustomCheckBoxItem>(a, 651)->GetCheck());
}

TEST_F(SourcePane, NarrowFramesHideTheCornersAndFileSourcesHideSyncOutputs) {
  const std::pair<int, bool> rows[] = {{320, false}, {640, true}};
  for (const auto& [width, shown] : rows) {
    SCOPED_TRACE(width);
    // The height follows as three quarters of the width, giving 320 x 240 and 640 x 480. Items 606
    // and 609 are hidden at the first size and shown at the second; the widths in between are not
    // tested.
    FileSources(1, width, width * 3 / 4);
    CPropWndRec* pane = Pane(0);
    EXPECT_EQ(Shown(pane, 609), shown);
    EXPECT_EQ(Shown(pane, 606), shown);
    EXPECT_TRUE(Shown(pane, 580) && Shown(pane, 600) && Shown(pane, 700));
    EXPECT_FALSE(Shown(pane, 650) || Shown(pane, 520) || Shown(pane, 532));
    windows.clear();
    // The slot is emptied before the next size, because FileSources writes its new source over the
    // slot without deleting what was there.
    TearDown();
    SetUp();
  }
}

TEST_F(SourcePane, UnitsConvertEverySourceAndCalibrationIsCommon) {
  FileSources(3);
  std::vector<CPropWndRec*> panes;
  for (int i = 0; i < 3; ++i) {
    std::lock_guard<platform::CriticalSection> lock(Engine(i)->EngineLock());
    // Lengths in centimetres chosen to give round inches: 25.4, 50.8 and 76.2 become 10, 20 and 30
    // when divided by 2.54. They are set before the panes open, so the panes start out with them.
    Engine(i)->SetOneBarNumUnits(25.4 * (i + 1));
    Engine(i)->SetTwoBarNumHorizUnits(50.8);
  }
  for (int i = 0; i < 3; ++i) panes.push_back(Pane(i));
  resaves.clear();
  // Changed in the middle pane only; the loop then expects converted lengths, new texts and one
  // re-save for all three sources. Inches are 1 in the engine and 2 in the item.
  Item<CZQMCustomEnumItem>(panes[1], 702)->OnValueChanged(QStringLiteral("in."));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Engine(i)->GetCalibUnits(), 1);
    EXPECT_NEAR(Engine(i)->GetOneBarNumUnits(), 10.0 * (i + 1), 1e-9);
    EXPECT_NEAR(Engine(i)->GetTwoBarNumHorizUnits(), 20.0, 1e-9);
    EXPECT_EQ(Item<CZQMCustomEnumItem>(panes[size_t(i)], 702)->GetEnum(), 2);
    EXPECT_EQ(panes[size_t(i)]->FindItem(705)->GetValue(),
              QString::asprintf("%.2f in./pixel", Engine(i)->GetHorizScale()));
    EXPECT_EQ(panes[size_t(i)]->FindItem(708)->GetCaption(), QStringLiteral("Actual (in.)"));
    EXPECT_EQ(ResaveCount(10010, i), 1);
  }
  // Back again from another pane. The lengths must return to their starting values within 1e-9,
  // and the scale is now written with five decimals where inches had two.
  Item<CZQMCustomEnumItem>(panes[0], 702)->OnValueChanged(QStringLiteral("cm"));
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(Engine(i)->GetOneBarNumUnits(), 25.4 * (i + 1), 1e-9);
    EXPECT_EQ(panes[size_t(i)]->FindItem(705)->GetValue(),
              QString::asprintf("%.5f cm/pixel", Engine(i)->GetHorizScale()));
  }
  // Use Calibration checked in one pane: every source and pane.
  Item<CZQMCustomCheckBoxItem>(panes[2], 701)->SetCheck(true);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(Engine(i)->GetUseCalib()) << i;
    EXPECT_TRUE(Item<CZQMCustomCheckBoxItem>(panes[size_t(i)], 701)->GetCheck()) << i;
    EXPECT_EQ(panes[size_t(i)]->FindItem(700)->GetCaption(), QStringLiteral("Calibrated")) << i;
  }
  // The type stays per source.
  Item<CZQMCustomEnumItem>(panes[1], 703)->OnValueChanged(QStringLiteral("Two-Bar"));
  EXPECT_EQ(Engine(1)->GetCalibType(), 1);
  EXPECT_EQ(Engine(0)->GetCalibType(), 0);
  // The two layouts swap items: the two-bar pane shows 709 and hides 705, the one-bar pane the
  // reverse.
  EXPECT_TRUE(Shown(panes[1], 709) && !Shown(panes[1], 705));
  EXPECT_TRUE(Shown(panes[0], 705) && !Shown(panes[0], 709));
}

TEST_F(SourcePane, ActualLengthsAreClampedByTheEditAndResaved) {
  FileSources(1);
  CPropWndRec* pane = Pane(0);
  struct Row {
    uint32_t id;
    const char* typed;
    double stored;
    int tag;
  };
  // One length above the upper limit, one inside and one below the lower: 2000 becomes 1000, 12.5
  // stays and 0.2 becomes 1. Both two-bar lengths share section 10012, while the single bar has
  // 10011.
  const Row rows[] = {{708, "2000", 1000.0, 10011}, {712, "12.5", 12.5, 10012}, {716, "0.2", 1.0, 10012}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.typed);
    auto* edit = Item<CZQMCustomEditFloatGridItem>(pane, r.id);
    QString text = QString::fromLatin1(r.typed);
    // Validation comes first and the same text is then handed on, in the order in which an edit is
    // finished in the grid.
    ASSERT_TRUE(edit->ValidateEditedText(text));
    resaves.clear();
    edit->OnValueChanged(text);
    SourceEngine* e = Engine(0);
    const double v = r.id == 708 ? e->GetOneBarNumUnits() : r.id == 712 ? e->GetTwoBarNumHorizUnits()
                                                                         : e->GetTwoBarNumVertUnits();
    EXPECT_DOUBLE_EQ(v, r.stored);
    EXPECT_EQ(pane->FindItem(r.id)->GetValue(), QString::asprintf("%.2f", r.stored));
    EXPECT_EQ(ResaveCount(r.tag, 0), 1);
  }
}

TEST_F(SourcePane, RefreshingRunsTheHandlersButResavesNothing) {
  Cameras(CameraList::kStingrayF033C, 2);
  CPropWndRec* pane = Pane(0);
  // Cleared after the pane is open, so only the rebuild below is judged.
  resaves.clear();
  pane->RebuildGrid();
  EXPECT_TRUE(resaves.empty()) << resaves.size();
}

TEST_F(SourcePane, AnEmptySlotShowsNothingAndALockedPaneOnlyKeepsTheFileButton) {
  // Two slots are declared but none is filled, so pane 1 has no source behind it and must hide
  // each category.
  g_NumSourceSlots = 2;
  CPropWndRec* pane = Pane(1);
  for (uint32_t c : {520u, 532u, 580u, 600u, 650u, 700u}) EXPECT_FALSE(Shown(pane, c)) << c;
  windows.clear();
  FileSources(1);
  pane = Pane(0);
  // Locking makes the settings read-only but spares item 581; EnableItems has to undo it.
  pane->DisableItems();
  EXPECT_TRUE(Item<CZQMCustomCheckBoxItem>(pane, 701)->GetReadOnly());
  EXPECT_TRUE(Item<CZQMCustomCheckBoxItem>(pane, 608)->GetReadOnly());
  EXPECT_FALSE(pane->FindItem(581)->GetReadOnly()) << "opening and closing files stays possible";
  pane->EnableItems();
  EXPECT_FALSE(Item<CZQMCustomCheckBoxItem>(pane, 701)->GetReadOnly());
}

TEST_F(SourcePane, TheAdjustSwatchStartsTheBarModeAndClosingThePaneEndsIt) {
  Cameras(CameraList::kStingrayF033C, 1);
  struct Start {
    int source, bar;
  };
  std::vector<Start> starts;
  QPointer<QObject> mode;
  std::function<void()> ended;
  // Stands in for the real bar mode: it notes the call, keeps the pane's end callback and hands
  // back an object whose destruction runs that callback. The colour callback is not used. The
  // lambdas refer to locals of this test, so the mode object has to be gone before the test
  // returns.
  GetPropPaneHost().startBarAdjustment = [&](int source, int bar, std::function<void()>, std::function<void()> end) {
    starts.push_back({source, bar});
    ended = std::move(end);
    mode = new QObject;
    QObject::connect(mode.data(), &QObject::destroyed, [&] { ended(); });
    return mode.data();
  };
  int saves = 0;
  GetPropPaneHost().saveExperimentSettings = [&] { ++saves; };
  CPropWndRec* pane = Pane(0);
  Item<CZQMCustomEnumItem>(pane, 703)->OnValueChanged(QStringLiteral("Two-Bar"));
  auto* swatch = Item<CZQMCustomColorCheckBoxItem>(pane, 711);
  const uint32_t own = swatch->GetColor();
  // Marks the click as one on the colour swatch and not on the check box; the value change then
  // delivers it.
  swatch->SetColorClicked(true);
  swatch->OnValueChanged(swatch->GetValue());
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].bar, 1) << "the horizontal bar";
  EXPECT_EQ(pane->GetAdjustedBar(), 1);
  EXPECT_NE(swatch->GetColor(), own) << "the swatch shows the bar's colour meanwhile";
  // Closing the pane must delete the mode object. Its destroyed signal calls the end callback,
  // which saves the settings once, and the QPointer turns null.
  windows.clear();  // the pane goes
  EXPECT_TRUE(mode.isNull());
  EXPECT_EQ(saves, 1) << "ended as a right click ends it";
}

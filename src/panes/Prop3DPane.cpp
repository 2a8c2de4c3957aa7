// The "3D Properties" pane: its two categories ("3D Calibration" and "3D
// Settings"), the refresh from the calibration manager, the reconstruction
// object and the 3-D view settings, the visibility by source mode, the
// enabled states and the change handling. The commands of its buttons are
// in Prop3DPaneCommands.cpp. The pane keeps nothing of its own but the
// selected connection: every value comes from the objects on each refresh.
#include <QPointer>
#include <mutex>

#include "app/ZorvUtil.h"
#include "calib3d/CMetr3D.h"
#include "calib3d/CZyrema.h"
#include "calib3d/SyncQueue.h"
#include "display/CGLView.h"
#include "experiments/ZQM_ExperimentList.h"
#include "panes/Prop3DPaneHost.h"
#include "panes/PropPanes.h"
#include "panes/SourcePaneHost.h"
#include "panes/SourcePaneItems.h"
#include "panes/ZQMButtonItems.h"
#include "tracking/ZQM_VisualizStruct.h"
#include "video/VideoSourceTable.h"

using namespace paneitems;

namespace {

// Codes 1500 to 1523 belong to the calibration category and 1524 to 1545 to the settings category.
// OnItemValueChanged picks its handler by these ranges, so a new code must lie inside the range of
// the category that handles it. kSide, kConnName, kConnColor, kMarker1 and kMarker2 are never used
// bare as row ids: Pid combines them with a camera slot or a connection position.
enum : uint32_t {
  kCalibCat = 1500, kCalibType = 1501, kTypeText = 1502, kGrid = 1503, kPrompts = 1504, kLoadKcf = 1505,
  kSaveKcf = 1506, kStart = 1507, kStatus = 1508, kRefGroup = 1509, kRefDelay = 1510, kVertical = 1511,
  kRefSwitch = 1512, kRefTrials = 1513, kRefNext = 1514, kCamGroup = 1515, kSnapDelay = 1516, kSnapCount = 1517,
  kPairwise = 1518, kPairSwitch = 1519, kPairTrials = 1520, kPairNext = 1521, kSideGroup = 1522, kSide = 1523,
  kSettingsCat = 1524, kReconGroup = 1525, kDataSource = 1526, kUsePairwise = 1528, kTolerance = 1529,
  kPairTolerance = 1530, kReconStart = 1531, kLoadDv3 = 1532, kRecordDv3 = 1533, kReconStatus = 1534,
  kVisGroup = 1535, kTrajectory = 1536, kPointSize = 1537, kConnWidth = 1538, kConnGroup = 1539,
  kConnect = 1540, kAddRemove = 1541, kConnName = 1542, kConnColor = 1543, kMarker1 = 1544, kMarker2 = 1545,
};

// Builds the id of a row that exists once per camera or connection. IndexedItemIdCode and
// IndexedItemIdIndex take it apart again in the change handlers. The index is cast to unsigned, so
// it must not be negative.
uint32_t Pid(int index, uint32_t code) {
  uint32_t id = 0;
  PackIndexedItemId(id, uint32_t(index), code);
  return id;
}

bool CameraMode() { return g_SourceMode.load() == ZQM_VIDEO_SRC_CAMERAS; }
// The clamp keeps the loops over g_CameraSwitches inside kMaxSourceSlots whatever the global
// holds, and turns a negative count into no slots.
int SlotCount() { return std::clamp(g_NumSourceSlots.load(), 0, kMaxSourceSlots); }
int SwitchedOnCameras() {
  int n = 0;
  for (int i = 0; i < SlotCount(); ++i) n += g_CameraSwitches[i].load() ? 1 : 0;
  return n;
}

// Makes a caption row that cannot be edited and returns it expanded, so that the caller can hang
// the rows of the group under it.
CZQMPropertyGridItem* Group(CZQMPropertyGridItem* parent, const char* caption, uint32_t id, const char* help) {
  auto* g = new CZQMPropertyGridItem(QString::fromUtf8(caption));
  g->SetFlags(0);
  g->SetReadOnly(true);
  Add(parent, g, id, help);
  g->Expand();
  return g;
}

// "Start", "Stop" and "Next": a swatch with its text in it, no check box.
CZQMCustomColorCheckBoxItem* SwatchButton(const char* caption, const char* text) {
  // The change handlers act on such a row only when IsColorClicked is true, so another value
  // change on it starts nothing.
  auto* b = new CZQMCustomColorCheckBoxItem(QString::fromUtf8(caption));
  b->SetShowCheckBox(false);
  b->SetIndent(true);
  b->SetColor(220, 233, 255);
  b->SetColorText(QString::fromUtf8(text));
  return b;
}

// A row with a single icon button. Buttons are numbered from 1, hence the 1 in the icon and
// tooltip calls.
CZQMCustom3ButtonBoxItem* FileButton(const char* caption, unsigned icon, const char* tooltip) {
  auto* b = new CZQMCustom3ButtonBoxItem(QString::fromUtf8(caption));
  b->SetButtonCount(1);
  b->SetButtonIconSize(15, 11);
  b->SetButtonIcon(1, icon);
  b->SetButtonTooltip(1, QString::fromUtf8(tooltip));
  b->SetFlags(0);
  return b;
}

// The choice values are shifted against the stored marker numbers, which count from 0 and use a
// negative number for no marker. "N/A" is 1 and "Mrk k" is k + 1, so "Mrk 5" has value 6 and is
// stored as 4. The refresh adds 2 to the stored number and the change handler subtracts 2; all
// three places must change together.
CZQMCustomEnumItem* MarkerChoice(const char* caption) {
  auto* e = new CZQMCustomEnumItem(QString::fromUtf8(caption), 1);
  e->AddConstraint(QStringLiteral("N/A"), 1);
  for (int k = 1; k <= 12; ++k) e->AddConstraint(QStringLiteral("Mrk %1").arg(k), k + 1);
  return e;
}

// Changes the program makes itself (loads, refreshes) are not saved.
bool MainExperimentListBusy() { return MainExperimentList().IsSettingsUpdateInProgress(); }

// Yields null both for a missing row and for a row of another class. The refresh code relies on
// this: it wraps FindItem in As and simply skips rows that are not in the grid, such as the side
// row of a camera that is switched off.
template <class T>
T* As(CZQMPropertyGridItem* item) {
  return dynamic_cast<T*>(item);
}

}  // namespace

Prop3DPaneHost& GetProp3DPaneHost() {
  // Created on the first call and shared by all later callers. Its callbacks may be empty, which
  // is why RebuildGrid tests rowsLocked before calling it.
  static Prop3DPaneHost host;
  return host;
}

// ---- small helpers ----

void CPropWndZyrema::ShowItem(uint32_t id, bool show) { ShowRow(FindItem(id), show); }
// Callers pass ids that may have no row, for example the side rows of all slots, so EnableRow can
// receive null here.
void CPropWndZyrema::EnableItem(uint32_t id, bool enable) { EnableRow(FindItem(id), enable); }

// Writes a status row as black text on green when good and on red otherwise. A row that has not
// been built is ignored.
void CPropWndZyrema::SetStatus(uint32_t id, const QString& text, bool good) {
  CZQMPropertyGridItem* item = FindItem(id);
  if (!item) return;
  item->SetValue(text);
  item->SetTextColor(Qt::black);
  item->SetBackColor(good ? QColor(0, 255, 0) : QColor(255, 0, 0));
}

// Slots alone are not enough: with three slots and one camera switched on the result is false. The
// build and both enabled-state methods use this same test for the Start row.
bool CPropWndZyrema::CanStartCalibration() const { return SlotCount() >= 2 && SwitchedOnCameras() >= 2; }

void CPropWndZyrema::Redraw3DView() {
  if (CGLView* view = GetGLView()) view->update();
}

// The reconstruction and view settings travel in the settings files: a
// user's change goes into the current overlay as the other panes' do.
void CPropWndZyrema::Resave3DSettings() {
  // Rows that are filled by a refresh hold values just read from the objects, so writing them back
  // to the settings would record a change the user never made.
  if (!m_bRefreshing) ResaveSection(10071, -1);
}

// ---- build ----

void CPropWndZyrema::ClearGrid() {
  m_pGrid->ResetContent();
  // The index pointed at a connection row that has just been deleted, so it must not survive the
  // reset.
  m_nSelectedConnection = -1;
}

// Rebuilds all rows from nothing. Without a calibration manager the grid stays empty, and the
// other methods then return early because they do not find the category rows.
void CPropWndZyrema::RebuildGrid() {
  ClearGrid();
  if (!GetZyrema()) return;
  m_pGrid->BeginUpdate(m_updateContext);
  BuildCalibrationCategory();
  BuildSettingsCategory();
  m_pGrid->EndUpdate(m_updateContext);
  // The refresh looks rows up by id, so both categories must be built before it.
  RefreshItems();
  // The lock comes last because the refresh sets the enabled state of some rows itself, such as
  // Record DV3 and Use Pairwise Calibration, and would otherwise undo it.
  if (const auto& locked = GetProp3DPaneHost().rowsLocked; locked && locked()) DisableItems(true);
}

// Creates the rows for both source modes at once. Which of them can be seen is settled afterwards
// by UpdateItemVisibility, so a change of mode needs no rebuild.
void CPropWndZyrema::BuildCalibrationCategory() {
  CZQMPropertyGridCategory* cat = m_pGrid->AddCategory(QStringLiteral("3D Calibration"));
  cat->SetID(kCalibCat);
  cat->SetDescription(QStringLiteral("3D calibration"));
  Add(cat, Enum("Type", {"Single-Ref", "Multi-Ref (use Side A only)"}), kCalibType,
      "Type of 3D calibration (single-reference or multi-reference)");
  // The text twin of the Type choice above: UpdateItemVisibility shows the choice when the source
  // is cameras and this text otherwise.
  Add(cat, Plain("Type"), kTypeText, "Type of 3D calibration")->SetValue(QStringLiteral("Single-Ref"));
  // The order of these entries matters. The change handler passes the zero-based position of the
  // chosen entry to SetBoardPreset, and the refresh selects 1 to 4 from the square size.
  Add(cat, Enum("Grid in Use", {"8 x 5 (19.9 mm)", "8 x 5 (24.88 mm)", "8 x 5 (50.63 mm)", "8 x 5 (101.63 mm)"}),
      kGrid, "Number of squares and pattern size in 3D calibration grid)");
  Add(cat, new CZQMCustomCheckBoxItem(QStringLiteral("Quality Prompts")), kPrompts,
      "If checked quality prompts and results will be shown for each camera.");
  Add(cat, FileButton("Load from KCF File", 255, "Load 3D calibration from KCF file"), kLoadKcf,
      "Load 3D calibration from KCF file");
  Add(cat, FileButton("Save to KCF File", 349, "Save 3D calibration to KCF file"), kSaveKcf,
      "Save 3D calibration to KCF file");
  auto* start = Add(cat, SwatchButton("Start", "Start"), kStart, "Start 3D calibration procedure from video cameras");
  start->SetEnabled(CanStartCalibration());
  Add(cat, Plain("Status"), kStatus, "Current 3D calibration status");
  // The row starts empty and red until RefreshCalibrationItems writes the real state.
  SetStatus(kStatus, QString(), false);

  CZQMPropertyGridItem* ref = Group(cat, "Reference Frame", kRefGroup, "Reference frame properties");
  Add(ref, Slider("Snapshot Delay, s", 1, 30, 1.f, 30.f, 1), kRefDelay,
      "Time delay between reference frame and set of single cameras calibration steps");
  // The next two rows are alternatives: "By Trials Number" goes with Max N Trials and "By User"
  // with the Next Pair button. The pairwise rows further down work the same way.
  Add(ref, Enum("Switch to Next Pair", {"By Trials Number", "By User"}), kRefSwitch,
      "Switching between pairs of cameras at multi-reference calibration)");
  Add(ref, Slider("   Max N Trials", 1, 20, 1.f, 20.f, 1), kRefTrials,
      "Number of reference trials for each pair of cameras, unless successful or user selects the next pair");
  Add(ref, SwatchButton("   Next Pair", "Next"), kRefNext, "Switch to the next pair of video cameras if possible");
  Add(ref, new CZQMCustomCheckBoxItem(QStringLiteral("Grid is Vertical")), kVertical,
      "Check to adjust axes during reconstruction - if reference frame was oriented vertically.");

  CZQMPropertyGridItem* cam = Group(cat, "Camera Calibration", kCamGroup, "Camera calibration");
  Add(cam, Slider("Snapshot Delay, s", 1, 30, 1.f, 30.f, 1), kSnapDelay, "Time delay between sequential grid positions (s)");
  Add(cam, Slider("Snapshots Required", 3, 25, 3.f, 25.f, 1), kSnapCount,
      "Number of snapshots required for calibration of each camera");
  Add(cam, new CZQMCustomCheckBoxItem(QStringLiteral("Pairwise Calibration")), kPairwise,
      "If checked pairwise calibration of cameras will be taken.");
  Add(cam, Enum("Switch to Next Pair", {"By Trials Number", "By User"}), kPairSwitch,
      "Switching between pairs of cameras at pairwise calibration)");
  Add(cam, Slider("   Max N Trials", 1, 20, 1.f, 20.f, 1), kPairTrials,
      "Number of trials for each pair of cameras, unless successful or user selects the next pair");
  Add(cam, SwatchButton("   Next Pair", "Next"), kPairNext, "Switch to the next pair of video cameras if possible");

  // The group must be in the grid before the next call, which finds it by its id.
  Group(cat, "Camera is on the", kSideGroup, "3D reconstruction settings");
  RebuildCameraSideItems();
  cat->Expand();
}

// Replaces the side rows so that they match the camera switches. Old rows are removed first,
// otherwise a second call would add rows with ids already in use. The new rows get the sides held
// by the manager only when RefreshCalibrationItems runs.
void CPropWndZyrema::RebuildCameraSideItems() {
  for (int i = 0; i < SlotCount(); ++i)
    if (CZQMPropertyGridItem* item = FindItem(Pid(i, kSide))) item->Remove();
  CZQMPropertyGridItem* group = FindItem(kSideGroup);
  if (!group) return;
  for (int i = 0; i < SlotCount(); ++i) {
    // Slots that are switched off get no row, but the slot number is still kept in the id. With
    // cameras 1 and 3 on, the rows carry the indexes 0 and 2, so OnCameraSide receives the slot
    // and not the position in the group.
    if (!g_CameraSwitches[i].load()) continue;
    auto* side = new CZQMCustomEnumItem(QStringLiteral("Camera %1").arg(i + 1), 1);
    side->AddConstraint(QStringLiteral("Side A"), 1);
    side->AddConstraint(QStringLiteral("Side B"), 2);
    Add(group, side, Pid(i, kSide), "Sets where the camera is located relative to the plane of the calibration board)");
  }
}

// Creates the reconstruction, visualization and connection rows. As in the calibration category,
// values and visibility are filled in later by the refresh.
void CPropWndZyrema::BuildSettingsCategory() {
  CZQMPropertyGridCategory* cat = m_pGrid->AddCategory(QStringLiteral("3D Settings"));
  cat->SetID(kSettingsCat);
  cat->SetDescription(QStringLiteral("3D settings"));

  CZQMPropertyGridItem* recon = Group(cat, "3D Reconstruction", kReconGroup, "3D reconstruction settings");
  Add(recon, Enum("2D Data Source", {"From AVI Files", "From DVT Files"}), kDataSource,
      "Select source of 2-dimensional data for 3D reconstruction.");
  Add(recon, new CZQMCustomCheckBoxItem(QStringLiteral("Use Pairwise Calibration")), kUsePairwise,
      "If checked pairwise calibration data will be used in 3D reconstruction procedure.");
  // Both tolerance rows start hidden. The refresh shows exactly one of them, depending on whether
  // pairwise data are used. The range of 1 to 15 is provisional too: UpdateToleranceRange sets it
  // from the size of the board squares.
  Add(recon, Slider("Tolerance, mm", 1, 15, 1.f, 15.f, 1, false), kTolerance, "Adjusts 3D reconstruction tolerance.")
      ->SetHidden(true);
  Add(recon, new CZQMCustomFloatValueSliderItem(QStringLiteral("Pairwise Tolerance")), kPairTolerance,
      "Adjusts 3D reconstruction tolerance.")
      ->SetHidden(true);
  Add(recon, SwatchButton("Start", "Start"), kReconStart, "Starts offline 3D reconstruction procedure");
  Add(recon, FileButton("Load from DV3 File", 255, "Load 3D reconstruction data from DV3 file"), kLoadDv3,
      "Load 3D reconstruction data from DV3 file");
  Add(recon, new CZQMCustomCheckBoxItem(QStringLiteral("Record DV3 File")), kRecordDv3,
      "If selected a DV3 file containing 3D reconstruction data will be recorded");
  Add(recon, Plain("Status"), kReconStatus, "Current 3D reconstruction status");
  SetStatus(kReconStatus, QString(), false);

  CZQMPropertyGridItem* vis = Group(cat, "3D Visualizations", kVisGroup, "3D visualization settings");
  Add(vis, new CZQMCustomCheckBoxItem(QStringLiteral("Trajectory")), kTrajectory,
      "If selected, 3D trajectory will be displayed in 3D View window during reconstruction.");
  Add(vis, Slider("Point Size", 1, 10, 1.f, 10.f, 1), kPointSize, "Adjusts point size between 1 and 10.");
  Add(vis, Slider("Connections Width", 1, 5, 1.f, 5.f, 1), kConnWidth, "Adjusts connections width between 1 and 5.");

  CZQMPropertyGridItem* conn = Group(cat, "3D Marker Connections", kConnGroup, "Connections between 3D markers");
  Add(conn, new CZQMCustomCheckBoxItem(QStringLiteral("Connect markers")), kConnect,
      "If checked markers will be connected in the view for 3D reconstruction.");
  auto* addRemove = new CZQMCustom3ButtonBoxItem(QStringLiteral("Add/Remove Connection"));
  // Button 1 adds and button 2 removes; OnSettingsItem tests for the same two numbers.
  addRemove->SetButtonCount(2);
  addRemove->SetButtonIconSize(15, 11);
  addRemove->SetButtonIcon(1, 345);
  addRemove->SetButtonTooltip(1, QStringLiteral("Add new 3D connection"));
  addRemove->SetButtonIcon(2, 347);
  addRemove->SetButtonTooltip(2, QStringLiteral("Remove existing 3D connection"));
  addRemove->SetFlags(0);
  // The value of this row is the number of connections. It starts at 0 for an empty list and is
  // raised by AddConnectionItems, so the row has to exist before the loop below.
  Add(conn, addRemove, kAddRemove, "Add or remove connection between 3D markers")->SetValue(QStringLiteral("0"));
  if (CMetr3D* metr = GetMetr3D())
    for (int i = 0; i < metr->Connections().GetCount(); ++i) AddConnectionItems(i);
  cat->Expand();
}

// Adds the rows of the connection at position i, with the color and both markers nested under the
// name. The marker choices are not set here; RefreshReconstructionItems does that.
void CPropWndZyrema::AddConnectionItems(int i) {
  CMetr3D* metr = GetMetr3D();
  CZQMPropertyGridItem* group = FindItem(kConnGroup);
  if (!metr || !group) return;
  const CMrkConnect& list = metr->Connections();
  // The count becomes i + 1, which is right only when i is the last connection so far. The build
  // therefore goes through the list in rising order, and AddConnection passes the position of the
  // element it has just appended.
  if (CZQMPropertyGridItem* count = FindItem(kAddRemove)) count->SetValue(QString::number(i + 1));
  // The caption comes from the id kept in the list, while the row ids below use the position i.
  // The two need not agree, so a caption must not be used to find a connection.
  auto* name = new CZQMCustomGridItem(QStringLiteral("3D Connection %1").arg(list.GetId(i) + 1));
  name->SetFlags(ZQMItemFlags::kHasEdit);
  name->SetID(Pid(i, kConnName));
  name->SetValue(list.GetName(i));
  group->AddChildItem(name);
  uint8_t r = 0, g = 0, b = 0;
  list.GetColor(i, r, g, b);
  auto* color = new CZQMCustomColorCheckBoxItem(QStringLiteral("Color"));
  color->SetShowCheckBox(false);
  color->SetColor(r, g, b);
  Add(name, color, Pid(i, kConnColor), "Connection color.");
  Add(name, MarkerChoice("Marker 1"), Pid(i, kMarker1), "");
  Add(name, MarkerChoice("Marker 2"), Pid(i, kMarker2), "");
  name->Expand();
}

// ---- refresh ----

void CPropWndZyrema::RefreshItems() {
  RefreshCalibrationItems();
  RefreshReconstructionItems();
  // Visibility is settled last because the two refreshes above show and hide rows without looking
  // at the source mode. For instance, the calibration refresh always shows the pair switch row,
  // and this call hides it again when the source is not cameras.
  UpdateItemVisibility();
  RedrawGrid();
}

// Copies the manager's state into the calibration rows and changes nothing in the manager. It does
// nothing until the category has been built.
void CPropWndZyrema::RefreshCalibrationItems() {
  CZyrema* z = GetZyrema();
  if (!z || !FindItem(kCalibCat)) return;
  // The old flag is saved and put back instead of being cleared. Refresh methods call one another,
  // and an inner one that cleared the flag would let the rest of the outer refresh be taken for
  // user changes.
  const bool wasRefreshing = m_bRefreshing;
  m_bRefreshing = true;
  const bool multi = z->GetCalibrationType() == 1;
  // The manager counts the types from 0 and the choice from 1, so type 1, multi-reference, is
  // entry 2.
  if (auto* type = As<CZQMCustomEnumItem>(FindItem(kCalibType))) type->SetEnum(multi ? 2 : 1);
  if (CZQMPropertyGridItem* text = FindItem(kTypeText))
    text->SetValue(multi ? QStringLiteral("Multi-Ref") : QStringLiteral("Single-Ref"));
  // A board of 8 x 5 squares has 7 x 4 inner corners, and all entries of the choice are 8 x 5. For
  // a board with other corner counts the row keeps what it showed.
  if (z->cornersX == 7 && z->cornersY == 4)
    if (auto* grid = As<CZQMCustomEnumItem>(FindItem(kGrid))) {
      const float s = z->squareSize;
      // The limits lie between the listed sizes, so no exact comparison of floats is needed: 19.9
      // gives 1, 24.88 gives 2, 50.63 gives 3 and 101.63 gives 4.
      grid->SetEnum(s < 20.f ? 1 : s < 40.f ? 2 : s < 100.f ? 3 : 4);
    }
  if (auto* c = As<CZQMCustomCheckBoxItem>(FindItem(kPrompts))) c->SetCheck(z->GetQualityPrompts());
  if (CZQMPropertyGridItem* load = FindItem(kLoadKcf)) load->SetValue(z->GetFileName());
  const bool running = z->IsCalibrating();
  if (auto* start = As<CZQMCustomColorCheckBoxItem>(FindItem(kStart)))
    start->SetColorText(running ? QStringLiteral("Stop") : QStringLiteral("Start"));
  // While a run goes on the main frame writes the status.
  if (!running)
    SetStatus(kStatus, z->IsCalibrated() ? QStringLiteral("Calibrated") : QStringLiteral("Uncalibrated"),
              z->IsCalibrated());
  if (auto* s = As<CZQMCustomSliderItem>(FindItem(kRefDelay))) s->SetFloatValue(float(z->GetReferenceDelay()));
  if (auto* c = As<CZQMCustomCheckBoxItem>(FindItem(kVertical))) c->SetCheck(z->GetGridVertical());
  if (auto* s = As<CZQMCustomSliderItem>(FindItem(kSnapCount))) s->SetFloatValue(float(z->GetSnapshotCount()));
  if (auto* s = As<CZQMCustomSliderItem>(FindItem(kSnapDelay))) s->SetFloatValue(float(z->GetSnapshotDelay()));
  if (auto* c = As<CZQMCustomCheckBoxItem>(FindItem(kPairwise))) c->SetCheck(z->GetPairwiseCalibration());
  // The trial limit and the Next button exclude each other: a fixed number of trials needs no
  // button, and switching by the user needs no limit.
  const bool useAll = z->GetUseAllPairwiseTrials();
  ShowItem(kPairSwitch, true);
  ShowItem(kPairTrials, useAll);
  ShowItem(kPairNext, !useAll);
  if (auto* e = As<CZQMCustomEnumItem>(FindItem(kPairSwitch))) e->SetEnum(useAll ? 1 : 2);
  if (auto* s = As<CZQMCustomSliderItem>(FindItem(kPairTrials))) s->SetFloatValue(float(z->GetPairwiseTrialCount()));
  // Side 1 in the manager is "Side B", choice value 2; other values show as "Side A". Slots
  // without a row are skipped by As.
  for (int i = 0; i < SlotCount(); ++i)
    if (auto* side = As<CZQMCustomEnumItem>(FindItem(Pid(i, kSide)))) side->SetEnum(z->GetSide(i) == 1 ? 2 : 1);
  const bool byTrials = z->GetSwitchChainPairByTrials();
  // The side rows apply to single-reference calibration only; the pair switching rows of the
  // reference frame apply to multi-reference only.
  ShowItem(kSideGroup, !multi);
  ShowItem(kRefSwitch, multi);
  ShowItem(kRefTrials, multi && byTrials);
  ShowItem(kRefNext, multi && !byTrials);
  if (auto* e = As<CZQMCustomEnumItem>(FindItem(kRefSwitch))) e->SetEnum(byTrials ? 1 : 2);
  if (auto* s = As<CZQMCustomSliderItem>(FindItem(kRefTrials))) s->SetFloatValue(float(z->GetMaxChainTrials()));
  m_bRefreshing = wasRefreshing;
}

// Fits the tolerance slider to the board in use: larger squares allow a larger tolerance. It can
// also lower the stored tolerance, so callers must read that value after this call and not before.
void CPropWndZyrema::UpdateToleranceRange() {
  CZyrema* z = GetZyrema();
  CMetr3D* metr = GetMetr3D();
  auto* slider = As<CZQMCustomSliderItem>(FindItem(kTolerance));
  if (!z || !metr || !slider) return;
  const float s = z->squareSize;
  // The upper end in millimetres follows the square size: 101.63 gives 80, 50.63 gives 40, and
  // 24.88 gives 15.
  const int top = s > 100.f ? 80 : (s > 40.f && s < 100.f) ? 40 : 15;
  slider->SetFloatRange(1.f, float(top));
  slider->SetRange(1, top);
  {
    // Only a tolerance above the board's range is brought down to it.
    platform::CSLock hold(Get3DLock());
    // A tolerance of 60 with 50.63 mm squares becomes 40, while with 101.63 mm squares it stays at
    // 60.
    if (top < 80 && metr->GetTolerance() > top) metr->SetTolerance(top);
  }
  const bool wasRefreshing = m_bRefreshing;
  m_bRefreshing = true;
  slider->SetFloatValue(float(metr->GetTolerance()));
  // The row may have an in-place slider with a thumb of its own, which is moved along with the
  // value of the row.
  if (CZQMInplaceSlider* inplace = slider->GetSlider()) inplace->PlaceThumb(int(metr->GetTolerance()));
  m_bRefreshing = wasRefreshing;
  RedrawGrid();
}

// A camera seen from side B rules out the pairwise data: the flag is
// cleared and its row disabled; otherwise the row is usable exactly when
// pairwise data exist.
void CPropWndZyrema::ApplySideBRule() {
  CZyrema* z = GetZyrema();
  CMetr3D* metr = GetMetr3D();
  if (!z || !metr) return;
  if (z->AnySourceOnSideB()) {
    {
      platform::CSLock hold(Get3DLock());
      // Cleared in the reconstruction object first, under the lock shared with the reconstructing
      // thread; the rows then follow.
      metr->SetUsePairwise(false);
    }
    const bool wasRefreshing = m_bRefreshing;
    // The flag keeps the cleared check box from coming back through OnSettingsItem as a change by
    // the user.
    m_bRefreshing = true;
    if (auto* c = As<CZQMCustomCheckBoxItem>(FindItem(kUsePairwise))) c->SetCheck(false);
    m_bRefreshing = wasRefreshing;
    // With the pairwise flag off, the plain tolerance is the one in force, so the two rows are
    // swapped to match.
    ShowItem(kTolerance, true);
    ShowItem(kPairTolerance, false);
    EnableItem(kUsePairwise, false);
  } else {
    // Only the row is released here. A flag cleared because of side B is not set again when the
    // camera returns to side A; the user has to tick it.
    EnableItem(kUsePairwise, z->IsPairwiseCalibrated());
  }
}

// Fills the settings rows from the reconstruction object and the view settings. It needs both the
// manager and the reconstruction object, because some rows depend on whether a calibration exists.
void CPropWndZyrema::RefreshReconstructionItems() {
  CZyrema* z = GetZyrema();
  CMetr3D* metr = GetMetr3D();
  if (!z || !metr || !FindItem(kSettingsCat)) return;
  const bool wasRefreshing = m_bRefreshing;
  m_bRefreshing = true;
  // A refresh forgets the chosen connection, so the remove button does nothing until a connection
  // name is selected again.
  m_nSelectedConnection = -1;
  if (auto* c = As<CZQMCustomCheckBoxItem>(FindItem(kRecordDv3))) c->SetCheck(metr->GetRecordDv3());
  EnableItem(kRecordDv3, z->IsCalibrated());
  SetStatus(kReconStatus, metr->IsDataLoaded() ? QStringLiteral("Ready") : QStringLiteral("Not ready"),
            metr->IsDataLoaded());
  if (auto* c = As<CZQMCustomCheckBoxItem>(FindItem(kUsePairwise))) c->SetCheck(metr->GetUsePairwise());
  EnableItem(kUsePairwise, z->IsPairwiseCalibrated());
  ShowItem(kTolerance, !metr->GetUsePairwise());
  ShowItem(kPairTolerance, metr->GetUsePairwise());
  // Must come before the tolerance is read on the next line, since it may have to bring the stored
  // value down.
  UpdateToleranceRange();
  if (auto* s = As<CZQMCustomSliderItem>(FindItem(kTolerance))) s->SetFloatValue(float(metr->GetTolerance()));
  if (auto* s = As<CZQMCustomFloatValueSliderItem>(FindItem(kPairTolerance)))
    s->SetValue(float(metr->GetPairwiseTolerance()));
  // Runs after the pairwise rows have been set, because with a camera on side B it overrides their
  // check mark, visibility and enabled state.
  ApplySideBRule();
  if (auto* e = As<CZQMCustomEnumItem>(FindItem(kDataSource))) e->SetEnum(metr->GetDataFromDvt() ? 2 : 1);
  if (CZQMPropertyGridItem* dv3 = FindItem(kLoadDv3)) dv3->SetValue(QString());
  const ZQM_VisualizStruct3D& vis = g_VisualizStruct3D;
  if (auto* c = As<CZQMCustomCheckBoxItem>(FindItem(kTrajectory))) c->SetCheck(vis.show3DTrajectory);
  if (auto* s = As<CZQMCustomSliderItem>(FindItem(kPointSize))) s->SetFloatValue(float(vis.GetPointSizeSliderPos()));
  // The slider works in whole steps, so a width of 2.7 is shown as 2.
  if (auto* s = As<CZQMCustomSliderItem>(FindItem(kConnWidth))) s->SetFloatValue(float(int(vis.connectionsWidth)));
  if (auto* c = As<CZQMCustomCheckBoxItem>(FindItem(kConnect))) c->SetCheck(vis.connect3DPoints);
  const CMrkConnect& list = metr->Connections();
  // This loop fills existing rows and creates none. After the list has been replaced by one of
  // another length the grid must be rebuilt first.
  for (int i = 0; i < list.GetCount(); ++i) {
    uint8_t r = 0, g = 0, b = 0;
    list.GetColor(i, r, g, b);
    if (auto* color = As<CZQMCustomColorCheckBoxItem>(FindItem(Pid(i, kConnColor)))) color->SetColor(r, g, b);
    const int first = list.GetFirstMarker(i), second = list.GetSecondMarker(i);
    // No marker selects "N/A", value 1; marker 0 becomes 2, which is "Mrk 1", and marker 11
    // becomes 13, "Mrk 12".
    if (auto* m = As<CZQMCustomEnumItem>(FindItem(Pid(i, kMarker1)))) m->SetEnum(first < 0 ? 1 : first + 2);
    if (auto* m = As<CZQMCustomEnumItem>(FindItem(Pid(i, kMarker2)))) m->SetEnum(second < 0 ? 1 : second + 2);
  }
  m_bRefreshing = wasRefreshing;
}

// Decides from scratch which rows are visible, from the source mode, the calibration type and the
// switching choices. It changes no values, so it can be called after other changes to the rows.
void CPropWndZyrema::UpdateItemVisibility() {
  CZyrema* z = GetZyrema();
  CMetr3D* metr = GetMetr3D();
  if (!z || !FindItem(kCalibCat)) return;
  const bool cam = CameraMode();
  const bool multi = z->GetCalibrationType() == 1;
  const bool byTrials = z->GetSwitchChainPairByTrials();
  const bool useAll = z->GetUseAllPairwiseTrials();
  // Each entry has one column for cameras and one for the other sources. The Start row, for
  // example, appears only with cameras and the row for saving a KCF file only without them.
  // Conditions such as multi stand in the camera column, so the row needs both the mode and the
  // condition.
  const struct {
    uint32_t id;
    bool camera, other;
  } rows[] = {
      {kCalibCat, true, true},          {kCalibType, true, false},
      {kTypeText, false, true},         {kGrid, true, false},
      {kPrompts, true, false},          {kLoadKcf, true, true},
      {kSaveKcf, false, true},          {kStart, true, false},
      {kStatus, true, true},            {kRefGroup, true, true},
      {kRefDelay, true, false},         {kVertical, true, true},
      {kRefSwitch, multi, false},       {kRefTrials, multi && byTrials, false},
      {kRefNext, multi && !byTrials, false}, {kSnapDelay, true, false},
      {kSnapCount, true, false},        {kPairwise, true, true},
      {kPairSwitch, true, false},       {kPairTrials, useAll, false},
      {kPairNext, !useAll, false},      {kSideGroup, !multi, false},
  };
  for (const auto& r : rows) ShowItem(r.id, cam ? r.camera : r.other);
  // Tested separately because the calibration rows can be handled without a reconstruction object.
  if (metr && FindItem(kSettingsCat)) {
    const bool pairwise = metr->GetUsePairwise();
    // The two tolerance rows have the same condition in both columns: they depend on the pairwise
    // flag and not on the source mode.
    const struct {
      uint32_t id;
      bool camera, other;
    } settings[] = {
        {kSettingsCat, true, true}, {kReconGroup, true, true},  {kDataSource, false, true},
        {kUsePairwise, true, true}, {kTolerance, !pairwise, !pairwise}, {kPairTolerance, pairwise, pairwise},
        {kReconStart, false, true}, {kLoadDv3, false, true},    {kRecordDv3, true, false},
        {kReconStatus, false, true}, {kVisGroup, true, true},   {kTrajectory, true, true},
        {kPointSize, true, true},   {kConnWidth, true, true},   {kConnGroup, true, true},
        {kConnect, true, true},     {kAddRemove, true, true},
    };
    for (const auto& r : settings) ShowItem(r.id, cam ? r.camera : r.other);
    for (int i = 0; i < metr->Connections().GetCount(); ++i)
      for (uint32_t code : {kConnName, kMarker1, kMarker2}) ShowItem(Pid(i, code), true);
  }
  RedrawGrid();
}

// ---- enabled states ----

void CPropWndZyrema::DisableItems(bool alsoStart) {
  // With alsoStart false, the Start row, whose text is "Stop" during a run, and the two Next Pair
  // buttons stay usable, so the user can still steer a calibration. With true they are locked as
  // well, as RebuildGrid does when the host reports locked rows.
  if (!FindItem(kCalibCat)) return;
  for (uint32_t id : {kCalibType, kGrid, kLoadKcf, kSaveKcf, kRefDelay, kVertical, kSnapCount, kSnapDelay, kPairwise,
                      kPairSwitch, kPairTrials, kRefSwitch, kRefTrials})
    EnableItem(id, false);
  for (int i = 0; i < SlotCount(); ++i) EnableItem(Pid(i, kSide), false);
  if (CZQMPropertyGridItem* text = FindItem(kTypeText)) text->SetReadOnly(true);
  EnableItem(kRefNext, !alsoStart);
  EnableItem(kPairNext, !alsoStart);
  // With fewer than two cameras on, the Start row is left as it is. Otherwise a call with
  // alsoStart false would enable it although no calibration could be started.
  if (CanStartCalibration()) EnableItem(kStart, !alsoStart);
  // Trajectory, Point Size and Connections Width are not in the list, so the view can still be
  // adjusted while the rest is locked.
  for (uint32_t id : {kRecordDv3, kUsePairwise, kTolerance, kPairTolerance, kReconStart, kLoadDv3, kConnect, kAddRemove})
    EnableItem(id, false);
  // The data source stays selectable even in the locked state.
  EnableItem(kDataSource, true);
  if (CMetr3D* metr = GetMetr3D())
    for (int i = 0; i < metr->Connections().GetCount(); ++i) {
      EnableItem(Pid(i, kMarker1), false);
      EnableItem(Pid(i, kMarker2), false);
    }
  RedrawGrid();
}

// The counterpart of DisableItems, but not its plain reverse: Start still needs two cameras,
// Record DV3 a calibration, and Use Pairwise Calibration pairwise data.
void CPropWndZyrema::EnableItems() {
  if (!FindItem(kCalibCat)) return;
  for (uint32_t id : {kCalibType, kGrid, kLoadKcf, kSaveKcf, kRefDelay, kVertical, kSnapCount, kSnapDelay, kPairwise,
                      kPairSwitch, kPairTrials, kPairNext, kRefSwitch, kRefTrials, kRefNext})
    EnableItem(id, true);
  for (int i = 0; i < SlotCount(); ++i) EnableItem(Pid(i, kSide), true);
  if (CZQMPropertyGridItem* text = FindItem(kTypeText)) text->SetReadOnly(false);
  EnableItem(kStart, CanStartCalibration());
  const CZyrema* z = GetZyrema();
  // Without a manager this row and the next are disabled.
  EnableItem(kRecordDv3, z && z->IsCalibrated());
  EnableItem(kUsePairwise, z && z->IsPairwiseCalibrated());
  for (uint32_t id : {kTolerance, kPairTolerance, kDataSource, kReconStart, kLoadDv3, kConnect, kAddRemove})
    EnableItem(id, true);
  if (CMetr3D* metr = GetMetr3D())
    for (int i = 0; i < metr->Connections().GetCount(); ++i) {
      EnableItem(Pid(i, kMarker1), true);
      EnableItem(Pid(i, kMarker2), true);
    }
  RedrawGrid();
}

// ---- changes ----

void CPropWndZyrema::OnSelectionChanged(CZQMPropertyGridItem* item) {
  // Only a name row changes the remembered connection. Selecting another row, including Add/Remove
  // Connection itself, leaves it alone, so the remove button still knows which connection is
  // meant.
  if (item && IndexedItemIdCode(item->GetID()) == kConnectionNameCode)
    m_nSelectedConnection = IndexedItemIdIndex(item->GetID());
}

void CPropWndZyrema::OnInplaceTextChanged(CZQMPropertyGridInplaceEdit* edit) {
  if (edit && edit->GetItem() && IndexedItemIdCode(edit->GetItem()->GetID()) == kConnectionNameCode)
    LimitInplaceEditText(edit, kConnectionNameLimit);
}

// The entry point for changes to the rows. The id is split into code and index, and the code range
// selects the handler. The index matters only for side and connection rows. Both handlers return
// at once while a refresh is running.
void CPropWndZyrema::OnItemValueChanged(CZQMPropertyGridItem* item) {
  if (!item) return;
  const int code = IndexedItemIdCode(item->GetID());
  const int index = IndexedItemIdIndex(item->GetID());
  if (code >= int(kCalibCat) && code < int(kSettingsCat))
    OnCalibrationItem(item, code, index);
  else if (code >= int(kSettingsCat) && code <= int(kMarker2))
    OnSettingsItem(item, code, index);
  RedrawGrid();
}

void CPropWndZyrema::SelectCalibrationType(int type) {
  CZyrema* z = GetZyrema();
  if (!z) return;
  // Type 0 is single-reference and type 1 multi-reference.
  z->SetCalibrationType(type);
  UpdateItemVisibility();
  RefreshCalibrationItems();
  RefreshReconstructionItems();
  // Needed again after the refreshes, which show rows by calibration type alone and could bring
  // back rows that the source mode hides.
  UpdateItemVisibility();
  RedrawGrid();
}

// Drops a calibration that no longer fits after the board or a camera side has changed. When
// nothing is calibrated it returns early and leaves the status and the file name as they are.
void CPropWndZyrema::ResetCalibration() {
  CZyrema* z = GetZyrema();
  if (!z || !z->IsCalibrated()) return;
  SetStatus(kStatus, QStringLiteral("Uncalibrated"), false);
  {
    // The synchronisation thread reconstructs with these data.
    platform::CSLock hold(Get3DLock());
    // The flags and the data change under one lock, so a thread holding the same lock cannot find
    // the flags still set with the data already released.
    z->SetCalibrated(false);
    z->SetPairwiseCalibrated(false);
    z->ReleaseCalibrationData();
  }
  // The file name goes too, because the file it names no longer describes the state in memory.
  z->SetFileName(QString());
  if (CZQMPropertyGridItem* load = FindItem(kLoadKcf)) load->SetValue(QString());
}

void CPropWndZyrema::OnCameraSide(int camera, int value) {
  CZyrema* z = GetZyrema();
  // The choice reader returns 0 for a row that is not a choice; that and other unknown values are
  // refused here.
  if (!z || (value != 1 && value != 2)) return;
  z->SetSide(camera, value == 2 ? 1 : 0);
  // The order counts. The side is stored first because ApplySideBRule asks the manager whether a
  // source is on side B, and the reset comes before the rule so that the rule sees the pairwise
  // flag already cleared.
  ResetCalibration();
  ApplySideBRule();
}

// Applies a user's change in the calibration category to the manager. The index is the camera slot
// and is used for side rows only.
void CPropWndZyrema::OnCalibrationItem(CZQMPropertyGridItem* item, int code, int index) {
  CZyrema* z = GetZyrema();
  if (!z) return;
  // A refresh reports the manager's own values: nothing to apply.
  if (m_bRefreshing) return;
  // These small readers return false or 0 when the row is not of the expected class, so the cases
  // below need no null checks of their own.
  auto check = [item] {
    auto* c = As<CZQMCustomCheckBoxItem>(item);
    return c && c->GetCheck();
  };
  auto whole = [item] {
    auto* s = As<CZQMCustomSliderItem>(item);
    // The fraction is cut off, not rounded: 5.9 becomes 5.
    return s ? int(s->GetFloatValue()) : 0;
  };
  auto choice = [item] {
    auto* e = As<CZQMCustomEnumItem>(item);
    return e ? e->GetEnum() : 0;
  };
  auto swatchClicked = [item] {
    auto* c = As<CZQMCustomColorCheckBoxItem>(item);
    return c && c->IsColorClicked();
  };
  switch (code) {
    case kCalibType: SelectCalibrationType(choice() == 2 ? 1 : 0); break;
    case kGrid: {
      auto* e = As<CZQMCustomEnumItem>(item);
      // The manager wants a preset counted from 0, so the chosen value is turned into its position
      // in the list: value 3 is position 2. If the value is not found, neither the board nor the
      // calibration is touched.
      int position = -1;
      if (e)
        for (int k = 0; k < int(e->GetConstraints().size()); ++k)
          if (e->GetConstraints()[size_t(k)].value == e->GetEnum()) position = k;
      if (position < 0) break;
      z->SetBoardPreset(position);
      // The calibration was measured with the previous board, so it is discarded.
      ResetCalibration();
      break;
    }
    case kPrompts: z->SetQualityPrompts(check()); break;
    case kLoadKcf: OnLoadCalibrationFile(); break;
    case kSaveKcf: OnSaveCalibrationFile(); break;
    case kStart:
      if (swatchClicked()) OnStartStopCalibration();
      break;
    case kRefDelay: z->SetReferenceDelay(whole()); break;
    case kVertical: z->SetGridVertical(check()); break;
    case kRefSwitch: {
      const bool byTrials = choice() == 1;
      z->SetSwitchChainPairByTrials(byTrials);
      // Shows the row that goes with the new choice at once, without a full refresh.
      ShowItem(kRefTrials, byTrials);
      ShowItem(kRefNext, !byTrials);
      break;
    }
    case kRefTrials: z->SetMaxChainTrials(whole()); break;
    case kRefNext:
      if (swatchClicked()) z->RequestNextChainPair();
      break;
    case kSnapDelay: z->SetSnapshotDelay(whole()); break;
    case kSnapCount: z->SetSnapshotCount(whole()); break;
    case kPairwise: z->SetPairwiseCalibration(check()); break;
    case kPairSwitch: {
      const bool useAll = choice() == 1;
      z->SetUseAllPairwiseTrials(useAll);
      ShowItem(kPairTrials, useAll);
      ShowItem(kPairNext, !useAll);
      break;
    }
    case kPairTrials: z->SetPairwiseTrialCount(whole()); break;
    case kPairNext:
      if (swatchClicked()) z->RequestNextPairwisePair();
      break;
    case kSide: OnCameraSide(index, choice()); break;
    default: break;
  }
}

// Applies a user's change in the settings category. Values of the reconstruction object are set
// under Get3DLock and saved after the lock has been released; view settings are set directly and
// followed by a redraw.
void CPropWndZyrema::OnSettingsItem(CZQMPropertyGridItem* item, int code, int index) {
  CMetr3D* metr = GetMetr3D();
  if (!metr) return;
  if (m_bRefreshing) return;
  auto check = [item] {
    auto* c = As<CZQMCustomCheckBoxItem>(item);
    return c && c->GetCheck();
  };
  auto choice = [item] {
    auto* e = As<CZQMCustomEnumItem>(item);
    return e ? e->GetEnum() : 0;
  };
  CMrkConnect& list = metr->Connections();
  switch (code) {
    case kDataSource: {
      platform::CSLock hold(Get3DLock());
      metr->SetDataFromDvt(choice() != 1);
    }
      // The lock ended with the block above, so it is not held while the settings are written.
      Resave3DSettings();
      break;
    case kUsePairwise: {
      const bool on = check();
      {
        platform::CSLock hold(Get3DLock());
        metr->SetUsePairwise(on);
      }
      // The two tolerance rows trade places, since only one of the values applies at a time.
      ShowItem(kTolerance, !on);
      ShowItem(kPairTolerance, on);
      Resave3DSettings();
      break;
    }
    case kTolerance:
      if (auto* s = As<CZQMCustomSliderItem>(item)) {
        platform::CSLock hold(Get3DLock());
        metr->SetTolerance(s->GetFloatValue());
      }
      Resave3DSettings();
      break;
    case kPairTolerance:
      if (auto* s = As<CZQMCustomFloatValueSliderItem>(item)) {
        platform::CSLock hold(Get3DLock());
        metr->SetPairwiseTolerance(s->GetValue());
      }
      Resave3DSettings();
      break;
    case kReconStart:
      if (auto* c = As<CZQMCustomColorCheckBoxItem>(item); c && c->IsColorClicked()) OnStartReconstruction();
      break;
    case kLoadDv3: OnLoadCoordinateFile(); break;
    case kRecordDv3: {
      platform::CSLock hold(Get3DLock());
      metr->SetRecordDv3(check());
    }
      Resave3DSettings();
      break;
    case kTrajectory:
      g_VisualizStruct3D.show3DTrajectory = check();
      Redraw3DView();
      Resave3DSettings();
      break;
    case kPointSize:
      if (auto* s = As<CZQMCustomSliderItem>(item)) {
        // The struct converts the slider position into the point size, and the view then gets the
        // converted value, not the position. Without an open view the setting is still kept and
        // saved.
        g_VisualizStruct3D.SetPointSizeFromSliderPos(int(s->GetFloatValue()));
        if (CGLView* view = GetGLView()) view->SetPointRadius(g_VisualizStruct3D.pointSize);
        Redraw3DView();
        Resave3DSettings();
      }
      break;
    case kConnWidth:
      if (auto* s = As<CZQMCustomSliderItem>(item)) {
        // Cut to a whole number, in line with the way the refresh shows it.
        g_VisualizStruct3D.connectionsWidth = float(int(s->GetFloatValue()));
        if (CGLView* view = GetGLView()) view->SetConnectionWidth(g_VisualizStruct3D.connectionsWidth);
        Redraw3DView();
        Resave3DSettings();
      }
      break;
    case kConnect:
      g_VisualizStruct3D.connect3DPoints = check();
      Redraw3DView();
      Resave3DSettings();
      break;
    case kAddRemove:
      if (auto* b = As<CZQMCustom3ButtonBoxItem>(item)) {
        if (b->GetClickedButton() == 1) AddConnection();
        if (b->GetClickedButton() == 2) RemoveSelectedConnection();
        // A changed list is visible only while connections are drawn; otherwise the redraw is
        // skipped.
        if (g_VisualizStruct3D.connect3DPoints) Redraw3DView();
      }
      break;
    case kConnName: {
      const QString name = item->GetValue();
      QString refusal;
      if (name.isEmpty()) refusal = QStringLiteral("Connection name can not be blank.");
      // The connection's own entry is left out, so entering the same name again is accepted. The
      // comparison is case-sensitive: "Left" and "left" count as different names.
      for (int k = 0; k < list.GetCount() && refusal.isEmpty(); ++k)
        if (k != index && list.GetName(k) == name) refusal = QStringLiteral("Connection name must be unique.");
      if (!refusal.isEmpty()) {
        // The row gets the stored name back before the warning appears, so a refused name never
        // stays in the grid.
        item->SetValue(list.GetName(index));
        PaneWarning(refusal);
        break;
      }
      {
        platform::CSLock hold(Get3DLock());
        list.SetName(index, name);
      }
      ResaveSection(10061, -1, index);
      break;
    }
    case kConnColor: {
      auto* c = As<CZQMCustomColorCheckBoxItem>(item);
      if (!c || !c->IsColorClicked()) break;
      // The chooser is handed the current color and writes its result into the same array, which
      // is stored only when it returns true. The lock is taken just for the store, not while the
      // dialog is open.
      uint8_t rgb[3] = {0, 0, 0};
      list.GetColor(index, rgb[0], rgb[1], rgb[2]);
      const PropPaneHost& host = GetPropPaneHost();
      QPointer<CPropWndZyrema> self(this);
      if (host.chooseColor && host.chooseColor(this, rgb)) {
        if (!self) return;
        {
          platform::CSLock hold(Get3DLock());
          list.SetColor(index, rgb[0], rgb[1], rgb[2]);
        }
        c->SetColor(rgb[0], rgb[1], rgb[2]);
        c->InvalidateItem();
        ResaveSection(10061, -1, index);
      }
      if (!self) return;
      Redraw3DView();
      break;
    }
    case kMarker1:
    case kMarker2: {
      {
        platform::CSLock hold(Get3DLock());
        // The stored marker is the choice value less 2: "Mrk 3" has value 4 and is stored as 2,
        // while "N/A" has value 1 and is stored as -1.
        if (code == kMarker1)
          list.SetFirstMarker(index, choice() - 2);
        else
          list.SetSecondMarker(index, choice() - 2);
      }
      ResaveSection(10061, -1, index);
      break;
    }
    default: break;
  }
}

// ---- connections ----

void CPropWndZyrema::AddConnection() {
  CMetr3D* metr = GetMetr3D();
  if (!metr) return;
  // Declared outside the block because the position is needed after the lock is released, when the
  // rows are built.
  int n = 0;
  {
    platform::CSLock hold(Get3DLock());
    CMrkConnect& list = metr->Connections();
    list.AddConnection();
    n = list.GetCount();
    // The new element is the last one, so the default name follows the new count: the third
    // connection is called "3D Connection 3".
    list.SetName(n - 1, QStringLiteral("3D Connection %1").arg(n));
  }
  AddConnectionItems(n - 1);
  RedrawGrid();
  // A new element changes the file's index: the settings are saved whole.
  if (!MainExperimentListBusy()) {
    const PropPaneHost& host = GetPropPaneHost();
    if (host.saveExperimentSettings) host.saveExperimentSettings();
  }
}

// Removes the rows of the chosen connection, moves the ids of the later rows down, and then
// removes the element from the list. Row ids carry list positions, so both sides must end with the
// same numbering.
void CPropWndZyrema::RemoveSelectedConnection() {
  CMetr3D* metr = GetMetr3D();
  if (!metr || m_nSelectedConnection < 0) return;
  const int s = m_nSelectedConnection;
  CMrkConnect& list = metr->Connections();
  // The list may have become shorter since the row was selected; an index past its end is
  // forgotten and nothing is removed.
  if (s >= list.GetCount()) {
    m_nSelectedConnection = -1;
    return;
  }
  // Taken before the removal, because the renumbering loop has to reach the last of the old rows.
  const int count = list.GetCount();
  // The selection is cleared first so that the grid does not keep a selected row that is about to
  // disappear.
  if (m_pGrid->GetSelectedItem()) m_pGrid->SetSelectedItem(nullptr);
  // The color and marker rows are children of the name row, so only the name row is removed
  // explicitly.
  if (CZQMPropertyGridItem* group = FindItem(Pid(s, kConnName))) group->Remove();
  // Goes upwards so that each new id has already been freed. When position 1 of four is removed,
  // row 2 becomes 1 and then row 3 becomes 2. In the other direction two rows would share an id
  // for a time and FindItem could return the wrong one.
  for (int j = s + 1; j < count; ++j)
    for (uint32_t code : {kConnName, kConnColor, kMarker1, kMarker2})
      if (CZQMPropertyGridItem* item = FindItem(Pid(j, code))) item->SetID(Pid(j - 1, code));
  {
    platform::CSLock hold(Get3DLock());
    list.RemoveConnection(s);
  }
  // Read after the removal, so the row shows the new count.
  if (CZQMPropertyGridItem* countItem = FindItem(kAddRemove)) countItem->SetValue(QString::number(list.GetCount()));
  m_nSelectedConnection = -1;
  RedrawGrid();
  // The later connections have moved down by one, so saving a single element would not be enough;
  // all settings are written, unless a load is in progress.
  if (!MainExperimentListBusy()) {
    const PropPaneHost& host = GetPropPaneHost();
    if (host.saveExperimentSettings) host.saveExperimentSettings();
  }
}

// The "3D Properties" pane on the program's calibration manager and
// reconstruction object, reached through the real bridge over the source
// table: rows per source mode and calibration type, the refresh that
// writes nothing back, the board and side rules, the marker connections,
// and the KCF, DV3 and reconstruction commands with their refusals.
#include <QFile>
#include <QTemporaryDir>
#include <thread>

#include "SourcePaneFixture.h"
#include "calib3d/CMetr3D.h"
#include "calib3d/CZyrema.h"
#include "calib3d/SyncQueue.h"
#include "engine/Calib3DBridge.h"
#include "panes/Prop3DPaneHost.h"
#include "panes/ZQMButtonItems.h"
#include "tracking/ZQM_VisualizStruct.h"

using namespace panetest;

namespace {

// The row index goes into the upper 16 bits and the row code into the lower 16, so Pid(1, 1523) is
// 65536 + 1523 = 67059. Index 0 gives the bare code, and a code must stay below 65536 or it would
// change the index.
uint32_t Pid(int index, uint32_t code) { return (uint32_t(index) << 16) | code; }

// The fixture owns a manager, a reconstruction object and the bridge between them, installs them
// as the program's globals, and answers the pane's host calls itself: saves are counted, dialogs
// return a prepared path and message boxes are collected as text.
class Prop3DPane : public ::testing::Test {
 protected:
  // The hosts and the overlay are copied before anything is replaced. The lambdas installed below
  // capture the fixture, so TearDown has to put the copies back before the fixture goes away.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    savedHost = GetPropPaneHost();
    saved3D = GetProp3DPaneHost();
    savedVis = g_VisualizStruct3D;
    // The two middle arguments are folded into one number, a * 100 + b, and the last one is
    // dropped. The tests count these records by tag.
    GetPropPaneHost().resaveSection = [this](uint16_t tag, int a, int b, int) { resaves.push_back({tag, a * 100 + b}); };
    GetPropPaneHost().saveExperimentSettings = [this] { ++wholeSaves; };
    // The dialog never opens. Its filter is noted and the path in next is returned; an empty next
    // plays a cancelled dialog, and the filter is noted in that case too.
    GetPropPaneHost().chooseOpenFile = [this](QWidget*, const QString& filter, const QString&) {
      filters << filter;
      return next;
    };
    GetPropPaneHost().chooseSaveFile = [this](QWidget*, const QString& filter, const QString&) {
      filters << filter;
      return next;
    };
    SetMetr3D(&metr);
    SetZyrema(&zy);
    SetCalib3DHost(&bridge);
    platform::SetMessageBoxHook([this](const QString& text, const QString&, unsigned) {
      boxes << text;
      // A box never waits while the 3-D lock is held.
      bool free = false;
      // A thread trying a lock it already holds gets no meaningful answer, since a recursive lock
      // would let it in again. So a second thread tries, and gives the lock back at once if it got
      // it.
      std::thread probe([&] {
        free = Get3DLock().try_lock();
        if (free) Get3DLock().unlock();
      });
      // The join comes before free is read, so the two threads never touch the flag at the same
      // time.
      probe.join();
      EXPECT_TRUE(free) << text.toStdString();
      return 1;
    });
    // Three switched-on cameras are the starting point; a test that needs another setting calls
    // Cameras again before opening the pane.
    Cameras(3);
  }
  void TearDown() override {
    // The pane is destroyed first, while the manager, the reconstruction object and the bridge it
    // works on are still installed. The globals are cleared after that, before the members
    // themselves end.
    pane.reset();
    platform::SetMessageBoxHook(nullptr);
    SetCalib3DHost(nullptr);
    SetZyrema(nullptr);
    SetMetr3D(nullptr);
    // Switches, slot counts and the source mode are process-wide, so values left here would change
    // the rows seen by the next test.
    for (auto& c : g_CameraSwitches) c = 0;
    for (auto& c : g_FileSwitches) c = 0;
    g_NumSourceSlots = 0;
    g_ActiveFileCount = 0;
    g_SourceMode = ZQM_VIDEO_SRC_CAMERAS;
    GetPropPaneHost() = savedHost;
    GetProp3DPaneHost() = saved3D;
    g_VisualizStruct3D = savedVis;
  }
  // Switches on the first n slots and, without a slot count, makes as many slots as cameras.
  // Cameras(1, 3) gives three slots with one camera on. The loop writes all slots, so a call with
  // a smaller n also switches off what an earlier call had on.
  void Cameras(int n, int slotCount = -1) {
    g_SourceMode = ZQM_VIDEO_SRC_CAMERAS;
    g_NumSourceSlots = slotCount < 0 ? n : slotCount;
    for (int i = 0; i < kMaxSourceSlots; ++i) g_CameraSwitches[i] = i < n ? 1 : 0;
  }
  // A second call replaces the pane, so row pointers taken from the earlier one must not be used
  // afterwards. The explicit rebuild fills the grid from the current globals, which therefore have
  // to be set before the call.
  CPropWndZyrema* Open() {
    pane = std::make_unique<CPropWndZyrema>(nullptr);
    pane->resize(320, 1200);
    pane->show();
    pane->RebuildGrid();
    return pane.get();
  }
  // The result is null when the grid has no such row, and tests use that to check that a row is
  // absent.
  CZQMPropertyGridItem* Row(uint32_t id) const { return pane->FindItem(id); }
  // Null means either that the row is missing or that it is of another item class.
  template <class T>
  T* Row(uint32_t id) const {
    return dynamic_cast<T*>(pane->FindItem(id));
  }
  // A row that does not exist counts as not shown, so a false result does not tell a hidden row
  // from a missing one.
  bool Shown(uint32_t id) const { return Row(id) && !Row(id)->IsHidden(); }
  // Looks at the read-only flag alone, so a hidden row can still count as enabled.
  bool Enabled(uint32_t id) const { return Row(id) && !Row(id)->GetReadOnly(); }
  // A button press is the clicked flag together with a change notification that carries the
  // unchanged value. The flag is set first so that it is already there when the notification runs.
  void Click(uint32_t id) {
    auto* b = Row<CZQMCustomColorCheckBoxItem>(id);
    // A failed assertion leaves this helper but not the calling test, which goes on with a failure
    // recorded.
    ASSERT_TRUE(b);
    b->SetColorClicked(true);
    b->OnValueChanged(b->GetValue());
  }
  // The option is given by its text, as shown in the list, so a renamed option makes the tests
  // that choose it fail.
  void Choose(uint32_t id, const char* text) {
    auto* e = Row<CZQMCustomEnumItem>(id);
    ASSERT_TRUE(e);
    e->OnValueChanged(QString::fromUtf8(text));
  }
  // A calibrated manager of `cameras` cameras, all on side A.
  static void Fill(CZyrema& z, int cameras) {
    z.SetSnapshotCount(3);
    for (int c = 0; c < cameras; ++c) {
      // The values differ by camera, for example a first entry of 802 for camera 2, so data put
      // under the wrong camera would not look the same.
      z.SetCameraMatrix(c, cv::Matx33d(800 + c, 0, 320, 0, 801, 240, 0, 0, 1));
      z.SetDistortion(c, cv::Vec4d(-0.1, 0.01 * c, 0.001, -0.002));
      z.CreateExtrinsics(c, 4);
      // Each cell gets its own value from row, column and camera: row 2, column 3 of camera 1
      // holds 0.02 + 3 + 10 = 13.02. The matrix must have been created with its four rows before
      // this loop writes into it.
      for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 6; ++k) z.Extrinsics(c).at<double>(r, k) = 0.01 * r + k + 10 * c;
      z.SetSide(c, 0);
    }
    // The pair matrices are created before the first one is filled, and the two calibrated flags
    // go up last, when the data they speak for is in place.
    z.CreatePairMatrices();
    z.SetPairMatrix(0, cv::Matx33d(1, 2, 3, 4, 5, 6, 7, 8, 9));
    z.SetPairwiseCalibrated(true);
    z.SetCalibrated(true);
  }
  QString Path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
  // Adds up the comparisons, each worth 0 or 1, so the result is the number of re-saves recorded
  // under this tag whatever their other values.
  int Resaves(int tag) const {
    int n = 0;
    for (const Resave& r : resaves) n += r.tag == tag;
    return n;
  }

  QTemporaryDir dir;
  CMetr3D metr;
  CZyrema zy{640, 480, false};
  // Built from zy and metr, so it has to stay declared after them: members are constructed in this
  // order and destroyed in reverse.
  Calib3DBridge bridge{zy, metr};
  std::unique_ptr<CPropWndZyrema> pane;
  PropPaneHost savedHost;
  Prop3DPaneHost saved3D;
  ZQM_VisualizStruct3D savedVis;
  std::vector<Resave> resaves;
  int wholeSaves = 0;
  // The path both file dialogs return. It stays in force until a test changes it.
  QString next;
  QStringList filters, boxes;
};

}  // namespace

// The pane has to cope with a manager that is not there: building, refreshing and enabling leave
// an empty grid, and the load command returns before it asks for a file, which the empty filter
// list shows.
TEST_F(Prop3DPane, WithoutTheManagerTheGridIsEmpty) {
  SetZyrema(nullptr);
  Open();
  EXPECT_EQ(pane->GetGrid()->GetCategoryCount(), 0);
  pane->RefreshItems();
  pane->EnableItems();
  pane->OnLoadCalibrationFile();
  EXPECT_EQ(pane->GetGrid()->GetCategoryCount(), 0);
  EXPECT_TRUE(filters.isEmpty());
}

// One pane goes through the three states without being reopened, so rows have to appear and
// disappear in a live grid, and a row left over from the previous state is caught.
TEST_F(Prop3DPane, RowsFollowTheSourceModeAndTheCalibrationType) {
  // Rows shown: camera mode single-reference, camera mode multi-reference
  // by trials, file mode.
  const struct {
    // The three flags belong to the three states in order. Row 1522 is expected in the first
    // alone, 1512 in the second alone and 1502 in the third alone.
    uint32_t id;
    bool single, multi, file;
  } rows[] = {
      {1501, true, true, false},  {1502, false, false, true}, {1503, true, true, false},
      {1504, true, true, false},  {1505, true, true, true},   {1506, false, false, true},
      {1507, true, true, false},  {1508, true, true, true},   {1510, true, true, false},
      {1511, true, true, true},   {1512, false, true, false}, {1513, false, true, false},
      {1514, false, false, false}, {1516, true, true, false}, {1517, true, true, false},
      {1518, true, true, true},   {1519, true, true, false},  {1520, false, false, false},
      {1521, true, true, false},  {1522, true, false, false}, {1526, false, false, true},
      {1528, true, true, true},   {1529, true, true, true},   {1530, false, false, false},
      {1531, false, false, true}, {1532, false, false, true}, {1533, true, true, false},
      {1534, false, false, true}, {1536, true, true, true},   {1541, true, true, true},
  };
  // The multi column of the table holds for switching by trials, so this is set before the pane is
  // built.
  zy.SetSwitchChainPairByTrials(true);
  Open();
  for (int state = 0; state < 3; ++state) {
    if (state == 1) Choose(1501, "Multi-Ref (use Side A only)");
    if (state == 2) {
      // The mode is a plain global that tells nobody about its change, so the pane needs an
      // explicit refresh here. After Choose the rows are expected to follow without one.
      g_SourceMode = ZQM_VIDEO_SRC_FILES;
      pane->RefreshItems();
    }
    for (const auto& r : rows) {
      const bool want = state == 0 ? r.single : state == 1 ? r.multi : r.file;
      EXPECT_EQ(Shown(r.id), want) << "row " << r.id << " state " << state;
    }
  }
  // The type chosen in camera mode outlives the change to file mode, where row 1502 shows it as
  // text.
  EXPECT_EQ(zy.GetCalibrationType(), 1);
  EXPECT_EQ(Row(1502)->GetValue(), QStringLiteral("Multi-Ref"));
  // One "Camera n" side row per switched-on camera.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Row(Pid(i, 1523))->GetCaption(), QStringLiteral("Camera %1").arg(i + 1));
  // Three cameras are on, with indexes 0 to 2, so index 3 must have no row.
  EXPECT_FALSE(Row(Pid(3, 1523)));
}

// The middle case has three slots but one camera switched on, which shows that the number of slots
// alone does not make the start button usable.
TEST_F(Prop3DPane, StartNeedsTwoSlotsAndTwoSwitchedOnCameras) {
  const struct {
    int cameras, slotCount;
    bool usable;
  } cases[] = {{1, 1, false}, {1, 3, false}, {2, 2, true}};
  for (const auto& c : cases) {
    Cameras(c.cameras, c.slotCount);
    Open();
    EXPECT_EQ(Enabled(1507), c.usable) << c.cameras;
    // With false the start button keeps following its own rule while the type row 1501 is locked.
    // With true the start button goes off too, even in the case of two cameras.
    pane->DisableItems(false);
    EXPECT_EQ(Enabled(1507), c.usable) << c.cameras;
    EXPECT_FALSE(Enabled(1501));
    // This row and 1526 are hidden in camera mode, yet their read-only flag can still be checked.
    EXPECT_TRUE(Enabled(1514));
    EXPECT_TRUE(Enabled(1526));
    pane->EnableItems();
    EXPECT_EQ(Enabled(1507), c.usable) << c.cameras;
    pane->DisableItems(true);
    EXPECT_FALSE(Enabled(1507));
    EXPECT_FALSE(Enabled(1514));
  }
}

// A refresh may itself correct the tolerance to suit the board: 20 at a square of 19.99 mm comes
// back as 15, 12 at 20 mm stays, and 60 at 50.63 mm becomes 40.
TEST_F(Prop3DPane, GridChoiceAndToleranceRangeFollowTheBoard) {
  const struct {
    float square;
    // Choices count from 1 and do not need an exact size: 40 and 50.63 both give 3, and 100 and
    // 101.63 both give 4.
    int choice;
    double tolerance, kept;
  } cases[] = {{19.99f, 1, 20, 15}, {20.f, 2, 12, 12}, {40.f, 3, 60, 15},  {50.63f, 3, 60, 40},
               {100.f, 4, 30, 15},  {101.63f, 4, 90, 90}};
  Open();
  for (const auto& c : cases) {
    // The manager counts inner corners and the list counts squares, one more in each direction, so
    // 7 by 4 corners is the board listed as 8 x 5.
    zy.cornersX = 7;
    zy.cornersY = 4;
    zy.squareSize = c.square;
    metr.SetTolerance(c.tolerance);
    // The fields were written straight into the objects, so nothing reaches the grid until this
    // refresh.
    pane->RefreshItems();
    EXPECT_EQ(Row<CZQMCustomEnumItem>(1503)->GetEnum(), c.choice) << c.square;
    EXPECT_EQ(metr.GetTolerance(), c.kept) << c.square;
  }
  // Read after the last case, so this is the range that belongs to the 101.63 mm board.
  EXPECT_EQ(Row<CZQMCustomSliderItem>(1529)->GetRangeMax(), 80);
  // Another board keeps the previous choice.
  zy.cornersX = 9;
  zy.squareSize = 10.f;
  pane->RefreshItems();
  // Choice 4 is left from the last case of the loop. Nine corners in a row match none of the
  // boards used there, so the refresh has nothing to put in its place.
  EXPECT_EQ(Row<CZQMCustomEnumItem>(1503)->GetEnum(), 4);
  // Choosing a grid sets the board; 19.9 reads as 19.99.
  Choose(1503, "8 x 5 (19.9 mm)");
  EXPECT_EQ(zy.cornersX, 7);
  EXPECT_FLOAT_EQ(zy.squareSize, 19.99f);
}

// Filling a slider can raise the same change notification as a user's move, so the pane must tell
// the two apart. Otherwise a mere refresh would round stored values and save them.
TEST_F(Prop3DPane, RefreshWritesNothingBackAndUserChangesAreApplied) {
  // Neither 5.3 nor 0.07 has an exact float form. A trip through a float slider would return about
  // 5.3000002, so the exact comparisons below would notice a write-back.
  metr.SetTolerance(5.3);
  metr.SetPairwiseTolerance(0.07);
  g_VisualizStruct3D.pointSize = 0.02f;
  g_VisualizStruct3D.connectionsWidth = 3.5f;
  zy.SetReferenceDelay(7);
  Open();
  pane->RefreshItems();
  pane->RefreshItems();
  EXPECT_EQ(metr.GetTolerance(), 5.3);
  EXPECT_EQ(metr.GetPairwiseTolerance(), 0.07);
  EXPECT_EQ(g_VisualizStruct3D.pointSize, 0.02f);
  EXPECT_EQ(g_VisualizStruct3D.connectionsWidth, 3.5f);
  EXPECT_EQ(zy.GetReferenceDelay(), 7);
  EXPECT_TRUE(resaves.empty());
  // The slider shows 3 for a stored width of 3.5, and the stored value must keep its fraction.
  EXPECT_EQ(Row<CZQMCustomSliderItem>(1538)->GetFloatValue(), 3.f);

  // The user's moves go into the objects and the overlay.
  Row<CZQMCustomSliderItem>(1529)->SetFloatValue(9.f);
  EXPECT_EQ(metr.GetTolerance(), 9.0);
  Row<CZQMCustomSliderItem>(1537)->SetFloatValue(4.f);
  // The expected size comes from the same conversion, applied to a separate struct, so the test
  // does not depend on the numbers behind the slider steps.
  ZQM_VisualizStruct3D step4;
  step4.SetPointSizeFromSliderPos(4);
  EXPECT_EQ(g_VisualizStruct3D.pointSize, step4.pointSize);
  Row<CZQMCustomSliderItem>(1510)->SetFloatValue(12.f);
  EXPECT_EQ(zy.GetReferenceDelay(), 12);
  // Switching to pairwise data also swaps the tolerance rows: 1529 gives way to 1530.
  Row<CZQMCustomCheckBoxItem>(1528)->SetCheck(true);
  EXPECT_TRUE(metr.GetUsePairwise());
  EXPECT_FALSE(Shown(1529));
  EXPECT_TRUE(Shown(1530));
  Choose(1526, "From DVT Files");
  EXPECT_TRUE(metr.GetDataFromDvt());
  // Five user changes were made above, and four re-saves are expected under this tag. The count is
  // exact, so one extra or one lost re-save fails here.
  EXPECT_EQ(Resaves(10071), 4);
}

// Moving one camera to the other side has to undo several things together: the calibrated flag,
// the file path, the status text, the use of pairwise data and the right to switch it on again.
TEST_F(Prop3DPane, ACameraOnSideBInvalidatesTheCalibrationAndRulesOutPairwiseData) {
  Fill(zy, 3);
  zy.SetFileName(Path("old.kcf"));
  // Switched on beforehand, so the test can see the pane switch it off.
  metr.SetUsePairwise(true);
  Open();
  EXPECT_EQ(Row(1508)->GetValue(), QStringLiteral("Calibrated"));
  EXPECT_TRUE(Enabled(1528));
  // Index 1 is the row captioned Camera 2; the other two cameras stay on side A, so a single one
  // is enough.
  Choose(Pid(1, 1523), "Side B");
  EXPECT_EQ(zy.GetSide(1), 1);
  EXPECT_FALSE(zy.IsCalibrated());
  EXPECT_TRUE(zy.GetFileName().isEmpty());
  EXPECT_TRUE(Row(1505)->GetValue().isEmpty());
  EXPECT_EQ(Row(1508)->GetValue(), QStringLiteral("Uncalibrated"));
  EXPECT_FALSE(metr.GetUsePairwise());
  EXPECT_FALSE(Enabled(1528));
  // With pairwise data off, the ordinary tolerance row comes back.
  EXPECT_TRUE(Shown(1529));
  // Back to side A: still not usable, the pairwise data went with the calibration.
  Choose(Pid(1, 1523), "Side A");
  EXPECT_EQ(zy.GetSide(1), 0);
  EXPECT_FALSE(Enabled(1528));
  // On an uncalibrated manager the board only changes the board.
  Choose(1503, "8 x 5 (101.63 mm)");
  EXPECT_FLOAT_EQ(zy.squareSize, 101.63f);
}

// Follows the list through adding, removing, renaming, markers and colour, and checks after each
// step that the grid rows and the stored list agree.
TEST_F(Prop3DPane, MarkerConnectionsAreAddedRemovedAndNamedInTheList) {
  Open();
  // The pointer is kept over several additions and removals, so these must not recreate the button
  // row itself.
  auto* addRemove = Row<CZQMCustom3ButtonBoxItem>(1541);
  // Button 1 adds and button 2 removes the selected connection.
  for (int k = 0; k < 3; ++k) addRemove->OnButtonClicked(1);
  CMrkConnect& list = metr.Connections();
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetName(2), QStringLiteral("3D Connection 3"));
  // Each addition saves the whole settings once, unlike the later edits, which re-save one
  // section.
  EXPECT_EQ(wholeSaves, 3);
  // Remove without a selection does nothing; then the second.
  addRemove->OnButtonClicked(2);
  EXPECT_EQ(list.GetCount(), 3);
  // Selecting the name row is what picks the connection to remove.
  Row(Pid(1, 1542))->Select();
  EXPECT_EQ(pane->GetSelectedConnection(), 1);
  addRemove->OnButtonClicked(2);
  ASSERT_EQ(list.GetCount(), 2);
  // The rows close up after the removal: the third connection moves to index 1 and brings its
  // caption along, and index 2 is gone.
  EXPECT_EQ(Row(Pid(0, 1542))->GetCaption(), QStringLiteral("3D Connection 1"));
  EXPECT_EQ(Row(Pid(1, 1542))->GetCaption(), QStringLiteral("3D Connection 3"));
  EXPECT_FALSE(Row(Pid(2, 1542)));
  EXPECT_EQ(addRemove->GetValue(), QStringLiteral("2"));
  // The selection is dropped with the removed connection, so pressing remove again does not take
  // the one that moved into its place.
  EXPECT_EQ(pane->GetSelectedConnection(), -1);
  addRemove->OnButtonClicked(1);
  EXPECT_EQ(Row(Pid(2, 1542))->GetCaption(), QStringLiteral("3D Connection 4"));
  EXPECT_EQ(list.GetName(2), QStringLiteral("3D Connection 3"));

  // Names: empty and duplicate refused with the stored name back.
  const struct {
    // What the user types, the box expected (null for none) and the name the list holds
    // afterwards.
    const char* typed;
    const char* box;
    const char* stored;
  } names[] = {{"", "Connection name can not be blank.", "3D Connection 1"},
               {"3D Connection 3", "Connection name must be unique.", "3D Connection 1"},
               {"Head-Tail", nullptr, "Head-Tail"}};
  for (const auto& n : names) {
    boxes.clear();
    Row(Pid(0, 1542))->OnValueChanged(QString::fromUtf8(n.typed));
    EXPECT_EQ(list.GetName(0), QString::fromUtf8(n.stored));
    // The row must go back to the stored name, or a refused text would stay visible as if it had
    // been accepted.
    EXPECT_EQ(Row(Pid(0, 1542))->GetValue(), QString::fromUtf8(n.stored));
    EXPECT_EQ(boxes, n.box ? QStringList{QString::fromUtf8(n.box)} : QStringList{});
  }
  // Markers: "N/A" is none, "Mrk k" is k - 1; the refresh shows them.
  Choose(Pid(1, 1544), "Mrk 4");
  Choose(Pid(1, 1545), "N/A");
  EXPECT_EQ(list.GetFirstMarker(1), 3);
  EXPECT_EQ(list.GetSecondMarker(1), -1);
  // A full rebuild takes the rows from the list again, so the checks below see stored values and
  // not text left in the old rows.
  pane->RebuildGrid();
  // Marker 3 is shown as choice 5: choices count from 1 and N/A comes first, so Mrk 1 is choice 2
  // and Mrk 4 is choice 5.
  EXPECT_EQ(Row<CZQMCustomEnumItem>(Pid(1, 1544))->GetEnum(), 5);
  EXPECT_EQ(Row(Pid(1, 1542))->GetCaption(), QStringLiteral("3D Connection 3"));
  // A colour from the chooser.
  GetPropPaneHost().chooseColor = [](QWidget*, uint8_t rgb[3]) {
    rgb[0] = 10, rgb[1] = 20, rgb[2] = 30;
    return true;
  };
  Click(Pid(2, 1543));
  uint8_t r = 0, g = 0, b = 0;
  list.GetColor(2, r, g, b);
  EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({10, 20, 30}));
  // Four matches the accepted name, the two markers and the colour. The two refused names must add
  // nothing.
  EXPECT_EQ(Resaves(10061), 4);
}

TEST_F(Prop3DPane, CalibrationFilesAreSavedLoadedAndRefused) {
  Open();
  // Saving without a calibration: the box only.
  next = Path("none.kcf");
  pane->OnSaveCalibrationFile();
  EXPECT_EQ(boxes, QStringList{QStringLiteral("System is uncalibrated. No calibration data to save.")});
  EXPECT_FALSE(QFile::exists(next));

  // The manager is filled behind the open pane without a refresh, so the save has to ask the
  // manager and not the text of the status row.
  Fill(zy, 3);
  next = Path("three.kcf");
  boxes.clear();
  pane->OnSaveCalibrationFile();
  EXPECT_TRUE(boxes.isEmpty());
  ASSERT_TRUE(QFile::exists(next));
  EXPECT_EQ(filters.last(), QStringLiteral("Zorvan 3D Calib Files (*.kcf)"));
  // A save that cannot be written warns.
  next = Path("no/such/folder/x.kcf");
  pane->OnSaveCalibrationFile();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Cannot write the 3D calibration file")));

  // Loading it back into an empty manager.
  zy.ReleaseCalibrationData();
  // Both steps are needed for an empty manager; the checks after the load would otherwise pass on
  // the old data and flag.
  zy.SetCalibrated(false);
  next = Path("three.kcf");
  pane->OnLoadCalibrationFile();
  EXPECT_TRUE(zy.IsCalibrated());
  // A successful load makes the chosen path the current one, both in the manager and in its row.
  EXPECT_EQ(zy.GetFileName(), next);
  EXPECT_EQ(Row(1505)->GetValue(), next);
  EXPECT_EQ(Row(1508)->GetValue(), QStringLiteral("Calibrated"));

  // Not a calibration file, or a damaged one: the calibration and its path stay.
  QFile other(Path("notes.kcf"));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.write("some text\n");
  // Closed before the pane reads it, so that the written bytes are really in the file.
  other.close();
  QFile damaged(Path("damaged.kcf"));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  // Unlike the plain text in notes.kcf, this file starts with a heading and then has nine bytes of
  // 0x7f and nothing more.
  damaged.write(QByteArray("Zorvan calibration file 3D") + QByteArray(9, '\x7f'));
  damaged.close();
  for (const char* name : {"notes.kcf", "damaged.kcf"}) {
    // Cleared for each file, so after the loop the list holds the message of the damaged file
    // alone.
    boxes.clear();
    next = Path(name);
    pane->OnLoadCalibrationFile();
    EXPECT_EQ(boxes.size(), 1) << name;
    EXPECT_TRUE(zy.IsCalibrated()) << name;
    EXPECT_EQ(zy.GetFileName(), Path("three.kcf")) << name;
    // The last camera's data must still be there, which rules out a load that releases the old
    // calibration before the new file has been read.
    EXPECT_FALSE(zy.GetExtrinsics(2).empty()) << name;
  }
  EXPECT_EQ(boxes, QStringList{QStringLiteral("Cannot read the 3D calibration file %1. The current calibration is kept.")
                                   .arg(Path("damaged.kcf"))});
  // A cancelled dialog changes nothing.
  next.clear();
  pane->OnLoadCalibrationFile();
  EXPECT_EQ(zy.GetFileName(), Path("three.kcf"));
}

// A readable file can still have too few cameras for the active sources. Unlike a damaged file,
// this one costs the current calibration, while the old path stays.
TEST_F(Prop3DPane, AFileOfTooFewCamerasIsReportedInCameraAndFileModeOnly) {
  Cameras(2);
  Fill(zy, 2);
  const QString two = Path("two.kcf");
  // Written by the manager itself while it holds two cameras, so the file is valid and its camera
  // count is the one thing wrong with it.
  ASSERT_TRUE(zy.SaveCalibration(two));
  const struct {
    int mode;
    bool reported;
  } modes[] = {{ZQM_VIDEO_SRC_CAMERAS, true}, {ZQM_VIDEO_SRC_FILES, true}, {0, false}};
  // Without a source mode no source is active: the file then lacks none.
  for (const auto& m : modes) {
    Cameras(3);
    // Set after Cameras, which always puts the mode back to cameras.
    g_SourceMode = m.mode;
    // Three files are switched on as well, so in file mode too the two-camera file falls one
    // short.
    for (int i = 0; i < 3; ++i) g_FileSwitches[i] = 1;
    // Filled again in each round, since a reported mismatch leaves the manager without a
    // calibration.
    Fill(zy, 3);
    zy.SetFileName(Path("before.kcf"));
    Open();
    // Created just before the load, so that the lines it is asked about come from this step.
    LogLines log;
    next = two;
    pane->OnLoadCalibrationFile();
    EXPECT_EQ(log.Has("Cannot apply calibration: Number of cameras in the calibration file is less"), m.reported)
        << m.mode;
    if (!m.reported) continue;
    EXPECT_FALSE(zy.IsCalibrated()) << m.mode;
    EXPECT_TRUE(zy.GetExtrinsics(2).empty()) << m.mode;
    EXPECT_EQ(zy.GetFileName(), Path("before.kcf")) << m.mode;
    EXPECT_EQ(Row(1508)->GetValue(), QStringLiteral("Uncalibrated"));
  }
}

// The same button starts and stops. Starting needs a file path first, and a cancelled dialog must
// leave the manager untouched.
TEST_F(Prop3DPane, StartAsksForTheRunFileAndStopEndsTheRun) {
  int starts = 0, stops = 0;
  // The two functions hold references to counters that end with the test body, so the run has to
  // be stopped before the test returns.
  GetProp3DPaneHost().startCalibration = [&] {
    ++starts;
    return zy.StartCalibration();
  };
  GetProp3DPaneHost().stopCalibration = [&] {
    ++stops;
    zy.StopCalibration();
  };
  zy.SetFileName(Path("shown.kcf"));
  Open();
  // Cancelled: nothing starts, nothing changes.
  Click(1507);
  EXPECT_EQ(starts, 0);
  EXPECT_EQ(Row<CZQMCustomColorCheckBoxItem>(1507)->GetColorText(), QStringLiteral("Start"));
  EXPECT_EQ(zy.GetFileName(), Path("shown.kcf"));

  next = Path("run.kcf");
  Click(1507);
  EXPECT_EQ(starts, 1);
  ASSERT_TRUE(zy.IsCalibrating());
  EXPECT_EQ(Row<CZQMCustomColorCheckBoxItem>(1507)->GetColorText(), QStringLiteral("Stop"));
  // A started run replaces the calibration, so the old path disappears from the manager and from
  // its row.
  EXPECT_TRUE(zy.GetFileName().isEmpty());
  EXPECT_TRUE(Row(1505)->GetValue().isEmpty());
  // The run's state: editing off, Stop and Next Pair on.
  EXPECT_FALSE(Enabled(1503));
  EXPECT_TRUE(Enabled(1507));
  EXPECT_TRUE(Enabled(1521));

  Click(1507);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(Row<CZQMCustomColorCheckBoxItem>(1507)->GetColorText(), QStringLiteral("Start"));
  // The run was stopped without a finished calibration, so the status must not claim one.
  EXPECT_EQ(Row(1508)->GetValue(), QStringLiteral("Uncalibrated"));
}

// Each call meets one more condition than the call before, so the three messages show which check
// comes first.
TEST_F(Prop3DPane, ReconstructionPreconditionsAreCheckedInOrder) {
  g_SourceMode = ZQM_VIDEO_SRC_FILES;
  Open();
  next = Path("out.dv3");
  // No open file, then no calibration, then not enough tracking data.
  g_ActiveFileCount = 0;
  pane->OnStartReconstruction();
  g_ActiveFileCount = 1;
  g_FileSwitches[0] = 1;
  pane->OnStartReconstruction();
  Fill(zy, 3);
  pane->OnStartReconstruction();
  EXPECT_EQ(boxes, (QStringList{
                       QStringLiteral("Not all active video sources have files opened. Cannot start reconstruction."),
                       QStringLiteral("Calibration data are not available. Cannot start reconstruction."),
                       QStringLiteral("Not all tracking data are available. Cannot start reconstruction.")}));
  EXPECT_FALSE(QFile::exists(next));
  // No dialog was opened, so the conditions are checked before the user is asked for a file. The
  // path in next is there so that a wrong order would show.
  EXPECT_TRUE(filters.isEmpty());
}

// The good file is loaded first, and its empty box list shows that the later message belongs to
// the damaged one.
TEST_F(Prop3DPane, ACoordinateFileIsLoadedAndADamagedOneReported) {
  g_SourceMode = ZQM_VIDEO_SRC_FILES;
  Open();
  QFile good(Path("a.dv3"));
  ASSERT_TRUE(good.open(QIODevice::WriteOnly));
  good.write("1,0.04,1.0,2.0,3.0,1\r\n2,0.08,1.5,2.5,3.5,1\r\n");
  good.close();
  next = Path("a.dv3");
  pane->OnLoadCoordinateFile();
  EXPECT_EQ(filters.last(), QStringLiteral("3D Reconstruction Files (*.dv3)"));
  // One stored frame for each of the two lines.
  EXPECT_EQ(metr.GetStoredFrames().size(), 2u);
  EXPECT_EQ(Row(1534)->GetValue(), QStringLiteral("Ready"));
  EXPECT_TRUE(boxes.isEmpty());
  QFile bad(Path("b.dv3"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("1,0.04,x,2.0,3.0,1\r\n");
  bad.close();
  next = Path("b.dv3");
  pane->OnLoadCoordinateFile();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].contains(QStringLiteral("Malformed line 1")));
}

// The 3-D sections against a real calibration manager and reconstruction:
// a calibrated three-camera multi-reference set-up travels through a
// recording's block stream into fresh objects; the reconstruction settings
// travel through every form; the earliest generation of a block set wins;
// and calibration results whose shape does not fit are refused whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "SectionsFixture.h"
#include "calib3d/CMetr3D.h"
#include "calib3d/CZyrema.h"
#include "settings/SettingsBlockSet.h"
#include "video/VideoSourceTable.h"

namespace sectiontest {
namespace {

// The application as the program gives it: its calibration manager and
// reconstruction, and the 3-D view's last radius and width.
class ThreeDApp : public SettingsApplication {
 public:
  ThreeDApp() : zyrema(std::make_unique<CZyrema>(640, 480, false)), metr(std::make_unique<CMetr3D>()) {}
  CZyrema* GetCalibrationManager() override { return zyrema.get(); }
  CMetr3D* GetReconstruction3D() override { return metr.get(); }
  // The connections belong to the reconstruction, so this pointer is valid no longer than metr is.
  CMrkConnect* GetConnections3D() override { return metr ? &metr->Connections() : nullptr; }
  // Just records the call. The starting values of -1 show whether a load has reached the view at
  // all.
  void Update3DView(float radius, float width) override {
    viewRadius = radius;
    viewWidth = width;
  }
  // Fresh objects, as the load commands reset them before a load.
  void Renew() {
    // Pointers and references taken from the old objects are dead after this, so the tests bind
    // their references to app.zyrema and app.metr after the call.
    zyrema = std::make_unique<CZyrema>(640, 480, false);
    metr = std::make_unique<CMetr3D>();
  }
  std::unique_ptr<CZyrema> zyrema;
  std::unique_ptr<CMetr3D> metr;
  float viewRadius = -1, viewWidth = -1;
};

// Little-endian bytes of a block payload.
struct Bytes {
  std::vector<uint8_t> v;
  Bytes& I32(int32_t x) {
    // Shifting the unsigned value keeps negative numbers well defined: -1 becomes four bytes of
    // 0xFF.
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(uint32_t(x) >> (8 * i)));
    return *this;
  }
  Bytes& F64(double d) {
    // The bits are copied unchanged and then written low byte first, so the payload does not
    // depend on the byte order of the machine.
    uint64_t u;
    std::memcpy(&u, &d, 8);
    for (int i = 0; i < 8; ++i) v.push_back(uint8_t(u >> (8 * i)));
    return *this;
  }
  Bytes& F32(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return I32(int32_t(u));
  }
  Bytes& U8(uint8_t b) {
    v.push_back(b);
    return *this;
  }
  Bytes& Pad(size_t n) {
    v.insert(v.end(), n, 0);
    return *this;
  }
};

// A block set read from blocks given as (id, payload).
void AddBlock(std::vector<uint8_t>& stream, int id, const Bytes& payload) {
  // No length is written between id and payload. A reader has to know the size from the id or from
  // counts inside the payload, so a payload with too few or too many bytes would shift all blocks
  // after it.
  Bytes b;
  b.I32(id);
  stream.insert(stream.end(), b.v.begin(), b.v.end());
  stream.insert(stream.end(), payload.v.begin(), payload.v.end());
}

// The first number counts doubles, not rows: 11 rows are stored as 66, followed by the camera and
// the 66 values base, base + 1 and so on.
Bytes Extrinsics(int camera, int rows, double base) {
  Bytes b;
  b.I32(rows * 6).I32(camera);
  for (int i = 0; i < rows * 6; ++i) b.F64(base + i);
  return b;
}
// Here the first number counts the rows themselves, and the average follows as one double more.
// With 11 rows that makes 12 doubles after the two integers.
Bytes Errors(int camera, int rows, double average) {
  Bytes b;
  b.I32(rows).I32(camera);
  for (int i = 0; i < rows; ++i) b.F64(0.1 * (i + 1));
  return b.F64(average);
}
// The four padding bytes put the first double at offset 8. Value i is 100 * camera + i, so a value
// read back tells its camera and its place; camera 0 has 1.0 as its second matrix element.
Bytes Intrinsics(int camera) {
  Bytes b;
  b.I32(camera).Pad(4);
  for (int i = 0; i < 13; ++i) b.F64(100.0 * camera + i);
  return b;
}
// A chain of `length` cameras 0, 1, 2 ... at places 0, 1, 2 ...
Bytes Chain(int length) {
  // A count of 8 and two tables of eight integers: the place of each camera, then the camera at
  // each place, with -1 for the unused ones. A length of 3 gives 0, 1, 2 and five times -1 in both
  // tables.
  Bytes b;
  b.I32(8);
  for (int c = 0; c < 8; ++c) b.I32(c < length ? c : -1);
  for (int p = 0; p < 8; ++p) b.I32(p < length ? p : -1);
  return b;
}

class ThreeDSections : public SectionsFixture {
 protected:
  void SetUp() override {
    SectionsFixture::SetUp();
    // The base fixture has already made engines with its own settings. They are released and
    // dropped before the settings are replaced, and made again with the ones that know this app.
    for (auto& e : engines) e->Release(), e.reset();
    settings = std::make_unique<SettingsPersistence>(g_CameraList, &app);
    MakeEngines();
    // Three sources bound the cameras that a load may fill. The block cases rely on it when they
    // store data for camera 5 or eight sides.
    settings->target.SetConfiguredSourceCount(3);
    g_VisualizStruct3D = ZQM_VisualizStruct3D();
  }
  void TearDown() override {
    // These globals outlive the test, so they are put back here for the tests that follow.
    g_SourceMode = 0;
    for (auto& s : g_FileSwitches) s = 0;
    g_VisualizStruct3D = ZQM_VisualizStruct3D();
    SectionsFixture::TearDown();
  }
  int Apply(const std::vector<uint8_t>& stream) {
    // Reading the blocks and applying them are separate steps. A stream that cannot be read fails
    // the test here, while the result of applying goes back to the caller.
    SettingsBlockSet set;
    EXPECT_EQ(set.ReadAll(stream).error, SettingsError::Ok);
    return settings->blockLoader.Apply(0, set);
  }
  // A multi-reference calibration of three cameras with 10 snapshots.
  void Calibrate(CZyrema& z) {
    // The numbers differ between settings and between cameras, so that a swapped field or a
    // mixed-up camera shows in the comparison after the load.
    z.cornersX = 9;
    z.cornersY = 6;
    z.squareSize = 30.5f;
    z.SetSnapshotCount(10);
    z.SetSnapshotDelay(4);
    z.SetReferenceDelay(6);
    z.SetQualityPrompts(false);
    z.SetGridVertical(true);
    z.SetPairwiseCalibration(false);
    z.SetUseAllPairwiseTrials(true);
    z.SetPairwiseTrialCount(17);
    z.SetCalibrationType(1);
    z.SetSwitchChainPairByTrials(true);
    z.SetMaxChainTrials(23);
    for (int c = 0; c < 3; ++c) {
      z.SetReferenceIndex(c, c);
      z.SetReferenceCamera(c, c);
      cv::Matx33d k;
      for (int i = 0; i < 9; ++i) k.val[i] = 10.0 * c + i;
      z.SetCameraMatrix(c, k);
      z.SetDistortion(c, cv::Vec4d(c, 0.5, -0.25, 0.125));
      // With 10 snapshots the end cameras 0 and 2 have 11 rows and the middle camera 1 has 12. The
      // row count has to fit the snapshots and the chain, or the load refuses the results.
      const int rows = c == 1 ? 12 : 11;
      z.CreateExtrinsics(c, rows);
      for (int r = 0; r < rows; ++r)
        for (int j = 0; j < 6; ++j) z.Extrinsics(c).at<double>(r, j) = c * 1000 + r * 6 + j;
      z.CreatePerViewErrors(c, rows);
      // The errors lie in one matrix row with a column for each view, unlike the extrinsics, which
      // have a row for each view.
      for (int r = 0; r < rows; ++r) z.PerViewErrors(c).at<double>(0, r) = 0.01 * (r + c);
      z.SetAverageError(c, 0.3 + c);
      z.SetSide(c, c == 2);
    }
    z.SetCalibrated(true);
    // One pair of the set is filled, so after the load pair 1 must be valid and pair 0 must not.
    // The last element is 0.5 * 8 = 4, which the check on (2, 2) looks for.
    z.CreatePairMatrices();
    cv::Matx33d f;
    for (int i = 0; i < 9; ++i) f.val[i] = 0.5 * i;
    z.SetPairMatrix(1, f);
    z.SetPairwiseCalibrated(true);
  }
  ThreeDApp app;
};

TEST_F(ThreeDSections, ACalibratedMultiReferenceSetUpComesBackWithItsRecording) {
  // The recording is set up as coming from three switched-on files; TearDown sets the mode and the
  // switches back to 0.
  g_SourceMode = ZQM_VIDEO_SRC_FILES;
  for (int s = 0; s < 3; ++s) g_FileSwitches[s] = 1;
  Calibrate(*app.zyrema);
  {
    CMetr3D& m = *app.metr;
    m.SetUsePairwise(true);
    m.SetRecordDv3(false);
    m.SetDataFromDvt(true);
    m.SetTolerance(7.5);
    m.SetPairwiseTolerance(0.125);
  }
  g_VisualizStruct3D.connect3DPoints = true;
  g_VisualizStruct3D.show3DTrajectory = false;
  g_VisualizStruct3D.SetPointSizeFromSliderPos(20);
  // The size that the slider position gives is kept for the comparison, so the test does not
  // depend on how the slider is scaled.
  const float pointSize = g_VisualizStruct3D.pointSize;
  g_VisualizStruct3D.connectionsWidth = 2.7f;
  bool ok = false;
  const std::vector<uint8_t> stream = settings->blockSaver.WriteRecordingStream(0, &ok);
  ASSERT_TRUE(ok);

  // The objects and the global view settings are all replaced, so what is compared below can have
  // come just from the stream.
  app.Renew();
  g_VisualizStruct3D = ZQM_VisualizStruct3D();
  ASSERT_EQ(Apply(stream), 0);
  const CZyrema& z = *app.zyrema;
  EXPECT_EQ(z.cornersX, 9);
  EXPECT_EQ(z.cornersY, 6);
  EXPECT_FLOAT_EQ(z.squareSize, 30.5f);
  EXPECT_EQ(z.GetSnapshotCount(), 10);
  EXPECT_EQ(z.GetSnapshotDelay(), 4);
  EXPECT_EQ(z.GetReferenceDelay(), 6);
  EXPECT_FALSE(z.GetQualityPrompts());
  EXPECT_TRUE(z.GetGridVertical());
  EXPECT_FALSE(z.GetPairwiseCalibration());
  EXPECT_TRUE(z.GetUseAllPairwiseTrials());
  EXPECT_EQ(z.GetPairwiseTrialCount(), 17);
  EXPECT_EQ(z.GetCalibrationType(), 1);
  EXPECT_TRUE(z.GetSwitchChainPairByTrials());
  EXPECT_EQ(z.GetMaxChainTrials(), 23);
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(z.GetReferenceIndex(c), c);
    EXPECT_EQ(z.GetReferenceCamera(c), c);
    // Element (2, 1) is val[7] in row order, hence 10 * c + 7, which is 27 for camera 2.
    EXPECT_EQ(z.GetCameraMatrix(c)(2, 1), 10.0 * c + 7);
    EXPECT_EQ(z.GetDistortion(c)[3], 0.125);
    // Ten snapshots in a chain of three: the middle camera has one row more.
    const int rows = c == 1 ? 12 : 11;
    ASSERT_EQ(z.GetExtrinsics(c).rows, rows);
    // The last element written is c * 1000 + (rows - 1) * 6 + 5. For camera 1 with 12 rows that is
    // 1000 + 66 + 5 = 1071, the same as 1000 + 72 - 1.
    EXPECT_EQ(z.GetExtrinsics(c).at<double>(rows - 1, 5), c * 1000 + rows * 6 - 1);
    ASSERT_EQ(int(z.GetPerViewErrors(c).total()), rows);
    EXPECT_DOUBLE_EQ(z.GetPerViewErrors(c).at<double>(0, rows - 1), 0.01 * (rows - 1 + c));
    EXPECT_DOUBLE_EQ(z.GetAverageError(c), 0.3 + c);
    EXPECT_EQ(z.GetSide(c), c == 2 ? 1 : 0);
  }
  EXPECT_TRUE(z.IsCalibrated());
  EXPECT_TRUE(z.IsPairwiseCalibrated());
  EXPECT_TRUE(z.IsPairValid(1));
  EXPECT_FALSE(z.IsPairValid(0));
  EXPECT_EQ(z.GetPairMatrix(1)(2, 2), 4.0);
  // The reconstruction: pairwise use comes back with the pairs it uses.
  const CMetr3D& m = *app.metr;
  EXPECT_TRUE(m.GetUsePairwise());
  EXPECT_FALSE(m.GetRecordDv3());
  EXPECT_TRUE(m.GetDataFromDvt());
  EXPECT_EQ(m.GetTolerance(), 7.5);
  EXPECT_EQ(m.GetPairwiseTolerance(), 0.125);
  EXPECT_TRUE(g_VisualizStruct3D.connect3DPoints);
  EXPECT_FALSE(g_VisualizStruct3D.show3DTrajectory);
  EXPECT_FLOAT_EQ(g_VisualizStruct3D.pointSize, pointSize);
  EXPECT_EQ(g_VisualizStruct3D.connectionsWidth, 2.0f);  // the floor of 2.7
  // The load has also passed the new radius and width on to the view; without that call both would
  // still be -1.
  EXPECT_FLOAT_EQ(app.viewRadius, pointSize);
  EXPECT_EQ(app.viewWidth, 2.0f);
}

TEST_F(ThreeDSections, TheReconstructionSettingsTravelInTextAndBinaryToo) {
  for (Form form : {Form::Text, Form::Binary}) {
    SCOPED_TRACE(FormName(form));
    app.Renew();
    // Pairwise use rests on a pairwise calibration, so the flag is set before the save and again
    // on the fresh object before the load.
    app.zyrema->SetPairwiseCalibrated(true);
    app.metr->SetUsePairwise(true);
    app.metr->SetRecordDv3(false);
    app.metr->SetDataFromDvt(true);
    app.metr->SetTolerance(12.345678);
    app.metr->SetPairwiseTolerance(0.5);
    g_VisualizStruct3D.connect3DPoints = true;
    g_VisualizStruct3D.show3DTrajectory = false;
    g_VisualizStruct3D.SetPointSizeFromSliderPos(30);
    const float pointSize = g_VisualizStruct3D.pointSize;
    g_VisualizStruct3D.connectionsWidth = 2.7f;
    Save(form);
    if (form == Form::Text) {
      const std::string text = ReadFile(Path(form));
      // Checks the stored text itself: one value to a line, a tab and the label, with switches as
      // 1 or 0 and the threshold with six decimals.
      EXPECT_NE(text.find("ZQM_1071\t//3D reconstruct settings\n1\t//use advanced calib\n0\t//Record 3D "
                          "reconstruction online\n1\t//2D Data source\n12.345678\t//Reconstruction threshold\n"),
                std::string::npos);
      // The width of 2.7 is already cut to 2 in the file, so the loss happens on saving and not on
      // loading.
      EXPECT_NE(text.find("\n2\t//3D connections width\n"), std::string::npos);
    }
    app.Renew();
    app.zyrema->SetPairwiseCalibrated(true);
    g_VisualizStruct3D = ZQM_VisualizStruct3D();
    Load(form);
    // The binary reader leaves the pairwise use as it is.
    EXPECT_EQ(app.metr->GetUsePairwise(), form == Form::Text);
    EXPECT_FALSE(app.metr->GetRecordDv3());
    EXPECT_TRUE(app.metr->GetDataFromDvt());
    // Text keeps six decimals, so a difference up to 1e-6 is allowed there. The binary form must
    // give back the same double.
    EXPECT_NEAR(app.metr->GetTolerance(), 12.345678, form == Form::Text ? 1e-6 : 0);
    EXPECT_EQ(app.metr->GetPairwiseTolerance(), 0.5);
    EXPECT_TRUE(g_VisualizStruct3D.connect3DPoints);
    EXPECT_FALSE(g_VisualizStruct3D.show3DTrajectory);
    EXPECT_EQ(g_VisualizStruct3D.pointSize, pointSize);  // not a slider step smaller
    EXPECT_EQ(g_VisualizStruct3D.connectionsWidth, 2.0f);
  }
}

TEST_F(ThreeDSections, WithoutTheCalibrationManagerNoReconstructionSectionIsWritten) {
  // Moving the pointer away makes GetCalibrationManager return null while the reconstruction stays
  // in place.
  std::unique_ptr<CZyrema> kept = std::move(app.zyrema);
  Save(Form::Text);
  EXPECT_EQ(ReadFile(Path(Form::Text)).find("ZQM_1071"), std::string::npos);
  // Nothing is read back from this file; the call itself must get through without a calibration
  // manager.
  Save(Form::Binary);
  SettingsBlockSet set;
  bool ok = false;
  const std::vector<uint8_t> stream = settings->blockSaver.WriteRecordingStream(0, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(set.ReadAll(stream).error, SettingsError::Ok);
  EXPECT_EQ(set.GetBlockCount(1070), 0);
  EXPECT_EQ(set.GetBlockCount(1071), 1);  // the block writer needs the reconstruction only
}

// An earlier text generation: 1042 stores the board in squares.
TEST_F(ThreeDSections, AnOlderTextCalibrationSectionGivesTheBoardInInnerCorners) {
  Save(Form::Text);
  std::string text = ReadFile(Path(Form::Text));
  const size_t at = text.find("ZQM_1071");
  ASSERT_NE(at, std::string::npos);
  // The section goes in directly before ZQM_1071. A board of 8 by 5 squares has 7 by 4 inner
  // corners, one fewer each way, and that is what the load must give.
  text.insert(at,
              "ZQM_1042\t//3D calib settings\n8\t//w\n5\t//h\n21.5\t//square\n14\t//n\n2\t//delay\n5\t//ref delay\n"
              "0\t//prompts\n0\t//pairwise\n1\t//use pairwise\n1\t//connect\n");
  WriteFile(Path(Form::Text), text);
  app.Renew();
  Load(Form::Text);
  const CZyrema& z = *app.zyrema;
  EXPECT_EQ(z.cornersX, 7);
  EXPECT_EQ(z.cornersY, 4);
  EXPECT_FLOAT_EQ(z.squareSize, 21.5f);
  EXPECT_EQ(z.GetSnapshotCount(), 14);
  EXPECT_EQ(z.GetSnapshotDelay(), 2);
  EXPECT_EQ(z.GetReferenceDelay(), 5);
  EXPECT_FALSE(z.GetQualityPrompts());
  EXPECT_FALSE(z.GetPairwiseCalibration());
}

// A stored board is taken only when a board of that many inner corners can
// be detected; the rest of the record still applies. Through both forms
// that carry the board: the text 1042 (counted in squares) and block 1070.
TEST_F(ThreeDSections, AStoredBoardOutsideTheUsableCornersKeepsTheCurrentBoard) {
  // The corners go from 3 to 100 on each side, both ends included: 3x3 and 100x100 are taken, 2
  // and 101 are not. The value 2147483646 is the largest that still fits in 32 bits after the text
  // form adds one for squares.
  struct Case {
    int32_t x, y;
    bool taken;
  } const cases[] = {
      {9, 6, true},   {3, 3, true},     {100, 100, true}, {2, 6, false},          {6, 2, false},
      {0, 0, false},  {-7, -4, false},  {101, 5, false},  {5, 1000000, false},    {2147483646, 4, false},
  };
  for (Form form : {Form::Text, Form::Block}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(FormName(form)) + " " + std::to_string(c.x) + "x" + std::to_string(c.y));
      app.Renew();
      // No case stores a 6x5 board, so finding it after the load means that the stored one was
      // refused.
      app.zyrema->cornersX = 6;
      app.zyrema->cornersY = 5;
      if (form == Form::Text) {
        // The file is written anew for each case, so the sections inserted for earlier cases do
        // not pile up.
        Save(Form::Text);
        std::string text = ReadFile(Path(Form::Text));
        const size_t at = text.find("ZQM_1071");
        ASSERT_NE(at, std::string::npos);
        // The text counts squares, so each side is stored one larger than its corners; the block
        // below stores the corners as they are.
        text.insert(at, "ZQM_1042\t//3D calib settings\n" + std::to_string(c.x + 1) + "\t//w\n" +
                            std::to_string(c.y + 1) + "\t//h\n21.5\t//square\n14\t//n\n2\t//delay\n"
                            "5\t//ref delay\n0\t//prompts\n0\t//pairwise\n0\t//use pairwise\n0\t//connect\n");
        WriteFile(Path(Form::Text), text);
        Load(Form::Text);
      } else {
        std::vector<uint8_t> stream;
        AddBlock(stream, 1004, Bytes().I32(0).Pad(20));
        AddBlock(stream, 1070, Bytes().I32(c.x).I32(c.y).F32(21.5f).I32(14).I32(1).I32(2).U8(1).U8(1).U8(1).U8(1).I32(9));
        Apply(stream);
      }
      EXPECT_EQ(app.zyrema->cornersX, c.taken ? c.x : 6);
      EXPECT_EQ(app.zyrema->cornersY, c.taken ? c.y : 5);
      EXPECT_EQ(app.zyrema->GetSnapshotCount(), 14);
      EXPECT_FLOAT_EQ(app.zyrema->squareSize, 21.5f);
    }
  }
}

// One row of the table below: build adds its blocks after the source block, and check looks at the
// application and, where needed, at the global view settings.
struct BlockCase {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> build;
  std::function<void(const ThreeDApp&)> check;
};

TEST_F(ThreeDSections, BlockSetCases) {
  // Makes a 1070 payload. The final 9 is the pairwise trial count, chosen to differ from the 10
  // that a fresh object has.
  auto calib = [](int w, int h, int snapshots) {
    return Bytes().I32(w).I32(h).F32(20.0f).I32(snapshots).I32(1).I32(2).U8(1).U8(1).U8(1).U8(1).I32(9);
  };
  const BlockCase cases[] = {
      {"1044 and 1070: the earlier one only",
       [&](auto& s) {
         // The later generation comes first in the stream, so a loader that simply took the first
         // block would end with 9 corners and 20 snapshots.
         AddBlock(s, 1070, calib(9, 9, 20));
         AddBlock(s, 1044, Bytes().I32(5).I32(3).F32(20.0f).I32(8).I32(1).I32(2).U8(1).U8(1).U8(0).U8(0));
       },
       [](const ThreeDApp& a) {
         EXPECT_EQ(a.zyrema->cornersX, 5);
         EXPECT_EQ(a.zyrema->GetSnapshotCount(), 8);
         // The fresh object's 10 also shows that nothing of the 1070 block was mixed in, since
         // that one holds 9.
         EXPECT_EQ(a.zyrema->GetPairwiseTrialCount(), 10);  // 1044 carries no trial count
       }},
      {"1042 block over 1070",
       [&](auto& s) {
         AddBlock(s, 1070, calib(9, 9, 20));
         // Going by the labels of the text form, the last four bytes are prompts, pairwise, use
         // pairwise and connect. Pairwise use is therefore asked for here, but has no calibration
         // to rest on.
         AddBlock(s, 1042, Bytes().I32(8).I32(5).F32(20.0f).I32(6).I32(1).I32(2).U8(1).U8(0).U8(1).U8(1));
       },
       [](const ThreeDApp& a) {
         EXPECT_EQ(a.zyrema->cornersX, 8);  // the block holds inner corners as stored
         EXPECT_EQ(a.zyrema->GetSnapshotCount(), 6);
         EXPECT_TRUE(g_VisualizStruct3D.connect3DPoints);
         EXPECT_FALSE(a.metr->GetUsePairwise());  // no pairwise calibration to use
       }},
      {"1047 over 1071",
       [&](auto& s) {
         // The padding after the switches puts the doubles at offset 8 in both blocks. The 1071
         // block would switch the trajectory off and set both tolerances to 9 if it were applied.
         AddBlock(s, 1071, Bytes().U8(0).U8(0).U8(0).Pad(5).F64(9).F64(9).U8(0).U8(0).Pad(2).I32(1).I32(1).Pad(4));
         AddBlock(s, 1047, Bytes().U8(0).U8(1).U8(1).U8(0).Pad(4).F64(3.5).F64(0.25));
       },
       [](const ThreeDApp& a) {
         EXPECT_EQ(a.metr->GetTolerance(), 3.5);
         EXPECT_TRUE(g_VisualizStruct3D.connect3DPoints);
         EXPECT_TRUE(g_VisualizStruct3D.show3DTrajectory);  // untouched by 1047
       }},
      {"1057 with a chain of 3 and one camera's block",
       [&](auto& s) {
         AddBlock(s, 1070, calib(7, 4, 10));
         AddBlock(s, 1067, Bytes().I32(1));
         // The chain names three cameras but extrinsics come for camera 0 alone. Its 11 rows fit
         // 10 snapshots, so the block is refused for the missing cameras and not for its size.
         AddBlock(s, 1069, Chain(3));
         AddBlock(s, 1056, Intrinsics(0));
         AddBlock(s, 1057, Extrinsics(0, 11, 1));
         AddBlock(s, 1058, Errors(0, 11, 0.5));
       },
       [](const ThreeDApp& a) {
         EXPECT_TRUE(a.zyrema->GetExtrinsics(0).empty());
         EXPECT_FALSE(a.zyrema->IsCalibrated());
         EXPECT_EQ(a.zyrema->GetCameraMatrix(0)(0, 1), 1.0);  // the intrinsics are applied
       }},
      {"a 1057 block of another snapshot count is refused with its errors",
       [&](auto& s) {
         AddBlock(s, 1070, calib(7, 4, 10));
         AddBlock(s, 1056, Intrinsics(0));
         AddBlock(s, 1056, Intrinsics(1));
         AddBlock(s, 1057, Extrinsics(0, 11, 1));
         // Nine rows do not fit 10 snapshots. Camera 0 has a fitting block, yet it stays empty
         // too, because the results are taken for all cameras or for none.
         AddBlock(s, 1057, Extrinsics(1, 9, 1));
         AddBlock(s, 1058, Errors(0, 11, 0.5));
         AddBlock(s, 1058, Errors(1, 11, 0.5));
       },
       [](const ThreeDApp& a) {
         EXPECT_TRUE(a.zyrema->GetExtrinsics(0).empty());
         EXPECT_TRUE(a.zyrema->GetPerViewErrors(0).empty());
         EXPECT_FALSE(a.zyrema->IsCalibrated());
       }},
      {"a 1057 block longer than the snapshots give is refused with its errors",
       [&](auto& s) {
         AddBlock(s, 1070, calib(7, 4, 10));
         AddBlock(s, 1056, Intrinsics(0));
         AddBlock(s, 1056, Intrinsics(1));
         AddBlock(s, 1057, Extrinsics(0, 11, 1));
         // Too many rows count as a misfit just as too few do: 13 is more than the 11 that camera
         // 0 has for the same snapshots.
         AddBlock(s, 1057, Extrinsics(1, 13, 1));
         AddBlock(s, 1058, Errors(0, 11, 0.5));
         AddBlock(s, 1058, Errors(1, 11, 0.5));
       },
       [](const ThreeDApp& a) {
         EXPECT_TRUE(a.zyrema->GetExtrinsics(0).empty());
         EXPECT_TRUE(a.zyrema->GetExtrinsics(1).empty());
         EXPECT_TRUE(a.zyrema->GetPerViewErrors(1).empty());
         EXPECT_FALSE(a.zyrema->IsCalibrated());
       }},
      {"a 1058 block of another count is refused with the extrinsics",
       [&](auto& s) {
         AddBlock(s, 1070, calib(7, 4, 10));
         AddBlock(s, 1056, Intrinsics(0));
         AddBlock(s, 1057, Extrinsics(0, 11, 1));
         // The extrinsics fit, but 40 errors do not match their 11 rows, and the two are accepted
         // or refused together.
         AddBlock(s, 1058, Errors(0, 40, 0.5));
       },
       [](const ThreeDApp& a) {
         EXPECT_TRUE(a.zyrema->GetExtrinsics(0).empty());
         EXPECT_FALSE(a.zyrema->IsCalibrated());
       }},
      {"extrinsics without intrinsics are not applied",
       [&](auto& s) {
         AddBlock(s, 1070, calib(7, 4, 10));
         // The row and error counts fit here, so the absent 1056 block is the sole reason for the
         // refusal.
         AddBlock(s, 1057, Extrinsics(0, 11, 1));
         AddBlock(s, 1058, Errors(0, 11, 0.5));
       },
       [](const ThreeDApp& a) { EXPECT_TRUE(a.zyrema->GetExtrinsics(0).empty()); }},
      {"a camera beyond the configured sources and a pair beyond 27 are skipped",
       [&](auto& s) {
         AddBlock(s, 1070, calib(7, 4, 10));
         AddBlock(s, 1056, Intrinsics(0));
         // Camera 5 lies outside the three configured sources. Its blocks are passed over without
         // spoiling the results of camera 0, which is a complete calibration by itself.
         AddBlock(s, 1056, Intrinsics(5));
         AddBlock(s, 1057, Extrinsics(0, 11, 1));
         AddBlock(s, 1057, Extrinsics(5, 11, 1));
         AddBlock(s, 1058, Errors(0, 11, 0.5));
         // Eight cameras form 8 * 7 / 2 = 28 pairs, numbered 0 to 27, so 28 is the first number
         // out of range. Pair 3 follows with one element that is not zero and must still be taken.
         AddBlock(s, 1059, Bytes().I32(28).Pad(4).Pad(72));
         AddBlock(s, 1059, Bytes().I32(3).Pad(4).F64(1).Pad(64));
       },
       [](const ThreeDApp& a) {
         EXPECT_EQ(a.zyrema->GetExtrinsics(0).rows, 11);
         EXPECT_TRUE(a.zyrema->GetExtrinsics(5).empty());
         EXPECT_EQ(a.zyrema->GetCameraMatrix(5)(0, 0), 0.0);
         EXPECT_TRUE(a.zyrema->IsCalibrated());
         EXPECT_TRUE(a.zyrema->IsPairValid(3));
         EXPECT_TRUE(a.zyrema->IsPairwiseCalibrated());
       }},
      {"1064 with n = 8 in three sources and a chain naming camera 40",
       [&](auto& s) {
         // The first number is the count, then come eight sides. The side of source 3 is stored as
         // 1 but must stay 0, as just sources 0 to 2 are configured.
         AddBlock(s, 1064, Bytes().I32(8).I32(1).I32(0).I32(1).I32(1).I32(1).I32(1).I32(1).I32(1));
         Bytes chain = Chain(2);
         // Skips the count and the entry of camera 0. Overwriting the low byte turns the stored 1
         // into 40; this entry must come back as -1, while the other table still gives camera 1 at
         // place 1.
         chain.v[4 + 4] = 40;  // the place of camera 1
         AddBlock(s, 1069, chain);
       },
       [](const ThreeDApp& a) {
         EXPECT_EQ(a.zyrema->GetSide(0), 1);
         EXPECT_EQ(a.zyrema->GetSide(2), 1);
         EXPECT_EQ(a.zyrema->GetSide(3), 0);
         EXPECT_EQ(a.zyrema->GetReferenceIndex(1), -1);
         EXPECT_EQ(a.zyrema->GetReferenceCamera(1), 1);
       }},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh objects and view settings for each case, so that their starting values can stand for
    // untouched in the checks.
    app.Renew();
    g_VisualizStruct3D = ZQM_VisualizStruct3D();
    std::vector<uint8_t> stream;
    AddBlock(stream, 1004, Bytes().I32(0).Pad(20));  // the stream names source 0
    c.build(stream);
    Apply(stream);
    c.check(app);
  }
}

TEST_F(ThreeDSections, AProbeChangesNothing) {
  std::vector<uint8_t> stream;
  AddBlock(stream, 1070, Bytes().I32(3).I32(3).F32(1.0f).I32(2).I32(1).I32(1).U8(0).U8(0).U8(0).U8(0).I32(1));
  SettingsBlockSet set;
  ASSERT_EQ(set.ReadAll(stream).error, SettingsError::Ok);
  settings->blockLoader.Reset();
  // The flag is set after Reset and before the codecs run. They are called directly, without the
  // loader's Apply.
  settings->blockLoader.State().probeOnly = true;
  for (int id : {1042, 1044, 1070})
    settings->codecs.Find(id)->ApplyBlocks(id, settings->blockLoader.State(), set, 0);
  // 7 is the corner count of a fresh object. The stored 3x3 board is within the usable range and
  // would have replaced it in a real load.
  EXPECT_EQ(app.zyrema->cornersX, 7);
}

}  // namespace
}  // namespace sectiontest

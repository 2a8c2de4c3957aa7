// The application's 3-D sections: the reconstruction settings (1071; earlier
// 1047) in all three forms, and, carried only by a recording's block stream,
// the calibration settings (1070; earlier 1042 and 1044) and the calibration
// results: intrinsics (1056), extrinsics (1057), reprojection errors (1058),
// camera-pair matrices (1059), board sides (1064), calibration type (1067),
// multi-reference trials (1068) and the camera chain (1069). The earliest
// generation a block set holds is the one applied. Results are applied only
// as a whole: extrinsics need the intrinsics, errors need the extrinsics.
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>

#include "calib3d/CMetr3D.h"
#include "calib3d/CZyrema.h"
#include "sections/SectionCodecs.h"
#include "sections/SectionLines.h"
#include "sections/SettingsApplication.h"
#include "sections/SourceSettingsTarget.h"
#include "settings/SettingsBlockSet.h"
#include "settings/TextSettings.h"
#include "tracking/ZQM_VisualizStruct.h"

namespace {

using Guard = std::lock_guard<platform::CriticalSection>;

// The reconstruction settings as every form carries them.
struct Reconstruction {
  bool usePairwise = false;
  bool recordOnline = true;
  bool fromDvt = false;
  double tolerance = 5.0;
  double pairwiseTolerance = 0.05;
  bool connect = false;
  bool trajectory = true;
  bool hasView = true;  // 1047 carries no trajectory, point size or width
  int32_t pointSize = 0;
  int32_t width = 1;
};

// Where 1071 keeps each field: the binary record and the block payload
// place them differently.
struct ReconstructionLayout {
  size_t usePairwise, recordOnline, fromDvt, tolerance, pairwiseTolerance, connect, trajectory, pointSize, width;
};
constexpr ReconstructionLayout kBinary1071{32, 33, 34, 8, 16, 35, 36, 24, 28};
constexpr ReconstructionLayout kBlock1071{0, 1, 2, 8, 16, 24, 25, 28, 32};

void Put(FixedRecord& r, const ReconstructionLayout& l, const Reconstruction& v) {
  r.U8(l.usePairwise, v.usePairwise);
  r.U8(l.recordOnline, v.recordOnline);
  r.U8(l.fromDvt, v.fromDvt);
  r.F64(l.tolerance, v.tolerance);
  r.F64(l.pairwiseTolerance, v.pairwiseTolerance);
  r.U8(l.connect, v.connect);
  r.U8(l.trajectory, v.trajectory);
  r.I32(l.pointSize, v.pointSize);
  r.I32(l.width, v.width);
}

Reconstruction Get(const RecordView& r, const ReconstructionLayout& l) {
  Reconstruction v;
  v.usePairwise = r.U8(l.usePairwise) != 0;
  v.recordOnline = r.U8(l.recordOnline) != 0;
  v.fromDvt = r.U8(l.fromDvt) != 0;
  v.tolerance = r.F64(l.tolerance);
  v.pairwiseTolerance = r.F64(l.pairwiseTolerance);
  v.connect = r.U8(l.connect) != 0;
  v.trajectory = r.U8(l.trajectory) != 0;
  v.pointSize = r.I32(l.pointSize);
  v.width = r.I32(l.width);
  return v;
}

// The calibration settings of 1070 and its earlier forms.
struct CalibSettings {
  int32_t cornersX = 7, cornersY = 4;
  float square = 24.88f;
  int32_t snapshots = 10, snapshotDelay = 3, referenceDelay = 3;
  bool qualityPrompts = true, gridVertical = false, pairwise = true;
  bool allPairwiseTrials = false;
  int32_t pairwiseTrials = 10;
  // Which fields the form carries.
  bool hasGridVertical = true, hasTrials = true;
  // 1042 also carries two reconstruction flags.
  bool hasReconstructionFlags = false;
  bool usePairwise = false, connect = false;
};

// A board is found by its inner corners: fewer than three either way cannot
// be detected, and the corner tables of every snapshot are sized from the
// counts, so a board beyond any printed one is not taken from a file either.
constexpr int32_t kMinBoardCorners = 3, kMaxBoardCorners = 100;
bool IsUsableBoard(int32_t cornersX, int32_t cornersY) {
  return cornersX >= kMinBoardCorners && cornersX <= kMaxBoardCorners && cornersY >= kMinBoardCorners &&
         cornersY <= kMaxBoardCorners;
}

// The rows of extrinsics a camera's calibration was made with (wide: the
// snapshot count comes from a file).
int64_t SnapshotRows(const CZyrema& z, int32_t camera) {
  const int64_t n = z.GetSnapshotCount();
  if (z.GetCalibrationType() != 1) return n + 1;
  int32_t chain = 0;
  for (int32_t p = 0; p < kCalibCameras; ++p)
    if (z.GetReferenceCamera(p) >= 0) ++chain;
  const int32_t place = z.GetReferenceIndex(camera);
  return place != 0 && chain != place + 1 ? n + 2 : n + 1;
}

int32_t ChainLength(const CZyrema& z) {
  int32_t chain = 0;
  for (int32_t p = 0; p < kCalibCameras; ++p)
    if (z.GetReferenceCamera(p) >= 0) ++chain;
  return chain;
}

// The slider position of the point size. The truncated logarithm can land
// one below the position the size was made from; that position is taken, so
// the size does not shrink a step with every save and load.
int32_t PointSizeSliderPos(const ZQM_VisualizStruct3D& v) {
  const int32_t pos = v.GetPointSizeSliderPos();
  ZQM_VisualizStruct3D next;
  next.SetPointSizeFromSliderPos(pos + 1);
  return next.pointSize == v.pointSize ? pos + 1 : pos;
}

// A camera's matrix block (1057, 1058): its element count, the camera, then
// the elements row by row; a matrix that is not doubles counts 0 elements.
void PutCameraMatrix(platform::ByteWriter& out, const cv::Mat& m, int32_t camera) {
  const bool ok = !m.empty() && m.type() == CV_64F;
  out.PutI32(ok ? int32_t(m.total()) : 0);
  out.PutI32(camera);
  if (ok)
    for (int i = 0; i < m.rows; ++i)
      for (int j = 0; j < m.cols; ++j) out.PutF64(m.at<double>(i, j));
}

double PartDouble(const std::vector<uint8_t>& part, size_t i) {
  return RecordView(part.data(), part.size()).F64(i * 8);
}
int32_t PartI32(const std::vector<uint8_t>& part, size_t i) {
  return RecordView(part.data(), part.size()).I32(i * 4);
}

class ThreeDSections : public SectionCodecBase {
 public:
  using SectionCodecBase::SectionCodecBase;

  // ---- binary: 10071 only ----

  bool WriteBinaryRecord(SettingsSectionId id, const SettingsKeys& keys, platform::ByteWriter& out) override {
    (void)keys;
    if (id != 1071 || !app_.GetCalibrationManager()) return false;
    return WriteReconstruction(out, kBinary1071);
  }

  void ApplyBinaryRecord(SettingsSectionId id, SettingsLoaderState& state, platform::ByteReader& rd) override {
    if (id != 1071 || state.probeOnly) return;
    Apply(Get(RecordView(rd), kBinary1071), /*setUsePairwise=*/false);
  }

  // ---- text: 1071 written; 1071, 1047 and 1042 read ----

  bool WriteTextSection(SettingsSectionId id, const SettingsKeys& keys, TextSettingsWriter& out) override {
    (void)keys;
    if (id != 1071 || !app_.GetCalibrationManager()) return false;
    Reconstruction v;
    if (!Read(v)) return false;
    out.Head(1071);
    out.Int(v.usePairwise, "//use advanced calib");
    out.Int(v.recordOnline, "//Record 3D reconstruction online");
    out.Int(v.fromDvt, "//2D Data source");
    out.Real(v.tolerance, "//Reconstruction threshold");
    out.Real(v.pairwiseTolerance, "//Reconstruction precise threshold");
    out.Int(v.connect, "//Connect 3D points");
    out.Int(v.trajectory, "//Show 3D trajectory");
    out.Int(v.pointSize, "//3D point size");
    out.Int(v.width, "//3D connections width");
    return true;
  }

  bool ReadTextSection(SettingsSectionId id, SettingsLoaderState& state, std::FILE* f) override {
    if (id == 1042) {
      CalibSettings c;
      c.hasGridVertical = c.hasTrials = false;
      c.hasReconstructionFlags = true;
      // Stored as squares; the board is counted by its inner corners.
      c.cornersX = ReadIntLine(f) - 1;
      c.cornersY = ReadIntLine(f) - 1;
      c.square = ReadFloatLine(f);
      c.snapshots = ReadIntLine(f);
      c.snapshotDelay = ReadIntLine(f);
      c.referenceDelay = ReadIntLine(f);
      c.qualityPrompts = ReadFlagLine(f);
      c.pairwise = ReadFlagLine(f);
      c.usePairwise = ReadFlagLine(f);
      c.connect = ReadFlagLine(f);
      if (!state.probeOnly) Apply(c);
      return true;
    }
    Reconstruction v;
    if (id == 1047) {
      v.hasView = false;
      v.usePairwise = ReadFlagLine(f);
      v.recordOnline = ReadFlagLine(f);
      v.connect = ReadFlagLine(f);
      v.fromDvt = ReadFlagLine(f);
      v.tolerance = ReadDoubleLine(f);
      v.pairwiseTolerance = ReadDoubleLine(f);
    } else if (id == 1071) {
      v.usePairwise = ReadFlagLine(f);
      v.recordOnline = ReadFlagLine(f);
      v.fromDvt = ReadFlagLine(f);
      v.tolerance = ReadDoubleLine(f);
      v.pairwiseTolerance = ReadDoubleLine(f);
      v.connect = ReadFlagLine(f);
      v.trajectory = ReadFlagLine(f);
      v.pointSize = ReadIntLine(f);
      v.width = ReadIntLine(f);
    } else {
      return false;
    }
    if (!state.probeOnly) Apply(v, true);
    return true;
  }

  // ---- blocks ----

  bool WriteBlockPayload(SettingsSectionId id, const SettingsKeys& keys, platform::ByteWriter& out) override {
    CZyrema* z = app_.GetCalibrationManager();
    if (id == 1071) return WriteReconstruction(out, kBlock1071);
    if (!z) return false;
    const int32_t camera = keys.a;
    const bool cameraOk = camera >= 0 && camera < kCalibCameras;
    switch (id) {
      case 1070: {
        FixedRecord r(32);
        r.I32(0, z->cornersX);
        r.I32(4, z->cornersY);
        r.F32(8, z->squareSize);
        r.I32(12, z->GetSnapshotCount());
        r.I32(16, z->GetSnapshotDelay());
        r.I32(20, z->GetReferenceDelay());
        r.U8(24, z->GetQualityPrompts());
        r.U8(25, z->GetGridVertical());
        r.U8(26, z->GetPairwiseCalibration());
        r.U8(27, z->GetUseAllPairwiseTrials());
        r.I32(28, z->GetPairwiseTrialCount());
        r.WriteTo(out);
        return true;
      }
      case 1067: out.PutI32(z->GetCalibrationType()); return true;
      case 1068: {
        FixedRecord r(8);
        r.U8(0, z->GetSwitchChainPairByTrials());
        r.I32(4, z->GetMaxChainTrials());
        r.WriteTo(out);
        return true;
      }
      case 1069:
        out.PutI32(kCalibCameras);
        for (int32_t c = 0; c < kCalibCameras; ++c) out.PutI32(z->GetReferenceIndex(c));
        for (int32_t p = 0; p < kCalibCameras; ++p) out.PutI32(z->GetReferenceCamera(p));
        return true;
      case 1056: {
        if (!cameraOk) return false;
        FixedRecord r(112);
        r.I32(0, camera);
        const cv::Matx33d& k = z->GetCameraMatrix(camera);
        for (int i = 0; i < 9; ++i) r.F64(8 + size_t(i) * 8, k.val[i]);
        const cv::Vec4d& d = z->GetDistortion(camera);
        for (int i = 0; i < 4; ++i) r.F64(80 + size_t(i) * 8, d[i]);
        r.WriteTo(out);
        return true;
      }
      case 1057: {
        if (!cameraOk) return false;
        PutCameraMatrix(out, z->GetExtrinsics(camera), camera);
        return true;
      }
      case 1058: {
        if (!cameraOk) return false;
        PutCameraMatrix(out, z->GetPerViewErrors(camera), camera);
        out.PutF64(z->GetAverageError(camera));
        return true;
      }
      case 1059: {
        const int32_t pair = keys.b;
        if (pair < 0 || pair >= kCalibPairs) return false;
        FixedRecord r(80);
        r.I32(0, pair);
        const cv::Matx33d& f = z->GetPairMatrix(pair);
        for (int i = 0; i < 9; ++i) r.F64(8 + size_t(i) * 8, f.val[i]);
        r.WriteTo(out);
        return true;
      }
      case 1064: {
        const int32_t n = std::clamp(target_.GetConfiguredSourceCount(), 0, int(kCalibCameras));
        out.PutI32(n);
        for (int32_t c = 0; c < n; ++c) out.PutI32(z->GetSide(c));
        return true;
      }
      default: return false;
    }
  }

  int ApplyBlocks(SettingsSectionId id, SettingsLoaderState& state, const SettingsBlockSet& set, int source) override {
    (void)source;
    if (state.probeOnly) return 0;
    switch (id) {
      // The earliest generation the set holds, never a mix.
      case 1042:
      case 1044:
      case 1070:
        if (id == EarliestOf(set, {1042, 1044, 1070})) ApplyCalibSettingsBlock(*set.GetBlock(id, 0));
        return 0;
      case 1047:
      case 1071:
        if (id == EarliestOf(set, {1047, 1071})) ApplyReconstructionBlock(*set.GetBlock(id, 0));
        return 0;
      default: break;
    }
    CZyrema* z = app_.GetCalibrationManager();
    if (!z || set.GetBlockCount(id) == 0) return 0;
    const int32_t sources = std::clamp(state.configuredSources, 0, int(kCalibCameras));
    switch (id) {
      case 1067: z->SetCalibrationType(RecordView(*set.GetBlock(1067, 0), 0).I32(0) != 0 ? 1 : 0); return 0;
      case 1068: {
        const RecordView v(*set.GetBlock(1068, 0), 0);
        z->SetSwitchChainPairByTrials(v.U8(0) != 0);
        z->SetMaxChainTrials(v.I32(4));
        return 0;
      }
      case 1069: {
        const SettingsBlock& b = *set.GetBlock(1069, 0);
        const int32_t n = std::min(b.Count(), kCalibCameras);
        // A place or a camera outside the eight names nothing.
        auto checked = [](int32_t v) { return v >= -1 && v < kCalibCameras ? v : -1; };
        for (int32_t i = 0; i < n; ++i) {
          z->SetReferenceIndex(i, checked(PartI32(b.Part(0), size_t(i))));
          z->SetReferenceCamera(i, checked(PartI32(b.Part(1), size_t(i))));
        }
        return 0;
      }
      case 1056:
        for (int i = 0; i < set.GetBlockCount(1056); ++i) {
          const RecordView v(*set.GetBlock(1056, i), 0);
          const int32_t c = v.I32(0);
          if (c < 0 || c >= sources) continue;
          cv::Matx33d k;
          for (int j = 0; j < 9; ++j) k.val[j] = v.F64(8 + size_t(j) * 8);
          cv::Vec4d d;
          for (int j = 0; j < 4; ++j) d[j] = v.F64(80 + size_t(j) * 8);
          z->SetCameraMatrix(c, k);
          z->SetDistortion(c, d);
        }
        return 0;
      case 1057:
        if (set.GetBlockCount(1056) > 0) state.cameraPoseCheck = ApplyExtrinsics(*z, set, sources, true);
        return 0;
      case 1058:
        if (set.GetBlockCount(1056) > 0 && ApplyExtrinsics(*z, set, sources, false) == 0) ApplyErrors(*z, set, sources);
        return 0;
      case 1059: {
        z->CreatePairMatrices();
        for (int i = 0; i < set.GetBlockCount(1059); ++i) {
          const RecordView v(*set.GetBlock(1059, i), 0);
          const int32_t pair = v.I32(0);
          if (pair < 0 || pair >= kCalibPairs) continue;
          cv::Matx33d f;
          for (int j = 0; j < 9; ++j) f.val[j] = v.F64(8 + size_t(j) * 8);
          z->SetPairMatrix(pair, f);
          z->SetPairwiseCalibrated(true);
        }
        // The reconstruction settings came before the pairs they may use: a
        // recording made with pairwise use gets it back with its pairs.
        const int settingsId = EarliestOf(set, {1047, 1071});
        CMetr3D* m = app_.GetReconstruction3D();
        if (m && settingsId && z->IsPairwiseCalibrated() && RecordView(*set.GetBlock(settingsId, 0), 0).U8(0)) {
          Guard g(m->Lock());
          m->SetUsePairwise(true);
        }
        return 0;
      }
      case 1064: {
        const SettingsBlock& b = *set.GetBlock(1064, 0);
        const int32_t n = std::min(b.Count(), sources);
        for (int32_t c = 0; c < n; ++c) z->SetSide(c, PartI32(b.Part(0), size_t(c)) != 0 ? 1 : 0);
        return 0;
      }
      default: return 0;
    }
  }

 private:
  static int EarliestOf(const SettingsBlockSet& set, std::initializer_list<int> ids) {
    for (int id : ids)
      if (set.GetBlockCount(id) > 0) return id;
    return 0;
  }

  bool WriteReconstruction(platform::ByteWriter& out, const ReconstructionLayout& layout) {
    Reconstruction v;
    if (!Read(v)) return false;
    FixedRecord r(40);
    Put(r, layout, v);
    r.WriteTo(out);
    return true;
  }

  // The current reconstruction settings; false without the reconstruction.
  bool Read(Reconstruction& v) {
    CMetr3D* m = app_.GetReconstruction3D();
    if (!m) return false;
    {
      Guard g(m->Lock());
      v.usePairwise = m->GetUsePairwise();
      v.recordOnline = m->GetRecordDv3();
      v.fromDvt = m->GetDataFromDvt();
      v.tolerance = m->GetTolerance();
      v.pairwiseTolerance = m->GetPairwiseTolerance();
    }
    v.connect = g_VisualizStruct3D.connect3DPoints;
    v.trajectory = g_VisualizStruct3D.show3DTrajectory;
    v.pointSize = PointSizeSliderPos(g_VisualizStruct3D);
    v.width = int32_t(std::floor(g_VisualizStruct3D.connectionsWidth));
    return true;
  }

  // Pairwise data is used only while the calibration has it.
  bool PairwiseAllowed(bool stored) {
    CZyrema* z = app_.GetCalibrationManager();
    return stored && z && z->IsPairwiseCalibrated();
  }

  void Apply(const Reconstruction& v, bool setUsePairwise) {
    CMetr3D* m = app_.GetReconstruction3D();
    if (!m) return;
    {
      Guard g(m->Lock());
      if (setUsePairwise) m->SetUsePairwise(PairwiseAllowed(v.usePairwise));
      m->SetRecordDv3(v.recordOnline);
      m->SetDataFromDvt(v.fromDvt);
      m->SetTolerance(v.tolerance);
      m->SetPairwiseTolerance(v.pairwiseTolerance);
    }
    g_VisualizStruct3D.connect3DPoints = v.connect;
    if (!v.hasView) return;
    g_VisualizStruct3D.show3DTrajectory = v.trajectory;
    g_VisualizStruct3D.SetPointSizeFromSliderPos(v.pointSize);
    g_VisualizStruct3D.connectionsWidth = float(v.width);
    app_.Update3DView(g_VisualizStruct3D.pointSize, g_VisualizStruct3D.connectionsWidth);
  }

  void ApplyReconstructionBlock(const SettingsBlock& b) {
    const RecordView r(b, 0);
    Reconstruction v;
    if (b.Id() == 1047) {
      v.hasView = false;
      v.usePairwise = r.U8(0) != 0;
      v.recordOnline = r.U8(1) != 0;
      v.connect = r.U8(2) != 0;
      v.fromDvt = r.U8(3) != 0;
      v.tolerance = r.F64(8);
      v.pairwiseTolerance = r.F64(16);
    } else {
      v = Get(r, kBlock1071);
    }
    Apply(v, true);
  }

  void ApplyCalibSettingsBlock(const SettingsBlock& b) {
    const RecordView r(b, 0);
    CalibSettings c;
    c.cornersX = r.I32(0);
    c.cornersY = r.I32(4);
    c.square = r.F32(8);
    c.snapshots = r.I32(12);
    c.snapshotDelay = r.I32(16);
    c.referenceDelay = r.I32(20);
    c.qualityPrompts = r.U8(24) != 0;
    if (b.Id() == 1042) {
      c.hasGridVertical = c.hasTrials = false;
      c.pairwise = r.U8(25) != 0;
      c.hasReconstructionFlags = true;
      c.usePairwise = r.U8(26) != 0;
      c.connect = r.U8(27) != 0;
    } else {
      c.gridVertical = r.U8(25) != 0;
      c.pairwise = r.U8(26) != 0;
      c.hasTrials = b.Id() == 1070;
      c.allPairwiseTrials = r.U8(27) != 0;
      c.pairwiseTrials = r.I32(28);
    }
    Apply(c);
  }

  void Apply(const CalibSettings& c) {
    if (CZyrema* z = app_.GetCalibrationManager()) {
      // An unusable board keeps the current one; the other values still apply.
      if (IsUsableBoard(c.cornersX, c.cornersY)) {
        z->cornersX = c.cornersX;
        z->cornersY = c.cornersY;
      }
      z->squareSize = c.square;
      z->SetSnapshotCount(c.snapshots);
      z->SetSnapshotDelay(c.snapshotDelay);
      z->SetReferenceDelay(c.referenceDelay);
      z->SetQualityPrompts(c.qualityPrompts);
      if (c.hasGridVertical) z->SetGridVertical(c.gridVertical);
      z->SetPairwiseCalibration(c.pairwise);
      if (c.hasTrials) {
        z->SetUseAllPairwiseTrials(c.allPairwiseTrials);
        z->SetPairwiseTrialCount(c.pairwiseTrials);
      }
    }
    if (!c.hasReconstructionFlags) return;
    if (CMetr3D* m = app_.GetReconstruction3D()) {
      Guard g(m->Lock());
      m->SetUsePairwise(PairwiseAllowed(c.usePairwise));
    }
    g_VisualizStruct3D.connect3DPoints = c.connect;
  }

  // 1057 (apply true) or only its check (apply false): 3 without a block; 2
  // when a chain is stored and fewer cameras than it holds have a block; 4
  // when a block or its 1058 block does not hold the rows the calibration
  // was made with (nothing of 1057 and 1058 is then applied); else 0.
  static int ApplyExtrinsics(CZyrema& z, const SettingsBlockSet& set, int32_t sources, bool apply) {
    const int n = set.GetBlockCount(1057);
    if (n == 0) return 3;
    if (set.GetBlockCount(1069) > 0 && n < ChainLength(z)) return 2;
    for (int i = 0; i < n; ++i) {
      const SettingsBlock& b = *set.GetBlock(1057, i);
      const int32_t c = PartI32(b.Part(0), 0);
      if (c < 0 || c >= sources) continue;
      const int64_t r = SnapshotRows(z, c);
      if (r < 1 || int64_t(b.Count()) != r * 6) return 4;
    }
    for (int i = 0; i < set.GetBlockCount(1058); ++i) {
      const SettingsBlock& b = *set.GetBlock(1058, i);
      const int32_t c = PartI32(b.Part(0), 0);
      if (c < 0 || c >= sources) continue;
      if (int64_t(b.Count()) != SnapshotRows(z, c)) return 4;
    }
    if (!apply) return 0;
    for (int i = 0; i < n; ++i) {
      const SettingsBlock& b = *set.GetBlock(1057, i);
      const int32_t c = PartI32(b.Part(0), 0);
      if (c < 0 || c >= sources) continue;
      const int32_t r = int32_t(SnapshotRows(z, c));
      z.CreateExtrinsics(c, r);
      cv::Mat& m = z.Extrinsics(c);
      for (int32_t row = 0; row < r; ++row)
        for (int32_t col = 0; col < 6; ++col) m.at<double>(row, col) = PartDouble(b.Part(1), size_t(row) * 6 + size_t(col));
    }
    return 0;
  }

  void ApplyErrors(CZyrema& z, const SettingsBlockSet& set, int32_t sources) {
    bool any = false;
    for (int i = 0; i < set.GetBlockCount(1058); ++i) {
      const SettingsBlock& b = *set.GetBlock(1058, i);
      const int32_t c = PartI32(b.Part(0), 0);
      if (c < 0 || c >= sources) continue;
      const int32_t r = int32_t(SnapshotRows(z, c));
      z.CreatePerViewErrors(c, r);
      cv::Mat& m = z.PerViewErrors(c);
      for (int32_t j = 0; j < r; ++j) m.at<double>(0, j) = PartDouble(b.Part(1), size_t(j));
      z.SetAverageError(c, PartDouble(b.Part(2), 0));
      z.SetCalibrated(true);
      any = true;
    }
    // The reconstruction's camera poses follow the loaded calibration.
    if (any) z.PreparePoses();
  }
};

}  // namespace

std::unique_ptr<SettingsSectionCodec> MakeThreeDSections(SourceSettingsTarget& target) {
  return std::make_unique<ThreeDSections>(target);
}

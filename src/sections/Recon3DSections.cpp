// The 3-D reconstruction settings (1071; earlier 1047): the reconstruction
// object's options and the application-wide 3-D view settings. Written and
// read in all three forms while the reconstruction object exists (the
// writers also need the calibration manager); without it the text reader
// only consumes the section's lines.
#include <cmath>

#include "app/ZorvUtil.h"
#include "calib3d/CMetr3D.h"
#include "calib3d/CZyrema.h"
#include "calib3d/SyncQueue.h"
#include "sections/SectionCodecs.h"
#include "sections/SettingsApplication.h"
#include "sections/SourceSettingsTarget.h"
#include "settings/SettingsBlockSet.h"
#include "settings/TextSettings.h"
#include "tracking/ZQM_VisualizStruct.h"

namespace {

// Fields a form does not carry keep these defaults, and Apply has to be kept from passing them on:
// hasView guards the view's values, and its setPairwise argument guards usePairwise.
struct Recon3DValues {
  bool usePairwise = false;
  bool recordDv3 = true;
  bool fromDvt = false;
  double tolerance = 5.0;
  double pairwiseTolerance = 0.05;
  bool connect = false;
  bool trajectory = true;
  bool hasView = false;  // 1071 carries the view's values, 1047 does not
  int32_t pointSizePos = 0;
  int32_t connectionWidth = 5;
};

// The settings belong to the whole application, so the keys and the source index are ignored.
// Current gathers the values for the three writers, and the readers fill the same struct and pass
// it to Apply. Section 1047 is read but not written.
class Recon3DSections : public SectionCodecBase {
 public:
  using SectionCodecBase::SectionCodecBase;

  bool WriteBinaryRecord(SettingsSectionId id, const SettingsKeys&, platform::ByteWriter& out) override {
    if (id != 1071 || !CanWrite()) return false;
    const Recon3DValues v = Current();
    // The reals and integers come first and the flags last, from byte 32. The block payload starts
    // with the flags instead, so the two layouts share only the offsets of the tolerances.
    FixedRecord r(40);
    r.F64(8, v.tolerance);
    r.F64(16, v.pairwiseTolerance);
    r.I32(24, v.pointSizePos);
    r.I32(28, v.connectionWidth);
    r.U8(32, v.usePairwise);
    r.U8(33, v.recordDv3);
    r.U8(34, v.fromDvt);
    r.U8(35, v.connect);
    r.U8(36, v.trajectory);
    r.WriteTo(out);
    return true;
  }

  void ApplyBinaryRecord(SettingsSectionId id, SettingsLoaderState& state, platform::ByteReader& rd) override {
    // While probing, nothing is applied. The text reader cannot return this early because it still
    // has to move past its lines.
    if (id != 1071 || state.probeOnly) return;
    const RecordView r(rd);
    Recon3DValues v;
    v.tolerance = r.F64(8);
    v.pairwiseTolerance = r.F64(16);
    v.pointSizePos = r.I32(24);
    v.connectionWidth = r.I32(28);
    v.recordDv3 = r.U8(33) != 0;
    v.fromDvt = r.U8(34) != 0;
    v.connect = r.U8(35) != 0;
    v.trajectory = r.U8(36) != 0;
    v.hasView = true;
    // The binary form leaves the use of pairwise data as it is.
    Apply(v, false);
  }

  bool WriteTextSection(SettingsSectionId id, const SettingsKeys&, TextSettingsWriter& out) override {
    if (id != 1071 || !CanWrite()) return false;
    const Recon3DValues v = Current();
    out.Head(1071, "//3D reconstruct settings");
    out.Int(v.usePairwise, "//use advanced calib");
    out.Int(v.recordDv3, "//Record 3D reconstruction online");
    out.Int(v.fromDvt, "//2D Data source");
    out.Real(v.tolerance, "//Reconstruction threshold");
    out.Real(v.pairwiseTolerance, "//Reconstruction precise threshold");
    out.Int(v.connect, "//Connect 3D points");
    out.Int(v.trajectory, "//Show 3D trajectory");
    out.Int(v.pointSizePos, "//3D point size");
    out.Int(v.connectionWidth, "//3D connections width");
    return true;
  }

  bool ReadTextSection(SettingsSectionId id, SettingsLoaderState& state, std::FILE* f) override {
    if (id != 1071 && id != 1047) return false;
    Recon3DValues v;
    v.usePairwise = ReadFlagLine(f);
    v.recordDv3 = ReadFlagLine(f);
    // 1047 has the connect flag as its third line and ends after six; 1071 has it after the
    // tolerances and runs to nine. Reading it at the wrong place would shift the values that
    // follow.
    if (id == 1047) v.connect = ReadFlagLine(f);
    v.fromDvt = ReadFlagLine(f);
    v.tolerance = ReadDoubleLine(f);
    v.pairwiseTolerance = ReadDoubleLine(f);
    if (id == 1071) {
      v.connect = ReadFlagLine(f);
      v.trajectory = ReadFlagLine(f);
      v.pointSizePos = ReadIntLine(f);
      v.connectionWidth = ReadIntLine(f);
      v.hasView = true;
    }
    if (!state.probeOnly) Apply(v, true);
    return true;
  }

  bool WriteBlockPayload(SettingsSectionId id, const SettingsKeys&, platform::ByteWriter& out) override {
    // Current does not touch the calibration object, and this writer asks only for the
    // reconstruction object, where the other two use CanWrite.
    if (id != 1071 || !GetMetr3D()) return false;
    const Recon3DValues v = Current();
    FixedRecord r(40);
    r.U8(0, v.usePairwise);
    r.U8(1, v.recordDv3);
    r.U8(2, v.fromDvt);
    r.F64(8, v.tolerance);
    r.F64(16, v.pairwiseTolerance);
    r.U8(24, v.connect);
    r.U8(25, v.trajectory);
    r.I32(28, v.pointSizePos);
    r.I32(32, v.connectionWidth);
    r.WriteTo(out);
    return true;
  }

  int ApplyBlocks(SettingsSectionId id, SettingsLoaderState& state, const SettingsBlockSet& set, int) override {
    if (state.probeOnly) return 0;
    // The earlier record wins where a set holds both; the first block of it.
    if (id == 1047 && set.GetBlockCount(1047) > 0) {
      const RecordView r(*set.GetBlock(1047, 0), 0);
      Recon3DValues v;
      v.usePairwise = r.U8(0) != 0;
      // In 1047 byte 2 is the connect flag and byte 3 the data source; in 1071 byte 2 is the data
      // source and the connect flag is at 24.
      v.recordDv3 = r.U8(1) != 0;
      v.connect = r.U8(2) != 0;
      v.fromDvt = r.U8(3) != 0;
      v.tolerance = r.F64(8);
      v.pairwiseTolerance = r.F64(16);
      Apply(v, true);
    }
    // Testing for 1047 here keeps a later call with id 1071 from overwriting what the earlier
    // record has set.
    if (id == 1071 && set.GetBlockCount(1047) == 0 && set.GetBlockCount(1071) > 0) {
      const RecordView r(*set.GetBlock(1071, 0), 0);
      Recon3DValues v;
      v.usePairwise = r.U8(0) != 0;
      v.recordDv3 = r.U8(1) != 0;
      v.fromDvt = r.U8(2) != 0;
      v.tolerance = r.F64(8);
      v.pairwiseTolerance = r.F64(16);
      v.connect = r.U8(24) != 0;
      v.trajectory = r.U8(25) != 0;
      v.pointSizePos = r.I32(28);
      v.connectionWidth = r.I32(32);
      v.hasView = true;
      Apply(v, true);
    }
    return 0;
  }

 private:
  static bool CanWrite() { return GetMetr3D() && GetZyrema(); }

  static Recon3DValues Current() {
    Recon3DValues v;
    const CMetr3D* m = GetMetr3D();
    if (m) {
      v.usePairwise = m->GetUsePairwise();
      v.recordDv3 = m->GetRecordDv3();
      v.fromDvt = m->GetDataFromDvt();
      v.tolerance = m->GetTolerance();
      v.pairwiseTolerance = m->GetPairwiseTolerance();
    }
    const ZQM_VisualizStruct3D& vis = g_VisualizStruct3D;
    v.connect = vis.connect3DPoints;
    v.trajectory = vis.show3DTrajectory;
    v.pointSizePos = vis.GetPointSizeSliderPos();
    // The width is stored as a whole number, so 2.7 is written as 2 and comes back as 2.0.
    v.connectionWidth = int32_t(std::floor(vis.connectionsWidth));
    return v;
  }

  // Without a reconstruction object nothing changes, not even the view's values, which are held
  // elsewhere. The lock covers only the reconstruction options and is released before the view is
  // touched.
  void Apply(const Recon3DValues& v, bool setPairwise) {
    CMetr3D* m = GetMetr3D();
    if (!m) return;
    {
      // The synchronisation thread reconstructs with these options.
      platform::CSLock hold(Get3DLock());
      if (setPairwise) {
        const CZyrema* z = GetZyrema();
        // A stored 1 switches pairwise data on only if a pairwise calibration exists at this
        // moment; otherwise it is switched off. The calibration therefore has to be in place
        // before this section is applied.
        m->SetUsePairwise(v.usePairwise && z && z->IsPairwiseCalibrated());
      }
      m->SetRecordDv3(v.recordDv3);
      m->SetDataFromDvt(v.fromDvt);
      m->SetTolerance(v.tolerance);
      m->SetPairwiseTolerance(v.pairwiseTolerance);
    }
    ZQM_VisualizStruct3D& vis = g_VisualizStruct3D;
    vis.connect3DPoints = v.connect;
    // The connect flag above is common to both versions; the rest of the view exists only in 1071.
    // After a 1047 section the trajectory, point size and width stay as they are, and the
    // application is not notified.
    if (!v.hasView) return;
    vis.show3DTrajectory = v.trajectory;
    vis.SetPointSizeFromSliderPos(v.pointSizePos);
    vis.connectionsWidth = float(v.connectionWidth);
    // Called last, so that the application finds all the view's values already set.
    app_.On3DViewSettingsLoaded();
  }
};

}  // namespace

// The target is only handed to the base class; the methods here work on the global 3-D objects and
// on app_. The caller owns the codec returned.
std::unique_ptr<SettingsSectionCodec> MakeRecon3DSections(SourceSettingsTarget& target) {
  return std::make_unique<Recon3DSections>(target);
}

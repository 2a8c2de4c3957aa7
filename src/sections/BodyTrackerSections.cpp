// The whole-body tracker's sections: the current 1072 and the earlier 1045
// and 1014 of each source, and the first source's MMF flags (1034).
#include "app/ZorvUtil.h"
#include "engine/SourceEngine.h"
#include "sections/SectionCodecs.h"
#include "sections/SectionLines.h"
#include "sections/SettingsApplication.h"
#include "sections/SourceSettingsTarget.h"
#include "settings/TextSettings.h"

namespace {

using Rgb = SectionRgb;

// Carries one source's settings between the engine and each stored form: Current fills it for the
// writers, the readers fill it for Apply. A field that an older version lacks stays 0 here, so
// Apply checks the version before it uses treatment or maxArea; otherwise that 0 would overwrite
// the engine's value.
struct BodyValues {
  int32_t type = 0, threshold = 0, treatment = 0, detail = 0, closeLevel = 0, minArea = 0, maxArea = 0;
  bool motion = false, useBackground = false;
  Rgb track, cog, contour, fill;
};

// Offsets in one form of one version; -1 where the version lacks the field.
// Block layouts count the block's id (base 4).
struct BodyLayout {
  // The size is that of the payload alone and does not include the base: with base 4 and size 44,
  // valid offsets run from 4 to 47.
  size_t size, base;
  // The tables below fill these by position, so a new field has to go into all four at the same
  // place.
  int source, type, threshold, treatment, detail, close, minArea, maxArea, motion, useBg, track, cog, contour, fill;
};
// The one-byte values sit at 36 to 39, behind the colours at 24 to 35, which fills the 40 bytes
// exactly. This is the only layout with a source number.
constexpr BodyLayout kBinary1072{40, 0, 0, 4, 36, 8, 12, 37, 16, 20, 38, 39, 24, 27, 30, 33};
constexpr BodyLayout kBlock1072{44, 4, -1, 4, 8, 12, 16, 20, 24, 28, 32, 33, 34, 37, 40, 43};
// Has no maximum area, so everything from the motion flag on is four bytes earlier than in 1072.
constexpr BodyLayout kBlock1045{40, 4, -1, 4, 8, 12, 16, 20, 24, -1, 28, 29, 30, 33, 36, 39};
// Has neither contour treatment nor maximum area; the detail filter moves up to 12 in place of the
// treatment.
constexpr BodyLayout kBlock1014{36, 4, -1, 4, 8, -1, 12, 16, 20, -1, 24, 25, 26, 29, 32, 35};

// Any id other than 1014 and 1045 gets the current layout.
const BodyLayout& BlockLayout(SettingsSectionId id) {
  return id == 1014 ? kBlock1014 : id == 1045 ? kBlock1045 : kBlock1072;
}

class BodyTrackerSections : public SectionCodecBase {
 public:
  using SectionCodecBase::SectionCodecBase;

  bool WriteBinaryRecord(SettingsSectionId id, const SettingsKeys& keys, platform::ByteWriter& out) override {
    if (id == 1072) return WriteLayout(kBinary1072, keys.a, out);
    if (id == 1034) return WriteMmf(true, out);
    return false;
  }

  // Byte 0 holds the source number for both sections. The MMF flags are taken only from a record
  // for source 0.
  void ApplyBinaryRecord(SettingsSectionId id, SettingsLoaderState& state, platform::ByteReader& r) override {
    const RecordView v(r);
    if (id == 1072) Apply(1072, EngineOf(state, v.I32(0)), v.I32(0), ReadLayout(kBinary1072, v));
    if (id == 1034 && v.I32(0) == 0) ApplyMmf(EngineOf(state, 0), v.U8(4) != 0, v.U8(5) != 0);
  }

  bool WriteBlockPayload(SettingsSectionId id, const SettingsKeys& keys, platform::ByteWriter& out) override {
    if (id == 1034) return WriteMmf(false, out);
    return WriteLayout(BlockLayout(id), keys.a, out);
  }

  int ApplyBlocks(SettingsSectionId id, SettingsLoaderState& state, const SettingsBlockSet& set, int source) override {
    if (id == 1034) {
      const SettingsBlock* b = OnlyBlock(set, 1034);
      if (b && source == 0) {
        // With base 4 the first payload byte is read as offset 4. The flags therefore have the
        // same offsets as in the binary record, where bytes 0 to 3 are the source number.
        const RecordView v(*b, 4);
        ApplyMmf(EngineOf(state, 0), v.U8(4) != 0, v.U8(5) != 0);
      }
      return 0;
    }
    // The earliest version a set holds is the one applied.
    for (SettingsSectionId version : {1014, 1045, 1072}) {
      // Leaves the loop after the first version found: a set with both 1014 and 1072 applies 1014
      // alone. The version goes along to Apply, which leaves alone what 1014 does not store.
      if (const SettingsBlock* b = OnlyBlock(set, version)) {
        Apply(version, EngineOf(state, source), source, ReadLayout(BlockLayout(version), RecordView(*b, 4)));
        break;
      }
    }
    return 0;
  }

  // Without an engine the section is still written in full, with zeros, so the number of lines
  // depends on the id only.
  bool WriteTextSection(SettingsSectionId id, const SettingsKeys& keys, TextSettingsWriter& out) override {
    if (id == 1034) {
      SourceEngine* e = target_.Engine(0);
      out.Head(1034);
      out.Int(e && e->GetSendBodyCentGravToMmf(), "//Send body cent. grav. to MMF");
      out.Int(e && e->GetSendMotionMeasureToMmf(), "//Send motion measure to MMF");
      return true;
    }
    const BodyValues b = Current(keys.a);
    out.Head(id);
    out.Int(b.type, "//Object background type");
    out.Int(b.threshold, "//Body threshold");
    // Written for every value: a dropped line would shift all that follow.
    if (id != 1014) out.Int(b.treatment, "//Cont treatment");
    out.Int(b.detail, "//Detail filter");
    out.Int(b.closeLevel, "//Close contour level");
    out.Int(b.minArea, "//Body min area");
    // The conditions on the id here and for the treatment have to be the same in ReadTextSection,
    // which tells the values apart by line position.
    if (id == 1072) out.Int(b.maxArea, "//Body max area");
    out.Int(b.motion, "//Motion measure");
    out.Int(b.useBackground, "//Use background");
    out.Ints({b.track.r, b.track.g, b.track.b}, "//Body track color");
    out.Ints({b.cog.r, b.cog.g, b.cog.b}, "//Body cent. grav. color");
    out.Ints({b.contour.r, b.contour.g, b.contour.b}, "//Body contour color");
    out.Ints({b.fill.r, b.fill.g, b.fill.b}, "//Body fill contour color");
    return true;
  }

  bool ReadTextSection(SettingsSectionId id, SettingsLoaderState& state, std::FILE* f) override {
    if (id == 1034) {
      const bool cog = ReadFlagLine(f);
      const bool motion = ReadFlagLine(f);
      // Both lines are read before this test, so a probe or another source still leaves the reader
      // at the next section.
      if (!state.probeOnly && state.currentSource == 0) ApplyMmf(EngineOf(state, 0), cog, motion);
      return true;
    }
    BodyValues b;
    b.type = ReadIntLine(f);
    b.threshold = ReadIntLine(f);
    if (id != 1014) b.treatment = ReadIntLine(f);
    b.detail = ReadIntLine(f);
    b.closeLevel = ReadIntLine(f);
    b.minArea = ReadIntLine(f);
    if (id == 1072) b.maxArea = ReadIntLine(f);
    b.motion = ReadIntLine(f) != 0;
    b.useBackground = ReadFlagLine(f);
    b.track = ReadRgbLine(f);
    b.cog = ReadRgbLine(f);
    b.contour = ReadRgbLine(f);
    b.fill = ReadRgbLine(f);
    // The engine may be null here; Apply then does nothing, but the lines have been consumed.
    Apply(id, TextEngine(state), state.currentSource, b);
    return true;
  }

 private:
  // Returns the zero defaults when the source has no engine, which lets the writers go on without
  // a check of their own.
  BodyValues Current(int s) const {
    BodyValues b;
    SourceEngine* e = target_.Engine(s);
    if (!e) return b;
    b.type = e->GetObjectBackgroundType();
    b.threshold = e->GetBodyThreshold();
    b.treatment = e->GetContourTreatment();
    b.detail = e->GetBodyDetailFilter();
    b.closeLevel = e->GetBodyCloseContourLevel();
    b.minArea = e->GetBodyMinArea();
    b.maxArea = e->GetBodyMaxArea();
    b.motion = e->GetMotionMeasure();
    b.useBackground = e->GetUseBackground();
    e->GetBodyTrackColor(b.track.r, b.track.g, b.track.b);
    e->GetBodyCentGravColor(b.cog.r, b.cog.g, b.cog.b);
    e->GetBodyContourColor(b.contour.r, b.contour.g, b.contour.b);
    e->GetBodyContourFillColor(b.fill.r, b.fill.g, b.fill.b);
    return b;
  }

  // One routine for all versions and both byte forms: the layout supplies the offsets, and a
  // negative offset leaves the field out.
  bool WriteLayout(const BodyLayout& l, int s, platform::ByteWriter& out) const {
    const BodyValues b = Current(s);
    FixedRecord r(l.size, l.base);
    if (l.source >= 0) r.I32(size_t(l.source), s);
    r.I32(size_t(l.type), b.type);
    // One byte in these forms, while the text form writes the whole number.
    r.U8(size_t(l.threshold), uint8_t(b.threshold));
    if (l.treatment >= 0) r.I32(size_t(l.treatment), b.treatment);
    r.I32(size_t(l.detail), b.detail);
    // The binary and block forms keep only whether the level is set.
    r.U8(size_t(l.close), b.closeLevel != 0 ? 1 : 0);
    r.I32(size_t(l.minArea), b.minArea);
    if (l.maxArea >= 0) r.I32(size_t(l.maxArea), b.maxArea);
    r.U8(size_t(l.motion), b.motion);
    r.U8(size_t(l.useBg), b.useBackground);
    PutRgb(r, l.track, b.track);
    PutRgb(r, l.cog, b.cog);
    PutRgb(r, l.contour, b.contour);
    PutRgb(r, l.fill, b.fill);
    r.WriteTo(out);
    return true;
  }

  static BodyValues ReadLayout(const BodyLayout& l, const RecordView& v) {
    BodyValues b;
    b.type = v.I32(size_t(l.type));
    b.threshold = v.U8(size_t(l.threshold));
    if (l.treatment >= 0) b.treatment = v.I32(size_t(l.treatment));
    b.detail = v.I32(size_t(l.detail));
    // Comes back as 0 or 1 from what WriteLayout stores: a level of 3 is written as 1 and read as
    // 1. The text form keeps the 3.
    b.closeLevel = v.U8(size_t(l.close));
    b.minArea = v.I32(size_t(l.minArea));
    if (l.maxArea >= 0) b.maxArea = v.I32(size_t(l.maxArea));
    b.motion = v.U8(size_t(l.motion)) != 0;
    b.useBackground = v.U8(size_t(l.useBg)) != 0;
    b.track = GetRgb(v, l.track);
    b.cog = GetRgb(v, l.cog);
    b.contour = GetRgb(v, l.contour);
    b.fill = GetRgb(v, l.fill);
    return b;
  }

  // The version says which fields of b were really stored. Values that are out of range or not
  // stored leave the engine's present setting in place.
  void Apply(SettingsSectionId version, SourceEngine* e, int s, const BodyValues& b) {
    if (!e) return;
    platform::CSLock lock(e->Lock());
    // The earlier versions knew only the dark object on a bright background.
    if (b.type == 0 || (b.type == 1 && version == 1072)) e->SetObjectBackgroundType(b.type);
    e->SetBodyThreshold(b.threshold);
    // 1072 allows treatments 0 to 3 and 1045 only 0 to 2, so a 3 from a 1045 section is ignored.
    if (version != 1014 && b.treatment >= 0 && b.treatment <= (version == 1072 ? 3 : 2))
      e->SetContourTreatment(b.treatment);
    e->SetBodyDetailFilter(b.detail);
    e->SetBodyCloseContourLevel(b.closeLevel);
    e->SetBodyMinArea(b.minArea);
    // For the earlier versions maxArea is just the default 0 and must not reach the engine.
    if (version == 1072) e->SetBodyMaxArea(b.maxArea);
    e->SetMotionMeasure(b.motion);
    e->SetUseBackground(b.useBackground);
    e->SetBodyTrackColor(b.track.r, b.track.g, b.track.b);
    // The overlay is refreshed only if the source has a video view, right after the track colour
    // is set.
    if (app_.IsVideoViewCreated(s)) e->RefreshTrackOverlay();
    e->SetBodyCentGravColor(b.cog.r, b.cog.g, b.cog.b);
    e->SetBodyContourColor(b.contour.r, b.contour.g, b.contour.b);
    e->SetBodyContourFillColor(b.fill.r, b.fill.g, b.fill.b);
  }

  bool WriteMmf(bool binary, platform::ByteWriter& out) const {
    SourceEngine* e = target_.Engine(0);
    // The binary record has 8 bytes and starts with source number 0; the block has 4 and its base
    // of 4 stands in for that number. This lets both forms put the flags at 4 and 5.
    FixedRecord r(binary ? 8 : 4, binary ? 0 : 4);
    if (binary) r.I32(0, 0);
    r.U8(4, e && e->GetSendBodyCentGravToMmf());
    r.U8(5, e && e->GetSendMotionMeasureToMmf());
    r.WriteTo(out);
    return true;
  }

  static void ApplyMmf(SourceEngine* e, bool cog, bool motion) {
    if (!e) return;
    platform::CSLock lock(e->Lock());
    e->SetSendBodyCentGravToMmf(cog);
    e->SetSendMotionMeasureToMmf(motion);
  }
};

}  // namespace

std::unique_ptr<SettingsSectionCodec> MakeBodyTrackerSections(SourceSettingsTarget& target) {
  return std::make_unique<BodyTrackerSections>(target);
}

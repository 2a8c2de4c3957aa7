// The colour-marker tracker's sections: the general settings (1074, the
// earlier 1066 and 1017), the single-marker settings (1018), the sensitivity
// thresholds (1043), the hue, saturation and value thresholds (1065), the
// markers of the averaged centre of gravity (1021) and the first source's
// MMF flags (1033). Twelve markers are always written; stored counts are cut
// to twelve before any marker is touched.
#include <algorithm>
#include <array>

#include "engine/SourceEngine.h"
#include "sections/SectionCodecs.h"
#include "sections/SectionLines.h"
#include "sections/SettingsApplication.h"
#include "sections/SourceSettingsTarget.h"

namespace {

// Length of each marker array here and the count put at the head of each section written. Raising
// it lengthens the written sections and lets the setter loops reach the added indices, so the
// engine has to accept those too.
constexpr int kMarkers = 12;
constexpr char kMarker[] = "//Marker ";

// The defaults go out when a source has no engine, and stay in place of a field an earlier version
// does not store. maxArea is such a field: it remains 0 for 1066 and 1017, and ApplyGeneral is
// then told not to pass it on.
struct MarkerGeneral {
  int32_t count = kMarkers;
  bool autoColors = false;
  int32_t detail = 0, minArea = 0, maxArea = 0;
};

using Colours = std::array<SectionRgb, kMarkers>;
using Bytes = std::array<uint8_t, kMarkers>;
using Flags = std::array<bool, kMarkers>;

// Entries past the stored count keep their initial zeros, so count, not the array length, has to
// limit the setter loops. With five stored markers and count left at 12, markers 5 to 11 would be
// switched off and turned black.
struct MarkerSingles {
  int32_t count = kMarkers;
  Flags active{};
  Colours target{}, track{}, cog{}, contour{}, fill{};
  Bytes threshold{};
};

// Hue takes sixteen bits and the other five values a byte each, which makes 7 bytes per marker and
// 84 for the twelve in the binary and block forms.
struct MarkerHsv {
  int32_t count = kMarkers;
  std::array<int16_t, kMarkers> hue{};
  Bytes dh{}, s{}, ds{}, v{}, dv{};
};

// Turns -3 into 0 and 20 into 12, so the result can bound a loop over the arrays without a further
// check.
int CutCount(int n) { return std::clamp(n, 0, kMarkers); }

// Writes three bytes per marker, 36 in all, with the channels of one marker side by side;
// ColoursInto depends on that order.
void PutColours(platform::ByteWriter& out, const Colours& c) {
  for (const SectionRgb& x : c) out.PutU8(x.r), out.PutU8(x.g), out.PutU8(x.b);
}
void PutBytes(platform::ByteWriter& out, const Bytes& b) {
  for (uint8_t x : b) out.PutU8(x);
}
void PutFlags(platform::ByteWriter& out, const Flags& f) {
  for (bool x : f) out.PutU8(x);
}

// Reads arrays one after the other from a record of n elements each.
class ArrayCursor {
 public:
  // The stored count n_ sets how far the cursor moves, the cut count_ how much is kept. With 15
  // stored markers ColoursInto keeps twelve colours but moves on 45 bytes, to where the next array
  // begins. Moving by the cut count would stop after 36 bytes, still inside the colours.
  ArrayCursor(const uint8_t* data, size_t size, int n) : data_(data), size_(size), n_(n), count_(CutCount(n)) {}
  void ColoursInto(Colours& c) {
    for (int i = 0; i < count_; ++i) c[size_t(i)] = {At(3 * size_t(i)), At(3 * size_t(i) + 1), At(3 * size_t(i) + 2)};
    at_ += 3 * size_t(n_);
  }
  void BytesInto(Bytes& b) {
    for (int i = 0; i < count_; ++i) b[size_t(i)] = At(size_t(i));
    at_ += size_t(n_);
  }
  void FlagsInto(Flags& f) {
    for (int i = 0; i < count_; ++i) f[size_t(i)] = At(size_t(i)) != 0;
    at_ += size_t(n_);
  }
  // The low byte comes first: 0x2C followed by 0x01 gives 44 + 256 = 300.
  void HuesInto(std::array<int16_t, kMarkers>& h) {
    for (int i = 0; i < count_; ++i) h[size_t(i)] = int16_t(At(2 * size_t(i)) | (At(2 * size_t(i) + 1) << 8));
    at_ += 2 * size_t(n_);
  }

 private:
  // A position at or past size_ reads as 0, so elements cut off a short block come out as black,
  // zero or false.
  uint8_t At(size_t k) const { return at_ + k < size_ ? data_[at_ + k] : 0; }
  // Borrowed, not copied: the buffer has to outlive the cursor.
  const uint8_t* data_;
  size_t size_;
  int n_;
  int count_;
  size_t at_ = 0;
};

// The bytes of a block's parts laid out one after the other, as the binary
// record holds its arrays.
std::vector<uint8_t> JoinParts(const SettingsBlock& b) {
  std::vector<uint8_t> all;
  for (int i = 0; i < b.PartCount(); ++i) all.insert(all.end(), b.Part(i).begin(), b.Part(i).end());
  return all;
}

// Each write copies the engine's values into one of the structs above and lays them out in the
// form asked for. Each read goes the other way: it fills a struct and hands it to an Apply method
// or SetFlags, which take the engine's lock and set only the markers counted. The loader state
// carries markerCount from one section to the next, so the order in which sections are applied can
// matter.
class MarkerTrackerSections : public SectionCodecBase {
 public:
  using SectionCodecBase::SectionCodecBase;

  bool WriteBinaryRecord(SettingsSectionId id, const SettingsKeys& keys, platform::ByteWriter& out) override {
    const int s = keys.a;
    if (id == 1074) {
      const MarkerGeneral g = General(s);
      // The offsets are shared with ApplyBinaryRecord. The flag occupies byte 8 alone and the next
      // integer starts at 12.
      FixedRecord r(24);
      r.I32(0, s);
      r.I32(4, kMarkers);
      r.U8(8, g.autoColors);
      r.I32(12, g.detail);
      r.I32(16, g.minArea);
      r.I32(20, g.maxArea);
      r.WriteTo(out);
      return true;
    }
    // 1033 belongs to the first source, so index 0 is written whichever source the keys name. The
    // array sections start with this index, then the count, and the arrays follow from byte 8.
    out.PutI32(id == 1033 ? 0 : s);
    return WriteArrays(id, id == 1033 ? 0 : s, true, out);
  }

  void ApplyBinaryRecord(SettingsSectionId id, SettingsLoaderState& state, platform::ByteReader& rd) override {
    const RecordView v(rd);
    const int s = v.I32(0);
    SourceEngine* e = EngineOf(state, s);
    if (id == 1074) {
      MarkerGeneral g;
      g.count = v.I32(4), g.autoColors = v.U8(8) != 0, g.detail = v.I32(12), g.minArea = v.I32(16);
      g.maxArea = v.I32(20);
      ApplyGeneral(state, e, g, true);
      return;
    }
    // Flags of 1033 stored under another source index are dropped, as in the block and text
    // readers.
    if (id == 1033 && s != 0) return;
    const int n = v.I32(4);
    // The cursor turns the count into an unsigned stride, where a negative number would become a
    // huge one, so such a record is ignored before the cursor is built.
    if (n < 0) return;
    ApplyArrays(id, state, e, s, n, ArrayCursor(rd.Current() + 8, rd.Remaining() - 8, n), true);
  }

  bool WriteBlockPayload(SettingsSectionId id, const SettingsKeys& keys, platform::ByteWriter& out) override {
    const int s = keys.a;
    if (id == 1074) {
      const MarkerGeneral g = General(s);
      // The payload omits the source index, yet the offsets of the binary record are kept by
      // counting from 4: the marker count at offset 4 is the payload's first field, and 20 bytes
      // reach up to offset 24. ApplyBlocks reads with the same base.
      FixedRecord r(20, 4);
      r.I32(4, kMarkers);
      r.U8(8, g.autoColors);
      r.I32(12, g.detail);
      r.I32(16, g.minArea);
      r.I32(20, g.maxArea);
      r.WriteTo(out);
      return true;
    }
    return WriteArrays(id, id == 1033 ? 0 : s, false, out);
  }

  int ApplyBlocks(SettingsSectionId id, SettingsLoaderState& state, const SettingsBlockSet& set, int source) override {
    SourceEngine* e = EngineOf(state, source);
    // Any of the three ids starts the same search, so a caller that passes several of them applies
    // the same block again, with the same result.
    if (id == 1074 || id == 1066 || id == 1017) {
      // The earliest version a set holds is the one applied.
      for (SettingsSectionId version : {1017, 1066, 1074}) {
        const SettingsBlock* b = OnlyBlock(set, version);
        if (!b) continue;
        const RecordView v(*b, 4);
        MarkerGeneral g;
        g.count = v.I32(4), g.autoColors = v.U8(8) != 0;
        // 1017 holds the detail filter as a flag in byte 9, next to the automatic colours flag,
        // and it becomes level 1 or 0. Without an integer for the level, its minimum area sits at
        // 12 instead of 16.
        g.detail = version == 1017 ? (v.U8(9) != 0 ? 1 : 0) : v.I32(12);
        g.minArea = v.I32(version == 1017 ? 12 : 16);
        if (version == 1074) g.maxArea = v.I32(20);
        // Only 1074 stores a maximum area; for the other two versions the engine keeps the one it
        // has.
        ApplyGeneral(state, e, g, version == 1074);
        break;
      }
      return 0;
    }
    const SettingsBlock* b = OnlyBlock(set, id);
    if (!b || (id == 1033 && source != 0)) return 0;
    // The joined bytes stay in a local variable because the cursor only points into them until
    // ApplyArrays returns.
    const std::vector<uint8_t> all = JoinParts(*b);
    ApplyArrays(id, state, e, source, b->Count(), ArrayCursor(all.data(), all.size(), b->Count()), false);
    return 0;
  }

  // ReadTextSection takes the lines by position, so their order here has to match the order of its
  // reads. A change on one side needs the same change on the other.
  bool WriteTextSection(SettingsSectionId id, const SettingsKeys& keys, TextSettingsWriter& out) override {
    const int s = keys.a;
    out.Head(id);
    if (id == 1074) {
      const MarkerGeneral g = General(s);
      out.Int(kMarkers, "//Max num markers");
      out.Int(g.autoColors, "//Use auto colors Markers");
      out.Int(g.detail, "//Detail filter level Markers");
      out.Int(g.minArea, "//Markers min area");
      out.Int(g.maxArea, "//Markers max area");
      return true;
    }
    out.Int(kMarkers, "//Max num markers");
    // The lines are grouped by property: all twelve active flags, then all target colours, and so
    // on. That is the order of the block form, not of the binary one, and gives 1 + 7 * 12 = 85
    // lines after the head.
    if (id == 1018) {
      const MarkerSingles m = Singles(s);
      for (int i = 0; i < kMarkers; ++i) out.Int(m.active[size_t(i)], ObjectLabel(kMarker, i, " active"));
      for (int i = 0; i < kMarkers; ++i) WriteRgbLine(out, m.target[size_t(i)], ObjectLabel(kMarker, i, " target color"));
      for (int i = 0; i < kMarkers; ++i) out.Int(m.threshold[size_t(i)], ObjectLabel(kMarker, i, " threshold"));
      const std::pair<const Colours*, const char*> groups[] = {{&m.track, " track color"},
                                                               {&m.cog, " cent. grav. color"},
                                                               {&m.contour, " contour color"},
                                                               {&m.fill, " contour fill color"}};
      for (const auto& [colours, ending] : groups)
        for (int i = 0; i < kMarkers; ++i) WriteRgbLine(out, (*colours)[size_t(i)], ObjectLabel(kMarker, i, ending));
    } else if (id == 1043) {
      const Bytes b = Sensitivities(s);
      for (int i = 0; i < kMarkers; ++i) out.Int(b[size_t(i)], ObjectLabel(kMarker, i, " sensitivity threshold"));
    } else if (id == 1065) {
      const MarkerHsv h = Hsv(s);
      // Here the six values of one marker stand together, unlike the binary arrays, which hold all
      // hues first. ReadTextSection therefore has its own loop for this section.
      for (int i = 0; i < kMarkers; ++i) {
        const size_t k = size_t(i);
        out.Int(h.hue[k], ObjectLabel(kMarker, i, " H threshold"));
        out.Int(h.dh[k], ObjectLabel(kMarker, i, " DH threshold"));
        out.Int(h.s[k], ObjectLabel(kMarker, i, " S threshold"));
        out.Int(h.ds[k], ObjectLabel(kMarker, i, " DS threshold"));
        out.Int(h.v[k], ObjectLabel(kMarker, i, " V threshold"));
        out.Int(h.dv[k], ObjectLabel(kMarker, i, " DV threshold"));
      }
    } else {
      const Flags f = FlagsOf(id, id == 1033 ? 0 : s);
      for (int i = 0; i < kMarkers; ++i)
        out.Int(f[size_t(i)], id == 1021 ? ObjectLabel("//marker ", i, " selected for computation of Averaged CG")
                                         : ObjectLabel(kMarker, i, " cent. grav. to MMF"));
    }
    return true;
  }

  // The lines are read even when the source has no engine, so that the file position ends up
  // behind the section; only the applying is skipped. The loops over lines get the stored count,
  // not the cut one, for the same reason.
  bool ReadTextSection(SettingsSectionId id, SettingsLoaderState& state, std::FILE* f) override {
    SourceEngine* e = TextEngine(state);
    const int n = ReadIntLine(f);
    auto flag = [](std::FILE* fp) { return ReadFlagLine(fp); };
    auto integer = [](std::FILE* fp) { return ReadIntLine(fp); };
    auto colour = [](std::FILE* fp) { return ReadRgbLine(fp); };
    // The value is reduced to its low eight bits: a line holding 300 gives 44.
    auto byte = [](std::FILE* fp) { return uint8_t(ReadIntLine(fp)); };
    switch (id) {
      case 1074:
      case 1066:
      case 1017: {
        MarkerGeneral g;
        g.count = n;
        g.autoColors = ReadFlagLine(f);
        g.detail = id == 1017 ? (ReadFlagLine(f) ? 1 : 0) : ReadIntLine(f);
        g.minArea = ReadIntLine(f);
        if (id == 1074) g.maxArea = ReadIntLine(f);
        ApplyGeneral(state, e, g, id == 1074);
        return true;
      }
      case 1018: {
        MarkerSingles m;
        ReadObjectLines(f, n, m.active, [](std::FILE* fp) { return ReadIntLine(fp) != 0; });
        ReadObjectLines(f, n, m.target, colour);
        ReadObjectLines(f, n, m.threshold, byte);
        for (Colours* c : {&m.track, &m.cog, &m.contour, &m.fill}) ReadObjectLines(f, n, *c, colour);
        // Without an engine the text reader also leaves markerCount alone, whereas ApplyArrays
        // sets it for 1018 before the engine is tested.
        if (!e) return true;
        state.markerCount = CutCount(n);
        m.count = state.markerCount;
        // The text form informs the 3-D reconstruction only in tracking modes 3 and 4; the binary
        // and block forms do so in any mode.
        const int mode = app_.GetApplicationTrackingMode();
        ApplySingles(e, state.currentSource, m, mode == 3 || mode == 4);
        return true;
      }
      case 1043: {
        Bytes b{};
        ReadObjectLines(f, n, b, byte);
        if (!e) return true;
        state.markerCount = CutCount(n);
        ApplySensitivities(e, b, state.markerCount);
        // ApplySensitivities gave its lock back on return, so the reset takes it anew. ApplyArrays
        // sets the same thresholds without resetting the tracking.
        platform::CSLock lock(e->Lock());
        e->ResetMarkerTracking();
        return true;
      }
      case 1065: {
        MarkerHsv h;
        // A count of 14 reads 14 * 6 = 84 lines and drops the values of the last two markers. The
        // end-of-file test stops the loop when the count promises more lines than the file holds.
        for (int i = 0; i < n && !std::feof(f); ++i) {
          const int16_t hue = int16_t(ReadIntLine(f));
          // Initialisers in one declaration run from left to right, so the five lines land in the
          // order in which they were written.
          const uint8_t dh = byte(f), s = byte(f), ds = byte(f), v = byte(f), dv = byte(f);
          if (i >= kMarkers) continue;
          const size_t k = size_t(i);
          h.hue[k] = hue, h.dh[k] = dh, h.s[k] = s, h.ds[k] = ds, h.v[k] = v, h.dv[k] = dv;
        }
        if (!e) return true;
        state.markerCount = CutCount(n);
        h.count = state.markerCount;
        ApplyHsv(e, h);
        return true;
      }
      case 1021:
      case 1033: {
        Flags flags{};
        ReadObjectLines(f, n, flags, flag);
        // The test comes after the flags are read, since the lines have to be consumed for the
        // other sources too.
        if (id == 1033 && state.currentSource != 0) return true;
        if (e) SetFlags(id, e, flags, CutCount(n));
        return true;
      }
      default:
        (void)integer;
        return false;
    }
  }

 private:
  MarkerGeneral General(int s) const {
    MarkerGeneral g;
    if (SourceEngine* e = target_.Engine(s)) {
      g.autoColors = e->GetUseAutoColorsMarkers();
      g.detail = e->GetMarkersDetailFilterLevel();
      g.minArea = e->GetMarkersMinArea();
      g.maxArea = e->GetMarkersMaxArea();
    }
    return g;
  }

  // Without an engine the result is all zeros, which the writers still store as twelve inactive
  // black markers, so the section keeps its full length.
  MarkerSingles Singles(int s) const {
    MarkerSingles m;
    SourceEngine* e = target_.Engine(s);
    if (!e) return m;
    for (int i = 0; i < kMarkers; ++i) {
      const size_t k = size_t(i);
      m.active[k] = e->GetMarkerActive(i);
      e->GetMarkerTargetColor(i, m.target[k].r, m.target[k].g, m.target[k].b);
      m.threshold[k] = uint8_t(e->GetMarkerThreshold(i));
      e->GetMarkerTrackColor(i, m.track[k].r, m.track[k].g, m.track[k].b);
      e->GetMarkerCentGravColor(i, m.cog[k].r, m.cog[k].g, m.cog[k].b);
      e->GetMarkerContourColor(i, m.contour[k].r, m.contour[k].g, m.contour[k].b);
      e->GetMarkerContourFillColor(i, m.fill[k].r, m.fill[k].g, m.fill[k].b);
    }
    return m;
  }

  Bytes Sensitivities(int s) const {
    Bytes b{};
    if (SourceEngine* e = target_.Engine(s))
      for (int i = 0; i < kMarkers; ++i) b[size_t(i)] = uint8_t(e->GetMarkerSensitivityThreshold(i));
    return b;
  }

  MarkerHsv Hsv(int s) const {
    MarkerHsv h;
    if (SourceEngine* e = target_.Engine(s)) {
      for (int i = 0; i < kMarkers; ++i) {
        const size_t k = size_t(i);
        h.hue[k] = int16_t(e->GetMarkerHueThreshold(i));
        h.dh[k] = e->GetMarkerDeltaHueThreshold(i);
        h.s[k] = e->GetMarkerSaturationThreshold(i);
        h.ds[k] = e->GetMarkerDeltaSaturationThreshold(i);
        h.v[k] = e->GetMarkerValueThreshold(i);
        h.dv[k] = e->GetMarkerDeltaValueThreshold(i);
      }
    }
    return h;
  }

  // Any id but 1021 is answered with the MMF flags, so callers have to pass 1021 or 1033.
  Flags FlagsOf(SettingsSectionId id, int s) const {
    Flags f{};
    if (SourceEngine* e = target_.Engine(s))
      for (int i = 0; i < kMarkers; ++i)
        f[size_t(i)] = id == 1021 ? e->GetMarkerSelectedForAverageCentGrav(i) : e->GetMarkerCentGravToMmf(i);
    return f;
  }

  // The count and the arrays of a variable-length section, in the order of
  // the form (the binary record's source index is written by the caller).
  bool WriteArrays(SettingsSectionId id, int s, bool binary, platform::ByteWriter& out) const {
    switch (id) {
      case 1018: {
        const MarkerSingles m = Singles(s);
        out.PutI32(kMarkers);
        // The arrays carry no tags, so ApplyArrays has to read each form in exactly this order. In
        // the binary form the active flags follow five colour arrays, 5 * 36 = 180 bytes in; in
        // the block form they come first.
        if (binary) {
          for (const Colours* c : {&m.target, &m.track, &m.cog, &m.contour, &m.fill}) PutColours(out, *c);
          PutFlags(out, m.active);
          PutBytes(out, m.threshold);
        } else {
          PutFlags(out, m.active);
          PutColours(out, m.target);
          PutBytes(out, m.threshold);
          for (const Colours* c : {&m.track, &m.cog, &m.contour, &m.fill}) PutColours(out, *c);
        }
        return true;
      }
      case 1043:
        out.PutI32(kMarkers);
        PutBytes(out, Sensitivities(s));
        return true;
      case 1065: {
        const MarkerHsv h = Hsv(s);
        out.PutI32(kMarkers);
        for (int16_t hue : h.hue) out.PutI16(hue);
        for (const Bytes* b : {&h.dh, &h.s, &h.ds, &h.v, &h.dv}) PutBytes(out, *b);
        return true;
      }
      case 1021:
      case 1033:
        out.PutI32(kMarkers);
        PutFlags(out, FlagsOf(id, s));
        return true;
      default: return false;
    }
  }

  // n is the count as stored. The cursor was built with the same number, and each Into call moves
  // it to the next array, so the calls cannot be reordered or left out.
  void ApplyArrays(SettingsSectionId id, SettingsLoaderState& state, SourceEngine* e, int s, int n,
                   ArrayCursor cursor, bool binary) {
    switch (id) {
      case 1018: {
        state.markerCount = CutCount(n);
        MarkerSingles m;
        m.count = state.markerCount;
        if (binary) {
          for (Colours* c : {&m.target, &m.track, &m.cog, &m.contour, &m.fill}) cursor.ColoursInto(*c);
          cursor.FlagsInto(m.active);
          cursor.BytesInto(m.threshold);
        } else {
          cursor.FlagsInto(m.active);
          cursor.ColoursInto(m.target);
          cursor.BytesInto(m.threshold);
          for (Colours* c : {&m.track, &m.cog, &m.contour, &m.fill}) cursor.ColoursInto(*c);
        }
        ApplySingles(e, s, m, true);
        break;
      }
      case 1043: {
        Bytes b{};
        cursor.BytesInto(b);
        if (!e) return;
        state.markerCount = CutCount(n);
        ApplySensitivities(e, b, state.markerCount);
        break;
      }
      case 1065: {
        MarkerHsv h;
        // Only the struct gets the count here; markerCount in the loader state stays as it was,
        // while the text reader of 1065 updates it.
        h.count = CutCount(n);
        cursor.HuesInto(h.hue);
        for (Bytes* b : {&h.dh, &h.s, &h.ds, &h.v, &h.dv}) cursor.BytesInto(*b);
        ApplyHsv(e, h);
        break;
      }
      case 1021:
      case 1033: {
        if (!e || n <= 0) return;
        Flags f{};
        cursor.FlagsInto(f);
        // The flags are also limited by the markerCount left in the state: after a general section
        // with 8 markers, a stored 12 sets only 8 flags. The text reader uses the stored count
        // alone.
        SetFlags(id, e, f, std::min(state.markerCount, CutCount(n)));
        break;
      }
      default: break;
    }
  }

  static void ApplyGeneral(SettingsLoaderState& state, SourceEngine* e, const MarkerGeneral& g, bool hasMax) {
    if (!e) return;
    platform::CSLock lock(e->Lock());
    // The engine is not given the count. It is kept for later sections, where it limits the flags
    // of 1021 and 1033.
    state.markerCount = CutCount(g.count);
    e->SetUseAutoColorsMarkers(g.autoColors);
    e->SetMarkersDetailFilterLevel(g.detail);
    e->SetMarkersMinArea(g.minArea);
    if (hasMax) e->SetMarkersMaxArea(g.maxArea);
  }

  // Relies on m.count being cut to twelve already, as both callers do. One lock covers the whole
  // sequence, so code that takes the same lock cannot meet a marker with a new colour and an old
  // threshold.
  void ApplySingles(SourceEngine* e, int s, const MarkerSingles& m, bool tell3D) {
    if (!e) return;
    platform::CSLock lock(e->Lock());
    const int n = m.count;
    for (int i = 0; i < n; ++i) {
      e->SetMarkerActive(i, m.active[size_t(i)]);
      // The state is read back from the engine, so the reconstruction is told what the engine now
      // holds, not what the file asked for.
      if (tell3D && app_.HasReconstruction3D()) app_.SetTargetEnabled(s, i, e->GetMarkerActive(i));
    }
    e->UpdateActiveMarkerCount();
    for (int i = 0; i < n; ++i) {
      const SectionRgb& c = m.target[size_t(i)];
      e->SetMarkerTargetColor(i, c.r, c.g, c.b);
    }
    for (int i = 0; i < n; ++i) e->SetMarkerThreshold(i, m.threshold[size_t(i)]);
    for (int i = 0; i < n; ++i) {
      const SectionRgb& c = m.track[size_t(i)];
      e->SetMarkerTrackColor(i, c.r, c.g, c.b);
    }
    // Comes after the loop so that one refresh covers all the track colours, and only if the
    // source has a video view.
    if (app_.IsVideoViewCreated(s)) e->RefreshTrackOverlay();
    for (int i = 0; i < n; ++i) {
      const size_t k = size_t(i);
      e->SetMarkerCentGravColor(i, m.cog[k].r, m.cog[k].g, m.cog[k].b);
    }
    for (int i = 0; i < n; ++i) {
      const size_t k = size_t(i);
      e->SetMarkerContourColor(i, m.contour[k].r, m.contour[k].g, m.contour[k].b);
    }
    for (int i = 0; i < n; ++i) {
      const size_t k = size_t(i);
      e->SetMarkerContourFillColor(i, m.fill[k].r, m.fill[k].g, m.fill[k].b);
    }
    // Runs once target colours and thresholds are in place, so no model is updated while half of
    // its marker's settings are old.
    for (int i = 0; i < n; ++i) e->UpdateMarkerColorModel(i);
    e->UpdateActiveMarkerCount();
    e->ResetMarkerTracking();
  }

  // Does not test the engine pointer: both callers return earlier when it is null.
  static void ApplySensitivities(SourceEngine* e, const Bytes& b, int count) {
    platform::CSLock lock(e->Lock());
    for (int i = 0; i < count; ++i) e->SetMarkerSensitivityThreshold(i, b[size_t(i)]);
  }

  static void ApplyHsv(SourceEngine* e, const MarkerHsv& h) {
    if (!e) return;
    platform::CSLock lock(e->Lock());
    for (int i = 0; i < h.count; ++i) {
      const size_t k = size_t(i);
      // The cast restores the sixteen stored bits as an unsigned number; a stored -1 reaches the
      // engine as 65535.
      e->SetMarkerHueThreshold(i, uint16_t(h.hue[k]));
      e->SetMarkerDeltaHueThreshold(i, h.dh[k]);
      e->SetMarkerSaturationThreshold(i, h.s[k]);
      e->SetMarkerDeltaSaturationThreshold(i, h.ds[k]);
      e->SetMarkerValueThreshold(i, h.v[k]);
      e->SetMarkerDeltaValueThreshold(i, h.dv[k]);
    }
  }

  // Expects a valid engine and a cut count, which both callers see to. Any id but 1021 sets the
  // MMF flags.
  static void SetFlags(SettingsSectionId id, SourceEngine* e, const Flags& f, int count) {
    platform::CSLock lock(e->Lock());
    for (int i = 0; i < count; ++i) {
      if (id == 1021) e->SetMarkerSelectedForAverageCentGrav(i, f[size_t(i)]);
      else e->SetMarkerCentGravToMmf(i, f[size_t(i)]);
    }
  }
};

}  // namespace

std::unique_ptr<SettingsSectionCodec> MakeMarkerTrackerSections(SourceSettingsTarget& target) {
  return std::make_unique<MarkerTrackerSections>(target);
}

// The LED tracker's sections: the general settings (1073, the earlier 1015),
// the single-LED settings (1016), the LEDs of the averaged centre of gravity
// (1020) and the first source's MMF flags (1032). Three LEDs are always
// written; stored counts are cut to three before any LED is touched.
#include <algorithm>
#include <array>

#include "engine/SourceEngine.h"
#include "sections/SectionCodecs.h"
#include "sections/SectionLines.h"
#include "sections/SettingsApplication.h"
#include "sections/SourceSettingsTarget.h"

namespace {

// Moves LED settings between a SourceEngine and its binary, block and text forms. Writers collect
// values through General, Singles and Flags; readers fill the same structures and pass them to
// ApplyGeneral, ApplySingles or SetFlags, which lock the engine while they set it. The sections
// are linked by state.ledCount: the general and single-LED sections set it, and it limits the
// flags taken from binary records and blocks, so those flags have to be applied afterwards. Text
// sections carry no source number and rely on the current source already chosen in the loader
// state.
constexpr int kLeds = 3;
constexpr char kLed[] = "//LED ";

// The count is still the stored one here and is cut in ApplyGeneral. After reading a 1015 section,
// maxArea is merely the default 0 and must not reach the engine.
struct LedGeneral {
  int32_t count = kLeds;
  bool autoColors = false, detailFilter = false;
  int32_t minArea = 0, maxArea = 0;
  uint8_t threshold = 0;
};

// Before ApplySingles sees it, count must be within 0 to kLeds, because it bounds the indexing of
// these arrays. Entries past count keep their defaults and are not applied.
struct LedSingles {
  int32_t count = kLeds;
  std::array<bool, kLeds> active{};
  std::array<SectionRgb, kLeds> target{}, track{}, cog{}, contour{}, fill{};
};

using LedFlags = std::array<bool, kLeds>;

// Gives 0 for -1, 2 for 2 and 3 for 5, so the result can be used as a loop bound over the fixed
// arrays.
int CutCount(int n) { return std::clamp(n, 0, kLeds); }

// The binary and block layouts of one id differ in field order, so each writer has its own
// matching reader and they have to be changed in pairs.
class LedTrackerSections : public SectionCodecBase {
 public:
  using SectionCodecBase::SectionCodecBase;

  // When the source has no engine, a record is still written, with three LEDs whose values are
  // zero or off.
  bool WriteBinaryRecord(SettingsSectionId id, const SettingsKeys& keys, platform::ByteWriter& out) override {
    const int s = keys.a;
    switch (id) {
      case 1073: {
        const LedGeneral g = General(s);
        // Fields are placed by offset, the last one at 18 of 20 bytes. ApplyBinaryRecord reads the
        // same offsets.
        FixedRecord r(20);
        r.I32(0, s);
        r.I32(4, kLeds);
        r.I32(8, g.minArea);
        r.I32(12, g.maxArea);
        r.U8(16, g.threshold);
        r.U8(17, g.autoColors);
        r.U8(18, g.detailFilter);
        r.WriteTo(out);
        return true;
      }
      case 1016: {
        const LedSingles l = Singles(s);
        out.PutI32(s);
        out.PutI32(kLeds);
        // Colours go out one property at a time, three LEDs each, followed by the active flags.
        // The record is 4 + 4 + 45 + 3 = 56 bytes.
        for (const auto* colours : {&l.target, &l.track, &l.cog, &l.contour, &l.fill})
          for (const SectionRgb& c : *colours) out.PutU8(c.r), out.PutU8(c.g), out.PutU8(c.b);
        for (bool a : l.active) out.PutU8(a);
        return true;
      }
      case 1020:
      case 1032: {
        // The 1032 flags belong to the first source, so 0 is stored whatever source the keys name.
        out.PutI32(id == 1032 ? 0 : s);
        out.PutI32(kLeds);
        for (bool f : Flags(id, id == 1032 ? 0 : s)) out.PutU8(f);
        return true;
      }
      default: return false;
    }
  }

  // Each record handled here begins with its source number, followed by the LED count at offset 4.
  void ApplyBinaryRecord(SettingsSectionId id, SettingsLoaderState& state, platform::ByteReader& rd) override {
    const RecordView v(rd);
    const int s = v.I32(0);
    switch (id) {
      case 1073: {
        LedGeneral g;
        g.count = v.I32(4), g.minArea = v.I32(8), g.maxArea = v.I32(12), g.threshold = v.U8(16);
        g.autoColors = v.U8(17) != 0, g.detailFilter = v.U8(18) != 0;
        ApplyGeneral(state, EngineOf(state, s), g, true);
        break;
      }
      case 1016: {
        const int n = v.I32(4);
        // An LED takes 16 bytes, five colours of three plus one flag. The negative test comes
        // first because the cast to size_t would turn -1 into a huge number.
        if (n < 0 || rd.Remaining() < 8 + 16 * size_t(n)) return;
        // Set before the engine is looked up, so later flag records see this count even if the
        // source has no engine.
        state.ledCount = CutCount(n);
        LedSingles l;
        l.count = state.ledCount;
        // The positions use the stored n, not the cut count. For n = 3 the flags begin at 8 + 45 =
        // 53, for n = 5 at 83.
        ReadArrays(v, 8, n, {&l.target, &l.track, &l.cog, &l.contour, &l.fill}, l.active, 8 + 15 * size_t(n));
        ApplySingles(EngineOf(state, s), s, l, true);
        break;
      }
      case 1020:
      case 1032: {
        if (id == 1032 && s != 0) return;
        // The flag bytes start after the source number and the count, hence the 8.
        ApplyStoredFlags(id, state, EngineOf(state, s), v.I32(4), rd.Current() + 8, rd.Remaining() - 8);
        break;
      }
      default: break;
    }
  }

  // No source number is written into these payloads; ApplyBlocks is told the source by its caller.
  bool WriteBlockPayload(SettingsSectionId id, const SettingsKeys& keys, platform::ByteWriter& out) override {
    const int s = keys.a;
    switch (id) {
      case 1073:
      case 1015: {
        const LedGeneral g = General(s);
        // Offsets start at 4, which pairs with the RecordView at 4 in ApplyBlocks. The 1015 form
        // is four bytes shorter as it has no maximum area, which moves the threshold from 20 to
        // 16.
        FixedRecord r(id == 1073 ? 20 : 16, 4);
        r.I32(4, kLeds);
        r.U8(8, g.autoColors);
        r.U8(9, g.detailFilter);
        r.I32(12, g.minArea);
        if (id == 1073) {
          r.I32(16, g.maxArea);
          r.U8(20, g.threshold);
        } else {
          r.U8(16, g.threshold);
        }
        r.WriteTo(out);
        return true;
      }
      case 1016: {
        const LedSingles l = Singles(s);
        out.PutI32(kLeds);
        // Here the active flags precede the colours, the reverse of the binary record, and so they
        // become part 0 of the block.
        for (bool a : l.active) out.PutU8(a);
        for (const auto* colours : {&l.target, &l.track, &l.cog, &l.contour, &l.fill})
          for (const SectionRgb& c : *colours) out.PutU8(c.r), out.PutU8(c.g), out.PutU8(c.b);
        return true;
      }
      case 1020:
      case 1032:
        out.PutI32(kLeds);
        for (bool f : Flags(id, id == 1032 ? 0 : s)) out.PutU8(f);
        return true;
      default: return false;
    }
  }

  // Returns 0 in all cases: a missing block leaves the settings alone and is not an error.
  int ApplyBlocks(SettingsSectionId id, SettingsLoaderState& state, const SettingsBlockSet& set, int source) override {
    SourceEngine* e = EngineOf(state, source);
    if (id == 1073 || id == 1015) {
      // The earlier version wins when a set holds both.
      const SettingsBlock* b = OnlyBlock(set, 1015);
      // True for the 1073 layout. It selects the threshold's offset and later tells ApplyGeneral
      // whether a maximum area was stored.
      const bool current = !b;
      if (!b) b = OnlyBlock(set, 1073);
      if (!b) return 0;
      const RecordView v(*b, 4);
      LedGeneral g;
      g.count = v.I32(4), g.autoColors = v.U8(8) != 0, g.detailFilter = v.U8(9) != 0, g.minArea = v.I32(12);
      if (current) g.maxArea = v.I32(16), g.threshold = v.U8(20);
      else g.threshold = v.U8(16);
      ApplyGeneral(state, e, g, current);
      return 0;
    }
    const SettingsBlock* b = OnlyBlock(set, id);
    if (!b) return 0;
    if (id == 1016) {
      const int n = b->Count();
      state.ledCount = CutCount(n);
      LedSingles l;
      l.count = state.ledCount;
      for (int i = 0; i < l.count; ++i) {
        l.active[size_t(i)] = b->Part(0)[size_t(i)] != 0;
        std::array<SectionRgb, kLeds>* colours[] = {&l.target, &l.track, &l.cog, &l.contour, &l.fill};
        for (int k = 0; k < 5; ++k) {
          // Part 0 holds the active flags, so the five colours sit in parts 1 to 5, in the order
          // of the pointer array above. LED 2 has its red, green and blue at 6, 7 and 8.
          const auto& part = b->Part(1 + k);
          (*colours[k])[size_t(i)] = {part[3 * size_t(i)], part[3 * size_t(i) + 1], part[3 * size_t(i) + 2]};
        }
      }
      ApplySingles(e, source, l, true);
    } else if (id == 1020 || (id == 1032 && source == 0)) {
      ApplyStoredFlags(id, state, e, b->Count(), b->Part(0).data(), b->Part(0).size());
    }
    return 0;
  }

  // Lines are grouped by property, not by LED: all three active flags, then all three target
  // colours, and so on. ReadTextSection depends on this order.
  bool WriteTextSection(SettingsSectionId id, const SettingsKeys& keys, TextSettingsWriter& out) override {
    const int s = keys.a;
    switch (id) {
      case 1073:
      case 1015: {
        const LedGeneral g = General(s);
        out.Head(id);
        out.Int(kLeds, "//Max num LED");
        out.Int(g.autoColors, "//Use auto colors LED");
        out.Int(g.detailFilter, "//Use detail filter LED");
        out.Int(g.minArea, "//LED min area");
        if (id == 1073) out.Int(g.maxArea, "//LED max area");
        out.Int(g.threshold, "//LED threshold");
        return true;
      }
      case 1016: {
        const LedSingles l = Singles(s);
        out.Head(1016);
        out.Int(kLeds, "//Max num LED");
        for (int i = 0; i < kLeds; ++i) out.Int(l.active[size_t(i)], ObjectLabel(kLed, i, " active"));
        const std::pair<const std::array<SectionRgb, kLeds>*, const char*> groups[] = {
            {&l.target, " target color"}, {&l.track, " track color"}, {&l.cog, " cent. grav. color"},
            {&l.contour, " contour color"}, {&l.fill, " contour fill color"}};
        for (const auto& [colours, ending] : groups)
          for (int i = 0; i < kLeds; ++i) WriteRgbLine(out, (*colours)[size_t(i)], ObjectLabel(kLed, i, ending));
        return true;
      }
      case 1020:
      case 1032: {
        const LedFlags flags = Flags(id, id == 1032 ? 0 : s);
        out.Head(id);
        out.Int(kLeds, "//Max num LED");
        const char* ending = id == 1020 ? " selected for computation of Averaged CG" : " cent. grav. to MMF";
        for (int i = 0; i < kLeds; ++i) out.Int(flags[size_t(i)], ObjectLabel(kLed, i, ending));
        return true;
      }
      default: return false;
    }
  }

  // Lines are read before the engine is asked for, so a section that cannot be applied is still
  // consumed and the next one starts at the right place.
  bool ReadTextSection(SettingsSectionId id, SettingsLoaderState& state, std::FILE* f) override {
    switch (id) {
      case 1073:
      case 1015: {
        LedGeneral g;
        g.count = ReadIntLine(f);
        g.autoColors = ReadFlagLine(f);
        g.detailFilter = ReadFlagLine(f);
        g.minArea = ReadIntLine(f);
        // The 1015 section has no such line; reading one would swallow the threshold.
        if (id == 1073) g.maxArea = ReadIntLine(f);
        g.threshold = uint8_t(ReadIntLine(f));
        if (SourceEngine* e = TextEngine(state)) ApplyGeneral(state, e, g, id == 1073);
        return true;
      }
      case 1016: {
        const int n = ReadIntLine(f);
        LedSingles l;
        // Passes the count from the file rather than the cut one, as the file has lines for that
        // many LEDs in each group.
        ReadObjectLines(f, n, l.active, [](std::FILE* fp) { return ReadFlagLine(fp); });
        for (auto* colours : {&l.target, &l.track, &l.cog, &l.contour, &l.fill})
          ReadObjectLines(f, n, *colours, [](std::FILE* fp) { return ReadRgbLine(fp); });
        SourceEngine* e = TextEngine(state);
        if (!e) return true;
        state.ledCount = CutCount(n);
        l.count = state.ledCount;
        // From text, the 3D reconstruction is told about active LEDs in application tracking mode
        // 2 alone; binary records and blocks ask for it regardless of the mode.
        ApplySingles(e, state.currentSource, l, app_.GetApplicationTrackingMode() == 2);
        return true;
      }
      case 1020:
      case 1032: {
        const int n = ReadIntLine(f);
        LedFlags flags{};
        ReadObjectLines(f, n, flags, [](std::FILE* fp) { return ReadFlagLine(fp); });
        // The flags have been read by now and are dropped, because 1032 concerns the first source.
        if (id == 1032 && state.currentSource != 0) return true;
        // Text uses the section's own count, not state.ledCount as the other two forms do.
        if (SourceEngine* e = TextEngine(state)) SetFlags(id, e, flags, CutCount(n));
        return true;
      }
      default: return false;
    }
  }

 private:
  // Without an engine the defaults are returned, so writers store zeros and false rather than
  // leaving the section out.
  LedGeneral General(int s) const {
    LedGeneral g;
    if (SourceEngine* e = target_.Engine(s)) {
      g.autoColors = e->GetUseAutoColorsLed();
      g.detailFilter = e->GetUseDetailFilterLed();
      g.minArea = e->GetLedMinArea();
      g.maxArea = e->GetLedMaxArea();
      g.threshold = uint8_t(e->GetLedThreshold(0));  // one threshold, written from the first LED
    }
    return g;
  }

  // Reads all three LEDs whether active or not, so the colours of a switched-off LED are stored
  // too.
  LedSingles Singles(int s) const {
    LedSingles l;
    SourceEngine* e = target_.Engine(s);
    if (!e) return l;
    for (int i = 0; i < kLeds; ++i) {
      const size_t k = size_t(i);
      l.active[k] = e->GetLedActive(i);
      e->GetLedTargetColor(i, l.target[k].r, l.target[k].g, l.target[k].b);
      e->GetLedTrackColor(i, l.track[k].r, l.track[k].g, l.track[k].b);
      e->GetLedCentGravColor(i, l.cog[k].r, l.cog[k].g, l.cog[k].b);
      e->GetLedContourColor(i, l.contour[k].r, l.contour[k].g, l.contour[k].b);
      e->GetLedContourFillColor(i, l.fill[k].r, l.fill[k].g, l.fill[k].b);
    }
    return l;
  }

  // One reader for two flag sets: 1020 selects the averaging flags, and any other id the MMF
  // flags.
  LedFlags Flags(SettingsSectionId id, int s) const {
    LedFlags flags{};
    if (SourceEngine* e = target_.Engine(s))
      for (int i = 0; i < kLeds; ++i)
        flags[size_t(i)] = id == 1020 ? e->GetLedSelectedForAverageCentGrav(i) : e->GetLedCentGravToMmf(i);
    return flags;
  }

  // The colour arrays of the binary record at `at`, then the active flags.
  static void ReadArrays(const RecordView& v, size_t at, int n,
                         std::initializer_list<std::array<SectionRgb, kLeds>*> colours, std::array<bool, kLeds>& active,
                         size_t activeAt) {
    const int count = CutCount(n);
    for (auto* c : colours) {
      for (int i = 0; i < count; ++i) (*c)[size_t(i)] = GetRgb(v, int(at + 3 * size_t(i)));
      // Steps over the stored LEDs, including those not kept. With n = 5 the next colour begins 15
      // bytes on, although three entries were copied.
      at += 3 * size_t(n);
    }
    for (int i = 0; i < count; ++i) active[size_t(i)] = v.U8(activeAt + size_t(i)) != 0;
  }

  // Without an engine nothing happens, and state.ledCount keeps its earlier value as well.
  void ApplyGeneral(SettingsLoaderState& state, SourceEngine* e, const LedGeneral& g, bool hasMax) {
    if (!e) return;
    platform::CSLock lock(e->Lock());
    state.ledCount = CutCount(g.count);
    e->SetUseAutoColorsLed(g.autoColors);
    e->SetUseDetailFilterLed(g.detailFilter);
    e->SetLedMinArea(g.minArea);
    // For a 1015 section the engine's own maximum stays; setting it would overwrite it with the
    // default 0.
    if (hasMax) e->SetLedMaxArea(g.maxArea);
    e->SetAllLedThresholds(g.threshold);
  }

  // Holds the engine lock from the first flag to the final reset, so the whole group changes under
  // one lock. LEDs at or above l.count keep their settings.
  void ApplySingles(SourceEngine* e, int s, const LedSingles& l, bool tell3D) {
    if (!e) return;
    platform::CSLock lock(e->Lock());
    const size_t n = size_t(l.count);
    for (size_t i = 0; i < n; ++i) {
      e->SetLedActive(int(i), l.active[i]);
      // Passes on the state read back from the engine rather than the stored flag, so both sides
      // agree on what the engine accepted.
      if (tell3D && app_.HasReconstruction3D()) app_.SetTargetEnabled(s, int(i), e->GetLedActive(int(i)));
    }
    e->UpdateActiveLedCount();
    for (size_t i = 0; i < n; ++i) e->SetLedTargetColor(int(i), l.target[i].r, l.target[i].g, l.target[i].b);
    for (size_t i = 0; i < n; ++i) e->SetLedTrackColor(int(i), l.track[i].r, l.track[i].g, l.track[i].b);
    // Placed after the track colours so the overlay is refreshed with the new ones, and skipped
    // while the source has no video view.
    if (app_.IsVideoViewCreated(s)) e->RefreshTrackOverlay();
    for (size_t i = 0; i < n; ++i) e->SetLedCentGravColor(int(i), l.cog[i].r, l.cog[i].g, l.cog[i].b);
    for (size_t i = 0; i < n; ++i) e->SetLedContourColor(int(i), l.contour[i].r, l.contour[i].g, l.contour[i].b);
    for (size_t i = 0; i < n; ++i) e->SetLedContourFillColor(int(i), l.fill[i].r, l.fill[i].g, l.fill[i].b);
    // These closing updates need the flags and colours set above, so they have to stay last.
    e->UpdateLedColorModel();
    e->UpdateActiveLedCount();
    e->ResetLedTracking();
  }

  // Binary and block: the flags of the loader's LED count, never more than stored.
  void ApplyStoredFlags(SettingsSectionId id, const SettingsLoaderState& state, SourceEngine* e, int n,
                        const uint8_t* bytes, size_t size) {
    if (!e || n <= 0) return;
    // The smallest limit wins: a loader count of 3, a stored count of 5 and 2 available bytes give
    // 2 flags. A loader count of 0 sets none.
    const int count = std::min({state.ledCount, n, int(std::min<size_t>(size, kLeds))});
    LedFlags flags{};
    for (int i = 0; i < count; ++i) flags[size_t(i)] = bytes[i] != 0;
    SetFlags(id, e, flags, count);
  }

  // Changes the first count LEDs and leaves the others as they are. Callers must pass a non-null
  // engine and a count no larger than kLeds.
  static void SetFlags(SettingsSectionId id, SourceEngine* e, const LedFlags& flags, int count) {
    platform::CSLock lock(e->Lock());
    for (int i = 0; i < count; ++i) {
      if (id == 1020) e->SetLedSelectedForAverageCentGrav(i, flags[size_t(i)]);
      else e->SetLedCentGravToMmf(i, flags[size_t(i)]);
    }
  }
};

}  // namespace

// Returned through the codec interface because the class itself is local to this file.
std::unique_ptr<SettingsSectionCodec> MakeLedTrackerSections(SourceSettingsTarget& target) {
  return std::make_unique<LedTrackerSections>(target);
}

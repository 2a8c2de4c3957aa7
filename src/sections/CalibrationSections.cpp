// The pixel-to-distance calibration of each source: use, units, type and bar
// colour (1010), the one-bar calibration (1011) and the two-bar calibration
// (1012). Reading a bar that matches the calibration type also turns the
// speed thresholds of the source's speed events into calibrated units.
#include "engine/SourceEngine.h"
#include "sections/SectionCodecs.h"
#include "sections/SectionLines.h"
#include "sections/SourceSettingsTarget.h"

namespace {

// Carries the calibration of a source between its SourceEngine and three saved forms: binary
// records, blocks and text. The writers take the engine's lock, copy the values out and lay them
// down at fixed offsets or in a fixed line order; the readers rebuild the same small structs and
// pass them to the shared apply methods, so the three forms follow the same rules. Order matters
// on load: 1010 clears the done flag and sets the type that 1011 and 1012 then test, so it has to
// be applied before the bars.
struct CalibSettings {
  bool use = false;
  int32_t units = 0, type = 0;
  SectionRgb colour;
};

struct Bar {
  CalibBarEnds ends;
  double length = 0.0;
};

// Event target value that marks a speed event; ConvertSpeedEvents skips events with another
// target.
constexpr int kSpeedTarget = 2;

// Fills 16 bytes from the given offset in the order x1, y1, x2, y2. GetEnds reads the same order
// back, so the two must change together.
void PutEnds(FixedRecord& r, size_t at, const CalibBarEnds& e) {
  r.I32(at, e.x1);
  r.I32(at + 4, e.y1);
  r.I32(at + 8, e.x2);
  r.I32(at + 12, e.y2);
}
CalibBarEnds GetEnds(const RecordView& v, size_t at) { return {v.I32(at), v.I32(at + 4), v.I32(at + 8), v.I32(at + 12)}; }
// Takes the four numbers from a single line, in the order WriteEnds puts them there.
CalibBarEnds ReadEndsLine(std::FILE* f) {
  CalibBarEnds e;
  ReadIntQuadLine(f, e.x1, e.y1, e.x2, e.y2);
  return e;
}

class CalibrationSections : public SectionCodecBase {
 public:
  using SectionCodecBase::SectionCodecBase;

  bool WriteBinaryRecord(SettingsSectionId id, const SettingsKeys& keys, platform::ByteWriter& out) override {
    const int s = keys.a;
    SourceEngine* e = target_.Engine(s);
    if (!e) return false;
    // A camera's frame thread resets the bars when it rebuilds its buffers.
    platform::CSLock lock(e->Lock());
    switch (id) {
      case 1010: {
        const CalibSettings c = Settings(*e);
        // The source index leads this record, and the use flag takes byte 15, straight after the
        // colour at 12.
        FixedRecord r(16);
        r.I32(0, s);
        r.I32(4, c.units);
        r.I32(8, c.type);
        PutRgb(r, 12, c.colour);
        r.U8(15, c.use);
        r.WriteTo(out);
        return true;
      }
      case 1011: {
        // The ends fill bytes 0 to 15 and the length 16 to 23, with the source index behind them
        // at 24, not in front as in 1010.
        FixedRecord r(32);
        PutEnds(r, 0, e->GetOneBarEnds());
        r.F64(16, e->GetOneBarNumUnits());
        r.I32(24, s);
        r.WriteTo(out);
        return true;
      }
      case 1012: {
        // Both sets of ends come first (0 and 16), then both lengths (32 and 40). The block form
        // instead keeps each length next to its own ends, so offsets can't be shared between the
        // two.
        FixedRecord r(56);
        PutEnds(r, 0, e->GetTwoBarHorizEnds());
        PutEnds(r, 16, e->GetTwoBarVertEnds());
        r.F64(32, e->GetTwoBarNumHorizUnits());
        r.F64(40, e->GetTwoBarNumVertUnits());
        r.I32(48, s);
        r.WriteTo(out);
        return true;
      }
      default: return false;
    }
  }

  void ApplyBinaryRecord(SettingsSectionId id, SettingsLoaderState& state, platform::ByteReader& rd) override {
    // The source index is taken from inside the record, at 0, 24 or 48 depending on the section.
    // The apply methods ignore a null engine.
    const RecordView v(rd);
    switch (id) {
      case 1010: {
        CalibSettings c;
        c.units = v.I32(4), c.type = v.I32(8), c.colour = GetRgb(v, 12), c.use = v.U8(15) != 0;
        ApplySettings(EngineOf(state, v.I32(0)), c);
        break;
      }
      case 1011: ApplyOneBar(EngineOf(state, v.I32(24)), {GetEnds(v, 0), v.F64(16)}); break;
      case 1012:
        ApplyTwoBar(EngineOf(state, v.I32(48)), {GetEnds(v, 0), v.F64(32)}, {GetEnds(v, 16), v.F64(40)});
        break;
      default: break;
    }
  }

  bool WriteBlockPayload(SettingsSectionId id, const SettingsKeys& keys, platform::ByteWriter& out) override {
    SourceEngine* e = target_.Engine(keys.a);
    if (!e) return false;
    platform::CSLock lock(e->Lock());
    switch (id) {
      case 1010: {
        const CalibSettings c = Settings(*e);
        // Offsets in the block form count from 4, so these 16 bytes are addressed as 4 to 19.
        // ApplyBlocks opens its view with the same base of 4; the two have to agree.
        FixedRecord r(16, 4);
        r.U8(4, c.use);
        r.I32(8, c.units);
        r.I32(12, c.type);
        PutRgb(r, 16, c.colour);
        r.WriteTo(out);
        return true;
      }
      case 1011: {
        FixedRecord r(24, 4);
        PutEnds(r, 4, e->GetOneBarEnds());
        r.F64(20, e->GetOneBarNumUnits());
        r.WriteTo(out);
        return true;
      }
      case 1012: {
        // Each bar takes 24 bytes, 16 for the ends and 8 for the length: the horizontal one starts
        // at 4 and the vertical one at 28.
        FixedRecord r(48, 4);
        PutEnds(r, 4, e->GetTwoBarHorizEnds());
        r.F64(20, e->GetTwoBarNumHorizUnits());
        PutEnds(r, 28, e->GetTwoBarVertEnds());
        r.F64(44, e->GetTwoBarNumVertUnits());
        r.WriteTo(out);
        return true;
      }
      default: return false;
    }
  }

  int ApplyBlocks(SettingsSectionId id, SettingsLoaderState& state, const SettingsBlockSet& set, int source) override {
    const SettingsBlock* b = OnlyBlock(set, id);
    if (!b) return 0;
    const RecordView v(*b, 4);
    SourceEngine* e = EngineOf(state, source);
    switch (id) {
      case 1010: {
        CalibSettings c;
        c.use = v.U8(4) != 0, c.units = v.I32(8), c.type = v.I32(12), c.colour = GetRgb(v, 16);
        ApplySettings(e, c);
        break;
      }
      case 1011: ApplyOneBar(e, {GetEnds(v, 4), v.F64(20)}); break;
      case 1012: ApplyTwoBar(e, {GetEnds(v, 4), v.F64(20)}, {GetEnds(v, 28), v.F64(44)}); break;
      default: break;
    }
    return 0;
  }

  bool WriteTextSection(SettingsSectionId id, const SettingsKeys& keys, TextSettingsWriter& out) override {
    SourceEngine* e = target_.Engine(keys.a);
    if (!e) return false;
    platform::CSLock lock(e->Lock());
    out.Head(id);
    switch (id) {
      case 1010: {
        const CalibSettings c = Settings(*e);
        out.Int(c.use, "//Use calib");
        out.Int(c.units, "//Calib units");
        out.Int(c.type, "//Calib type");
        WriteRgbLine(out, c.colour, "//Calib bars color");
        return true;
      }
      case 1011:
        WriteEnds(out, e->GetOneBarEnds(), "//Bar ends");
        out.Real(e->GetOneBarNumUnits(), "//Num units", 2);
        return true;
      case 1012:
        WriteEnds(out, e->GetTwoBarHorizEnds(), "//Horiz bar ends");
        out.Real(e->GetTwoBarNumHorizUnits(), "//Num horiz units", 2);
        WriteEnds(out, e->GetTwoBarVertEnds(), "//Vert bar ends");
        out.Real(e->GetTwoBarNumVertUnits(), "//Num vert units", 2);
        return true;
      default: return false;
    }
  }

  // The lines are consumed even when there is no engine, because the null test sits in the apply
  // methods. That leaves the file positioned after the section's values. The order of reads must
  // match WriteTextSection.
  bool ReadTextSection(SettingsSectionId id, SettingsLoaderState& state, std::FILE* f) override {
    SourceEngine* e = TextEngine(state);
    switch (id) {
      case 1010: {
        CalibSettings c;
        c.use = ReadFlagLine(f);
        c.units = ReadIntLine(f);
        c.type = ReadIntLine(f);
        c.colour = ReadRgbLine(f);
        ApplySettings(e, c);
        return true;
      }
      case 1011: {
        Bar bar;
        bar.ends = ReadEndsLine(f);
        bar.length = ReadDoubleLine(f);
        ApplyOneBar(e, bar);
        return true;
      }
      case 1012: {
        Bar h, v;
        h.ends = ReadEndsLine(f);
        h.length = ReadDoubleLine(f);
        v.ends = ReadEndsLine(f);
        v.length = ReadDoubleLine(f);
        ApplyTwoBar(e, h, v);
        return true;
      }
      default: return false;
    }
  }

 private:
  // Call with the engine's lock held, as the three writers do.
  static CalibSettings Settings(const SourceEngine& e) {
    CalibSettings c;
    c.use = e.GetUseCalib();
    c.units = e.GetCalibUnits();
    c.type = e.GetCalibType();
    uint8_t record[3];
    e.GetCalibrationBarColor(record);  // blue, green, red in memory order
    // Reverses the bytes: a record of 10, 20, 30 gives red 30, green 20, blue 10.
    c.colour = {record[2], record[1], record[0]};
    return c;
  }

  static void WriteEnds(TextSettingsWriter& out, const CalibBarEnds& e, const char* comment) {
    out.Ints({e.x1, e.y1, e.x2, e.y2}, comment);
  }

  // Units other than 0 or 1 and types outside 0 to 2 are dropped one by one, leaving the engine's
  // former value. A stored type of 3, for example, changes the use flag and colour but not the
  // type.
  static void ApplySettings(SourceEngine* e, const CalibSettings& c) {
    if (!e) return;
    platform::CSLock lock(e->Lock());
    // New settings void the earlier calibration; a later bar of the matching type sets the flag
    // again.
    e->SetCalibrationDone(false);
    e->SetUseCalib(c.use);
    if (c.units == 0 || c.units == 1) e->SetCalibUnits(c.units);
    if (c.type >= 0 && c.type <= 2) e->SetCalibType(c.type);
    e->SetCalibrationBarColor(c.colour.r, c.colour.g, c.colour.b);
  }

  // The speed thresholds of the speed events in the units now in force.
  static void ConvertSpeedEvents(SourceEngine& e) {
    // Expects the caller to hold the lock and to have stored the new bar already, since the scale
    // is read once, before the loop. With a scale of 0.5 a threshold of 10 becomes 5; with
    // calibration off it is passed on as 10.
    const double scale = e.GetMeanScale();
    const bool calibrated = e.GetUseCalib();
    for (int i = 0; i < e.GetTrackEventCount(); ++i) {
      if (e.GetEventTarget(i) != kSpeedTarget) continue;
      const double t = e.GetEventThreshold(i);
      e.SetEventCalibratedSpeedThreshold(i, calibrated ? t * scale : t);
    }
  }

  // Stores the bar whatever the type is, but only type 0 makes it count as the calibration in
  // force.
  static void ApplyOneBar(SourceEngine* e, const Bar& bar) {
    if (!e) return;
    platform::CSLock lock(e->Lock());
    e->SetOneBarEnds(bar.ends);
    e->SetOneBarNumUnits(bar.length);
    if (e->GetCalibType() == 0) {
      ConvertSpeedEvents(*e);
      e->SetCalibrationDone(true);
    }
  }

  static void ApplyTwoBar(SourceEngine* e, const Bar& h, const Bar& v) {
    if (!e) return;
    platform::CSLock lock(e->Lock());
    e->SetTwoBarHorizEnds(h.ends);
    e->SetTwoBarNumHorizUnits(h.length);
    e->SetTwoBarVertEnds(v.ends);
    e->SetTwoBarNumVertUnits(v.length);
    // Type 1 selects the two-bar calibration. Under type 2 neither bar method converts thresholds
    // or sets the done flag.
    if (e->GetCalibType() == 1) {
      ConvertSpeedEvents(*e);
      e->SetCalibrationDone(true);
    }
  }
};

}  // namespace

std::unique_ptr<SettingsSectionCodec> MakeCalibrationSections(SourceSettingsTarget& target) {
  return std::make_unique<CalibrationSections>(target);
}

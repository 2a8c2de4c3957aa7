// The camera sections, one per supported model (1007 Stingray F033C, 1040
// Pike F032C, 1048 Pike F100C, 1079 Firefly colour, 1081 Firefly mono), and
// the brightness and contrast of a source's video file (1008).
#include <QByteArray>
#include <algorithm>
#include <cmath>
#include <string>

#include "app/ZorvUtil.h"
#include "engine/SourceEngine.h"
#include "sections/SectionCodecs.h"
#include "sections/SettingsApplication.h"
#include "sections/SourceSettingsTarget.h"
#include "settings/TextSettings.h"
#include "video/AvtCamera.h"
#include "video/CameraList.h"
#include "video/PgrCamera.h"

namespace {

// Moves camera settings between open cameras, records kept for cameras not yet open, and the
// binary, block and text forms. Each camera family has one plain value struct in the middle:
// writers fill it from the camera, readers fill it from a record or from text lines, and ApplyAvt
// or ApplyPgr then decides whether it goes to the live camera or into the source's stored record.
// Layout tables hold the offsets, so one pair of record routines per family serves both its models
// and its forms. Section 1008 bypasses the cameras and works on the SourceEngine.
struct AvtValues {
  int32_t frameRate = 0;
  bool trigger = false;
  int32_t width = 0, height = 0;
  bool autoGain = false;
  int32_t gain = 0;
  bool autoWhiteBalance = false;
  int32_t cr = 0, cb = 0;
  bool autoBrightness = false;
  int32_t brightness = 0, shutter = 0, gamma = 0, sharpness = 0, saturation = 0, hue = 0;
};

// Offsets of the AVT fields in one form; -1 where the section lacks the field.
struct AvtLayout {
  // Length of the whole record in bytes. The tables below are filled by position, so the order of
  // these members must not change without reordering each table.
  size_t size;
  // The source offset is -1 in the block tables, because ApplyBlocks receives the source as an
  // argument.
  int source, rate, trigger, width, height, autoGain, gain, autoWb, cr, cb, autoBr, br, shutter, gamma, sharp,
      sat, hue;
};
// The 32-bit fields come first, at 0 to 51, and the four one-byte flags are packed behind them at
// 52 to 55.
constexpr AvtLayout kStingrayBinary{56, 0, 4, 52, 8, 12, 53, 16, 54, 20, 24, 55, 28, 32, 36, 40, 44, 48};
// Without auto brightness and sharpness the later integers move up by one slot and the flags start
// at 48.
constexpr AvtLayout kPikeBinary{52, 0, 4, 48, 8, 12, 49, 16, 50, 20, 24, -1, 28, 32, 36, -1, 40, 44};
// In block form a flag also takes a four-byte slot, so the 16 fields give 64 bytes. The trigger
// comes before the frame rate here.
constexpr AvtLayout kStingrayBlock{64, -1, 4, 0, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60};
// Two fields fewer than the Stingray block, hence 14 slots of four bytes, 56 in all; brightness
// moves from 40 to 36.
constexpr AvtLayout kPikeBlock{56, -1, 4, 0, 8, 12, 16, 20, 24, 28, 32, -1, 36, 40, 44, -1, 48, 52};

struct PgrValues {
  int32_t frameRate = 0, width = 0, height = 0, gain = 0;
  bool autoBrightness = false;
  int32_t brightness = 0, red = 0, blue = 0;
  float shutter = 0;
};

struct PgrLayout {
  // Filled by position as well, with -1 for the white balance offsets of the mono model and for
  // the source in block form.
  size_t size;
  int source, rate, width, height, gain, autoBr, br, red, blue, shutter;
};
// As in the AVT binary tables the flag goes last, here at 36 behind the shutter at 32. The block
// tables keep it in a slot of its own before the brightness.
constexpr PgrLayout kColorBinary{40, 0, 4, 8, 12, 16, 36, 20, 24, 28, 32};
constexpr PgrLayout kMonoBinary{32, 0, 4, 8, 12, 16, 28, 20, -1, -1, 24};
constexpr PgrLayout kColorBlock{36, -1, 0, 4, 8, 12, 16, 20, 24, 28, 32};
constexpr PgrLayout kMonoBlock{28, -1, 0, 4, 8, 12, 16, 20, -1, -1, 24};

bool IsAvtSection(SettingsSectionId id) { return id == 1007 || id == 1040 || id == 1048; }

// An id other than 1007 is given the Pike table, so check with IsAvtSection first.
const AvtLayout& AvtLayoutOf(SettingsSectionId id, SettingsForm form) {
  if (form == SettingsForm::Binary) return id == 1007 ? kStingrayBinary : kPikeBinary;
  return id == 1007 ? kStingrayBlock : kPikeBlock;
}
// An id other than 1079 is given the mono table; callers test for 1079 or 1081 beforehand.
const PgrLayout& PgrLayoutOf(SettingsSectionId id, SettingsForm form) {
  if (form == SettingsForm::Binary) return id == 1079 ? kColorBinary : kMonoBinary;
  return id == 1079 ? kColorBlock : kMonoBlock;
}

// Runs the action only for a field the section has. The sign is tested before the conversion
// because -1 as a size_t would be a huge offset.
template <typename F>
void At(int offset, F f) {
  if (offset >= 0) f(size_t(offset));
}

class CameraSections : public SectionCodecBase {
 public:
  using SectionCodecBase::SectionCodecBase;

  bool WriteBinaryRecord(SettingsSectionId id, const SettingsKeys& keys, platform::ByteWriter& out) override {
    return WriteRecord(id, keys.a, SettingsForm::Binary, out);
  }
  bool WriteBlockPayload(SettingsSectionId id, const SettingsKeys& keys, platform::ByteWriter& out) override {
    return WriteRecord(id, keys.a, SettingsForm::Block, out);
  }

  void ApplyBinaryRecord(SettingsSectionId id, SettingsLoaderState& state, platform::ByteReader& r) override {
    const RecordView v(r);
    // The source index sits at offset 0 in each binary record handled here, 1008 included, so it
    // can be checked before the section is known.
    const int s = v.I32(0);
    if (s < 0 || s >= state.configuredSources) return;
    if (IsAvtSection(id)) ApplyAvt(id, s, ReadAvt(v, AvtLayoutOf(id, SettingsForm::Binary)), SettingsForm::Binary);
    else if (id == 1079 || id == 1081)
      ApplyPgr(id, s, ReadPgr(v, PgrLayoutOf(id, SettingsForm::Binary)), SettingsForm::Binary);
    else if (id == 1008)
      ApplyFileFactors(EngineOf(state, s), v.U8(4), v.U8(5));
  }

  int ApplyBlocks(SettingsSectionId id, SettingsLoaderState& state, const SettingsBlockSet& set, int source) override {
    const SettingsBlock* b = OnlyBlock(set, id);
    if (!b || source < 0 || source >= state.configuredSources) return 0;
    // Block offsets count from 0 in these sections, and the tables are written to match.
    const RecordView v(*b, 0);
    if (IsAvtSection(id)) ApplyAvt(id, source, ReadAvt(v, AvtLayoutOf(id, SettingsForm::Block)), SettingsForm::Block);
    else if (id == 1079 || id == 1081)
      ApplyPgr(id, source, ReadPgr(v, PgrLayoutOf(id, SettingsForm::Block)), SettingsForm::Block);
    else if (id == 1008)
      ApplyBlockFileFactors(state, EngineOf(state, source), v.U8(512), v.U8(513));
    return 0;
  }

  bool WriteTextSection(SettingsSectionId id, const SettingsKeys& keys, TextSettingsWriter& out) override {
    const int s = keys.a;
    if (IsAvtSection(id)) {
      AvtCamera* cam = target_.Avt(s);
      // Leaving before the heading is written means a source without a camera adds nothing to the
      // text.
      if (!cam) return false;
      const AvtValues a = FromCamera(*cam);
      const bool stingray = id == 1007;
      out.Head(id);
      // The AVT text has no frame-rate line, unlike the Firefly text below, which starts with one.
      out.Int(uint8_t(a.trigger), "//Trig");
      out.Int(a.width, "//Frame width");
      out.Int(a.height, "//Frame height");
      out.Int(uint8_t(a.autoGain), "//Auto gain");
      out.Int(a.gain, "//Gain");
      out.Int(uint8_t(a.autoWhiteBalance), "//Auto white balance");
      out.Int(a.cr, "//White balance CR");
      out.Int(a.cb, "//White balance CB");
      if (stingray) out.Int(uint8_t(a.autoBrightness), "//Auto brightness");
      out.Int(a.brightness, "//Brightness");
      out.Int(a.shutter, "//Shutter");
      out.Int(a.gamma, "//Gamma");
      if (stingray) out.Int(a.sharpness, "//Sharpness");
      out.Int(a.saturation, "//Saturation");
      out.Int(a.hue, "//Hue");
      return true;
    }
    if (id == 1079 || id == 1081) {
      PgrCamera* cam = target_.Pgr(s);
      if (!cam) return false;
      const PgrValues p = FromCamera(*cam);
      out.Head(id);
      out.Int(p.frameRate, "//Framerate");
      out.Int(p.width, "//Frame width");
      out.Int(p.height, "//Frame height");
      out.Int(p.gain, "//Gain");
      out.Int(uint8_t(p.autoBrightness), "//Auto brightness");
      out.Int(p.brightness, "//Brightness");
      if (id == 1079) {
        out.Int(p.red, "//White balance red value");
        out.Int(p.blue, "//White balance blue value");
      }
      out.Real(p.shutter, "//Shutter", 3);
      return true;
    }
    if (id == 1008) {
      // A missing engine doesn't drop this section: it is written with the neutral factors 1.00
      // and 1.00.
      SourceEngine* e = target_.Engine(s);
      out.Head(1008);
      out.Text(std::string("NA"), "//File name");
      out.Real(e ? e->GetFileBrightness() : 1.0, "//Brightness", 2);
      out.Real(e ? e->GetFileContrast() : 1.0, "//Contrast", 2);
      return true;
    }
    return false;
  }

  bool ReadTextSection(SettingsSectionId id, SettingsLoaderState& state, std::FILE* f) override {
    const int s = state.currentSource;
    // Decides only whether the values are used. The lines are read either way, so that a probe or
    // an unconfigured source still moves the file past the section.
    const bool applies = !state.probeOnly && s >= 0 && s < state.configuredSources;
    if (IsAvtSection(id)) {
      const bool stingray = id == 1007;
      AvtValues a;
      // Follows the line order of WriteTextSection. Nothing here checks the labels, so reading the
      // two Stingray-only lines for a Pike would shift each later value by a line.
      a.trigger = ReadFlagLine(f);
      a.width = ReadIntLine(f);
      a.height = ReadIntLine(f);
      a.autoGain = ReadFlagLine(f);
      a.gain = ReadIntLine(f);
      a.autoWhiteBalance = ReadFlagLine(f);
      a.cr = ReadIntLine(f);
      a.cb = ReadIntLine(f);
      if (stingray) a.autoBrightness = ReadFlagLine(f);
      a.brightness = ReadIntLine(f);
      a.shutter = ReadIntLine(f);
      a.gamma = ReadIntLine(f);
      if (stingray) a.sharpness = ReadIntLine(f);
      a.saturation = ReadIntLine(f);
      a.hue = ReadIntLine(f);
      if (applies) ApplyAvt(id, s, a, SettingsForm::Text);
      return true;
    }
    if (id == 1079 || id == 1081) {
      PgrValues p;
      p.frameRate = ReadIntLine(f);
      p.width = ReadIntLine(f);
      p.height = ReadIntLine(f);
      p.gain = ReadIntLine(f);
      p.autoBrightness = ReadFlagLine(f);
      p.brightness = ReadIntLine(f);
      if (id == 1079) {
        p.red = ReadIntLine(f);
        p.blue = ReadIntLine(f);
      }
      p.shutter = ReadFloatLine(f);
      if (applies) ApplyPgr(id, s, p, SettingsForm::Text);
      return true;
    }
    if (id == 1008) {
      std::string name;
      ReadWordLine(f, name);  // "NA": a settings file never opens a video file by itself
      // The text holds the factors with two decimals, so 1.25 comes back as 1.25 without scaling.
      const float brightness = ReadFloatLine(f);
      const float contrast = ReadFloatLine(f);
      if (applies) ApplyFileFactors(EngineOf(state, s), brightness, contrast);
      return true;
    }
    return false;
  }

 private:
  bool WriteRecord(SettingsSectionId id, int s, SettingsForm form, platform::ByteWriter& out) {
    if (IsAvtSection(id)) {
      AvtCamera* cam = target_.Avt(s);
      if (!cam) return false;
      // One body serves both forms and the three AVT models; the table picks the offsets, and At
      // skips the fields a table marks with -1.
      const AvtLayout& l = AvtLayoutOf(id, form);
      AvtValues a = FromCamera(*cam);
      a.frameRate = 0;  // the frame-rate slot is not filled from the camera
      FixedRecord r(l.size);
      At(l.source, [&](size_t o) { r.I32(o, s); });
      r.I32(size_t(l.rate), a.frameRate);
      r.U8(size_t(l.trigger), a.trigger);
      r.I32(size_t(l.width), a.width);
      r.I32(size_t(l.height), a.height);
      r.U8(size_t(l.autoGain), a.autoGain);
      r.I32(size_t(l.gain), a.gain);
      r.U8(size_t(l.autoWb), a.autoWhiteBalance);
      r.I32(size_t(l.cr), a.cr);
      r.I32(size_t(l.cb), a.cb);
      At(l.autoBr, [&](size_t o) { r.U8(o, a.autoBrightness); });
      r.I32(size_t(l.br), a.brightness);
      r.I32(size_t(l.shutter), a.shutter);
      r.I32(size_t(l.gamma), a.gamma);
      At(l.sharp, [&](size_t o) { r.I32(o, a.sharpness); });
      r.I32(size_t(l.sat), a.saturation);
      r.I32(size_t(l.hue), a.hue);
      r.WriteTo(out);
      return true;
    }
    if (id == 1079 || id == 1081) {
      PgrCamera* cam = target_.Pgr(s);
      if (!cam) return false;
      const PgrLayout& l = PgrLayoutOf(id, form);
      // Here the camera's own frame rate is written, whereas the AVT record above carries 0.
      const PgrValues p = FromCamera(*cam);
      FixedRecord r(l.size);
      At(l.source, [&](size_t o) { r.I32(o, s); });
      r.I32(size_t(l.rate), p.frameRate);
      r.I32(size_t(l.width), p.width);
      r.I32(size_t(l.height), p.height);
      r.I32(size_t(l.gain), p.gain);
      r.U8(size_t(l.autoBr), p.autoBrightness);
      r.I32(size_t(l.br), p.brightness);
      At(l.red, [&](size_t o) { r.I32(o, p.red); });
      At(l.blue, [&](size_t o) { r.I32(o, p.blue); });
      r.F32(size_t(l.shutter), p.shutter);
      r.WriteTo(out);
      return true;
    }
    if (id == 1008) {
      SourceEngine* e = target_.Engine(s);
      const float brightness = e ? e->GetFileBrightness() : 1.0f;
      const float contrast = e ? e->GetFileContrast() : 1.0f;
      if (form == SettingsForm::Binary) {
        FixedRecord r(8);
        r.I32(0, s);
        // The binary form has one byte per factor and keeps the whole part only: 1.5 is stored as
        // 1.
        r.U8(4, WholePart(brightness));
        r.U8(5, WholePart(contrast));
        r.WriteTo(out);
      } else {
        FixedRecord r(516);
        QByteArray path = e ? e->GetVideoFilePath().toLatin1() : QByteArray();
        // Keeps the path within bytes 0 to 510, so that it can't run into the factors at 512 and
        // 513 and byte 511 is left unwritten. ApplyBlocks reads the two factors and not the path.
        path.truncate(511);
        for (qsizetype i = 0; i < path.size(); ++i) r.U8(size_t(i), uint8_t(path[i]));
        // Stored in tenths: 1.5 becomes 15, and 1.25 becomes 12 because the remainder is cut off.
        r.U8(512, WholePart(brightness * 10.0f));
        r.U8(513, WholePart(contrast * 10.0f));
        r.WriteTo(out);
      }
      return true;
    }
    return false;
  }

  // Clamps before the cast, since converting a float outside the byte range is undefined in C++.
  // So 1.9 gives 1, -0.5 is floored to -1 and gives 0, and 300 gives 255.
  static uint8_t WholePart(float v) { return uint8_t(std::clamp(std::floor(v), 0.0f, 255.0f)); }

  // Doesn't set frameRate, which stays at its default of 0.
  static AvtValues FromCamera(const AvtCamera& c) {
    AvtValues a;
    a.trigger = c.GetTrigger();
    a.width = int32_t(c.GetFrameWidth());
    a.height = int32_t(c.GetFrameHeight());
    a.autoGain = c.GetAutoGain();
    a.gain = int32_t(c.GetGain());
    a.autoWhiteBalance = c.GetAutoWhiteBalance();
    a.cr = int32_t(c.GetWhiteBalanceCr());
    a.cb = int32_t(c.GetWhiteBalanceCb());
    a.autoBrightness = c.GetAutoBrightness();
    a.brightness = int32_t(c.GetBrightness());
    a.shutter = c.GetShutter();
    a.gamma = int32_t(c.GetGamma());
    a.sharpness = int32_t(c.GetSharpness());
    a.saturation = int32_t(c.GetSaturation());
    a.hue = int32_t(c.GetHue());
    return a;
  }

  // Reads red and blue for the mono model too; the writers leave them out by the -1 offsets or by
  // the test for 1079.
  static PgrValues FromCamera(PgrCamera& c) {
    PgrValues p;
    p.frameRate = c.GetFrameRate();
    p.width = c.GetFrameWidth();
    p.height = c.GetFrameHeight();
    p.gain = c.GetGain();
    p.autoBrightness = c.GetAutoBrightness();
    p.brightness = c.GetBrightness();
    p.red = c.GetWhiteBalanceRed();
    p.blue = c.GetWhiteBalanceBlue();
    p.shutter = c.GetShutter();
    return p;
  }

  // Fields the layout lacks keep their defaults, false or 0, and a flag byte other than 0 counts
  // as true.
  static AvtValues ReadAvt(const RecordView& v, const AvtLayout& l) {
    AvtValues a;
    a.frameRate = v.I32(size_t(l.rate));
    a.trigger = v.U8(size_t(l.trigger)) != 0;
    a.width = v.I32(size_t(l.width));
    a.height = v.I32(size_t(l.height));
    a.autoGain = v.U8(size_t(l.autoGain)) != 0;
    a.gain = v.I32(size_t(l.gain));
    a.autoWhiteBalance = v.U8(size_t(l.autoWb)) != 0;
    a.cr = v.I32(size_t(l.cr));
    a.cb = v.I32(size_t(l.cb));
    At(l.autoBr, [&](size_t o) { a.autoBrightness = v.U8(o) != 0; });
    a.brightness = v.I32(size_t(l.br));
    a.shutter = v.I32(size_t(l.shutter));
    a.gamma = v.I32(size_t(l.gamma));
    At(l.sharp, [&](size_t o) { a.sharpness = v.I32(o); });
    a.saturation = v.I32(size_t(l.sat));
    a.hue = v.I32(size_t(l.hue));
    return a;
  }

  static PgrValues ReadPgr(const RecordView& v, const PgrLayout& l) {
    PgrValues p;
    p.frameRate = v.I32(size_t(l.rate));
    p.width = v.I32(size_t(l.width));
    p.height = v.I32(size_t(l.height));
    p.gain = v.I32(size_t(l.gain));
    p.autoBrightness = v.U8(size_t(l.autoBr)) != 0;
    p.brightness = v.I32(size_t(l.br));
    At(l.red, [&](size_t o) { p.red = v.I32(o); });
    At(l.blue, [&](size_t o) { p.blue = v.I32(o); });
    p.shutter = v.F32(size_t(l.shutter));
    return p;
  }

  // Tells whether the camera listed for source n is the model the section describes. ApplyAvt and
  // ApplyPgr need this since their camera pointers cover several models: a Pike F032C section must
  // not set up a Pike F100C.
  bool IsModel(SettingsSectionId id, int n) const {
    const CameraList& list = target_.Cameras();
    switch (id) {
      case 1007: return list.IsStingrayF033C(n);
      case 1040: return list.IsPikeF032C(n);
      case 1048: return list.IsPikeF100C(n);
      case 1079: return list.IsFireflyColor(n);
      case 1081: return list.IsFireflyMono(n);
      default: return false;
    }
  }

  // The source's rate (set by the common settings) is applied again in place
  // of the stored one.
  void ReapplyFrameRate(int s) {
    SourceEngine* e = target_.Engine(s);
    if (!e) return;
    platform::CSLock lock(e->Lock());
    const int r = e->GetCameraFrameRate();
    // With no positive rate in the engine, neither the camera's rate nor its capture is touched.
    if (r <= 0) return;
    // Only source type 1 gets the rate, and its recording rate is set to the same value; for other
    // types capture is stopped instead.
    if (target_.SourceType(s) == 1) {
      target_.ApplySourceFrameRate(s, r);
      e->SetRecordingFrameRate(r);
    } else {
      target_.StopCameraCapture(s);
    }
  }

  // The caller must have checked that s is a configured source, as the three readers do.
  void ApplyAvt(SettingsSectionId id, int s, const AvtValues& a, SettingsForm form) {
    const bool stingray = id == 1007;
    AvtCamera* cam = target_.Avt(s);
    if (cam && IsModel(id, s)) {
      // Comes before the size and image values. The rate in the section itself, a.frameRate, isn't
      // used on this path.
      ReapplyFrameRate(s);
      cam->SetFrameWidth(uint32_t(a.width));
      cam->SetFrameHeight(uint32_t(a.height));
      cam->SetGain(uint32_t(a.gain));
      cam->SetWhiteBalanceCrValue(uint32_t(a.cr));
      cam->SetWhiteBalanceCbValue(uint32_t(a.cb));
      cam->SetAutoWhiteBalance(a.autoWhiteBalance);
      cam->SetBrightnessValue(uint32_t(a.brightness));
      // From text, auto brightness is switched off on an open Stingray whatever the line said; the
      // other forms pass their flag on.
      if (stingray) cam->SetAutoBrightness(form == SettingsForm::Text ? false : a.autoBrightness);
      cam->SetShutter(a.shutter);
      cam->SetGamma(uint32_t(a.gamma));
      if (stingray) cam->SetSharpness(uint32_t(a.sharpness));
      cam->SetSaturation(uint32_t(a.saturation));
      cam->SetHue(uint32_t(a.hue));
      return;
    }
    // A source whose camera is not yet open is handed the slot's record and
    // its camera applies it when it opens; an open camera of another model
    // leaves the values to the record the source holds, if it holds one.
    AvtCameraSettings* st = cam ? target_.GetSlot(s).avtStored : target_.HandAvtSettings(s);
    // Null here means there is no record to fill, for example an open camera of another model
    // whose source holds none; the section's values are then dropped.
    if (!st) return;
    // A stored 0 in the frame-rate slot keeps the rate already kept.
    if (form != SettingsForm::Text && a.frameRate > 0) st->frameRate = a.frameRate;
    st->trigger = a.trigger;
    st->frameWidth = a.width;
    st->frameHeight = a.height;
    st->autoGain = a.autoGain;
    st->gain = a.gain;
    st->autoWhiteBalance = a.autoWhiteBalance;
    st->whiteBalanceCr = a.cr;
    st->whiteBalanceCb = a.cb;
    // For a Pike section the parsed value is just the default, so the record's own field is left
    // alone; the same goes for sharpness below.
    if (stingray) st->autoBrightness = a.autoBrightness;
    st->brightness = a.brightness;
    st->shutter = a.shutter;
    st->gamma = a.gamma;
    if (stingray) st->sharpness = a.sharpness;
    st->saturation = a.saturation;
    st->hue = a.hue;
  }

  // Works like ApplyAvt, live camera first and stored record second, and also relies on the
  // caller's range check of s.
  void ApplyPgr(SettingsSectionId id, int s, const PgrValues& p, SettingsForm form) {
    PgrCamera* cam = target_.Pgr(s);
    if (cam && IsModel(id, s)) {
      ReapplyFrameRate(s);
      cam->SetFrameWidth(p.width);
      cam->SetFrameHeight(p.height);
      cam->SetGain(p.gain);
      // The order of these two calls depends on the form: text ends with the brightness value,
      // binary and block end with the auto flag. Keep both orders when merging the branches, as
      // the last call differs.
      if (form == SettingsForm::Text) {
        cam->SetAutoBrightness(p.autoBrightness);
        cam->SetBrightness(p.brightness);
      } else {
        cam->SetBrightness(p.brightness);
        cam->SetAutoBrightness(p.autoBrightness);
      }
      if (id == 1079) cam->SetWhiteBalance(p.red, p.blue);
      cam->SetShutter(p.shutter);
      return;
    }
    if (form == SettingsForm::Binary) return;  // this form keeps nothing for later
    PgrCameraSettings* st = cam ? target_.GetSlot(s).pgrStored : target_.HandPgrSettings(s);
    if (!st) return;
    // Overwrites the stored rate even with 0, where the AVT path keeps the former one.
    st->frameRate = p.frameRate;
    st->frameWidth = p.width;
    st->frameHeight = p.height;
    st->gain = p.gain;
    st->autoBrightness = p.autoBrightness;
    st->brightness = p.brightness;
    if (id == 1079) {
      st->whiteBalanceRed = p.red;
      st->whiteBalanceBlue = p.blue;
    }
    st->shutter = p.shutter;
  }

  // Sets both factors under one lock, so code that takes the same lock can't see a new brightness
  // with an old contrast.
  static void ApplyFileFactors(SourceEngine* e, float brightness, float contrast) {
    if (!e) return;
    platform::CSLock lock(e->Lock());
    e->SetFileBrightness(brightness);
    e->SetFileContrast(contrast);
  }

  void ApplyBlockFileFactors(const SettingsLoaderState& state, SourceEngine* e, uint8_t brightness, uint8_t contrast) {
    const auto& v = state.recordingVersion;
    if (v[0] == 3 && v[1] == 0 && v[2] == 0 && v[3] == 0) {
      ApplyFileFactors(e, brightness, contrast);
    } else if (v[0] > 3 || (v[0] == 3 && v[1] >= 0 && v[2] >= 0 && v[3] > 0)) {
      // Recordings of these versions show their frames as recorded.
      ApplyFileFactors(e, 1.0f, 1.0f);
    }
  }
};

}  // namespace

std::unique_ptr<SettingsSectionCodec> MakeCameraSections(SourceSettingsTarget& target) {
  return std::make_unique<CameraSections>(target);
}

// Video compression (1001), recording outputs and recorded overlays (1009),
// the recording folder (1080), the start and stop conditions (1082, 1085)
// and jitter detection (1087).
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <string>

#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "app/ZorvUtil.h"
#include "engine/SourceEngine.h"
#include "sections/SectionCodecs.h"
#include "sections/SettingsApplication.h"
#include "sections/SourceSettingsTarget.h"
#include "settings/TextSettings.h"

namespace {

// Carries the recording settings between the program's live state and three stored forms: binary
// records, text lines and block payloads. Writers read the engines through target_ and the
// application through app_; readers decode into a Dvr, a RecordingStartStopConditions or plain
// values, then pass them to shared Apply methods, which hold the checks common to the forms.
// Per-source settings are set under the lock of their engine, while folder and conditions belong
// to the application. Field offsets and line order are the format, so a writer and its reader must
// change together. FinishLoad comes last, when the input events are known.
constexpr const char* kStartModeLabels[] = {"//Start recording afterec button is pressed",
                                            "//Start recording after time period", "//Start recording at the input"};
constexpr const char* kStopModeLabels[] = {"//Stop recording after Stop Rec button is pressed",
                                           "//Stop recording after time period", "//Stop recording at the input"};

// The array reference fixes the size at three, so the range test matches the table: mode 2 gives
// the third label, while 3 or -1 gives `other`.
const char* ModeLabel(const char* const (&labels)[3], int mode, const char* other) {
  return mode >= 0 && mode <= 2 ? labels[mode] : other;
}

// The form-neutral value of section 1009, between an engine and its stored layouts. Its defaults
// are what gets written when the source has no engine: flags off, colours 0,0,0, timecode location
// 1 and filename location 4, the same two places ApplyDvr forces on narrow frames.
struct Dvr {
  bool outputAvi = false, outputDvt = false, timecodeVisible = false, frameNumberVisible = false;
  int32_t timecodeLocation = 1, timecodeFormat = 1;
  uint8_t tc[3] = {};
  bool filenameVisible = false;
  int32_t filenameLocation = 4;
  uint8_t fn[3] = {};
};

// Names the loading routine for the log line of ApplyCompression; the block form falls to the
// default.
const char* LoaderName(SettingsForm form) {
  switch (form) {
    case SettingsForm::Text: return "LoadSettings";
    case SettingsForm::Binary: return "LoadSettingsBin";
    default: return "LoadStatic";
  }
}

class RecordingSections : public SectionCodecBase {
 public:
  using SectionCodecBase::SectionCodecBase;

  // Returns false for sections without a binary record here, which include 1080 and 1082, and
  // leaves `out` untouched for them.
  bool WriteBinaryRecord(SettingsSectionId id, const SettingsKeys& keys, platform::ByteWriter& out) override {
    switch (id) {
      case 1001: WriteCompression(out); return true;
      case 1009: {
        const Dvr d = CurrentDvr(keys.a);
        // Byte 27 is not set and stays 0, since FixedRecord starts zeroed. These offsets differ
        // from the block layout of the same section and must match ApplyBinaryRecord.
        FixedRecord r(28);
        r.I32(0, keys.a);
        r.I32(4, d.timecodeLocation);
        r.I32(8, d.timecodeFormat);
        r.I32(12, d.filenameLocation);
        r.Rgb(16, d.tc[0], d.tc[1], d.tc[2]);
        r.Rgb(19, d.fn[0], d.fn[1], d.fn[2]);
        r.U8(22, d.outputAvi);
        r.U8(23, d.outputDvt);
        r.U8(24, d.timecodeVisible);
        r.U8(25, d.frameNumberVisible);
        r.U8(26, d.filenameVisible);
        r.WriteTo(out);
        return true;
      }
      case 1085: WriteConditions(out); return true;
      case 1087: {
        SourceEngine* e = target_.Engine(keys.a);
        FixedRecord r(8);
        r.I32(0, keys.a);
        // The null test comes first, so a source without an engine is stored as off.
        r.U8(4, e && e->GetUseJitterDetection());
        r.WriteTo(out);
        return true;
      }
      default: return false;
    }
  }

  // Per-source records carry their source index at offset 0, and EngineOf turns an index outside
  // the configured sources into null, which the Apply methods ignore. Sections 1001 and 1085 have
  // no index and start with their first value.
  void ApplyBinaryRecord(SettingsSectionId id, SettingsLoaderState& state, platform::ByteReader& rd) override {
    // The view starts at the reader's current position and does not advance it. Fields beyond the
    // remaining bytes read 0, so a short record is applied with zeros in its missing fields.
    const RecordView v(rd);
    switch (id) {
      case 1001: ApplyCompression(state, SettingsForm::Binary, v.I32(0), v.I32(4), v.I32(8)); break;
      case 1009: {
        Dvr d;
        d.timecodeLocation = v.I32(4);
        d.timecodeFormat = v.I32(8);
        d.filenameLocation = v.I32(12);
        // Both colours are three adjacent bytes: the timecode's at 16 to 18, the filename's at 19
        // to 21.
        for (int i = 0; i < 3; ++i) d.tc[i] = v.U8(16 + size_t(i)), d.fn[i] = v.U8(19 + size_t(i));
        d.outputAvi = v.U8(22), d.outputDvt = v.U8(23), d.timecodeVisible = v.U8(24);
        d.frameNumberVisible = v.U8(25), d.filenameVisible = v.U8(26);
        ApplyDvr(EngineOf(state, v.I32(0)), d);
        break;
      }
      case 1085: ApplyConditions(ReadConditions(v)); break;
      case 1087: ApplyJitter(EngineOf(state, v.I32(0)), v.U8(4) != 0); break;
      default: break;
    }
  }

  // Section 1082 has no case here, so it is read but not written; the conditions go out as 1085.
  // The labels are comments for people, whereas ReadTextSection finds values by their order.
  bool WriteTextSection(SettingsSectionId id, const SettingsKeys& keys, TextSettingsWriter& out) override {
    switch (id) {
      case 1001: {
        SourceEngine* e = target_.Engine(0);
        out.Head(1001);
        // Without an engine for source 0 the section still gets its three values, 1, 0 and 0, as
        // WriteCompression does.
        out.Int(e ? e->GetCompression() : 1, "//Compression");
        out.Int(e ? e->GetMjpegQuality() : 0, "//MJPEG quality");
        out.Int(e ? e->GetMpegQuality() : 0, "//MPEG quality");
        return true;
      }
      case 1009: {
        const Dvr d = CurrentDvr(keys.a);
        out.Head(1009);
        out.Int(uint8_t(d.outputAvi), "//Output Avi");
        out.Int(uint8_t(d.outputDvt), "//Output Dvt");
        out.Int(uint8_t(d.timecodeVisible), "//Timecode visible");
        out.Int(uint8_t(d.frameNumberVisible), "//Frame number visible");
        out.Int(d.timecodeLocation, "//Timecode location");
        out.Int(d.timecodeFormat, "//Timecode format");
        out.Ints({d.tc[0], d.tc[1], d.tc[2]}, "//Timecode color");
        out.Int(uint8_t(d.filenameVisible), "//Filename visible");
        out.Int(d.filenameLocation, "//Filename location");
        out.Ints({d.fn[0], d.fn[1], d.fn[2]}, "//Filename color");
        return true;
      }
      case 1080: {
        const QByteArray path = app_.GetRecordingFolder().toLatin1();
        out.Head(1080);
        // The length counts a terminating NUL that the text line does not hold: a path of 6
        // characters is announced as 7. An empty path is announced as 0, with "NA" keeping its
        // line filled.
        out.Int(path.isEmpty() ? 0 : int(path.size()) + 1, "//Path String Length");
        out.Text(path.isEmpty() ? std::string("NA") : path.toStdString(), "//Data Path");
        return true;
      }
      case 1085: {
        const RecordingStartStopConditions& c = app_.StartStop();
        out.Head(1085);
        // Every line is written whatever the mode, so that the lines after it stay in place.
        out.Int(c.startMode, ModeLabel(kStartModeLabels, c.startMode, "//Start recording mode"));
        out.Int(c.startHours, "//Hours");
        out.Int(c.startMinutes, "//Minutes");
        out.Int(c.startSeconds, "//Seconds");
        out.Int(c.startInput, "//Start Input");
        out.Int(c.stopMode, ModeLabel(kStopModeLabels, c.stopMode, "//Stop recording mode"));
        out.Int(c.stopHours, "//Hours");
        out.Int(c.stopMinutes, "//Minutes");
        out.Int(c.stopSeconds, "//Seconds");
        out.Int(c.stopInput, "//Stop Input");
        return true;
      }
      case 1087: {
        SourceEngine* e = target_.Engine(keys.a);
        out.Head(1087);
        out.Int(e && e->GetUseJitterDetection(), "//Use jitter detection");
        return true;
      }
      default: return false;
    }
  }

  // While probing, the lines are still read, so the file position moves on as in a real load, but
  // nothing is applied.
  bool ReadTextSection(SettingsSectionId id, SettingsLoaderState& state, std::FILE* f) override {
    switch (id) {
      case 1001: {
        // The three declarators are evaluated from left to right, so the reads follow the file's
        // line order. Passing the calls directly as function arguments would lose that guarantee.
        const int compression = ReadIntLine(f), mjpeg = ReadIntLine(f), mpeg = ReadIntLine(f);
        // The probe test is needed here because ApplyCompression picks its engines itself and does
        // not go through TextEngine, which returns null while probing.
        if (!state.probeOnly) ApplyCompression(state, SettingsForm::Text, compression, mjpeg, mpeg);
        return true;
      }
      case 1009: {
        Dvr d;
        d.outputAvi = ReadFlagLine(f);
        d.outputDvt = ReadFlagLine(f);
        d.timecodeVisible = ReadFlagLine(f);
        d.frameNumberVisible = ReadFlagLine(f);
        d.timecodeLocation = ReadIntLine(f);
        d.timecodeFormat = ReadIntLine(f);
        ReadByteTripleLine(f, d.tc[0], d.tc[1], d.tc[2]);
        d.filenameVisible = ReadFlagLine(f);
        d.filenameLocation = ReadIntLine(f);
        ReadByteTripleLine(f, d.fn[0], d.fn[1], d.fn[2]);
        // The section has no source index of its own: it applies to the loader's current source,
        // and a null engine makes this a no-op.
        ApplyDvr(TextEngine(state), d);
        return true;
      }
      case 1080: {
        // The inverse of the writer: a stored 7 keeps at most 6 characters of the path. Zero or
        // less means no path, and the current folder stays.
        const int length = ReadIntLine(f);
        if (length <= 0) return true;  // the path line ("NA") is passed over by the section scan
        std::string path;
        ReadValueTextLine(f, path);
        // Never past the stored length - 1.
        if (path.size() > size_t(length - 1)) path.resize(size_t(length - 1));
        if (!state.probeOnly) ApplyFolder(QString::fromLatin1(path.data(), qsizetype(path.size())));
        return true;
      }
      case 1082: {
        // Starts from the current conditions because 1082 has no input lines. Its modes are flags,
        // so they become 0 or 1 and cannot select mode 2, recording at the input.
        RecordingStartStopConditions c = app_.StartStop();
        c.startMode = ReadFlagLine(f) ? 1 : 0;
        c.startHours = ReadIntLine(f), c.startMinutes = ReadIntLine(f), c.startSeconds = ReadIntLine(f);
        c.stopMode = ReadFlagLine(f) ? 1 : 0;
        c.stopHours = ReadIntLine(f), c.stopMinutes = ReadIntLine(f), c.stopSeconds = ReadIntLine(f);
        if (!state.probeOnly) ApplyConditions(c, true);
        return true;
      }
      case 1085: {
        // All ten stored fields are read below, so nothing of the current conditions is needed
        // here; ApplyConditions merges the result into them.
        RecordingStartStopConditions c;
        c.startMode = ReadIntLine(f);
        c.startHours = ReadIntLine(f), c.startMinutes = ReadIntLine(f), c.startSeconds = ReadIntLine(f);
        c.startInput = ReadIntLine(f);
        c.stopMode = ReadIntLine(f);
        c.stopHours = ReadIntLine(f), c.stopMinutes = ReadIntLine(f), c.stopSeconds = ReadIntLine(f);
        c.stopInput = ReadIntLine(f);
        if (!state.probeOnly) ApplyConditions(c);
        return true;
      }
      case 1087: {
        const bool on = ReadFlagLine(f);
        ApplyJitter(TextEngine(state), on);
        return true;
      }
      default: return false;
    }
  }

  // Per-source payloads hold no source index, as ApplyBlocks is told the source by its caller.
  // Section 1082 is not written in this form either.
  bool WriteBlockPayload(SettingsSectionId id, const SettingsKeys& keys, platform::ByteWriter& out) override {
    switch (id) {
      case 1001: WriteCompression(out); return true;
      case 1009: {
        const Dvr d = CurrentDvr(keys.a);
        // The flags come first here, unlike in the binary record. Bytes 3, 17 to 19 and 27 are
        // unset and stay 0, which puts the 32-bit fields at multiples of 4.
        FixedRecord r(28);
        r.U8(0, d.outputAvi);
        r.U8(1, d.outputDvt);
        r.U8(2, d.timecodeVisible);
        r.I32(4, d.timecodeLocation);
        r.I32(8, d.timecodeFormat);
        r.Rgb(12, d.tc[0], d.tc[1], d.tc[2]);
        r.U8(15, d.frameNumberVisible);
        r.U8(16, d.filenameVisible);
        r.I32(20, d.filenameLocation);
        r.Rgb(24, d.fn[0], d.fn[1], d.fn[2]);
        r.WriteTo(out);
        return true;
      }
      case 1080: {
        const QByteArray path = app_.GetRecordingFolder().toLatin1();
        // The length includes the NUL written after the bytes, so an empty path gives length 1 and
        // a single 0 byte, not the 0 and "NA" of the text form.
        out.PutI32(int32_t(path.size()) + 1);
        out.PutBytes(path.constData(), size_t(path.size()));
        out.PutU8(0);
        return true;
      }
      case 1085: WriteConditions(out); return true;
      case 1087: {
        SourceEngine* e = target_.Engine(keys.a);
        // One flag byte followed by three zero bytes.
        FixedRecord r(4);
        r.U8(0, e && e->GetUseJitterDetection());
        r.WriteTo(out);
        return true;
      }
      default: return false;
    }
  }

  // Applies a section only when the set holds exactly one block of it; with none or several the
  // current settings stay. The result is 0 on every path.
  int ApplyBlocks(SettingsSectionId id, SettingsLoaderState& state, const SettingsBlockSet& set, int source) override {
    // Both ids take the same path, so the outcome does not depend on which of them the caller asks
    // for.
    if (id == 1085 || id == 1082) {
      // The earlier record wins when a set holds both.
      if (const SettingsBlock* b = OnlyBlock(set, 1082)) {
        // Eight 32-bit values with no inputs, so the stop mode sits at 16, where the 1085 layout
        // has the start input. ReadConditions therefore cannot be used for this block.
        const RecordView v(*b, 0);
        RecordingStartStopConditions c = app_.StartStop();
        c.startMode = v.I32(0) != 0 ? 1 : 0;
        c.startHours = v.I32(4), c.startMinutes = v.I32(8), c.startSeconds = v.I32(12);
        c.stopMode = v.I32(16) != 0 ? 1 : 0;
        c.stopHours = v.I32(20), c.stopMinutes = v.I32(24), c.stopSeconds = v.I32(28);
        ApplyConditions(c, true);
      } else if (const SettingsBlock* b = OnlyBlock(set, 1085)) {
        ApplyConditions(ReadConditions(RecordView(*b, 0)));
      }
      return 0;
    }
    const SettingsBlock* b = OnlyBlock(set, id);
    if (!b) return 0;
    const RecordView v(*b, 0);
    switch (id) {
      case 1001: ApplyCompression(state, SettingsForm::Block, v.I32(0), v.I32(4), v.I32(8)); break;
      case 1009: {
        Dvr d;
        d.outputAvi = v.U8(0), d.outputDvt = v.U8(1), d.timecodeVisible = v.U8(2);
        d.timecodeLocation = v.I32(4);
        d.timecodeFormat = v.I32(8);
        for (int i = 0; i < 3; ++i) d.tc[i] = v.U8(12 + size_t(i)), d.fn[i] = v.U8(24 + size_t(i));
        d.frameNumberVisible = v.U8(15), d.filenameVisible = v.U8(16);
        d.filenameLocation = v.I32(20);
        ApplyDvr(EngineOf(state, source), d);
        break;
      }
      case 1087: ApplyJitter(EngineOf(state, source), v.U8(0) != 0); break;
      default: break;  // 1080: a recording never redirects the recording folder
    }
    return 0;
  }

 private:
  // Writes 12 bytes, read back at offsets 0, 4 and 8. Source 0 stands for all sources, as
  // ApplyCompression gives the same values to each engine it reaches.
  void WriteCompression(platform::ByteWriter& out) const {
    SourceEngine* e = target_.Engine(0);
    out.PutI32(e ? e->GetCompression() : 1);
    out.PutI32(e ? e->GetMjpegQuality() : 0);
    out.PutI32(e ? e->GetMpegQuality() : 0);
  }

  // The stored compression decides only whether the notice is logged: whatever its value, the
  // engines are set to 1. Both quality values are still applied when it is 0.
  void ApplyCompression(const SettingsLoaderState& state, SettingsForm form, int compression, int mjpeg, int mpeg) {
    if (compression == 0) {
      // A recording's own settings log it under a code of their own.
      const char* code = form == SettingsForm::Block ? "CTTT" : "C243";
      if (g_pZorvLog) g_pZorvLog->Log(LoaderName(form), 0, 0, code, "MJPEG compression settings are ignored");
      g_CaptureLog.Print(code, "MJPEG compression settings are ignored");
    }
    // A stored bit rate instead of a quality step.
    const int quality = mpeg > 10 ? mpeg / 500000 : mpeg;
    // Values up to 10 were taken as quality steps above; larger ones were divided as integers, so
    // 2000000 gives 4 and anything from 11 to 499999 gives 0.
    for (int s = 0; s < state.sourcesToApply; ++s) {
      SourceEngine* e = target_.Engine(s);
      if (!e) continue;
      // The lock lasts for one pass of the loop, so one engine at a time is held.
      platform::CSLock lock(e->Lock());
      e->SetCompression(1);
      e->SetMjpegQuality(mjpeg);
      e->SetMpegQuality(quality);
    }
  }

  // Collects the values for all three writers, so they differ only in layout. A missing engine
  // yields the defaults of Dvr.
  Dvr CurrentDvr(int s) const {
    Dvr d;
    SourceEngine* e = target_.Engine(s);
    if (!e) return d;
    d.outputAvi = e->GetOutputAvi();
    d.outputDvt = e->GetOutputDvt();
    d.timecodeVisible = e->GetTimecodeVisible();
    d.frameNumberVisible = e->GetFrameNumberVisible();
    d.timecodeLocation = e->GetTimecodeLocation();
    d.timecodeFormat = e->GetTimecodeFormat();
    e->GetTimecodeColor(d.tc[0], d.tc[1], d.tc[2]);
    d.filenameVisible = e->GetFilenameVisible();
    d.filenameLocation = e->GetFilenameLocation();
    e->GetFilenameColor(d.fn[0], d.fn[1], d.fn[2]);
    return d;
  }

  // One lock covers the setters and the narrow-frame correction, so code that takes the same lock
  // cannot see the uncorrected places. On a 320-wide frame a stored timecode location of 3 ends as
  // 1, and a later save writes 1.
  static void ApplyDvr(SourceEngine* e, const Dvr& d) {
    if (!e) return;
    platform::CSLock lock(e->Lock());
    e->SetOutputAvi(d.outputAvi);
    e->SetOutputDvt(d.outputDvt);
    e->SetTimecodeVisible(d.timecodeVisible);
    e->SetFrameNumberVisible(d.frameNumberVisible);
    e->SetTimecodeLocation(d.timecodeLocation);
    e->SetTimecodeFormat(d.timecodeFormat);
    e->SetTimecodeColor(d.tc[0], d.tc[1], d.tc[2]);
    e->SetFilenameVisible(d.filenameVisible);
    e->SetFilenameLocation(d.filenameLocation);
    e->SetFilenameColor(d.fn[0], d.fn[1], d.fn[2]);
    // Narrow frames have room for the texts only in these corners.
    if (e->GetFrameWidth() < 640) {
      e->SetTimecodeLocation(1);
      e->SetFilenameLocation(4);
    }
  }

  // A null engine is accepted, so callers can pass the result of EngineOf or TextEngine unchecked.
  static void ApplyJitter(SourceEngine* e, bool on) {
    if (!e) return;
    platform::CSLock lock(e->Lock());
    e->SetUseJitterDetection(on);
  }

  void ApplyFolder(const QString& path) {
    // A settings file may name any folder; only an existing absolute folder
    // becomes the place recordings are written to.
    const QFileInfo info(path);
    // The absolute-path test keeps the result independent of the working directory, and isDir
    // refuses files and missing folders. A refused path leaves the current folder in place and is
    // reported below.
    if (!path.isEmpty() && QDir::isAbsolutePath(path) && info.isDir()) {
      app_.SetRecordingFolder(path);
      return;
    }
    ZQM_REPORT("C244", "Recording folder from the settings not used: %s", path.toUtf8().constData());
  }

  // Ten 32-bit values, 40 bytes, for both the binary and the block form. The order of this list is
  // the layout that ReadConditions reads back at offsets 0 to 36.
  void WriteConditions(platform::ByteWriter& out) const {
    const RecordingStartStopConditions& c = app_.StartStop();
    for (int32_t v : {c.startMode, c.startHours, c.startMinutes, c.startSeconds, c.startInput, c.stopMode,
                      c.stopHours, c.stopMinutes, c.stopSeconds, c.stopInput})
      out.PutI32(v);
  }

  // Only decodes; the range checks on the modes are left to ApplyConditions.
  static RecordingStartStopConditions ReadConditions(const RecordView& v) {
    RecordingStartStopConditions c;
    c.startMode = v.I32(0);
    c.startHours = v.I32(4), c.startMinutes = v.I32(8), c.startSeconds = v.I32(12), c.startInput = v.I32(16);
    c.stopMode = v.I32(20);
    c.stopHours = v.I32(24), c.stopMinutes = v.I32(28), c.stopSeconds = v.I32(32), c.stopInput = v.I32(36);
    return c;
  }

  // Modes outside 0..2 keep the current mode; times and inputs are taken as
  // stored (1082 carries no inputs: `keepInputs`).
  void ApplyConditions(const RecordingStartStopConditions& read, bool keepInputs = false) {
    // Works on a copy of the current conditions, so a rejected mode keeps its old value while the
    // times still change: a stored start mode of 7 over a current 1 leaves 1.
    RecordingStartStopConditions c = app_.StartStop();
    if (read.startMode >= 0 && read.startMode <= 2) c.startMode = read.startMode;
    if (read.stopMode >= 0 && read.stopMode <= 2) c.stopMode = read.stopMode;
    c.startHours = read.startHours, c.startMinutes = read.startMinutes, c.startSeconds = read.startSeconds;
    c.stopHours = read.stopHours, c.stopMinutes = read.stopMinutes, c.stopSeconds = read.stopSeconds;
    if (!keepInputs) {
      c.startInput = read.startInput;
      c.stopInput = read.stopInput;
    }
    // Must follow the assignments of the times and precede SetStartStop, so that what it computes
    // belongs to the new times.
    c.UpdateSeconds();
    app_.SetStartStop(c);
  }

 public:
  // The input events are read after the conditions: once they all are, an
  // input that names none of them becomes none.
  void FinishLoad(SettingsLoaderState& state) override {
    (void)state;
    RecordingStartStopConditions c = app_.StartStop();
    // With 4 input events, 0 to 3 stay valid and -1 means none; 4 or -2 becomes -1. Doing this in
    // ApplyConditions would be too early, as the events may not be loaded yet.
    const int32_t inputs = target_.GetInputEventCount();
    for (int32_t* input : {&c.startInput, &c.stopInput})
      if (*input < -1 || *input >= inputs) *input = -1;
    app_.SetStartStop(c);
  }
};

}  // namespace

// The class is local to this file, so this is how SectionCodecSet gets one. The codec keeps a
// reference to `target`, which must outlive it.
std::unique_ptr<SettingsSectionCodec> MakeRecordingSections(SourceSettingsTarget& target) {
  return std::make_unique<RecordingSections>(target);
}

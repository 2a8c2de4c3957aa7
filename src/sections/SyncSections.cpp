// The digital sync outputs of a source (1041), the external-data sender
// (1060), the experiment display settings (1091) and the two text-only
// experiment sections: excluded sessions (5000) and the parameters an
// analysis computes (5001).
#include <QString>
#include <cstdio>
#include <string>

#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "app/ZorvUtil.h"
#include "engine/SourceEngine.h"
#include "platform/MessageBox.h"
#include "sections/SectionCodecs.h"
#include "sections/SettingsApplication.h"
#include "sections/SourceSettingsTarget.h"
#include "settings/TextSettings.h"

namespace {

// Size of the stored name field, with one byte kept for the end of the string, so a name has at
// most 19 characters.
constexpr size_t kNetBiosField = 20;
constexpr const char* kUnsetReceiver = "0.0.0.0";

// What a settings file may name as the receiving computer: a host name of
// 1 to 19 characters without blanks or control characters.
bool IsReceiverName(const std::string& name) {
  // A name of 19 characters passes and one of 20 is refused, since it would not fit the field with
  // its end.
  if (name.empty() || name.size() >= kNetBiosField) return false;
  // Taken as unsigned, bytes from 0x80 up are caught by the upper test, so only 0x21 to 0x7e pass,
  // less the two slashes.
  for (unsigned char c : name)
    if (c <= ' ' || c >= 0x7f || c == '/' || c == '\\') return false;
  return true;
}

// The three forms lay out the same values differently, but the readers meet again in ApplySync,
// ApplySender and ApplyExperVisualiz, which hold the rules for taking a value. The two experiment
// sections exist only as text and have their own pairs of methods at the end of the class.
class SyncSections : public SectionCodecBase {
 public:
  using SectionCodecBase::SectionCodecBase;

  bool WriteBinaryRecord(SettingsSectionId id, const SettingsKeys& keys, platform::ByteWriter& out) override {
    switch (id) {
      case 1041: {
        SourceEngine* e = target_.Engine(keys.a);
        // Source, interval, then the two flags at 8 and 9. Without an engine the record is still
        // written, with zeros after the source number, and true is returned.
        FixedRecord r(12);
        r.I32(0, keys.a);
        r.I32(4, e ? e->GetSyncPulseFrameInterval() : 0);
        r.U8(8, e && e->GetOutputSyncPulse());
        r.U8(9, e && e->GetOutputRecordLevel());
        r.WriteTo(out);
        return true;
      }
      case 1060: return WriteSender(out);
      case 1091:
        // The settings are written as 0 or 1 whatever nonzero value they hold.
        out.PutI32(app_.experVisualiz.groupNameBottomLeft ? 1 : 0);
        out.PutI32(app_.experVisualiz.groupBackgroundWhite ? 1 : 0);
        return true;
      default: return false;
    }
  }

  void ApplyBinaryRecord(SettingsSectionId id, SettingsLoaderState& state, platform::ByteReader& rd) override {
    const RecordView v(rd);
    switch (id) {
      case 1041: ApplySync(EngineOf(state, v.I32(0)), v.U8(8) != 0, v.I32(4), v.U8(9) != 0); break;
      case 1060: {
        // The name follows the four-byte kind, so a second reader starts behind it; its length is
        // 0 when the record is shorter than the kind.
        platform::ByteReader name(rd.Current() + 4, rd.Remaining() >= 4 ? rd.Remaining() - 4 : 0);
        std::string text;
        name.ReadFixedString(text, kNetBiosField);
        // The false marks a binary load: an unchanged receiver that is not connected is then left
        // as it is.
        ApplySender(v.I32(0), text, false);
        break;
      }
      case 1091: ApplyExperVisualiz(v.I32(0), v.I32(4)); break;
      default: break;
    }
  }

  bool WriteTextSection(SettingsSectionId id, const SettingsKeys& keys, TextSettingsWriter& out) override {
    switch (id) {
      case 1041: {
        SourceEngine* e = target_.Engine(keys.a);
        out.Head(1041);
        // The text order is pulse, interval, level, while the binary record stores the interval
        // first. ReadTextSection must follow the order used here.
        out.Int(e && e->GetOutputSyncPulse(), "//Output sync pulse");
        out.Int(e ? e->GetSyncPulseFrameInterval() : 0, "//N frames between sync output pulses");
        out.Int(e && e->GetOutputRecordLevel(), "//Output record level");
        return true;
      }
      case 1060: {
        SettingsExternalSender* sender = app_.GetExternalSender();
        // Without a sender the section is left out altogether, head included.
        if (!sender) return false;
        const int kind = sender->GetSystemKind();
        out.Head(1060);
        // The kind line is written for any kind, so the name line stays in place.
        out.Int(kind, kind == -1 ? "// No External system" : kind == 0 ? "// TDT system" : "// External system");
        const std::string name = sender->GetNetBiosName();
        // An empty name would leave the comment as the first word on the line, and the reader
        // takes a word from it. NoName fills the place, and ApplySender knows it as no receiver.
        out.Line((name.empty() ? std::string("NoName") : name) + " // NetBIOS name\n");
        return true;
      }
      case 5000: WriteExcludedSessions(out); return true;
      case 5001: WriteAnalysisParameters(out); return true;
      case 1091:
        out.Head(10091, "//Exper visualiz settings");
        out.Line(app_.experVisualiz.groupNameBottomLeft ? "1\t// Group name - bottom left position\n"
                                                        : "0\t// Group name - top left position\n");
        out.Line(app_.experVisualiz.groupBackgroundWhite ? "1\t// Group bgr color - white\n"
                                                         : "0\t// Group bgr color - black\n");
        return true;
      default: return false;
    }
  }

  bool ReadTextSection(SettingsSectionId id, SettingsLoaderState& state, std::FILE* f) override {
    switch (id) {
      case 1041: {
        // Each line is read into its own variable before the call, because C++ does not fix the
        // order in which arguments are evaluated; reading inside the call could swap the lines.
        const bool pulse = ReadFlagLine(f);
        const int frames = ReadIntLine(f);
        const bool level = ReadFlagLine(f);
        ApplySync(TextEngine(state), pulse, frames, level);
        return true;
      }
      case 1060: {
        const int kind = ReadIntLine(f);
        std::string name;
        ReadWordLine(f, name);
        // The lines are read in a probe as well, so the file moves on, but nothing is applied and
        // no question appears.
        if (!state.probeOnly) ApplySender(kind, name, true);
        return true;
      }
      case 1091: {
        const int position = ReadIntLine(f);
        const int background = ReadIntLine(f);
        if (!state.probeOnly) ApplyExperVisualiz(position, background);
        return true;
      }
      case 5000: ReadExcludedSessions(state, f); return true;
      case 5001: ReadAnalysisParameters(state, f); return true;
      default: return false;
    }
  }

  bool WriteBlockPayload(SettingsSectionId id, const SettingsKeys& keys, platform::ByteWriter& out) override {
    switch (id) {
      case 1041: {
        SourceEngine* e = target_.Engine(keys.a);
        // The payload has no source number, so its offsets differ from the binary record: pulse at
        // 0, interval at 4, level at 8. ApplyBlocks reads these same offsets and gets the source
        // from its caller.
        FixedRecord r(12);
        r.U8(0, e && e->GetOutputSyncPulse());
        r.I32(4, e ? e->GetSyncPulseFrameInterval() : 0);
        r.U8(8, e && e->GetOutputRecordLevel());
        r.WriteTo(out);
        return true;
      }
      case 1060: return WriteSender(out);  // carried with the recording, never applied from it
      default: return false;
    }
  }

  int ApplyBlocks(SettingsSectionId id, SettingsLoaderState& state, const SettingsBlockSet& set, int source) override {
    // Sender blocks end here too, so loading a recording does not change the receiver.
    if (id != 1041) return 0;
    if (const SettingsBlock* b = OnlyBlock(set, 1041)) {
      const RecordView v(*b, 0);
      ApplySync(EngineOf(state, source), v.U8(0) != 0, v.I32(4), v.U8(8) != 0);
    }
    return 0;
  }

 private:
  static void ApplySync(SourceEngine* e, bool pulse, int frames, bool level) {
    if (!e) return;
    // One hold of the lock covers all three values, so other code that takes this lock does not
    // see a half-changed set.
    platform::CSLock lock(e->Lock());
    e->SetOutputSyncPulse(pulse);
    e->SetSyncPulseFrameInterval(frames);
    e->SetOutputRecordLevel(level);
  }

  bool WriteSender(platform::ByteWriter& out) {
    SettingsExternalSender* sender = app_.GetExternalSender();
    if (!sender) return false;
    out.PutI32(sender->GetSystemKind());
    // Cutting to 19 characters leaves room for the end of the string in the 20-byte field; a name
    // of 25 characters loses its last 6.
    out.PutFixedString(sender->GetNetBiosName().substr(0, kNetBiosField - 1), kNetBiosField);
    return true;
  }

  // A loaded file never sends the data elsewhere by itself: a new receiver
  // is taken only once the user has agreed to it.
  void ApplySender(int kind, const std::string& name, bool text) {
    SettingsExternalSender* sender = app_.GetExternalSender();
    if (!sender) return;
    // Another kind is ignored and the sender keeps its own, but the name is still looked at. The
    // kind is set before the question below, so it stays even when the user refuses the receiver.
    if (kind == -1 || kind == 0) sender->SetSystemKind(kind);
    // "NoName", and the unset address that factory settings leave behind,
    // name no receiver: nothing to take and nothing to ask.
    if (name == "NoName" || name == kUnsetReceiver) return;
    // The question comes only for a receiver that differs from the present one, so loading the
    // same settings again does not ask again.
    if (name != sender->GetNetBiosName()) {
      // The form of the name is tested before the message box is built, so the user is asked only
      // about a name that could be used.
      if (!IsReceiverName(name)) {
        ZQM_REPORT("C245", "External data receiver from the settings not used: %s", name.c_str());
        return;
      }
      const QString q = QString::fromLatin1(name.c_str());
      const int answer = platform::ShowMessageBox(
          QStringLiteral("The settings send the external data to the computer \"%1\".\nSend the data to \"%1\"?").arg(q),
          platform::MB_YESNO | platform::MB_ICONQUESTION);
      // Any answer other than Yes keeps the present receiver and leaves a line in the log.
      if (answer != platform::IDYES) {
        ZQM_REPORT("C245", "External data receiver from the settings not used: %s", name.c_str());
        return;
      }
      // The name is set before Reconnect, so that the new connection is made with the new
      // receiver.
      sender->SetNetBiosName(name);
      sender->Reconnect();
    } else if (text && !sender->IsConnected()) {
      // Reached when the text file names the present receiver: there is nothing to ask, and a
      // sender that is not connected gets connected.
      sender->Reconnect();
    }
  }

  void ApplyExperVisualiz(int position, int background) {
    // Any nonzero number from a file becomes 1, so the stored settings hold only 0 or 1.
    app_.experVisualiz.groupNameBottomLeft = position != 0 ? 1 : 0;
    app_.experVisualiz.groupBackgroundWhite = background != 0 ? 1 : 0;
  }

  // Count lines that the file announces are read only while the file lasts.
  static void SkipValueLines(std::FILE* f, int n) {
    // A zero or negative count reads nothing.
    for (int i = 0; i < n && !std::feof(f); ++i) ReadIntLine(f);
  }

  // The current experiment's sessions excluded from analysis, in ascending
  // number as the reader walks them; none without an experiment.
  void WriteExcludedSessions(TextSettingsWriter& out) {
    std::vector<int> excluded;
    if (app_.HasCurrentExperiment())
      for (int number : app_.GetSessionNumbers())
        if (!app_.IsSessionIncluded(number)) excluded.push_back(number);
    out.Head(5000);
    // The count needs the whole list, so the numbers are gathered first. Without an experiment the
    // section still has its head and a count of 0.
    out.Int(int(excluded.size()), "//Number of excluded trials");
    for (int number : excluded) out.Line(std::to_string(number) + "\n");
  }

  // The analysis elements with their choices; a count of 0 (and nothing
  // after it) without an experiment.
  void WriteAnalysisParameters(TextSettingsWriter& out) {
    const int n = app_.HasCurrentExperiment() ? app_.GetAnalysisElementCount() : 0;
    out.Head(5001);
    out.Int(n, "//Number of parameters");
    if (n <= 0) return;
    // The averaging choice, LED and marker are written once, taken from element 0; the reader
    // gives them to all elements.
    const SettingsAnalysisElement global = app_.GetAnalysisElement(0);
    out.Int(global.useAveragedCentGrav ? 1 : 0, "//Use average cent grav");
    out.Int(global.activeLed, "//Active LED number");
    out.Int(global.activeMarker, "//Active marker number");
    for (int i = 0; i < n; ++i) {
      const SettingsAnalysisElement e = app_.GetAnalysisElement(i);
      out.Int(i, "//param index");
      // Zone and sequence elements have three lines more than a global one: their index before the
      // shared flags, and frequency and latency after them. Any other kind is written as 0.
      if (e.kind == 1 || e.kind == 2) {
        out.Int(e.kind, e.kind == 1 ? "//Zone parameters" : "//Sequence parameters");
        out.Int(e.zoneOrSequence, e.kind == 1 ? "//Zone index" : "//Sequence index");
      } else {
        out.Int(0, "//Global parameters");
      }
      out.Int(e.totalTime ? 1 : 0, "//Total time");
      out.Int(e.totalLength ? 1 : 0, "//Total length");
      out.Int(e.averageSpeed ? 1 : 0, "//Average speed");
      if (e.kind == 1 || e.kind == 2) {
        out.Int(e.frequency ? 1 : 0, "//Frequency");
        out.Int(e.latency ? 1 : 0, "//Latency");
      }
    }
  }

  void ReadExcludedSessions(const SettingsLoaderState& state, std::FILE* f) {
    // One character is read ahead and put back, so the count line is still whole for ReadIntLine.
    // One character is also all that ungetc is sure to take back.
    const int c = std::fgetc(f);
    if (c != EOF) std::ungetc(c, f);
    if (c == 'Z' || c == EOF) return;  // the next head follows at once: an empty section
    const int n = ReadIntLine(f);
    // The announced lines are still read, so the file stands behind the section, but no session is
    // changed.
    if (state.probeOnly || !app_.HasCurrentExperiment()) {
      SkipValueLines(f, n);
      return;
    }
    const std::vector<int> sessions = app_.GetSessionNumbers();
    // Walks the session list forward only, which works because both lists ascend. With sessions 1,
    // 2, 3, 5 and file numbers 2 and 5, it stops at position 1 and then at 3. A file number of 4
    // would stop at 5 and change nothing.
    size_t at = 0;
    for (int i = 0; i < n && !std::feof(f); ++i) {
      const int number = ReadIntLine(f);
      while (at < sessions.size() && sessions[at] < number) ++at;
      // Sessions are only ever switched off here; one that the file does not name keeps the flag
      // it had.
      if (at < sessions.size() && sessions[at] == number) app_.SetSessionIncluded(number, false);
    }
  }

  void ReadAnalysisParameters(const SettingsLoaderState& state, std::FILE* f) {
    const int n = ReadIntLine(f);
    const int elements = app_.GetAnalysisElementCount();
    // The section fits only a list of the same length. With 4 elements in the program and 5 in the
    // file, nothing is changed.
    if (n <= 0 || n != elements) return;  // the rest is passed over by the section scan
    const bool useAverage = ReadFlagLine(f);
    const int led = ReadIntLine(f);
    const int marker = ReadIntLine(f);
    // The three shared values go to every element before the single entries are read, so they stay
    // set even if a bad entry ends the loop below.
    if (!state.probeOnly) {
      for (int i = 0; i < elements; ++i) {
        SettingsAnalysisElement e = app_.GetAnalysisElement(i);
        e.useAveragedCentGrav = useAverage;
        e.activeLed = led;
        e.activeMarker = marker;
        app_.SetAnalysisElement(i, e);
      }
    }
    for (int i = 0; i < n && !std::feof(f); ++i) {
      const int index = ReadIntLine(f);
      const int kind = ReadIntLine(f);
      // The first element has to be the global one and the index has to lie in the list. Otherwise
      // reading stops, and the elements already set keep their new values.
      if ((index == 0 && kind != 0) || index < 0 || index >= elements) return;
      // The entry changes a copy of the present element, so what the file does not carry, such as
      // the shared values just set, is kept.
      SettingsAnalysisElement e = app_.GetAnalysisElement(i);
      if (kind == 0) {
        e.totalTime = ReadFlagLine(f);
        e.totalLength = ReadFlagLine(f);
        e.averageSpeed = ReadFlagLine(f);
      } else if (kind == 1 || kind == 2) {
        // Same line order as WriteAnalysisParameters: zone or sequence index, the three common
        // flags, then frequency and latency.
        e.zoneOrSequence = ReadIntLine(f);
        e.totalTime = ReadFlagLine(f);
        e.totalLength = ReadFlagLine(f);
        e.averageSpeed = ReadFlagLine(f);
        e.frequency = ReadFlagLine(f);
        e.latency = ReadFlagLine(f);
      } else {
        continue;
      }
      // In a probe the entries are read and checked in the same way, but the list stays as it was.
      if (!state.probeOnly) app_.SetAnalysisElement(i, e);
    }
  }
};

}  // namespace

// Other code needs only this function and the codec interface; the class itself is not visible
// outside this file.
std::unique_ptr<SettingsSectionCodec> MakeSyncSections(SourceSettingsTarget& target) {
  return std::make_unique<SyncSections>(target);
}

/*
 * Writes and reads the text form of the settings: head lines with a section number, each followed
 * by value lines. The saver builds the whole text in memory, sections 1000 and 1039 itself and the
 * others through their codecs, and then replaces the file in one step. The loader checks the first
 * lines, reads section 1000, and then walks the file line by line, handing each head it knows to
 * that section's reader. CheckWhole and the probes take the same path with probeOnly set, so that
 * the lines are consumed but nothing is applied. They share one state with Load and reset it
 * before they begin.
 */
#include "settings/TextSettings.h"

#include <algorithm>
#include <charconv>
#include <sstream>

#include <QByteArray>

#include "app/ZorvUtil.h"
#include "settings/SettingsFileIo.h"

namespace {

// Head lines and skipped lines are read into a 500-byte buffer.
constexpr int kHeadLineMax = 499;

// The results of the reads are ignored, so a file that ends early is not noticed here.
void SkipLines(std::FILE* f, int n) {
  std::string line;
  for (int i = 0; i < n; ++i) ReadRawLine(f, line, kHeadLineMax);
}

bool Contains(std::initializer_list<SettingsSectionId> ids, SettingsSectionId id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// What all three tracker probes hand to their readers on the way.
std::vector<SettingsSectionId> TrackerProbePass(std::initializer_list<SettingsSectionId> more) {
  // These sections go through their own readers, so that their value lines are consumed as values;
  // 1004 among them keeps the current source up to date for the comparison that follows.
  std::vector<SettingsSectionId> ids = {1001, 1002, 1003, 1004, 1007, 1008, 1009, 1010, 1011, 1012, 1015,
                                        1037, 1039, 1040, 1041, 1048, 1073, 1079, 1080, 1081, 1082, 1085, 1087};
  ids.insert(ids.end(), more.begin(), more.end());
  return ids;
}

}  // namespace

// ---------------------------------------------------------------- writer

std::string TextSettingsWriter::FormatReal(double value, int decimals) {
  // The buffer holds the longest double at the default precision: 309 digits, a sign, the point
  // and 6 decimals make 317 characters. to_chars ignores the locale, so the decimal separator is a
  // point on every system. 1.5 gives "1.50" with 2 decimals and "1.500000" with a negative count;
  // a result that does not fit becomes "0".
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals < 0 ? 6 : decimals);
  return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string("0");
}

void TextSettingsWriter::Head(int id, const std::string& comment) {
  out_ += "ZQM_" + std::to_string(id) + "\t" + comment + "\n";
}

void TextSettingsWriter::Head(SettingsSectionId id) {
  // An id that the catalogue lacks still gets a head line, with a bare "//" as its comment.
  // Section 1091 is headed with 10091.
  const SettingsSectionInfo* info = FindSettingsSection(id);
  Head(TextHeadIdOf(id), std::string("//") + (info ? info->title : ""));
}

void TextSettingsWriter::Int(int value, const std::string& comment) {
  out_ += std::to_string(value) + "\t" + comment + "\n";
}

void TextSettingsWriter::Real(double value, const std::string& comment, int decimals) {
  out_ += FormatReal(value, decimals) + "\t" + comment + "\n";
}

void TextSettingsWriter::Text(const std::string& value, const std::string& comment) {
  out_ += value + "\t" + comment + "\n";
}

void TextSettingsWriter::Text(const QString& value, const std::string& comment) {
  const QByteArray latin1 = value.toLatin1();  // characters outside Latin-1 become "?"
  Text(std::string(latin1.constData(), size_t(latin1.size())), comment);
}

void TextSettingsWriter::Ints(std::initializer_list<int> values, const std::string& comment) {
  // Every value is followed by a tab, so 1 and 2 give "1", tab, "2", tab, and then the comment.
  for (int v : values) out_ += std::to_string(v) + "\t";
  out_ += comment + "\n";
}

void TextSettingsWriter::Row(const std::vector<double>& values) {
  // Tabs stand only between the values and no comment follows; an empty row still writes its line
  // end.
  for (size_t i = 0; i < values.size(); ++i) out_ += (i ? "\t" : "") + FormatReal(values[i]);
  out_ += "\n";
}

// ---------------------------------------------------------------- saver

TextSettingsSaver::TextSettingsSaver(SettingsTarget& target, const SettingsSectionRegistry& codecs)
    : target_(target), codecs_(codecs) {}

// Sections 1000 and 1039 are made here from the target alone, and the rest come from the
// registered codec. False means that nothing was written; BuildFile ignores it, so a section
// without a codec is simply absent from the file.
bool TextSettingsSaver::WriteSection(TextSettingsWriter& out, SettingsSectionId id, const SettingsKeys& keys) {
  if (id == 1000) {
    out.Line(std::string(kTextSettingsFirstLine) + "\n");
    // The order of these lines is fixed by ReadCommonSection, which reads them by position and not
    // by their comments. The frame rate and the tracking mode are those of source 0.
    out.Head(1000);
    out.Int(kTextSettingsVersion, "//Version number");
    out.Int(target_.GetConfiguredSourceCount(), "//Number of sources");
    out.Int(target_.GetCameraFrameRate(0), "//Camera framerate");
    out.Int(target_.GetFilePlaySpeed(), "// File play speed");
    out.Int(target_.GetTrackingMode(0), "//Tracking mode");
    out.Int(0, "//Independent 3D");
    return true;
  }
  if (id == 1039) {
    out.Head(1039);
    out.Int(target_.GetImageWidth(0), "//Frame W");
    out.Int(target_.GetImageHeight(0), "//Frame H");
    return true;
  }
  SettingsSectionCodec* codec = codecs_.Find(id);
  return codec && codec->WriteTextSection(id, keys, out);
}

// A negative zone selects the arena's own shapes. The zone goes into the key as it is, so a codec
// sees (source, -1, i) for an arena shape and (source, zone, i) for a zone's.
void TextSettingsSaver::WriteShapes(TextSettingsWriter& out, int source, int zone) {
  const int n = zone < 0 ? target_.GetArenaShapeCount(source) : target_.GetZoneShapeCount(source, zone);
  for (int i = 0; i < n; ++i) {
    const SettingsShapeKind kind =
        zone < 0 ? target_.GetArenaShapeKind(source, i) : target_.GetZoneShapeKind(source, zone, i);
    WriteSection(out, ShapeSectionOf(kind), SettingsKeys{source, zone, i});
    // A freehand shape takes two sections in a row, 1028 and then 1029 with the same keys.
    // HandledSection returns 0 for 1029, so the load loop does not dispatch that head by itself.
    if (kind == SettingsShapeKind::Freehand) WriteSection(out, 1029, SettingsKeys{source, zone, i});
  }
}

// The order of the calls is the order in the file, and a reader that depends on earlier sections
// relies on it: 1004 opens each source, and a zone's section comes directly before its shapes.
SettingsError TextSettingsSaver::BuildFile(std::string& text) {
  TextSettingsWriter out;
  // Writes one section per list entry with the entry's position as key b; application-wide lists
  // pass -1 as the source.
  auto items = [&](int id, int count, int source) {
    for (int i = 0; i < count; ++i) WriteSection(out, id, SettingsKeys{source, i, -1});
  };
  for (int id : {1000, 1001, 1003, 1080, 1085}) WriteSection(out, id, SettingsKeys{});
  const int sources = target_.GetConfiguredSourceCount();
  for (int s = 0; s < sources; ++s) {
    auto one = [&](int id) { WriteSection(out, id, SettingsKeys{s, -1, -1}); };
    one(1004);
    // The target gives 0 for a source without a camera section; any id outside the camera group is
    // passed over as well.
    if (int camera = target_.GetCameraSection(s); IsCameraSection(camera))
      one(camera);
    for (int id : {1008, 1009, 1041, 1010, 1011, 1012, 1087, 1072}) one(id);
    // Sections 1034, 1032 and 1033 are written once, in the place of source 0 and with key a = 0,
    // and are left out for the other sources.
    if (s == 0) one(1034);
    one(1073);
    one(1016);
    if (s == 0) one(1032);
    items(1063, target_.GetLedConnectionCount(s), s);
    for (int id : {1074, 1018, 1043, 1065}) one(id);
    if (s == 0) one(1033);
    items(1062, target_.GetMarkerConnectionCount(s), s);
    for (int id : {1055, 1020, 1021}) one(id);
    // Zones and zone sequences are written only inside an arena, so a source without one has none
    // in the file.
    if (target_.HasArena(s)) {
      one(1022);
      WriteShapes(out, s, -1);
      const int zones = target_.GetZoneCount(s);
      for (int z = 0; z < zones; ++z) {
        WriteSection(out, target_.IsDynamicZone(s, z) ? 1077 : 1076, SettingsKeys{s, z, -1});
        WriteShapes(out, s, z);
      }
      items(1030, target_.GetZoneSeqCount(s), s);
    }
    items(1083, target_.GetTrackEventCount(s), s);
    items(1084, target_.GetSourceCombinationCount(s), s);
  }
  items(1035, target_.GetGlobalCombinationCount(), -1);
  WriteSection(out, 1037, SettingsKeys{});
  WriteSection(out, 1039, SettingsKeys{});
  WriteSection(out, 1071, SettingsKeys{});
  items(1061, target_.Get3DConnectionCount(), -1);
  if (target_.HasExternalDataSender()) WriteSection(out, 1060, SettingsKeys{});
  // CheckWhole takes this section's head as the sign that the file was not cut off between
  // sections, so it has to be requested in every save.
  WriteSection(out, 1075, SettingsKeys{});
  // As in the binary file: the input events, which the start and stop
  // conditions (1085, read before them) may name.
  items(1086, target_.GetInputEventCount(), -1);
  // After every zone and sequence, whose analysis elements the parameters
  // name: the experiment's excluded sessions and parameters to compute,
  // which a file of the text form holds for its experiment alone.
  WriteSection(out, 5000, SettingsKeys{});
  WriteSection(out, 5001, SettingsKeys{});
  WriteSection(out, 1091, SettingsKeys{});
  text = out.Contents();
  return SettingsError::Ok;
}

SettingsError TextSettingsSaver::Save(const std::string& path) {
  std::string text;
  // The text is complete before the file is touched, so an error while building it leaves the old
  // file in place.
  if (SettingsError e = BuildFile(text); e != SettingsError::Ok) return e;
  return WriteSettingsFileAtomically(path, text.data(), text.size());
}

// ---------------------------------------------------------------- loader

SettingsError CheckTextSettingsFile(std::FILE* f) {
  std::rewind(f);
  std::string line;
  // The first line must consist of exactly three words, compared one by one; the spacing between
  // them does not matter, but a fourth word makes the header bad.
  ReadRawLine(f, line, 49);
  std::istringstream words(line);
  std::string a, b, c, rest;
  words >> a >> b >> c;
  const bool ours = (a == "//Morvexa" && b == "Application" && c == "Settings") ||
                    (a == "//Kestrova" && b == "Sarnel" && c == "Settings");
  SettingsError e = SettingsError::Ok;
  if (!ours || (words >> rest))
    e = SettingsError::BadHeader;
  else if (ReadTextChunkHeader(f) != 1000)
    e = SettingsError::NotFirstChunk;
  else if (ReadIntLine(f) <= 29)
    e = SettingsError::OldVersion;
  // Leaves the file at its start whatever the result. Of the versions, 29 is refused and 30
  // accepted.
  std::rewind(f);
  return e;
}

TextSettingsLoader::TextSettingsLoader(SettingsTarget& target, const SettingsSectionRegistry& codecs)
    : target_(target), codecs_(codecs) {
  Reset();
}

void TextSettingsLoader::Reset() {
  const bool probe = state_.probeOnly;  // the caller sets and clears it around a probe
  state_ = SettingsLoaderState{};
  state_.probeOnly = probe;
  state_.configuredSources = target_.GetConfiguredSourceCount();
}

SettingsError TextSettingsLoader::Load(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return SettingsError::OpenFailed;
  // The check comes before Reset, so a refused file changes neither the loader's state nor the
  // program. After that the result stays Ok, because ReadAll reports nothing.
  SettingsError e = CheckTextSettingsFile(f);
  if (e == SettingsError::Ok) {
    Reset();
    ReadCommonSection(f);
    ReadAll(f);
  }
  std::fclose(f);
  return e;
}

void TextSettingsLoader::ReadCommonSection(std::FILE* f) {
  std::rewind(f);
  SkipLines(f, 3);  // first line, head of 1000, version
  SettingsCommonRecord common;
  // The version line was skipped above, so the record carries the program's own version number and
  // not the one stored in the file.
  common.version = kTextSettingsVersion;
  common.sourceCount = ReadIntLine(f);
  common.cameraFrameRate = ReadIntLine(f);
  common.filePlaySpeed = ReadIntLine(f);
  common.trackingMode = ReadIntLine(f);
  ReadIntLine(f);  // independent 3-D, always 0
  ApplyCommonRecord(common, SettingsForm::Text, state_, codecs_);
}

// Maps the number on a head line to the section to dispatch, or 0 to pass the line over. 10091
// becomes 1091, while a plain 1091 is not taken; 1000 has already been read by ReadCommonSection.
// Sections marked for the probes are left out as well, so a probe has to look for their raw
// numbers.
SettingsSectionId TextSettingsLoader::HandledSection(int n) {
  if (n == 10091) return 1091;
  if (n == 1091 || n == 1000 || n == 1029) return 0;
  const SettingsSectionInfo* info = FindSettingsSection(n);
  if (!info || !(info->text & kFormRead) || (info->text & kFormProbe)) return 0;
  return n;
}

bool TextSettingsLoader::ReadSection(SettingsSectionId id, std::FILE* f) {
  if (id == 1039) {
    // Kept in the state even while probing, because nothing outside the loader changes.
    state_.frameWidth = ReadIntLine(f);
    state_.frameHeight = ReadIntLine(f);
    return true;
  }
  if (id == 1002) {  // a word and two integers, dropped
    std::string word;
    ReadWordLine(f, word);
    ReadIntLine(f);
    ReadIntLine(f);
    return true;
  }
  SettingsSectionCodec* codec = codecs_.Find(id);
  return codec && codec->ReadTextSection(id, state_, f);
}

void TextSettingsLoader::ReadAll(std::FILE* f) {
  std::string line;
  // Value lines of a section that is not handled come through this loop as well and are dropped
  // one by one, until a line parses as a known head.
  while (ReadRawLine(f, line, kHeadLineMax))
    if (SettingsSectionId id = HandledSection(ParseTextChunkHeader(line))) ReadSection(id, f);
  codecs_.FinishLoad(state_);
}

SettingsError TextSettingsLoader::CheckWhole(std::FILE* f, int* lineOut) {
  const bool probe = state_.probeOnly;
  state_.probeOnly = true;
  Reset();
  int lines = 0;
  auto countTo = [&] {
    // The lines read so far: the position's line, counted afresh.
    const long at = std::ftell(f);
    std::rewind(f);
    lines = 0;
    for (long i = 0; i < at; ++i)
      if (std::getc(f) == '\n') ++lines;
    std::clearerr(f);
    std::fseek(f, at, SEEK_SET);
  };
  SettingsError e = SettingsError::Ok;
  ReadCommonSection(f);
  bool last = false;
  if (std::feof(f)) {
    e = SettingsError::TruncatedRecord;
  } else {
    std::string line;
    while (e == SettingsError::Ok && ReadRawLine(f, line, kHeadLineMax)) {
      const int head = ParseTextChunkHeader(line);
      // Noted from the raw head number, before it is known whether any reader takes the section.
      if (head == 1075) last = true;
      if (SettingsSectionId id = HandledSection(head)) {
        ReadSection(id, f);
        // A section whose reader met the end of the file before its last
        // line was cut short there.
        if (std::feof(f)) e = SettingsError::TruncatedRecord;
      }
    }
  }
  if (e != SettingsError::Ok) countTo();
  std::clearerr(f);
  // Every line a save writes ends with a line end: a last line without one
  // was cut.
  if (e == SettingsError::Ok && std::fseek(f, -1, SEEK_END) == 0 && std::getc(f) != '\n') {
    e = SettingsError::TruncatedRecord;
    countTo();
  }
  if (e == SettingsError::Ok && !last) {
    std::rewind(f);
    std::string first;
    ReadRawLine(f, first, 49);
    // Only a file that begins with the first line this saver writes is required to hold section
    // 1075; one with the other accepted heading passes without it.
    if (first.rfind(kTextSettingsFirstLine, 0) == 0) {
      e = SettingsError::EndsEarly;
      std::fseek(f, 0, SEEK_END);
      countTo();
    }
  }
  if (lineOut) *lineOut = lines + 1;
  std::clearerr(f);
  std::rewind(f);
  // Put back before Reset, which carries the flag over into the fresh state.
  state_.probeOnly = probe;
  Reset();
  return e;
}

SettingsSectionId TextSettingsLoader::SeekSection(std::FILE* f, std::initializer_list<SettingsSectionId> wanted,
                                                  const std::vector<SettingsSectionId>& pass) {
  std::string line;
  // Returns the number of the first wanted head and leaves the file at its first value line, or
  // returns 0 at the end of the file. Wanted numbers are tested before HandledSection, so sections
  // it rejects can be found too. Heads in neither list have their lines skipped one by one.
  while (ReadRawLine(f, line, kHeadLineMax)) {
    const int n = ParseTextChunkHeader(line);
    if (Contains(wanted, n)) return n;
    const SettingsSectionId id = HandledSection(n);
    if (id && std::find(pass.begin(), pass.end(), id) != pass.end()) ReadSection(id, f);
  }
  return 0;
}

bool TextSettingsLoader::StartProbe(std::FILE* f, bool& savedProbe) {
  // The caller gets the old flag back and must restore it at its end, or later loads would apply
  // nothing. The flag is set before Reset because Reset keeps it.
  savedProbe = state_.probeOnly;
  state_.probeOnly = true;
  // A probe compares with the sources configured now, not with what the
  // last load or probe left behind.
  Reset();
  ReadCommonSection(f);
  return true;
}

int TextSettingsLoader::ReadFrameRate(std::FILE* f) {
  std::rewind(f);
  // Skips the first line, the head of 1000 and the version; the line read next is the source
  // count, and the frame rate follows it.
  SkipLines(f, 3);
  ReadIntLine(f);
  return ReadIntLine(f);
}

int TextSettingsLoader::ProbeFrameSizeImpl(std::FILE* f, bool scaled) {
  bool saved;
  StartProbe(f, saved);
  // 0 means that the sizes fit, 1 that the file has no section 1039, and 2 that they differ. The
  // tracker probes use 1 and 2 the other way round.
  int result = 1;
  if (SeekSection(f, {1039}, {1001, 1002, 1003, 1037, 1080, 1082, 1085})) {
    const int w = ReadIntLine(f), h = ReadIntLine(f);
    const int w0 = target_.GetImageWidth(0), h0 = target_.GetImageHeight(0);
    const bool same = w == w0 && h == h0;
    const bool half = w == w0 / 2 && h == h0 / 2;
    // With 1280 x 960 configured, a scaled probe also accepts 640 x 480 and 2560 x 1920. The
    // doubling is done in 64 bits so that it cannot overflow.
    const bool twice = int64_t(w) == 2 * int64_t(w0) && int64_t(h) == 2 * int64_t(h0);
    result = (same || (scaled && (half || twice))) ? 0 : 2;
  }
  state_.probeOnly = saved;
  return result;
}

int TextSettingsLoader::ProbeTrackerSettings(std::FILE* f, int trackingMode) {
  switch (trackingMode) {
    // Mode 0 has nothing to compare and counts as a match, and a mode outside 0..4 counts as a
    // mismatch.
    case 0: return 0;
    case 1: return ProbeBodySettings(f);
    case 2: return ProbeLedSettings(f);
    case 3:
    case 4: return ProbeMarkerSettings(f);
    default: return 1;
  }
}

int TextSettingsLoader::ProbeBodySettings(std::FILE* f) {
  bool saved;
  StartProbe(f, saved);
  // Stays 2 when none of the wanted sections is found. Only the first one in the file is compared,
  // with the source that the last 1004 before it selected.
  int result = 2;
  static const std::vector<SettingsSectionId> pass =
      TrackerProbePass({1016, 1017, 1018, 1032, 1033, 1034, 1043, 1049, 1050, 1052, 1053, 1062, 1063, 1065, 1066,
                        1074});
  if (const SettingsSectionId id = SeekSection(f, {1014, 1045, 1072, 1088}, pass)) {
    // The motion-measure line: the sixth of 1014, the seventh of 1045 (one
    // line more at its start), the eighth of 1072 and 1088.
    SkipLines(f, id == 1014 ? 5 : id == 1045 ? 6 : 7);
    const bool stored = ReadFlagLine(f);
    const int s = state_.currentSource;
    // A section of a source that is not configured cannot match it.
    result = (s >= 0 && s < state_.configuredSources && stored == target_.GetMotionMeasure(s)) ? 0 : 1;
  }
  state_.probeOnly = saved;
  return result;
}

int TextSettingsLoader::ProbeLedSettings(std::FILE* f) {
  bool saved;
  StartProbe(f, saved);
  int result = 2;
  static const std::vector<SettingsSectionId> pass = TrackerProbePass({1014, 1034, 1045, 1072});
  if (SeekSection(f, {1016}, pass)) {
    // The stored count is limited to 0..3, so a stored 5 still compares three flags and a count of
    // 0 leaves the result a match. The loop stops at the first difference.
    const int n = std::clamp(ReadIntLine(f), 0, 3);
    result = 0;
    for (int i = 0; i < n && result == 0; ++i) {
      const bool stored = ReadFlagLine(f);
      if (state_.currentSource >= 0 && state_.currentSource < state_.configuredSources &&
          stored != target_.GetLedActive(0, i))
        result = 1;
    }
  }
  state_.probeOnly = saved;
  return result;
}

int TextSettingsLoader::ProbeMarkerSettings(std::FILE* f) {
  bool saved;
  StartProbe(f, saved);
  int result = 2;
  static const std::vector<SettingsSectionId> pass =
      TrackerProbePass({1014, 1016, 1017, 1032, 1034, 1045, 1050, 1053, 1063, 1066, 1072, 1074});
  if (SeekSection(f, {1018}, pass)) {
    // At most 12 markers are compared, whatever count the file gives.
    const int n = std::clamp(ReadIntLine(f), 0, 12);
    const int s = state_.currentSource;
    result = 0;
    for (int i = 0; i < n && result == 0; ++i) {
      // Marker states are stored as integers, and any value other than 0 counts as active.
      const bool stored = ReadIntLine(f) != 0;
      if (s >= 0 && s < state_.configuredSources && stored != target_.GetMarkerActive(s, i)) result = 1;
    }
  }
  state_.probeOnly = saved;
  return result;
}

/*
 * Writes the settings blocks of a recording as text, section by section, with a comment beside
 * most values. ExtractSettingsWriter::Text makes a temporary Writer whose Run calls the section
 * methods in a fixed order and returns the collected text. The order matters because values flow
 * forward: Common sets the view and the sequence and event counts, Trackers the LED and marker
 * counts, and Arena the zone count, and later sections loop over them. The counts live in the
 * ExtractSettingsWriter and keep their value when the block that sets them is missing. Reads past
 * the end of a block give 0 or an empty text, so short blocks still produce their lines.
 */
#include "analysis/ExtractorSettingsText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sections/SectionBlockDecoders.h"
#include "sections/SectionCodecs.h"
#include "settings/SettingsBlockSet.h"
#include "settings/TextSettings.h"

namespace {

// These limits bound the loops, so a damaged count in a block cannot make the text grow without
// end.
constexpr int kLeds = 3;
constexpr int kMarkers = 12;
constexpr int kMaxObjects = 100;  // zones, sequences, events, combinations
// A name at offset 4 with this width ends at 54, where the next field of the arena, zone,
// combination and input event blocks starts.
constexpr size_t kNameField = 50;
constexpr size_t kNetBiosField = 20;

// A text of a block: up to its first NUL or its width; TAB, CR and LF would
// break the line, so they are written as spaces.
std::string FieldText(const uint8_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n && p[i] != 0; ++i) s += (p[i] == '\t' || p[i] == '\r' || p[i] == '\n') ? ' ' : char(p[i]);
  return s;
}
std::string FieldText(const std::string& raw) {
  return FieldText(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
}

// A stored 0-based index or view as the 1-based number the text shows,
// widened first: a damaged file can hold the largest int.
std::string OneBased(int64_t stored) { return std::to_string(stored + 1); }

// Fields of a fixed block; a field past the block reads 0.
class Fields {
 public:
  // The block is kept by reference and must outlive this object. Offsets count from the start of
  // the payload.
  explicit Fields(const SettingsBlock& b) : b_(b), v_(b, 0) {}
  int I(size_t at) const { return v_.I32(at); }
  // A stored 0-based index as the 1-based number the text shows, widened
  // first: a damaged file can hold the largest int.
  std::string Number(size_t at) const { return OneBased(I(at)); }
  int U(size_t at) const { return v_.U8(at); }
  float F(size_t at) const { return v_.F32(at); }
  double D(size_t at) const { return v_.F64(at); }
  std::string Name(size_t at, size_t width) const {
    const auto& p = b_.Payload();
    // Tested first so that the remaining size below cannot wrap around; the width is then cut to
    // the bytes left.
    if (at >= p.size()) return {};
    return FieldText(p.data() + at, std::min(width, p.size() - at));
  }

 private:
  const SettingsBlock& b_;
  RecordView v_;
};

// Byte i of a block's part, 0 past it.
int PartByte(const SettingsBlock& b, int part, size_t i) {
  if (part >= b.PartCount()) return 0;
  const auto& p = b.Part(part);
  return i < p.size() ? p[i] : 0;
}
int PartI16(const SettingsBlock& b, int part, size_t i) {
  if (part >= b.PartCount()) return 0;
  const auto& p = b.Part(part);
  // The test is on the end of the element: element 2 needs 6 bytes in the part, and a half-present
  // one reads as 0.
  return 2 * i + 2 <= p.size() ? int(int16_t(platform::LoadLE16(p.data() + 2 * i))) : 0;
}
int PartI32(const SettingsBlock& b, int part, size_t i) {
  if (part >= b.PartCount()) return 0;
  const auto& p = b.Part(part);
  return 4 * i + 4 <= p.size() ? int32_t(platform::LoadLE32(p.data() + 4 * i)) : 0;
}
float PartF32(const SettingsBlock& b, int part, size_t i) {
  // The bits are fetched as an integer and copied into a float, so a missing element has all bits
  // clear and reads as 0.0.
  const uint32_t u = uint32_t(PartI32(b, part, i));
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

std::string Label(const char* prefix, int k, const char* suffix) {
  // Label("//LED ", 1, " active") gives "//LED 1 active"; callers pass k already counted from 1.
  return std::string(prefix) + std::to_string(k) + suffix;
}

// One line of a fixed block: what is read where, and its comment.
enum class Put : uint8_t {
  I32,     // int32 at `at`, plus `add`
  U8,      // byte at `at`
  Rgb,     // three bytes at `at`
  Ends,    // four int32 at `at` (a bar's two ends)
  F32,     // float at `at`, `add` decimals (-1: as many as it needs)
  F64,     // double at `at`, `add` decimals
};
// The meaning of add depends on put: an amount added to an I32, the decimals of an F32 or F64, and
// unused for the other three.
struct FieldLine {
  Put put;
  size_t at;
  const char* comment;
  int add = 0;
};

// The state of one run. It refers to the block set, the program values and the
// ExtractSettingsWriter, which must all outlive it, but copies the view and version because Common
// may replace the view.
class Writer {
 public:
  Writer(ExtractSettingsWriter& state, const SettingsBlockSet& set, int32_t view, const std::array<int32_t, 4>& v,
         const ExtractAppValues& app)
      : st_(state), set_(set), view_(view), version_(v), app_(app) {}

  std::string Run();

 private:
  // Null unless the set holds exactly one such block, so a section whose block is repeated is left
  // out, just like one whose block is missing.
  const SettingsBlock* One(SettingsSectionId id) const {
    return set_.GetBlockCount(id) == 1 ? set_.GetBlock(id, 0) : nullptr;
  }
  // Takes the first block however many there are, unlike One.
  const SettingsBlock* Any(SettingsSectionId id) const { return set_.GetBlock(id, 0); }
  bool Exactly3000() const { return version_ == std::array<int32_t, 4>{3, 0, 0, 0}; }
  bool NewerThan3() const {
    return version_[0] > 3 || (version_[0] == 3 && version_[1] >= 0 && version_[2] >= 0 && version_[3] > 0);
  }
  void Rgb(const Fields& f, size_t at, const std::string& c) { out_.Ints({f.U(at), f.U(at + 1), f.U(at + 2)}, c); }
  // Four 32-bit integers on one line, 16 bytes in all, so the field after a bar's ends starts at
  // at + 16.
  void Ends(const Fields& f, size_t at, const std::string& c) {
    out_.Ints({f.I(at), f.I(at + 4), f.I(at + 8), f.I(at + 12)}, c);
  }
  void PutLine(const Fields& f, const FieldLine& l) {
    switch (l.put) {
      case Put::I32: out_.Int(f.I(l.at) + l.add, l.comment); break;
      case Put::U8: out_.Int(f.U(l.at), l.comment); break;
      case Put::Rgb: Rgb(f, l.at, l.comment); break;
      case Put::Ends: Ends(f, l.at, l.comment); break;
      case Put::F32: out_.Real(f.F(l.at), l.comment, l.add); break;
      case Put::F64: out_.Real(f.D(l.at), l.comment, l.add); break;
    }
  }
  // A block of fixed lines, written when the set holds exactly one.
  void Fixed(SettingsSectionId id, const char* title, std::initializer_list<FieldLine> lines) {
    const SettingsBlock* b = One(id);
    // Without the block not even the heading is written.
    if (!b) return;
    const Fields f(*b);
    // Lines follow the order of the list, which need not be the order of the offsets.
    out_.Head(id, title);
    for (const FieldLine& l : lines) PutLine(f, l);
  }

  void Common();
  void Cameras();
  void General();
  void Trackers();
  void Visualisation();
  void Arena();
  void Shapes(const SettingsBlock* owner, int count, bool dynamicZone);
  void Zones();
  void Sequences();
  void Events();
  void Combinations();
  // One connection group: the first of its three layouts with blocks.
  void Connections(const SettingsSectionId (&layouts)[3], const char* title, const char* first, const char* second);
  void Tail();

  ExtractSettingsWriter& st_;
  const SettingsBlockSet& set_;
  int32_t view_;
  std::array<int32_t, 4> version_;
  const ExtractAppValues& app_;
  TextSettingsWriter out_;
};

std::string Writer::Run() {
  Common();
  General();
  Trackers();
  Arena();
  Zones();
  Sequences();
  Events();
  Combinations();
  Tail();
  return out_.Contents();
}

void Writer::Common() {
  if (const SettingsBlock* b = One(1000)) {
    const Fields f(*b);
    // The first line of the text is tied to this block, so a set without exactly one 1000 block
    // gives a text without it.
    out_.Line(std::string(kTextSettingsFirstLine) + "\n");
    out_.Head(1000, "//Common settings");
    // The number is a constant; the block is read from offset 4 on.
    out_.Int(30, "//Version number");
    out_.Int(f.I(4), "//Number of sources");
    out_.Int(f.I(8), "//Camera framerate");
    out_.Int(f.I(12), "// File play speed");
    out_.Int(f.I(16), "//Tracking mode");
    out_.Int(f.I(20), "//Independent 3D");
  }
  Fixed(1001, "//Video compression common settings",
        {{Put::I32, 0, "//Compression"}, {Put::I32, 4, "//MJPEG quality"}, {Put::I32, 8, "//MPEG quality"}});
  Fixed(1003, "//Experiment common settings",
        {{Put::I32, 0, "//Sending coords to JQD"}, {Put::I32, 4, "//Single or multiple animals"}});
  if (const SettingsBlock* b = One(1080)) {
    const int n = std::max(0, b->Count());
    out_.Head(1080, "//Rec Folder");
    // One more than the block's count is written: a count of 12 shows as 13. A negative count is
    // taken as 0 first.
    out_.Int(n + 1, "//Path String Length");
    // The path ends at its first NUL, so it can be shorter than the length line says.
    out_.Text(b->PartCount() > 0 ? FieldText(std::string(b->Part(0).begin(), b->Part(0).end())) : std::string(),
              "//Data Path");
  }
  // The 1085 layout is looked at only when there is not exactly one 1082 block, so one of the two
  // sections is written at most.
  if (const SettingsBlock* b = One(1082)) {
    const Fields f(*b);
    out_.Head(1082, "//Start and Stop Conditions");
    // The comment follows the value: any nonzero mode is described as a time period.
    out_.Int(f.I(0), f.I(0) ? "//Start recording after time period" : "//Start recording when Rec button pressed");
    out_.Int(f.I(4), "//Hours");
    out_.Int(f.I(8), "//Minutes");
    out_.Int(f.I(12), "//Seconds");
    out_.Int(f.I(16), f.I(16) ? "//Stop recording after time period" : "//Stop recording when Stop Rec button pressed");
    out_.Int(f.I(20), "//Hours");
    out_.Int(f.I(24), "//Minutes");
    out_.Int(f.I(28), "//Seconds");
  } else if (const SettingsBlock* b = One(1085)) {
    const Fields f(*b);
    out_.Head(1085, "//Start and Stop Conditions");
    const char* starts[] = {"//Start recording when Rec button pressed", "//Start recording after time period",
                            "//Start recording at the input"};
    const char* stops[] = {"//Stop recording when Stop Rec button pressed", "//Stop recording after time period",
                           "//Stop recording at the input"};
    // Start and stop have the same layout 20 bytes apart: mode, hours, minutes and seconds at 0,
    // 4, 8 and 12 from the start of the half.
    for (int half = 0; half < 2; ++half) {
      const size_t at = half ? 20 : 0;
      const int mode = f.I(at);
      // The range test guards the comment arrays. Another mode loses its line, but its three time
      // lines are still written.
      if (mode >= 0 && mode <= 2) out_.Int(mode, half ? stops[mode] : starts[mode]);
      out_.Int(f.I(at + 4), "//Hours");
      out_.Int(f.I(at + 8), "//Minutes");
      out_.Int(f.I(at + 12), "//Seconds");
    }
  }
  if (const SettingsBlock* b = One(1004)) {
    const ViewInfoBlock v = DecodeViewInfoBlock(*b);
    out_.Head(1004, "//View info");
    out_.Int(v.view, "//View num");
    out_.Int(v.sourceType, "//Src type");
    out_.Int(v.arenas, "//Num arenas");
    out_.Real(v.transparency, "//Arena transpar", 2);
    out_.Int(v.zoneSeqs, "//Num zone sequences");
    out_.Int(v.events, "//Num tracking events");
    // From here on the recording's own view replaces the one passed to Text; it decides the names
    // and whether the MMF sections appear.
    view_ = v.view;
    // The lines above show the stored numbers while the loops use the cut ones: a stored 250 is
    // printed as 250, but at most 100 sequences follow.
    st_.zoneSeqCount = std::clamp(v.zoneSeqs, 0, kMaxObjects);
    st_.eventCount = std::clamp(v.events, 0, kMaxObjects);
  }
}

void Writer::Cameras() {
  // AVT cameras: the Stingray (1007), then one of the Pike layouts (1040, 1048).
  auto avt = [&](const SettingsBlock* b) {
    if (!b) return;
    const Fields f(*b);
    const bool stingray = b->Id() == 1007;
    out_.Head(b->Id(), stingray ? "//Stingray camera" : b->Id() == 1040 ? "//Pike camera" : "//Pike camera high res");
    out_.Int(f.U(0), "//Trig");
    out_.Int(f.I(8), "//Frame width");
    out_.Int(f.I(12), "//Frame height");
    out_.Int(f.U(16), "//Auto gain");
    out_.Int(f.I(20), "//Gain");
    out_.Int(f.U(24), "//Auto white balance");
    out_.Int(f.I(28), "//White balance CR");
    out_.Int(f.I(32), "//White balance CB");
    // The missing byte field moves the Pike values down by 4. Sharpness, which the Pike also
    // lacks, moves the last two down by 8: saturation is at 56 for the Stingray and at 48 for the
    // Pike.
    const size_t at = stingray ? 40 : 36;  // the Pike has no auto brightness
    if (stingray) out_.Int(f.U(36), "//Auto brightness");
    out_.Int(f.I(at), "//Brightness");
    out_.Int(f.I(at + 4), "//Shutter");
    out_.Int(f.I(at + 8), "//Gamma");
    if (stingray) out_.Int(f.I(52), "//Sharpness");
    out_.Int(f.I(stingray ? 56 : 48), "//Saturation");
    out_.Int(f.I(stingray ? 60 : 52), "//Hue");
  };
  avt(One(1007));
  // A 1040 block is preferred; 1048 is used only without one.
  avt(Any(1040) ? Any(1040) : Any(1048));
  Fixed(1079, "//PGR FireFly color camera",
        {{Put::I32, 0, "//Framerate"},
         {Put::I32, 4, "//Frame width"},
         {Put::I32, 8, "//Frame height"},
         {Put::I32, 12, "//Gain"},
         {Put::U8, 16, "//Auto brightness"},
         {Put::I32, 20, "//Brightness"},
         {Put::I32, 24, "//White balance red value"},
         {Put::I32, 28, "//White balance blue value"},
         {Put::F32, 32, "//Shutter", 3}});
}

void Writer::Visualisation() {
  // The three layouts are tried in turn and the first one present is written under its own number.
  const SettingsBlock* b = Any(1019);
  if (!b) b = Any(1038);
  if (!b) b = Any(1055);
  if (!b) return;
  const Fields f(*b);
  const SettingsSectionId id = b->Id();
  // The other two layouts keep the count as a 32-bit integer, which moves all fields from the
  // shape on by 8: the shape is at 4 in 1019 and at 12 in 1038 and 1055.
  const size_t o = id == 1019 ? 0 : 8;  // 1019 keeps the point count in one byte
  out_.Head(id, "//Tracking visualiz");
  out_.Int(f.U(0), "//Show track");
  out_.Int(f.U(1), "//Show whole track");
  out_.Line(" ");
  out_.Int(id == 1019 ? f.U(2) : f.I(4), "//Track points to show");
  if (id == 1055) out_.Int(f.U(8), "//Show LED and marker connections");
  // Layout 1055 has the connection flag at 8, so this flag moves on to 9; 1038 still has it at 8.
  out_.Int(f.U(id == 1019 ? 3 : id == 1038 ? 8 : 9), "//Show cent. grav.");
  out_.Int(f.I(o + 4), "//Cent. grav. shape");
  out_.Int(f.I(o + 8), "//Cent. grav. size");
  out_.Int(f.U(o + 12), "//Show average cent. grav.");
  Rgb(f, o + 13, "//Color of averaged cent. grav.");
  out_.Int(f.U(o + 16), "//Show tracking wnd");
  Rgb(f, o + 17, "//Color of tracking wnd");
  out_.Int(f.U(o + 20), "//Show contour");
  out_.Int(f.U(o + 21), "//Fill contour");
  out_.Int(f.U(o + 22), "//Fill all contours");
  Rgb(f, o + 23, "//Color to fill all found contours");
  out_.Real(f.F(o + 28), "//Contour transpar", 2);
  out_.Real(f.F(o + 32), "//Track transpar", 2);
}

void Writer::General() {
  Cameras();
  if (const SettingsBlock* b = One(1008)) {
    const Fields f(*b);
    out_.Head(1008, "//File settings");
    // A fixed text stands here in place of a name from the block.
    out_.Text(std::string("NA"), "//File name");
    if (Exactly3000()) {
      out_.Int(f.U(512), "//Brightness");
      out_.Int(f.U(513), "//Contrast");
    } else if (NewerThan3()) {
      out_.Real(f.U(512) / 10.0, "//Brightness", 2);
      out_.Real(f.U(513) / 10.0, "//Contrast", 2);
    }
  }
  // The frame number flag is listed fourth but stored at 15, right after the three colour bytes at
  // 12 to 14.
  Fixed(1009, "//DVR settings",
        {{Put::U8, 0, "//Output Avi"},
         {Put::U8, 1, "//Output Dvt"},
         {Put::U8, 2, "//Timecode visible"},
         {Put::U8, 15, "//Frame number visible"},
         {Put::I32, 4, "//Timecode location"},
         {Put::I32, 8, "//Timecode format"},
         {Put::Rgb, 12, "//Timecode color"},
         {Put::U8, 16, "//Filename visible"},
         {Put::I32, 20, "//Filename location"},
         {Put::Rgb, 24, "//Filename color"}});
  Fixed(1041, "//Sync digital outputs",
        {{Put::U8, 0, "//Output sync pulse"},
         {Put::I32, 4, "//N frames between sync output pulses"},
         {Put::U8, 8, "//Output record level"}});
  Fixed(1010, "//Calib settings",
        {{Put::U8, 0, "//Use calib"},
         {Put::I32, 4, "//Calib units"},
         {Put::I32, 8, "//Calib type"},
         {Put::Rgb, 12, "//Calib bars color"}});
  Fixed(1011, "//One-bar calib", {{Put::Ends, 0, "//Bar ends"}, {Put::F64, 16, "//Num units", 2}});
  // Ends take 16 bytes and a double takes 8, so the second bar starts at 24 and its number of
  // units at 40.
  Fixed(1012, "//Two-bar calib (horiz and vert)",
        {{Put::Ends, 0, "//Horiz bar ends"},
         {Put::F64, 16, "//Num horiz units", 2},
         {Put::Ends, 24, "//Vert bar ends"},
         {Put::F64, 40, "//Num vert units", 2}});
}

void Writer::Trackers() {
  // The first layout found is used. Any is called here, so a repeated block does not suppress the
  // section.
  const SettingsBlock* body = Any(1014);
  if (!body) body = Any(1045);
  if (!body) body = Any(1072);
  if (body) {
    const Fields f(*body);
    const SettingsSectionId id = body->Id();
    out_.Head(id, "//Whole body tracker");
    // Offsets of the payload (the block's id not counted).
    out_.Int(f.I(0), "//Object background type");
    out_.Int(f.U(4), "//Body threshold");
    // Two offsets follow the optional fields: at starts the common fields and flags the bytes
    // after the areas. They are 8 and 20 for 1014, 12 and 24 for 1045, and 12 and 28 for 1072.
    size_t at = 8;
    if (id != 1014) {
      out_.Int(f.I(8), "//Cont treatment");
      at = 12;
    }
    out_.Int(f.I(at), "//Detail filter");
    out_.Int(f.U(at + 4), "//Close contour level");
    out_.Int(f.I(at + 8), "//Body min area");
    size_t flags = at + 12;
    if (id == 1072) {
      out_.Int(f.I(at + 12), "//Body max area");
      flags = at + 16;
    }
    out_.Int(f.U(flags), "//Motion measure");
    out_.Int(f.U(flags + 1), "//Use background");
    // Four colours of three bytes follow the two flag bytes, hence the steps of 3.
    Rgb(f, flags + 2, "//Body track color");
    Rgb(f, flags + 5, "//Body cent. grav. color");
    Rgb(f, flags + 8, "//Body contour color");
    Rgb(f, flags + 11, "//Body fill contour color");
  }
  // The MMF sections are written for view 0 alone. Common has already put the recording's own view
  // in view_ if it had one.
  if (view_ == 0)
    Fixed(1034, "//MMF data for for whole body tracking",
          {{Put::U8, 0, "//Send body cent. grav. to MMF"}, {Put::U8, 1, "//Send motion measure to MMF"}});
  const SettingsBlock* ledGeneral = One(1015);
  if (!ledGeneral) ledGeneral = One(1073);
  if (ledGeneral) {
    const Fields f(*ledGeneral);
    // The maximum area in 1073 takes offset 12 and moves the threshold from 12 to 16.
    const bool current = ledGeneral->Id() == 1073;
    out_.Head(ledGeneral->Id(), "//LED tracker - general settings");
    out_.Int(f.I(0), "//Max num LED");
    out_.Int(f.U(4), "//Use auto colors LED");
    out_.Int(f.U(5), "//Use detail filter LED");
    out_.Int(f.I(8), "//LED min area");
    if (current) out_.Int(f.I(12), "//LED max area");
    out_.Int(f.U(current ? 16 : 12), "//LED threshold");
  }
  if (const SettingsBlock* b = One(1016)) {
    // Set before the later LED sections, which take their number of lines from it and not from
    // their own blocks.
    st_.ledCount = std::clamp(b->Count(), 0, kLeds);
    const int n = st_.ledCount;
    out_.Head(1016, "//LED tracker - single LED settings");
    out_.Int(n, "//Max num LED");
    for (int k = 0; k < n; ++k) out_.Int(PartByte(*b, 0, size_t(k)), Label("//LED ", k + 1, " active"));
    const char* colours[] = {" target color", " track color", " cent. grav. color", " contour color",
                             " contour fill color"};
    // Parts 1 to 5 each hold one kind of colour, three bytes per LED, so LED 2 uses bytes 3 to 5.
    // The text lists all LEDs for one kind before going to the next.
    for (int c = 0; c < 5; ++c)
      for (int k = 0; k < n; ++k) {
        const size_t i = 3 * size_t(k);
        out_.Ints({PartByte(*b, 1 + c, i), PartByte(*b, 1 + c, i + 1), PartByte(*b, 1 + c, i + 2)},
                  Label("//LED ", k + 1, colours[c]));
      }
  }
  // Writes a count and one byte per object. The count comes from the caller, so a block with fewer
  // bytes gives 0 for the rest.
  auto flagLines = [&](SettingsSectionId id, const char* title, int count, const char* countComment,
                       const char* prefix, const char* suffix) {
    const SettingsBlock* b = One(id);
    if (!b) return;
    out_.Head(id, title);
    out_.Int(count, countComment);
    for (int k = 0; k < count; ++k) out_.Int(PartByte(*b, 0, size_t(k)), Label(prefix, k + 1, suffix));
  };
  if (view_ == 0)
    flagLines(1032, "//MMF data for for LED tracking", st_.ledCount, "//Max num LED", "//LED ",
              " cent. grav. to MMF");
  // The layouts are listed from the plainest to the one with index and name; Connections relies on
  // that order to find the fields.
  Connections({1050, 1053, 1063}, "//LED Connection %d", " LED 1", " LED 2");
  const SettingsBlock* markerGeneral = One(1017);
  if (!markerGeneral) markerGeneral = One(1066);
  if (!markerGeneral) markerGeneral = One(1074);
  if (markerGeneral) {
    const Fields f(*markerGeneral);
    const SettingsSectionId id = markerGeneral->Id();
    // The markers get their count here, from the general block, so this has to run before all the
    // single-marker sections below.
    st_.markerCount = std::clamp(f.I(0), 0, kMarkers);
    out_.Head(id, "//Marker tracker - general settings");
    out_.Int(st_.markerCount, "//Max num markers");
    out_.Int(f.U(4), "//Use auto colors Markers");
    // In 1017 the detail filter is a byte at 5. The other layouts keep a 32-bit level at 8, which
    // moves the minimum area from 8 to 12.
    if (id == 1017) out_.Int(f.U(5), "//Use detail filter Markers");
    else out_.Int(f.I(8), "//Detail filter level Markers");
    out_.Int(f.I(id == 1017 ? 8 : 12), "//Markers min area");
    if (id == 1074) out_.Int(f.I(16), "//Markers max area");
  }
  const int m = st_.markerCount;
  if (const SettingsBlock* b = One(1018)) {
    out_.Head(1018, "//Marker tracker - single marker settings");
    out_.Int(m, "//Max num markers");
    // Writes one colour for all markers from a part with three bytes per marker.
    auto colour = [&](int part, const char* suffix) {
      for (int k = 0; k < m; ++k) {
        const size_t i = 3 * size_t(k);
        out_.Ints({PartByte(*b, part, i), PartByte(*b, part, i + 1), PartByte(*b, part, i + 2)},
                  Label("//Marker ", k + 1, suffix));
      }
    };
    // The parts are written in stored order: the threshold in part 2 falls between the target
    // colour in part 1 and the track colour in part 3.
    for (int k = 0; k < m; ++k) out_.Int(PartByte(*b, 0, size_t(k)), Label("//Marker ", k + 1, " active"));
    colour(1, " target color");
    for (int k = 0; k < m; ++k) out_.Int(PartByte(*b, 2, size_t(k)), Label("//Marker ", k + 1, " threshold"));
    colour(3, " track color");
    colour(4, " cent. grav. color");
    colour(5, " contour color");
    colour(6, " contour fill color");
  }
  flagLines(1043, "//Marker tracker - single marker sensitivity settings", m, "//Max num markers", "//Marker ",
            " sensitivity threshold");
  if (const SettingsBlock* b = One(1065)) {
    out_.Head(1065, "//Marker tracker - single marker advanced tracking settings");
    out_.Int(m, "//Max num markers");
    const char* suffixes[] = {" DH threshold", " S threshold", " DS threshold", " V threshold", " DV threshold"};
    // This loop covers all kMarkers entries, not just the m in use. Part 0 holds signed 16-bit
    // values and parts 1 to 5 hold bytes.
    for (int k = 0; k < kMarkers; ++k) {
      out_.Int(PartI16(*b, 0, size_t(k)), Label("//Marker ", k + 1, " H threshold"));
      for (int p = 0; p < 5; ++p) out_.Int(PartByte(*b, 1 + p, size_t(k)), Label("//Marker ", k + 1, suffixes[p]));
    }
  }
  if (view_ == 0)
    flagLines(1033, "//MMF data for for marker tracking", m, "//Max num markers", "//Marker ",
              " cent. grav. to MMF");
  Connections({1049, 1052, 1062}, "//Marker Connection %d", " Marker 1", " Marker 2");
  Visualisation();
  // Both averaging sections depend on the LED and marker counts set earlier in this method.
  flagLines(1020, "//LED for averaged cent. grav.", st_.ledCount, "//Max num LED", "//LED ",
            " selected for computation of Averaged CG");
  flagLines(1021, "//Markers for averaged cent. grav.", m, "//Max num markers", "//marker ",
            " selected for computation of Averaged CG");
}

// The shapes that follow an arena or zone block, `count` of them.
void Writer::Shapes(const SettingsBlock* owner, int count, bool dynamicZone) {
  // The place of the next block after the owner, counted from 1. It is kept apart from s because a
  // freehand shape can take up two blocks.
  int place = 1;
  for (int s = 0; s < count; ++s) {
    const SettingsBlock* b = set_.FindFollowing(owner, place);
    const bool shape = b && b->Id() >= 1025 && b->Id() <= 1028;
    if (!shape) {
      // For an arena or a static zone the first block that is not a shape ends the list. For a
      // dynamic zone it uses up one of the count and the search goes on.
      if (!dynamicZone) return;
      ++place;  // such a place counts as one of the zone's shapes
      continue;
    }
    const Fields f(*b);
    const int flag = f.I(0);
    const char* heads[] = {"//Circle shape", "//Ellipse shape", "//Rect shape", "//Freehand shape"};
    // The range test above keeps this index within 0 to 3.
    out_.Head(b->Id(), heads[b->Id() - 1025]);
    out_.Int(flag, flag ? "//for zone" : "//for arena");
    out_.Int(f.I(4), "//Operation");
    if (b->Id() == 1028) {
      out_.Real(f.F(8), "//Angle");
      // The points of a freehand shape are in the block right after it. With a freehand shape, its
      // points and a circle, the places are 1, 2 and 3 while the count is 2.
      const SettingsBlock* points = set_.FindFollowing(owner, place + 1);
      if (points && points->Id() == 1029) {
        out_.Head(1029, "//Points in freehand shape");
        const int n = std::max(0, points->Count());
        out_.Int(n, "//Num point in freehand shape");
        // Point j is the pair of floats at 2j and 2j + 1; a pair the part does not hold is written
        // as zeros.
        for (int j = 0; j < n; ++j)
          out_.Row({PartF32(*points, 0, 2 * size_t(j)), PartF32(*points, 0, 2 * size_t(j) + 1)});
        place += 2;
      } else {
        place += 1;
      }
      continue;
    }
    double g[5];
    // The other three shapes share one form of five floats, at offsets 8 to 24.
    for (int i = 0; i < 5; ++i) g[i] = f.F(8 + 4 * size_t(i));
    // A circle of a dynamic zone keeps just the third and fourth number; the others are written as
    // 0 whatever the block holds.
    if (dynamicZone && b->Id() == 1025) g[0] = g[1] = g[4] = 0;
    out_.Row({g[0], g[1], g[2], g[3], g[4]});
    ++place;
  }
}

void Writer::Arena() {
  const SettingsBlock* b = One(1022);
  if (!b) return;
  const Fields f(*b);
  out_.Head(1022, "//Arena");
  out_.Int(f.I(0), "//Arena index");
  out_.Text(f.Name(4, kNameField), "//Arena name");
  out_.Int(f.U(54), "//Arena outline");
  out_.Int(f.U(55), "//Arena fill");
  Rgb(f, 56, "//Arena outline color");
  Rgb(f, 59, "//Arena fill color");
  out_.Int(f.U(62), "//Arena grouped");
  const int shapes = std::clamp(f.I(64), 0, kMaxObjects);
  // The stored number is shown, while Shapes gets the one cut to 0 to 100.
  out_.Int(f.I(64), "//Num shapes in arena");
  out_.Int(f.I(68), "//Num zones in arena");
  // Zones loops over this count, so Arena has to run before it.
  st_.zoneCount = std::clamp(f.I(68), 0, kMaxObjects);
  Shapes(b, shapes, false);
}

void Writer::Zones() {
  const std::string a = OneBased(view_);
  for (int z = 1; z <= st_.zoneCount; ++z) {
    // The pair 1023 and 1024 is asked first, and 1076 and 1077 only when that finds nothing. A
    // number found in neither is skipped and the loop goes on.
    const SettingsBlock* b = set_.FindNthAfter(1000, 0, 1023, 1024, z);
    if (!b) b = set_.FindNthAfter(1000, 0, 1076, 1077, z);
    if (!b) continue;
    const Fields f(*b);
    const bool dynamic = b->Id() == 1024 || b->Id() == 1077;
    // The threshold at 64 is a float in 1023 and 1024 and an integer in 1076 and 1077; the bytes
    // must be read by the right type.
    const bool real = b->Id() == 1023 || b->Id() == 1024;
    // View 0 and stored index 2 give "ZS1.3" for a static zone and "ZD1.3" for a dynamic one.
    const std::string name = (dynamic ? "ZD" : "ZS") + a + "." + f.Number(0);
    const std::string p = "//Zone " + name;
    // Blocks 1076 and 1077 are written under the numbers 1023 and 1024, so the text shows one pair
    // of zone sections for both layouts.
    out_.Head(dynamic ? 1024 : 1023, dynamic ? "Zone " + name : "//Zone " + name);
    out_.Int(f.I(0), p + " index");
    out_.Text(f.Name(4, kNameField), p + " name");
    out_.Int(f.U(54), p + " outline");
    out_.Int(f.U(55), p + " fill");
    Rgb(f, 56, p + " outline color");
    Rgb(f, 59, p + " fill color");
    auto threshold = [&] {
      if (real) out_.Real(f.F(64), p + " threshold");
      else out_.Int(f.I(64), p + " threshold");
    };
    int shapes;
    if (dynamic) {
      // A dynamic zone has the LED and marker numbers at 68 and 72, which puts its shape count at
      // 76; a static zone has the count at 68.
      threshold();
      out_.Int(f.I(68), p + " LED num");
      out_.Int(f.I(72), p + " Marker num");
      shapes = f.I(76);
    } else {
      out_.Int(f.U(62), p + " grouped");
      out_.Int(f.U(63), p + " hidden");
      threshold();
      shapes = f.I(68);
    }
    out_.Int(shapes, "//Num shapes in zone " + name);
    // The cut count bounds the search, while the line above shows the stored one.
    Shapes(b, std::clamp(shapes, 0, kMaxObjects), dynamic);
  }
}

void Writer::Sequences() {
  const std::string a = OneBased(view_);
  for (int c = 0; c < st_.zoneSeqCount; ++c) {
    const SettingsBlock* b = set_.GetBlock(1030, c);
    if (!b) continue;
    // Parts: index, name, outline, fill, outline colour, fill colour, zones.
    const int index = PartI32(*b, 0, 0);
    // The name uses the stored index, not the loop counter, so a skipped block does not renumber
    // the others.
    const std::string name = "SQ" + a + "." + OneBased(index);
    const std::string p = "//Seq " + name;
    const int n = std::max(0, b->Count());
    out_.Head(1030, "//Zone sequence");
    out_.Int(n, p + " number of zones");
    out_.Int(index, p + " index");
    out_.Text(b->PartCount() > 1 ? FieldText(std::string(b->Part(1).begin(), b->Part(1).end())) : std::string(),
              p + " name");
    out_.Int(PartByte(*b, 2, 0), p + " outline");
    out_.Int(PartByte(*b, 3, 0), p + " fill");
    out_.Ints({PartByte(*b, 4, 0), PartByte(*b, 4, 1), PartByte(*b, 4, 2)}, p + " outline color");
    out_.Ints({PartByte(*b, 5, 0), PartByte(*b, 5, 1), PartByte(*b, 5, 2)}, p + " fill color");
    // The zone numbers are 32-bit integers in part 6. The loop follows the block's own count, and
    // a number the part does not hold reads as 0.
    for (int k = 1; k <= n; ++k)
      out_.Int(PartI32(*b, 6, size_t(k - 1)), "//Zone " + std::to_string(k) + " of sequence " + name);
  }
}

void Writer::Events() {
  const std::string a = OneBased(view_);
  const bool window = version_[0] == 3 && version_[1] >= 0 && version_[2] >= 0 && version_[3] <= 3;
  const bool tolerance = version_[0] > 3 || (version_[0] == 3 && version_[1] >= 0 && version_[2] >= 0 && version_[3] > 3);
  // All layouts present are written, one after another, each under its own number.
  for (SettingsSectionId layout : {1031, 1054, 1078, 1083}) {
    if (set_.GetBlockCount(layout) < 1) continue;
    for (int e = 0; e < st_.eventCount; ++e) {
      const SettingsBlock* b = set_.GetBlock(layout, e);
      TrackEventBlock ev;
      if (!b || !DecodeTrackEventBlock(*b, ev)) continue;
      const std::string p = "//Event EV" + a + "." + OneBased(ev.index);
      out_.Head(layout, "//Tracking event");
      out_.Int(ev.index, p + " index");
      out_.Text(FieldText(ev.name), p + " name");
      out_.Ints({ev.colour[0], ev.colour[1], ev.colour[2]}, p + " color");
      out_.Int(ev.animation, p + " animation");
      out_.Int(ev.target, p + " target");
      if (ev.target == 0) out_.Int(ev.zoneOrSequence, p + " zone number");
      if (ev.target == 1) out_.Int(ev.zoneOrSequence, p + " zone sequence");
      // Target 4 has its angle threshold line in layouts 1078 and 1083 alone; target 3 has it in
      // all four.
      const bool angle = ev.target == 3 || (ev.target == 4 && (layout == 1078 || layout == 1083));
      if (ev.target == 2) out_.Real(ev.threshold, p + " speed threshold");
      if (angle) out_.Real(ev.threshold, p + " angle threshold");
      if (window) out_.Real(ev.threshold, p + " time window");
      if (tolerance) out_.Real(ev.tolerance, p + " angle tolerance");
      // The two older forms give the time in seconds; the other two count it in frames, so the
      // value is written as an integer.
      if (layout == 1031 || layout == 1054) out_.Real(ev.timeSeconds, p + " time threshold");
      else out_.Int(ev.timeFrames, p + " time threshold in frames");
      out_.Int(ev.condition, p + " condition");
      out_.Int(ev.averaged, p + " use averaged cent.grav.");
      out_.Int(ev.activeLed, p + " active LED");
      out_.Int(ev.activeMarker, p + " active marker");
      out_.Ints({ev.ledVector[0], ev.ledVector[1]}, p + " vector points for LED");
      out_.Ints({ev.markerVector[0], ev.markerVector[1]}, p + " vector points for markers");
      // Layout 1031 gets no connection lines, and the head direction lines further down are for
      // 1083 alone.
      if (layout != 1031) {
        out_.Ints({ev.ledConnection[0], ev.ledConnection[1]}, p + " LED connections");
        out_.Ints({ev.markerConnection[0], ev.markerConnection[1]}, p + " marker connections");
      }
      if (layout == 1083) {
        out_.Int(ev.headType, p + " Head direction type");
        out_.Int(ev.headZone, p + " Head direction zone");
        // Stored left, right, nose, neck; written left, right, neck, nose.
        out_.Int(ev.ledHead[0], p + " Head direction Left LED");
        out_.Int(ev.ledHead[1], p + " Head direction Right LED");
        out_.Int(ev.ledHead[3], p + " Head direction Neck LED");
        out_.Int(ev.ledHead[2], p + " Head direction Nose LED");
        out_.Int(ev.markerHead[0], p + " Head direction Left Mrk");
        out_.Int(ev.markerHead[1], p + " Head direction Right Mrk");
        out_.Int(ev.markerHead[3], p + " Head direction Neck Mrk");
        out_.Int(ev.markerHead[2], p + " Head direction Nose Mrk");
      }
      out_.Int(ev.line, p + " bit number");
      out_.Int(ev.signalType, p + " signal type");
      out_.Real(ev.pulse, p + " pulse duration");
    }
  }
}

void Writer::Combinations() {
  // The count bounds c, so GetBlock finds a block for each pass and its result can be used
  // directly.
  const int combinations = std::min(set_.GetBlockCount(1035), kMaxObjects);
  for (int c = 0; c < combinations; ++c) {
    const Fields f(*set_.GetBlock(1035, c));
    // The name has no view number, since the two events of a combination each carry their own view
    // below.
    const std::string name = "EC" + f.Number(0);
    const std::string p = "//Comb " + name;
    out_.Head(1035, "//Event combination");
    out_.Int(f.I(0), p + " index");
    out_.Text(f.Name(4, kNameField), p + " name");
    Rgb(f, 54, p + " color");
    out_.Int(f.U(57), p + " animation");
    out_.Int(f.I(60), p + " operation");
    out_.Int(f.I(64), p + " Ev1 N");
    out_.Int(f.I(68), p + " Ev1 View N");
    out_.Int(f.I(72), p + " Ev2 N");
    out_.Int(f.I(76), p + " Ev2 View N");
    out_.Int(f.I(80), p + " bit number");
    out_.Int(f.I(84), "//Event " + name + " signal type");
    out_.Real(f.F(88), "//Event " + name + " pulse duration");
  }
  // Input events match combinations up to the animation byte at 57, but the bit number comes right
  // after it, at 60.
  const int inputs = std::min(set_.GetBlockCount(1086), kMaxObjects);
  for (int i = 0; i < inputs; ++i) {
    const Fields f(*set_.GetBlock(1086, i));
    const std::string p = "//Input Event IE" + f.Number(0);
    out_.Head(1086, "//Input Event");
    out_.Int(f.I(0), p + " index");
    out_.Text(f.Name(4, kNameField), p + " name");
    Rgb(f, 54, p + " color");
    out_.Int(f.U(57), p + " animation");
    out_.Int(f.I(60), p + " bit number");
  }
}

void Writer::Connections(const SettingsSectionId (&layouts)[3], const char* title, const char* first,
                         const char* second) {
  // The position of the chosen layout in the array, not just its number, tells which fields come
  // before the two points.
  int use = -1;
  for (int l = 0; l < 3 && use < 0; ++l)
    if (set_.GetBlockCount(layouts[l]) > 0) use = l;
  if (use < 0) return;
  const SettingsSectionId id = layouts[use];
  // The later 3-D layouts take their markers from the program's connections.
  const bool fromProgram = id == 1051 || id == 1061;
  const int count = std::min(set_.GetBlockCount(id), kMaxObjects);
  for (int j = 1; j <= count; ++j) {
    const Fields f(*set_.GetBlock(id, j - 1));
    char head[64];
    // The title is a printf format with one %d for the connection's number, counted from 1.
    std::snprintf(head, sizeof head, title, j);
    const std::string p = head;
    out_.Head(id, p);
    // The offset of the first point: 0 in the first layout, 4 after an index, and 56 after an
    // index and a 52-byte name. The colour follows the two integers, so it is at 8, 12 or 64.
    size_t at = 0;
    if (use > 0) {
      out_.Int(f.I(0), p + " Index");
      at = 4;
    }
    if (use == 2) {
      out_.Text(f.Name(4, 52), p + (id == 1061 ? " Name" : " name"));
      at = 56;
    }
    if (fromProgram) {
      // Program connections are matched by their place in the list, not by the index stored in the
      // block.
      const size_t k = size_t(j - 1);
      if (k < app_.connections3D.size()) {
        // The program's numbers count from 0 and the text from 1.
        out_.Int(app_.connections3D[k].first + 1, p + first);
        out_.Int(app_.connections3D[k].second + 1, p + second);
      } else {
        // No such connection in the program: empty fields keep the lines in place.
        out_.Text(std::string(), p + first);
        out_.Text(std::string(), p + second);
      }
    } else {
      // Written as text because Number widens before it adds 1; the sum may not fit an int.
      out_.Text(f.Number(at), p + first);
      out_.Text(f.Number(at + 4), p + second);
    }
    Rgb(f, at + 8, p + " color");
  }
}

void Writer::Tail() {
  if (const SettingsBlock* b = One(1037)) {
    out_.Head(1037, "//Speed window size common settings");
    out_.Real(Fields(*b).D(0), "//Speed window size");
  }
  Fixed(1039, "//Frame size size common settings", {{Put::I32, 0, "//Frame W"}, {Put::I32, 4, "//Frame H"}});
  // The board sizes carry an add of 1, so a stored 7 is written as 8. The square size is written
  // with as many decimals as it needs.
  Fixed(1044, "//3D settings",
        {{Put::I32, 0, "//Board width", 1},
         {Put::I32, 4, "//Board height", 1},
         {Put::F32, 8, "//Square size", -1},
         {Put::I32, 12, "//N calib frames"},
         {Put::I32, 16, "//Time delay between calibration frames"},
         {Put::I32, 20, "//Time delay after reference frame"},
         {Put::U8, 24, "//Measure reference frame quality"},
         {Put::U8, 25, "//Vertical reference"},
         {Put::U8, 26, "//Do advanced calib"}});
  if (const SettingsBlock* b = Any(1047)) {
    const Fields f(*b);
    out_.Head(1047, "//3D reconstruct settings");
    out_.Int(f.U(0), "//use advanced calib");
    out_.Int(f.U(1), "//Record 3D reconstruction online");
    out_.Int(app_.connect3D ? 1 : 0, "//Connect 3D points");  // the program's, not the recording's
    out_.Int(f.U(3), "//2D Data source");
    out_.Real(f.D(8), "//Reconstruction threshold");
    out_.Real(f.D(16), "//Reconstruction precise threshold");
  }
  // The first layout takes its markers from the blocks; the other two take them from the program's
  // connections and just the index, name and colour from the blocks.
  Connections({1046, 1051, 1061}, "//3D Connection %d", " Mrk 1", " Mrk 2");
  if (const SettingsBlock* b = Any(1060)) {
    const Fields f(*b);
    out_.Head(1060, "//Ext Data Sender Param");
    const int system = f.I(0);
    // Any value other than -1 and 0 gets no system line, but the name line below is still written.
    if (system == -1) out_.Int(system, "// No External system");
    else if (system == 0) out_.Int(system, "// TDT system");
    out_.Line(f.Name(4, kNetBiosField) + "\n");
  }
  if (const SettingsBlock* b = Any(1075)) {
    out_.Head(1075, "//Common settings for events");
    out_.Int(Fields(*b).U(0), "// Compute events when armed for remote recording");
  }
}

}  // namespace

std::string ExtractSettingsWriter::Text(const SettingsBlockSet& set, int32_t view,
                                        const std::array<int32_t, 4>& version, const ExtractAppValues& app) {
  // The Writer lives for this one call. The counts it finds stay behind in this object, where the
  // caller can read them.
  return Writer(*this, set, view, version, app).Run();
}

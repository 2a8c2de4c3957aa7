// The arena of each source and what it is made of: the arena's own record
// (1022), its static and dynamic zones (1076, 1077; the older 1023 and 1024
// store the time threshold in seconds and are only read), and the shapes of
// the arena and of every zone (1025 circle, 1026 ellipse, 1027 rectangle,
// 1028 freehand with its points in 1029, or inside 10028 in the binary form).
//
// The text and binary forms arrive in the writers' order: a zone section
// appends a zone, a shape section joins the arena or the zone read last (the
// binary form names the zone by position). The block form is walked from the
// single 1022 block: its shapes follow it, then each zone block with its
// shapes. Everything is changed under the source engine's lock.
#include <algorithm>
#include <cmath>
#include <string>

#include "arena/ZQM_Arena.h"
#include "engine/SourceEngine.h"
#include "sections/SectionCodecs.h"
#include "sections/SectionLines.h"
#include "sections/SettingsApplication.h"
#include "sections/SourceSettingsTarget.h"
#include "settings/TextSettings.h"

namespace {

// Converts an arena, its zones and their shapes between live engine objects and three stored
// forms: fixed binary records, text lines and block payloads. Writers copy an object into
// AreaValues or ShapeValues and lay those out; readers fill the same structs and pass them to
// ApplyArena, AppendZone and AddShape, which alone change the engine. The order of calls matters,
// because AppendZone adds to the end of the list and the text and block forms then attach shapes
// to whichever zone is last. Offsets, line order and conditions in each writer have to match the
// reader of the same form.
constexpr int kMaxItems = 100;  // the panes' limit on shapes and zones
// Upper bound for a threshold converted from seconds to frames in AppendZone.
constexpr int kMaxThresholdFrames = 999;
// The name field fills the gap up to the next field: bytes 8 to 59 in record 1022 and 12 to 63 in
// the zone records. Another size would overlap the fields behind it or shift them.
constexpr size_t kBinaryNameSize = 52;
// The block form's name runs from byte 4 to 53, directly before the outline flag at 54.
constexpr size_t kBlockNameSize = 50;

// ---- Field helpers ---------------------------------------------------------------


SectionRgb RgbOf(const ZQM_ColorBytes& c) { return {c.red, c.green, c.blue}; }
// Keeps a stored count usable as a loop bound in ApplyBlocks: -5 becomes 0 and 250 becomes 100.
int ClampCount(int n) { return std::clamp(n, 0, kMaxItems); }
// A stored operation outside the range from subtract to union is taken as union, so an odd value
// still yields a shape. The test relies on the order of those enumerators.
int ValidOperation(int op) { return op >= kShapeSubtract && op <= kShapeUnion ? op : kShapeUnion; }

// ---- The values of one arena, zone or shape, whatever the form -----------------

struct AreaValues {
  // Counts from zero; ZoneCode and the zone's caption add one for display.
  int32_t index = 0;
  QString name;
  bool outline = true, fill = false, grouped = false, hidden = false;
  SectionRgb outlineColour, fillColour;
  int32_t threshold = 10;      // frames
  double thresholdSeconds = 0;  // 1023, 1024
  // Chooses which threshold AppendZone uses: thresholdSeconds when true, threshold when false.
  bool inSeconds = false;
  // AppendZone also puts -1 here for an LED or marker number outside its range.
  int32_t led = -1, marker = -1;
  // Only the block form acts on these after reading, as the limits of its walk. The text and
  // binary readers take them in to follow the layout, and the shapes and zones then come from
  // their own sections.
  int32_t shapeCount = 0, zoneCount = 0;
};

// Serves the arena as well as zones, since the arena is itself a ZQM_BasicZOI. It leaves zoneCount
// at 0, so the 1022 writers ask the arena for that number directly.
AreaValues AreaOf(const ZQM_BasicZOI& z) {
  AreaValues a;
  a.index = z.zoneNumber;
  a.name = z.name;
  a.outline = z.outlineOn;
  a.fill = z.fillOn;
  a.grouped = z.grouped;
  a.hidden = z.hidden;
  a.outlineColour = RgbOf(z.outlineColor);
  a.fillColour = RgbOf(z.fillColor);
  a.threshold = z.timeThreshold;
  a.led = z.ledNumber;
  a.marker = z.markerNumber;
  a.shapeCount = z.ShapeCount();
  return a;
}

// Sets only what arena and zones have in common. Grouped, hidden, threshold, LED and marker are
// left to the callers because they depend on the kind of area.
void ApplyCommon(ZQM_BasicZOI& z, const AreaValues& a) {
  z.zoneNumber = a.index;
  z.name = a.name;
  z.outlineOn = a.outline;
  z.fillOn = a.fill;
  z.SetOutlineColor(a.outlineColour.r, a.outlineColour.g, a.outlineColour.b);
  z.SetFillColor(a.fillColour.r, a.fillColour.g, a.fillColour.b);
}

struct ShapeValues {
  bool forZone = false;
  // Looked at only when AddShape is called with byPosition; otherwise forZone alone decides
  // between the arena and the last zone.
  int32_t zonePosition = -1;  // binary form
  int32_t operation = kShapeUnion;
  // Centre, half sizes and angle of a circle, ellipse or rectangle. The readers leave them at 0
  // for a freehand shape, which is described by points alone.
  float cx = 0, cy = 0, hw = 0, hh = 0, angle = 0;
  std::vector<ZQM_FreehandShape::PointF> points;
};

bool IsDynamic(int id) { return id == 1077 || id == 1024; }
// Tells zones from other sections only. Kind and threshold unit are separate questions: 1024 is
// dynamic and in seconds, 1076 is static and in frames.
bool IsZoneId(int id) { return id == 1076 || id == 1077 || id == 1023 || id == 1024; }
// Leaves out 1029 on purpose: a point block is consumed together with its 1028 block and cannot
// start a shape.
bool IsShapeBlock(int id) { return id >= 1025 && id <= 1028; }

// Both numbers are shown counting from one: a static zone with number 0 in source 0 gives "ZS1.1",
// a dynamic zone with number 2 in source 1 gives "ZD2.3".
std::string ZoneCode(const ZQM_BasicZOI& z, int source) {
  return (z.kind == kArenaObjectDynamicZone ? "ZD" : "ZS") + std::to_string(source + 1) + "." +
         std::to_string(z.zoneNumber + 1);
}

class ArenaSections : public SectionCodecBase {
 public:
  using SectionCodecBase::SectionCodecBase;

  // ---- Binary ---------------------------------------------------------------------

  bool WriteBinaryRecord(SettingsSectionId id, const SettingsKeys& keys, platform::ByteWriter& out) override {
    // In the keys, a is the source, b the zone's position (negative for the arena) and c the
    // shape's index in its owner. Each refusal below returns false before a byte has gone to out.
    SourceEngine* e = target_.Engine(keys.a);
    ZQM_Arena* arena = e ? e->GetArena() : nullptr;
    if (!arena) return false;
    if (id == 1022) {
      const AreaValues a = AreaOf(*arena);
      // A colour takes three bytes, so the two at 68 and 71 end right where the flags start at 74.
      FixedRecord r(80);
      r.I32(0, keys.a);
      r.I32(4, a.index);
      PutFixedName(r, 8, kBinaryNameSize, a.name);
      r.I32(60, arena->ShapeCount());
      r.I32(64, arena->ZoneCount());
      PutRgb(r, 68, a.outlineColour);
      PutRgb(r, 71, a.fillColour);
      r.U8(74, a.outline);
      r.U8(75, a.fill);
      r.U8(76, a.grouped);
      r.WriteTo(out);
      return true;
    }
    if (id == 1076 || id == 1077) {
      const ZQM_BasicZOI* z = arena->Zone(keys.b);
      // The section id has to agree with the zone's real kind: a static zone asked for as 1077 is
      // refused, otherwise it would be stored in the wrong layout.
      if (!z || IsDynamic(id) != (z->kind == kArenaObjectDynamicZone)) return false;
      const AreaValues a = AreaOf(*z);
      // The dynamic layout puts LED and marker at 68 and 72, which moves the shape count from 68
      // to 76 and the colours from 72 to 80. Its flags end at byte 87, the last of the record, and
      // it carries neither grouped nor hidden.
      FixedRecord r(id == 1076 ? 84 : 88);
      r.I32(0, keys.a);
      r.I32(4, keys.b);
      r.I32(8, a.index);
      PutFixedName(r, 12, kBinaryNameSize, a.name);
      r.I32(64, a.threshold);
      if (id == 1076) {
        r.I32(68, a.shapeCount);
        PutRgb(r, 72, a.outlineColour);
        PutRgb(r, 75, a.fillColour);
        r.U8(78, a.outline);
        r.U8(79, a.fill);
        r.U8(80, a.grouped);
        r.U8(81, a.hidden);
      } else {
        r.I32(68, a.led);
        r.I32(72, a.marker);
        r.I32(76, a.shapeCount);
        PutRgb(r, 80, a.outlineColour);
        PutRgb(r, 83, a.fillColour);
        r.U8(86, a.outline);
        r.U8(87, a.fill);
      }
      r.WriteTo(out);
      return true;
    }
    const ZQM_Shape* s = ShapeAt(*arena, keys.b, keys.c);
    // The shape's type decides its section, so a rectangle requested as 1025 writes nothing.
    if (!s || ShapeSection(*s) != id) return false;
    const ShapeValues v = ValuesOf(*arena, keys.b, *s);
    if (id == 1028) {
      // A fixed head of 36 bytes, then 8 bytes per vertex: a triangle takes 36 + 3 * 8 = 60 bytes.
      // The reader computes its point offsets from the same 36.
      FixedRecord head(36);
      head.I32(0, keys.a);
      head.I32(4, keys.b);
      head.I32(8, keys.c);
      head.I32(12, v.operation);
      head.F32(16, 0.0f);  // the vertices hold the rotation
      // The three keys are stored a second time in front of the point count. The reader passes
      // over this copy, but it has to stay for the count to be at 32.
      head.I32(20, keys.a);
      head.I32(24, keys.b);
      head.I32(28, keys.c);
      head.I32(32, int32_t(v.points.size()));
      head.WriteTo(out);
      for (const auto& p : v.points) {
        out.PutF32(p.x);
        out.PutF32(p.y);
      }
      return true;
    }
    FixedRecord r(36);
    r.I32(0, keys.a);
    r.I32(4, keys.b);
    r.I32(8, keys.c);
    r.I32(12, v.operation);
    r.F32(16, v.cx);
    r.F32(20, v.cy);
    r.F32(24, v.hw);
    r.F32(28, v.hh);
    r.F32(32, v.angle);
    r.WriteTo(out);
    return true;
  }

  // The record's first number selects the source, and without an engine for it the record is
  // dropped. Zone records have to come before the records of their shapes, because a shape is
  // refused when the zone at its position does not exist yet.
  void ApplyBinaryRecord(SettingsSectionId id, SettingsLoaderState& state, platform::ByteReader& rd) override {
    const RecordView v(rd);
    SourceEngine* e = EngineOf(state, v.I32(0));
    if (!e) return;
    if (id == 1022) {
      AreaValues a;
      a.index = v.I32(4);
      a.name = GetFixedName(v, 8, kBinaryNameSize);
      a.shapeCount = v.I32(60);
      a.zoneCount = v.I32(64);
      a.outlineColour = GetRgb(v, 68);
      a.fillColour = GetRgb(v, 71);
      a.outline = v.U8(74) != 0;
      a.fill = v.U8(75) != 0;
      a.grouped = v.U8(76) != 0;
      ApplyArena(*e, a);
      return;
    }
    if (id == 1076 || id == 1077) {
      // The zone position stored at byte 4 is not used: the zone goes to the end of the list.
      // Shape records find their zone by position, so they match only if zones arrive in ascending
      // position order into an arena without zones.
      AreaValues a;
      a.index = v.I32(8);
      a.name = GetFixedName(v, 12, kBinaryNameSize);
      a.threshold = v.I32(64);
      if (id == 1076) {
        a.shapeCount = v.I32(68);
        a.outlineColour = GetRgb(v, 72);
        a.fillColour = GetRgb(v, 75);
        a.outline = v.U8(78) != 0;
        a.fill = v.U8(79) != 0;
        a.grouped = v.U8(80) != 0;
        a.hidden = v.U8(81) != 0;
      } else {
        a.led = v.I32(68);
        a.marker = v.I32(72);
        a.shapeCount = v.I32(76);
        a.outlineColour = GetRgb(v, 80);
        a.fillColour = GetRgb(v, 83);
        a.outline = v.U8(86) != 0;
        a.fill = v.U8(87) != 0;
      }
      AppendZone(*e, id, a, true);
      return;
    }
    ShapeValues s;
    // A negative position means that the shape belongs to the arena itself, as with keys.b in the
    // writers.
    s.zonePosition = v.I32(4);
    s.forZone = s.zonePosition >= 0;
    s.operation = v.I32(12);
    if (id == 1028) {
      const int32_t n = v.I32(32);
      // The framework hands over exactly the record, so n points fit in it.
      for (int32_t i = 0; i < n && 36 + size_t(i + 1) * 8 <= rd.Remaining(); ++i)
        s.points.push_back({v.F32(36 + size_t(i) * 8), v.F32(40 + size_t(i) * 8)});
    } else {
      s.cx = v.F32(16), s.cy = v.F32(20), s.hw = v.F32(24), s.hh = v.F32(28), s.angle = v.F32(32);
    }
    AddShape(*e, id, s, /*byPosition=*/true);
  }

  // ---- Text -----------------------------------------------------------------------

  bool WriteTextSection(SettingsSectionId id, const SettingsKeys& keys, TextSettingsWriter& out) override {
    SourceEngine* e = target_.Engine(keys.a);
    ZQM_Arena* arena = e ? e->GetArena() : nullptr;
    if (!arena) return false;
    if (id == 1022) {
      const AreaValues a = AreaOf(*arena);
      out.Head(1022, "//Arena");
      out.Int(a.index, "//Arena index");
      out.Text(a.name, "//Arena name");
      out.Int(a.outline, "//Arena outline");
      out.Int(a.fill, "//Arena fill");
      WriteRgbLine(out, a.outlineColour, "//Arena outline color");
      WriteRgbLine(out, a.fillColour, "//Arena fill color");
      out.Int(a.grouped, "//Arena grouped");
      out.Int(arena->ShapeCount(), "//Num shapes in arena");
      out.Int(arena->ZoneCount(), "//Num zones in arena");
      return true;
    }
    if (id == 1076 || id == 1077) {
      const ZQM_BasicZOI* z = arena->Zone(keys.b);
      if (!z || IsDynamic(id) != (z->kind == kArenaObjectDynamicZone)) return false;
      const AreaValues a = AreaOf(*z);
      const std::string code = ZoneCode(*z, keys.a);
      const std::string c = "//Zone " + code;
      out.Head(id, id == 1076 ? c : "Zone " + code);
      out.Int(a.index, c + " index");
      out.Text(a.name, c + " name");
      out.Int(a.outline, c + " outline");
      out.Int(a.fill, c + " fill");
      WriteRgbLine(out, a.outlineColour, c + " outline color");
      WriteRgbLine(out, a.fillColour, c + " fill color");
      // From here the line order differs by kind: a static zone has grouped and hidden before the
      // threshold, a dynamic zone has LED and marker after it. The reader goes by line position
      // and not by the comments, so both have to change together.
      if (id == 1076) {
        out.Int(a.grouped, c + " grouped");
        out.Int(a.hidden, c + " hidden");
        out.Int(a.threshold, c + " threshold");
      } else {
        out.Int(a.threshold, c + " threshold");
        out.Int(a.led, c + " LED num");
        out.Int(a.marker, c + " Marker num");
      }
      out.Int(a.shapeCount, "//Num shapes in zone " + code);
      return true;
    }
    const ZQM_Shape* s = ShapeAt(*arena, keys.b, keys.c);
    if (!s) return false;
    const ShapeValues v = ValuesOf(*arena, keys.b, *s);
    // A freehand shape is written in two calls with the same keys, 1028 for the head and 1029 for
    // the points. The reader takes both in one call and expects the 1029 header directly after the
    // angle line.
    if (id == 1029) {
      if (ShapeSection(*s) != 1028) return false;
      out.Head(1029);
      out.Int(int(v.points.size()), "//Num point in freehand shape");
      for (const auto& p : v.points) out.Row({double(p.x), double(p.y)});
      return true;
    }
    if (ShapeSection(*s) != id) return false;
    out.Head(id);
    // Stores only whether the owner is a zone, not which one. The shape therefore has to be
    // written after its own zone and before the next zone.
    out.Int(keys.b >= 0 ? 1 : 0, keys.b >= 0 ? "//for zone" : "//for arena");
    out.Int(v.operation, "//Operation");
    if (id == 1028)
      out.Real(0.0, "//Angle");  // the vertices hold the rotation
    else
      out.Row({v.cx, v.cy, v.hw, v.hh, v.angle});
    return true;
  }

  // The lines are consumed even when there is no engine to change, so that the next section is
  // read from its own first line. False is returned only for ids not handled here, before anything
  // is read.
  bool ReadTextSection(SettingsSectionId id, SettingsLoaderState& state, std::FILE* f) override {
    SourceEngine* e = TextEngine(state);
    if (id == 1022) {
      AreaValues a;
      a.index = ReadIntLine(f);
      ReadValueTextLine(f, a.name);
      a.outline = ReadFlagLine(f);
      a.fill = ReadFlagLine(f);
      a.outlineColour = ReadRgbLine(f);
      a.fillColour = ReadRgbLine(f);
      a.grouped = ReadFlagLine(f);
      a.shapeCount = ReadIntLine(f);
      a.zoneCount = ReadIntLine(f);
      if (e) ApplyArena(*e, a);
      return true;
    }
    if (IsZoneId(id)) {
      AreaValues a;
      a.index = ReadIntLine(f);
      ReadValueTextLine(f, a.name);
      a.outline = ReadFlagLine(f);
      a.fill = ReadFlagLine(f);
      a.outlineColour = ReadRgbLine(f);
      a.fillColour = ReadRgbLine(f);
      if (!IsDynamic(id)) {
        a.grouped = ReadFlagLine(f);
        a.hidden = ReadFlagLine(f);
      }
      ReadThresholdLine(f, id, a);
      if (IsDynamic(id)) {
        a.led = ReadIntLine(f);
        a.marker = ReadIntLine(f);
      }
      a.shapeCount = ReadIntLine(f);
      if (e) AppendZone(*e, id, a, true);
      return true;
    }
    // 1029 is refused as a section of its own, since its lines are consumed while 1028 is read.
    if (id < 1025 || id > 1028) return false;
    ShapeValues s;
    s.forZone = ReadFlagLine(f);
    s.operation = ReadIntLine(f);
    if (id == 1028) {
      // The angle is read and not applied: the vertices hold the rotation.
      (void)ReadDoubleLine(f);
      if (ReadTextChunkHeader(f) == 1029) {
        // The count bounds the lines read, never an allocation; a block
        // that holds fewer rows than it counts ends at the end of the file,
        // which is no vertex (at the origin or anywhere).
        const int n = ReadIntLine(f);
        for (int i = 0; i < n; ++i) {
          ZQM_FreehandShape::PointF p;
          if (!ReadFloatPairLine(f, p.x, p.y)) break;
          s.points.push_back(p);
        }
      } else {
        (void)ReadIntLine(f);
      }
    } else {
      std::string line;
      ReadRawLine(f, line, 499);
      char sep[4];
      // Each %c takes one separator of any kind, so "10,20,5,5,0" and the same numbers split by
      // tabs both work. Five numbers and four separators make the nine conversions required.
      if (std::sscanf(line.c_str(), "%f%c%f%c%f%c%f%c%f", &s.cx, &sep[0], &s.cy, &sep[1], &s.hw, &sep[2], &s.hh,
                      &sep[3], &s.angle) != 9)
        return true;  // a geometry line without five values makes no shape
    }
    if (e) AddShape(*e, id, s, /*byPosition=*/false);
    return true;
  }

  // ---- Block ----------------------------------------------------------------------

  bool WriteBlockPayload(SettingsSectionId id, const SettingsKeys& keys, platform::ByteWriter& out) override {
    SourceEngine* e = target_.Engine(keys.a);
    ZQM_Arena* arena = e ? e->GetArena() : nullptr;
    if (!arena) return false;
    if (id == 1022) {
      const AreaValues a = AreaOf(*arena);
      // The payload holds no source number; ApplyBlocks is told the source by its caller. Byte 63
      // stays unset here, while in a static zone's block it is the hidden flag.
      FixedRecord r(72);
      r.I32(0, a.index);
      PutFixedName(r, 4, kBlockNameSize, a.name);
      r.U8(54, a.outline);
      r.U8(55, a.fill);
      PutRgb(r, 56, a.outlineColour);
      PutRgb(r, 59, a.fillColour);
      r.U8(62, a.grouped);
      r.I32(64, arena->ShapeCount());
      r.I32(68, arena->ZoneCount());
      r.WriteTo(out);
      return true;
    }
    if (id == 1076 || id == 1077) {
      const ZQM_BasicZOI* z = arena->Zone(keys.b);
      if (!z || IsDynamic(id) != (z->kind == kArenaObjectDynamicZone)) return false;
      const AreaValues a = AreaOf(*z);
      // Both kinds agree up to byte 67 except for bytes 62 and 63. At 68 a static block has its
      // shape count and a dynamic one its LED number, so the reader has to know the kind before it
      // reads that field.
      FixedRecord r(id == 1076 ? 72 : 80);
      r.I32(0, a.index);
      PutFixedName(r, 4, kBlockNameSize, a.name);
      r.U8(54, a.outline);
      r.U8(55, a.fill);
      PutRgb(r, 56, a.outlineColour);
      PutRgb(r, 59, a.fillColour);
      r.I32(64, a.threshold);
      if (id == 1076) {
        r.U8(62, a.grouped);
        r.U8(63, a.hidden);
        r.I32(68, a.shapeCount);
      } else {
        r.I32(68, a.led);
        r.I32(72, a.marker);
        r.I32(76, a.shapeCount);
      }
      r.WriteTo(out);
      return true;
    }
    const ZQM_Shape* s = ShapeAt(*arena, keys.b, keys.c);
    if (!s) return false;
    const ShapeValues v = ValuesOf(*arena, keys.b, *s);
    const int32_t owner = keys.b >= 0 ? 1 : 0;
    if (id == 1029) {
      if (ShapeSection(*s) != 1028) return false;
      // The leading count is what the reader gets from the block's Count(); the first coordinate
      // pair is then at offset 0 of the block's part.
      out.PutI32(int32_t(v.points.size()));
      for (const auto& p : v.points) {
        out.PutF32(p.x);
        out.PutF32(p.y);
      }
      return true;
    }
    if (ShapeSection(*s) != id) return false;
    if (id == 1028) {
      FixedRecord r(12);
      r.I32(0, owner);
      r.I32(4, v.operation);
      r.F32(8, 0.0f);
      r.WriteTo(out);
      return true;
    }
    // The owner flag at 0 is not consulted on reading: ApplyShapeBlocks knows the owner from the
    // block it started at.
    FixedRecord r(28);
    r.I32(0, owner);
    r.I32(4, v.operation);
    r.F32(8, v.cx);
    r.F32(12, v.cy);
    r.F32(16, v.hw);
    r.F32(20, v.hh);
    r.F32(24, v.angle);
    r.WriteTo(out);
    return true;
  }

  // All the work hangs on id 1022. Other ids return at once, because the walk from the arena block
  // already takes in the zones and shapes, and handling them again would add them twice. Nothing
  // is changed while probing.
  int ApplyBlocks(SettingsSectionId id, SettingsLoaderState& state, const SettingsBlockSet& set, int source) override {
    if (id != 1022) return 0;
    SourceEngine* e = EngineOf(state, source);
    const SettingsBlock* arenaBlock = OnlyBlock(set, 1022);
    if (!e || !arenaBlock || state.probeOnly) return 0;
    const RecordView v(*arenaBlock, 0);
    AreaValues a;
    a.index = v.I32(0);
    a.name = GetFixedName(v, 4, kBlockNameSize);
    a.outline = v.U8(54) != 0;
    a.fill = v.U8(55) != 0;
    a.outlineColour = GetRgb(v, 56);
    a.fillColour = GetRgb(v, 59);
    a.grouped = v.U8(62) != 0;
    a.shapeCount = ClampCount(v.I32(64));
    a.zoneCount = ClampCount(v.I32(68));
    if (!ApplyArena(*e, a)) return 0;
    // Has to run before the first AppendZone only by convention of the block order; it reads the
    // shapes directly behind the arena block, and false attaches them to the arena.
    ApplyShapeBlocks(*e, set, arenaBlock, a.shapeCount, false);
    for (int i = 1; i <= a.zoneCount; ++i) {
      // For each i the older zone ids are asked first and the current ones only if that finds
      // nothing. When neither has an i-th block, the loop goes on with the next number.
      const SettingsBlock* zb = set.FindNthAfter(1022, 1, 1023, 1024, i);
      if (!zb) zb = set.FindNthAfter(1022, 1, 1076, 1077, i);
      if (!zb) continue;
      const RecordView z(*zb, 0);
      AreaValues zone;
      zone.index = z.I32(0);
      zone.name = GetFixedName(z, 4, kBlockNameSize);
      zone.outline = z.U8(54) != 0;
      zone.fill = z.U8(55) != 0;
      zone.outlineColour = GetRgb(z, 56);
      zone.fillColour = GetRgb(z, 59);
      if (IsDynamic(zb->Id())) {
        zone.led = z.I32(68);
        zone.marker = z.I32(72);
        zone.shapeCount = ClampCount(z.I32(76));
      } else {
        zone.grouped = z.U8(62) != 0;
        zone.hidden = z.U8(63) != 0;
        zone.shapeCount = ClampCount(z.I32(68));
      }
      // The same four bytes at 64 hold a float in seconds in the older blocks and an integer in
      // frames in the current ones, so the id has to decide how they are read.
      if (zb->Id() == 1023 || zb->Id() == 1024) {
        zone.inSeconds = true;
        zone.thresholdSeconds = z.F32(64);
      } else {
        zone.threshold = z.I32(64);
      }
      // The shapes are attached to the last zone, so they are read straight after their zone is
      // added and only if that worked. Otherwise they would end up in the zone before it.
      if (AppendZone(*e, zb->Id(), zone, false))
        ApplyShapeBlocks(*e, set, zb, zone.shapeCount, true);
    }
    return 0;
  }

 private:
  // Returns 0 for any other type. That equals no section id, so the writers' comparisons fail and
  // nothing is stored.
  static int ShapeSection(const ZQM_Shape& s) {
    switch (s.type) {
      case kArenaObjectCircle: return 1025;
      case kArenaObjectEllipse: return 1026;
      case kArenaObjectRectangle: return 1027;
      case kArenaObjectPolygon: return 1028;
      default: return 0;
    }
  }

  // A negative zone stands for the arena, which owns shapes in the same way as a zone. The result
  // can be null, and each writer checks it before use.
  static const ZQM_Shape* ShapeAt(const ZQM_Arena& arena, int zone, int shape) {
    const ZQM_BasicZOI* owner = zone < 0 ? &arena : arena.Zone(zone);
    return owner ? owner->Shape(shape) : nullptr;
  }

  // What a writer stores of a shape: a dynamic zone's circle without its
  // centre and angle (it follows its object), a freehand shape as its
  // vertices.
  static ShapeValues ValuesOf(const ZQM_Arena& arena, int zone, const ZQM_Shape& s) {
    ShapeValues v;
    v.operation = s.operation;
    v.cx = s.centreX, v.cy = s.centreY, v.hw = s.halfWidth, v.hh = s.halfHeight, v.angle = s.angle;
    const ZQM_BasicZOI* owner = zone < 0 ? nullptr : arena.Zone(zone);
    if (owner && owner->kind == kArenaObjectDynamicZone && s.type == kArenaObjectCircle) v.cx = v.cy = v.angle = 0;
    // The finished outline is stored instead of the points as first entered. With the rotation
    // already in these vertices, applying an angle on reading would turn the shape twice.
    if (s.type == kArenaObjectPolygon)
      for (const ContourVertex& p : s.outline) v.points.push_back({float(p.x), float(p.y)});
    return v;
  }

  // Only records the value and its unit. Converting to frames waits for AppendZone, which has the
  // engine and so the frame rate.
  void ReadThresholdLine(std::FILE* f, int id, AreaValues& a) const {
    if (id == 1023 || id == 1024) {
      a.inSeconds = true;
      a.thresholdSeconds = ReadDoubleLine(f);
    } else {
      a.threshold = ReadIntLine(f);
    }
  }

  // Overwrites the arena's own values in place and leaves existing zones and shapes as they are.
  // False means that the source has no arena, which ends the block walk.
  bool ApplyArena(SourceEngine& e, const AreaValues& a) {
    platform::CSLock lock(e.Lock());
    ZQM_Arena* arena = e.GetArena();
    if (!arena) return false;
    ApplyCommon(*arena, a);
    arena->grouped = a.grouped;
    return true;
  }

  // A new zone of the section's kind at the end of the arena's list, with
  // (text and binary forms) its analysis event and element.
  bool AppendZone(SourceEngine& e, int id, const AreaValues& a, bool withAnalysis) {
    // Declared outside the braces because it is needed after the lock is released, when the other
    // sources and the application are consulted.
    int zonePosition = -1;
    {
      platform::CSLock lock(e.Lock());
      ZQM_Arena* arena = e.GetArena();
      if (!arena) return false;
      std::unique_ptr<ZQM_BasicZOI> zone;
      if (IsDynamic(id)) {
        zone = std::make_unique<ZQM_DynamicZOI>(e.GetSourceIndex());
        zone->kind = kArenaObjectDynamicZone;
        // Accepts LED numbers 0 to 2 and, below, marker numbers 0 to 11; an LED number of 3
        // becomes -1.
        zone->ledNumber = a.led >= 0 && a.led < 3 ? a.led : -1;
        zone->markerNumber = a.marker >= 0 && a.marker < 12 ? a.marker : -1;
      } else {
        zone = std::make_unique<ZQM_BasicZOI>(e.GetSourceIndex());
        zone->kind = kArenaObjectStaticZone;
        zone->grouped = a.grouped;
        zone->hidden = a.hidden;
      }
      ApplyCommon(*zone, a);
      // Built only after the kind and ApplyCommon are set, since ZoneCode reads both the kind and
      // the zone number.
      zone->code = QString::fromStdString(ZoneCode(*zone, e.GetSourceIndex()));
      zone->caption = QString("Zone %1").arg(a.index + 1);
      // These three drawing values are not part of a zone section, so the new zone takes them from
      // the arena.
      zone->transparency = arena->transparency;
      zone->lineWidth = arena->lineWidth;
      zone->handleSize = arena->handleSize;
      if (a.inSeconds) {
        // Rounds down: 0.5 s at 25 frames per second is 12.5 and gives 12, while 60 s gives 1500
        // and is cut to 999. A negative time gives 0. The isfinite test is needed because
        // converting NaN to an integer is undefined.
        const double frames = std::floor(a.thresholdSeconds * double(e.GetTrackingFrameRate()));
        zone->timeThreshold = std::isfinite(frames) ? int32_t(std::clamp(frames, 0.0, double(kMaxThresholdFrames))) : 0;
      } else {
        zone->timeThreshold = a.threshold;
      }
      // Ownership passes to the arena, so zone is empty from here on. The event tables are resized
      // after the zone is in and before an event refers to its position.
      zonePosition = arena->AddZone(std::move(zone));
      e.ResizeEventZoneTables();
      if (withAnalysis) {
        e.AddAnalysisEvent();
        // The event just added is the last one, hence count minus one.
        const int32_t ev = e.GetAnalEventCount() - 1;
        e.SetAnalEventTarget(ev, 0);
        e.SetAnalEventZoneNumber(ev, zonePosition);
        e.SetAnalEventUseAveragedCentGrav(ev, true);
      }
    }
    // The application's element is shared by the sources, so it is added once and only when all
    // earlier sources have this position too. With two zones in source 0, the third zone of source
    // 1 (position 2) adds none.
    if (withAnalysis && AllSourcesHaveZone(e.GetSourceIndex(), zonePosition) && !app_.HasZoneElement(zonePosition))
      app_.AddZoneElement(zonePosition);
    return true;
  }

  // Every source before `source` has more than `zone` zones.
  bool AllSourcesHaveZone(int source, int zone) const {
    // For source 0 the loop does not run and the answer is true.
    for (int s = 0; s < source; ++s)
      if (target_.GetZoneCount(s) <= zone) return false;
    return true;
  }

  // The shape a section describes, added to the arena or to a zone: the last
  // zone read (text and block forms) or the zone at the record's position
  // (binary form). Dropped without an arena or the zone.
  void AddShape(SourceEngine& e, int id, const ShapeValues& s, bool byPosition) {
    platform::CSLock lock(e.Lock());
    ZQM_Arena* arena = e.GetArena();
    if (!arena) return;
    int zone = -1;
    if (s.forZone) {
      zone = byPosition ? s.zonePosition : arena->ZoneCount() - 1;
      // With no zone read yet, the last position is 0 - 1 = -1 and the shape is dropped here.
      // Without this test a zone's shape would fall through to the arena, because a negative zone
      // means the arena below.
      if (zone < 0 || zone >= arena->ZoneCount()) return;
    }
    ZQM_BasicZOI& owner = zone < 0 ? static_cast<ZQM_BasicZOI&>(*arena) : *arena->Zone(zone);
    const int op = ValidOperation(s.operation);
    // Serves twice: to see whether the engine really added a shape, and as the index of that new
    // shape.
    const int before = owner.ShapeCount();
    switch (id) {
      case 1025:
        zone < 0 ? e.AddArenaCircle(s.cx, s.cy, s.hw, s.hh, s.angle, op)
                 : e.AddZoneCircle(zone, s.cx, s.cy, s.hw, s.hh, s.angle, op);
        break;
      case 1026:
        zone < 0 ? e.AddArenaEllipse(s.cx, s.cy, s.hw, s.hh, s.angle, op)
                 : e.AddZoneEllipse(zone, s.cx, s.cy, s.hw, s.hh, s.angle, op);
        break;
      case 1027:
        zone < 0 ? e.AddArenaRectangle(s.cx, s.cy, s.hw, s.hh, s.angle, op)
                 : e.AddZoneRectangle(zone, s.cx, s.cy, s.hw, s.hh, s.angle, op);
        break;
      case 1028:
        // Created without points and with angle 0; FillFreehand supplies the vertices below.
        zone < 0 ? e.AddArenaFreehand(0.0f, op) : e.AddZoneFreehand(zone, 0.0f, op);
        break;
      default: return;
    }
    if (owner.ShapeCount() != before + 1) return;
    ZQM_Shape* shape = owner.Shape(before);
    if (id == 1028 && !FillFreehand(e, zone, before, *static_cast<ZQM_FreehandShape*>(shape), s.points)) {
      // Points that cannot be normalised make no shape.
      owner.shapes.pop_back();
      return;
    }
    // Works from the part to the whole: the shape's geometry, then its owner's area, then for the
    // arena its bounds and mask. The bounds need a frame and are skipped until the engine has one.
    shape->RecomputeGeometry();
    owner.RebuildArea();
    if (zone < 0 && e.GetFrame()) arena->ComputeBounds(*e.GetFrame());
    shape->handlesShown = false;
    if (zone < 0) e.RebuildArenaMask();
  }

  // Returns false at the first coordinate that is not finite or when the points cannot be
  // normalised. Earlier points are then already in the shape, so the caller has to remove the
  // shape as a whole.
  static bool FillFreehand(SourceEngine& e, int zone, int index, ZQM_FreehandShape& f,
                           const std::vector<ZQM_FreehandShape::PointF>& points) {
    for (size_t i = 0; i < points.size(); ++i) {
      const auto& p = points[i];
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
      f.AddPoint(p.x, p.y);
      // Limits only the integer copy used for the bounding box, because converting a float beyond
      // the int32 range is undefined. The point itself is added unchanged.
      const int32_t x = int32_t(std::clamp(p.x, -1e6f, 1e6f)), y = int32_t(std::clamp(p.y, -1e6f, 1e6f));
      // The first point sets the box and later ones widen it, so no earlier box values are carried
      // in.
      if (i == 0) {
        f.boxMinX = f.boxMaxX = x;
        f.boxMinY = f.boxMaxY = y;
      } else if (zone < 0) {
        e.ExtendZoneBounds(index, x, y);
      } else {
        e.ExtendNestedZoneBounds(zone, index, x, y);
      }
    }
    return f.NormalizePoints();
  }

  // The shape blocks that follow `from`, `count` shapes; a freehand block and
  // its point block count as one. The walk stops at a block of another kind.
  void ApplyShapeBlocks(SourceEngine& e, const SettingsBlockSet& set, const SettingsBlock* from, int count,
                        bool forZone) {
    // Here k counts blocks after `from` and i counts shapes. For a freehand shape followed by a
    // circle, the blocks at 1 and 2 make the first shape and the circle is at 3.
    int k = 1;
    for (int i = 0; i < count; ++i) {
      const SettingsBlock* b = set.FindFollowing(from, k);
      if (!b || !IsShapeBlock(b->Id())) return;
      const RecordView v(*b, 0);
      ShapeValues s;
      s.forZone = forZone;
      s.operation = v.I32(4);
      if (b->Id() == 1028) {
        const SettingsBlock* points = set.FindFollowing(from, k + 1);
        if (points && points->Id() == 1029) {
          const std::vector<uint8_t>& bytes = points->Part(0);
          const RecordView pv(bytes.data(), bytes.size());
          // Stops at the smaller of the stored count and what the bytes hold: a count of 5 with 24
          // bytes gives 3 points.
          for (int32_t j = 0; j < points->Count() && size_t(j + 1) * 8 <= bytes.size(); ++j)
            s.points.push_back({pv.F32(size_t(j) * 8), pv.F32(size_t(j) * 8 + 4)});
          k += 2;
        } else {
          k += 1;
        }
      } else {
        s.cx = v.F32(8), s.cy = v.F32(12), s.hw = v.F32(16), s.hh = v.F32(20), s.angle = v.F32(24);
        k += 1;
      }
      AddShape(e, b->Id(), s, false);
    }
  }
};

}  // namespace

std::unique_ptr<SettingsSectionCodec> MakeArenaSections(SourceSettingsTarget& target) {
  return std::make_unique<ArenaSections>(target);
}

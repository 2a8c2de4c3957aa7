// How the tracking result is drawn on a source's video: the current 1055,
// the longer 1089 (with the nose and tail points) and the earlier 1038 and
// 1019. The two transparencies are one setting of all sources: writers take
// the first row's, readers set all eight rows.
#include <string>

#include "engine/SourceEngine.h"
#include "sections/SectionCodecs.h"
#include "sections/SectionLines.h"
#include "sections/SectionRows.h"
#include "sections/SourceSettingsTarget.h"
#include "tracking/ZQM_VisualizStruct.h"

namespace {

// Meeting point of the forms: Current fills it from the engine, ReadLayout and ReadTextSection
// from stored data, and Apply carries it into the engine. A field that a version lacks keeps the
// default given here, so Apply needs the version to tell a stored zero from an absent value.
struct Vis {
  bool showTrack = false, wholeTrack = false, connections = false, showCog = false, showAverage = false;
  int32_t points = 0, shape = 0, size = 0;
  SectionRgb average, window, fillAll, nose, tail;
  bool showWindow = false, showContour = false, fillContour = false, fillAllContours = false;
  bool showNose = false, showTail = false;
  int32_t noseTailSize = 0;
  float contourTransparency = 0, trackTransparency = 0;
};

// Offsets in one form; -1 where the version lacks the field. Block layouts
// count the block's id (base 4). `pointsByte`: the 1019 block keeps the
// number of points in one byte.
struct VisLayout {
  // `size` leaves out a block's id while the offsets count it, so the last field of a block may
  // start at an offset equal to `size`: `trackT` at 44 in block 1055 ends at 48, which is 4 + 44.
  size_t size, base;
  // The tables below are positional: a field added or moved here must be added or moved in all
  // five, and the compiler accepts two swapped ints.
  int source, showTrack, whole, points, connections, showCog, shape, size_, showAvg, avgColour, showWnd, wndColour,
      showContour, fill, fillAll, fillAllColour, contourT, trackT, showNose, noseColour, showTail, tailColour,
      noseTailSize;
  bool pointsByte;
};
// Ints, colours, floats, then flags. A colour takes three bytes, so the three colours lie at 16,
// 19 and 22, and the floats start at the next multiple of four, 28.
constexpr VisLayout kBinary1055{48, 0, 0,  36, 37, 4,  38, 39, 8,  12, 40, 16, 41, 19, 42,
                                43, 44, 22, 28, 32, -1, -1, -1, -1, -1, false};
// Nose and tail fields sit among fields of their own kind instead of at the end, so the offsets
// past 12 differ from 1055. Five colours fill 28 to 42, which moves the first flag from 36 to 43.
constexpr VisLayout kBinary1089{56, 0, 0,  43, 44, 4,  45, 46, 8,  12, 47, 28, 48, 31, 51,
                                52, 53, 40, 20, 24, 49, 34, 50, 37, 16, false};
constexpr VisLayout kBlock1055{44, 4,  -1, 4,  5,  8,  12, 13, 16, 20, 24, 25, 28, 29, 32,
                               33, 34, 35, 40, 44, -1, -1, -1, -1, -1, false};
// Dropping the connections flag moves `showCog` to 12. The gap before the shape at 16 takes up the
// byte, so the later offsets equal those of 1055.
constexpr VisLayout kBlock1038{44, 4,  -1, 4,  5,  8,  -1, 12, 16, 20, 24, 25, 28, 29, 32,
                               33, 34, 35, 40, 44, -1, -1, -1, -1, -1, false};
// With the points in byte 6 and `showCog` in byte 7 the shape starts at 8, and it and every later
// field lie 8 lower than in 1038.
constexpr VisLayout kBlock1019{36, 4,  -1, 4,  5,  6,  -1, 7,  8,  12, 16, 17, 20, 21, 24,
                               25, 26, 27, 32, 36, -1, -1, -1, -1, -1, true};

// Skips a field the version lacks: a writer puts nothing, a reader leaves the default in Vis.
// Without the test, -1 would become a huge size_t.
template <typename F>
void AtOffset(int offset, F f) {
  if (offset >= 0) f(size_t(offset));
}

class VisualisationSections : public SectionCodecBase {
 public:
  using SectionCodecBase::SectionCodecBase;

  bool WriteBinaryRecord(SettingsSectionId id, const SettingsKeys& keys, platform::ByteWriter& out) override {
    if (id != 1055 && id != 1089) return false;
    return WriteLayout(id == 1055 ? kBinary1055 : kBinary1089, Current(keys.a, true), keys.a, out);
  }

  void ApplyBinaryRecord(SettingsSectionId id, SettingsLoaderState& state, platform::ByteReader& rd) override {
    if (id != 1055 && id != 1089) return;
    const RecordView v(rd);
    const VisLayout& l = id == 1055 ? kBinary1055 : kBinary1089;
    // Both binary tables have the source index at offset 0, so it can be read before the layout is
    // used. If EngineOf gives null, Apply changes nothing.
    Apply(id, EngineOf(state, v.I32(0)), ReadLayout(l, v));
  }

  bool WriteBlockPayload(SettingsSectionId id, const SettingsKeys& keys, platform::ByteWriter& out) override {
    if (id != 1055) return false;
    return WriteLayout(kBlock1055, Current(keys.a, true), keys.a, out);
  }

  int ApplyBlocks(SettingsSectionId id, SettingsLoaderState& state, const SettingsBlockSet& set, int source) override {
    (void)id;
    // The earliest version a set holds is the one applied.
    const std::pair<SettingsSectionId, const VisLayout*> versions[] = {
        {1019, &kBlock1019}, {1038, &kBlock1038}, {1055, &kBlock1055}};
    for (const auto& [version, layout] : versions) {
      if (const SettingsBlock* b = OnlyBlock(set, version)) {
        // Passes the version of the block found, not `id`, because Apply uses it to decide what to
        // leave alone. With both a 1038 and a 1055 block found, the 1038 values are applied and
        // the connections flag stays as it was.
        Apply(version, EngineOf(state, source), ReadLayout(*layout, RecordView(*b, 4)));
        break;
      }
    }
    return 0;
  }

  // Values are read back by position, so the order here must match ReadTextSection. The five extra
  // lines of 1089 go between the window colour and the contour flag in both.
  bool WriteTextSection(SettingsSectionId id, const SettingsKeys& keys, TextSettingsWriter& out) override {
    if (id != 1055 && id != 1089) return false;
    const Vis v = Current(keys.a, false);
    out.Head(id);
    out.Int(v.showTrack, "//Show track");
    // The blank after this line's end is part of the format.
    out.Line(std::to_string(int(v.wholeTrack)) + "\t//Show whole track\n ");
    out.Int(v.points, "//Track points to show");
    out.Int(v.connections, "//Show LED and marker connections");
    out.Int(v.showCog, "//Show cent. grav.");
    out.Int(v.shape, "//Cent. grav. shape");  // every value, so the lines after it stay in place
    out.Int(v.size, "//Cent. grav. size");
    out.Int(v.showAverage, "//Show average cent. grav.");
    WriteRgbLine(out, v.average, "//Color of averaged cent. grav.");
    out.Int(v.showWindow, "//Show tracking wnd");
    WriteRgbLine(out, v.window, "//Color of tracking wnd");
    if (id == 1089) {
      out.Int(v.showNose, "//Show nose");
      WriteRgbLine(out, v.nose, "//Color of nose point");
      out.Int(v.showTail, "//Show tail");
      WriteRgbLine(out, v.tail, "//Color of tail point");
      out.Int(v.noseTailSize, "//Size of nose and tail point ");
    }
    out.Int(v.showContour, "//Show contour");
    out.Int(v.fillContour, "//Fill contour");
    out.Int(v.fillAllContours, "//Fill all contours");
    WriteRgbLine(out, v.fillAll, "//Color to fill all found contours");
    out.Real(v.contourTransparency, "//Contour transpar", 2);
    out.Real(v.trackTransparency, "//Track transpar", 2);
    return true;
  }

  bool ReadTextSection(SettingsSectionId id, SettingsLoaderState& state, std::FILE* f) override {
    Vis v;
    v.showTrack = ReadFlagLine(f);
    v.wholeTrack = ReadFlagLine(f);
    v.points = ReadIntLine(f);
    // The 1019 and 1038 text has no such line. Reading one anyway would take the next flag for it
    // and shift every later value by a line.
    if (id == 1055 || id == 1089) v.connections = ReadFlagLine(f);
    v.showCog = ReadFlagLine(f);
    v.shape = ReadIntLine(f);
    v.size = ReadIntLine(f);
    v.showAverage = ReadFlagLine(f);
    v.average = ReadRgbLine(f);
    v.showWindow = ReadFlagLine(f);
    v.window = ReadRgbLine(f);
    if (id == 1089) {
      v.showNose = ReadFlagLine(f);
      v.nose = ReadRgbLine(f);
      v.showTail = ReadFlagLine(f);
      v.tail = ReadRgbLine(f);
      v.noseTailSize = ReadIntLine(f);
    }
    v.showContour = ReadFlagLine(f);
    v.fillContour = ReadFlagLine(f);
    v.fillAllContours = ReadFlagLine(f);
    v.fillAll = ReadRgbLine(f);
    v.contourTransparency = ReadFloatLine(f);
    v.trackTransparency = ReadFloatLine(f);
    // The engine is looked up only after all lines are read, so the file moves past the section
    // even if there is none. 1019 and 1038 have the same lines and are applied alike.
    Apply(id == 1019 ? 1038 : id, TextEngine(state), v);
    return true;
  }

 private:
  // `savedFill`: the binary and block forms keep the fill-all flag's copy
  // that survives a mode change's override; the text form the current flag.
  Vis Current(int s, bool savedFill) const {
    Vis v;
    const ZQM_VisualizStruct& first = g_VisualizStruct[0];
    // Read before the engine test because they belong to no single source: a record for a source
    // without an engine still holds the real transparencies beside default values.
    v.contourTransparency = first.contourTransparency;
    v.trackTransparency = first.trackTransparency;
    SourceEngine* e = target_.Engine(s);
    if (!e) return v;
    v.showTrack = e->GetShowTrackAny();
    v.wholeTrack = e->GetShowWholeTrack();
    v.points = e->GetTrackPointsToShow();
    // This flag lives in the source's row, not in the engine; without a row it is saved as false.
    if (const ZQM_VisualizStruct* row = VisualizRow(s)) v.connections = row->showConnections;
    v.showCog = e->GetShowCentGrav();
    v.shape = e->GetCentGravShape();
    v.size = e->GetCentGravSize();
    v.showAverage = e->GetShowAverageCentGrav();
    e->GetAverageCentGravColor(v.average.r, v.average.g, v.average.b);
    v.showWindow = e->GetShowTrackingWindow();
    e->GetTrackingWindowColor(v.window.r, v.window.g, v.window.b);
    v.showNose = e->GetShowNose();
    e->GetNosePointColor(v.nose.r, v.nose.g, v.nose.b);
    v.showTail = e->GetShowTail();
    e->GetTailPointColor(v.tail.r, v.tail.g, v.tail.b);
    v.noseTailSize = e->GetNoseTailPointSize();
    v.showContour = e->GetShowContour();
    v.fillContour = e->GetFillContour();
    v.fillAllContours = savedFill ? e->GetSavedFillAllContours() : e->GetFillAllContours();
    e->GetFillAllContoursColor(v.fillAll.r, v.fillAll.g, v.fillAll.b);
    return v;
  }

  // Fields are placed by offset, so the order of these calls is free, and the record goes to `out`
  // in one step at the end. A field added here needs its counterpart in ReadLayout.
  static bool WriteLayout(const VisLayout& l, const Vis& v, int s, platform::ByteWriter& out) {
    FixedRecord r(l.size, l.base);
    AtOffset(l.source, [&](size_t o) { r.I32(o, s); });
    r.U8(size_t(l.showTrack), v.showTrack);
    r.U8(size_t(l.whole), v.wholeTrack);
    if (l.pointsByte) r.U8(size_t(l.points), uint8_t(v.points));
    else r.I32(size_t(l.points), v.points);
    AtOffset(l.connections, [&](size_t o) { r.U8(o, v.connections); });
    r.U8(size_t(l.showCog), v.showCog);
    r.I32(size_t(l.shape), v.shape);
    r.I32(size_t(l.size_), v.size);
    r.U8(size_t(l.showAvg), v.showAverage);
    PutRgb(r, l.avgColour, v.average);
    r.U8(size_t(l.showWnd), v.showWindow);
    PutRgb(r, l.wndColour, v.window);
    r.U8(size_t(l.showContour), v.showContour);
    r.U8(size_t(l.fill), v.fillContour);
    r.U8(size_t(l.fillAll), v.fillAllContours);
    PutRgb(r, l.fillAllColour, v.fillAll);
    r.F32(size_t(l.contourT), v.contourTransparency);
    r.F32(size_t(l.trackT), v.trackTransparency);
    AtOffset(l.showNose, [&](size_t o) { r.U8(o, v.showNose); });
    AtOffset(l.noseColour, [&](size_t o) { PutRgb(r, int(o), v.nose); });
    AtOffset(l.showTail, [&](size_t o) { r.U8(o, v.showTail); });
    AtOffset(l.tailColour, [&](size_t o) { PutRgb(r, int(o), v.tail); });
    AtOffset(l.noseTailSize, [&](size_t o) { r.I32(o, v.noseTailSize); });
    r.WriteTo(out);
    return true;
  }

  // Any nonzero byte counts as true. Numbers are taken as stored; the range of the shape is
  // checked later, in Apply.
  static Vis ReadLayout(const VisLayout& l, const RecordView& r) {
    Vis v;
    v.showTrack = r.U8(size_t(l.showTrack)) != 0;
    v.wholeTrack = r.U8(size_t(l.whole)) != 0;
    v.points = l.pointsByte ? r.U8(size_t(l.points)) : r.I32(size_t(l.points));
    AtOffset(l.connections, [&](size_t o) { v.connections = r.U8(o) != 0; });
    v.showCog = r.U8(size_t(l.showCog)) != 0;
    v.shape = r.I32(size_t(l.shape));
    v.size = r.I32(size_t(l.size_));
    v.showAverage = r.U8(size_t(l.showAvg)) != 0;
    v.average = GetRgb(r, l.avgColour);
    v.showWindow = r.U8(size_t(l.showWnd)) != 0;
    v.window = GetRgb(r, l.wndColour);
    v.showContour = r.U8(size_t(l.showContour)) != 0;
    v.fillContour = r.U8(size_t(l.fill)) != 0;
    v.fillAllContours = r.U8(size_t(l.fillAll)) != 0;
    v.fillAll = GetRgb(r, l.fillAllColour);
    v.contourTransparency = r.F32(size_t(l.contourT));
    v.trackTransparency = r.F32(size_t(l.trackT));
    AtOffset(l.showNose, [&](size_t o) { v.showNose = r.U8(o) != 0; });
    AtOffset(l.noseColour, [&](size_t o) { v.nose = GetRgb(r, int(o)); });
    AtOffset(l.showTail, [&](size_t o) { v.showTail = r.U8(o) != 0; });
    AtOffset(l.tailColour, [&](size_t o) { v.tail = GetRgb(r, int(o)); });
    AtOffset(l.noseTailSize, [&](size_t o) { v.noseTailSize = r.I32(o); });
    return v;
  }

  // `version` protects settings the stored form did not hold: 1038 leaves connections, nose and
  // tail as they are, 1055 sets connections but leaves nose and tail. A null engine ends the call
  // before the shared transparencies are touched too.
  void Apply(SettingsSectionId version, SourceEngine* e, const Vis& v) {
    if (!e) return;
    {
      // Held over the whole group of setters, so other holders of this lock do not meet a
      // half-applied section. The inner braces release it before the rows of all sources are
      // written.
      platform::CSLock lock(e->Lock());
      e->SetShowTrack(v.showTrack);
      e->SetShowWholeTrack(v.wholeTrack);
      e->SetTrackPointsToShow(v.points);
      if (version == 1055 || version == 1089)
        if (ZQM_VisualizStruct* row = VisualizRow(e->GetSourceIndex())) row->showConnections = v.connections;
      e->SetShowCentGrav(v.showCog);
      // Only 0 to 4 are accepted. With a stored 5 the engine keeps its present shape and the rest
      // of the section is still applied.
      if (v.shape >= 0 && v.shape <= 4) e->SetCentGravShape(v.shape);
      e->SetCentGravSize(v.size);
      e->SetShowAverageCentGrav(v.showAverage);
      e->SetAverageCentGravColor(v.average.r, v.average.g, v.average.b);
      e->SetShowTrackingWindow(v.showWindow);
      e->SetTrackingWindowColor(v.window.r, v.window.g, v.window.b);
      if (version == 1089) {
        e->SetShowNose(v.showNose);
        e->SetNosePointColor(v.nose.r, v.nose.g, v.nose.b);
        e->SetShowTail(v.showTail);
        e->SetTailPointColor(v.tail.r, v.tail.g, v.tail.b);
        e->SetNoseTailPointSize(v.noseTailSize);
      }
      e->SetShowContour(v.showContour);
      e->SetFillContour(v.fillContour);
      e->SetFillAllContours(v.fillAllContours);
      e->SetFillAllContoursColor(v.fillAll.r, v.fillAll.g, v.fillAll.b);
    }
    // Each applied section overwrites the transparencies for all sources, so after several sources
    // are loaded the last one applied decides.
    SetAllRows(target_, [&](ZQM_VisualizStruct& row) {
      row.contourTransparency = v.contourTransparency;
      row.trackTransparency = v.trackTransparency;
    });
  }
};

}  // namespace

std::unique_ptr<SettingsSectionCodec> MakeVisualisationSections(SourceSettingsTarget& target) {
  return std::make_unique<VisualisationSections>(target);
}

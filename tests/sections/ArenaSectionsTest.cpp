// The arena, zone and shape sections in the three forms against real
// engines: a full arena over two sources saved and loaded into fresh
// engines, the layouts the files must keep, and hostile records made by code.
#include <cmath>
#include <cstring>

#include "SectionsFixture.h"
#include "arena/ZQM_Arena.h"
#include "platform/ByteCodec.h"
#include "settings/BinaryChunkReader.h"
#include "settings/SettingsIndex.h"
#include "settings/TextSettings.h"

namespace sectiontest {
namespace {

// The analysis-element list the sections add zone elements to.
class ElementList : public SettingsApplication {
 public:
  bool HasZoneElement(int zone) const override { return std::count(zones.begin(), zones.end(), zone) > 0; }
  void AddZoneElement(int zone) override { zones.push_back(zone); }
  bool HasSequenceElement(int q) const override { return std::count(sequences.begin(), sequences.end(), q) > 0; }
  void AddSequenceElement(int q) override { sequences.push_back(q); }
  std::vector<int> zones, sequences;
};

class ArenaSections : public SectionsFixture {
 protected:
  void SetUp() override {
    SectionsFixture::SetUp();
    settings = std::make_unique<SettingsPersistence>(g_CameraList, &elements);
    MakeEngines();
  }

  static void Freehand(ZQM_Shape* shape, const std::vector<std::pair<float, float>>& points) {
    auto* f = dynamic_cast<ZQM_FreehandShape*>(shape);
    ASSERT_NE(f, nullptr);
    for (auto [x, y] : points) f->AddPoint(x, y);
    ASSERT_TRUE(f->NormalizePoints());
    f->RecomputeGeometry();
  }
  ZQM_BasicZOI& NewZone(SourceEngine& e, bool dynamic, const QString& name, int number) {
    std::unique_ptr<ZQM_BasicZOI> z;
    if (dynamic) {
      z = std::make_unique<ZQM_DynamicZOI>(e.GetSourceIndex());
      z->kind = kArenaObjectDynamicZone;
    } else {
      z = std::make_unique<ZQM_BasicZOI>(e.GetSourceIndex());
    }
    z->name = name;
    z->zoneNumber = number;
    const int at = e.GetArena()->AddZone(std::move(z));
    e.ResizeEventZoneTables();
    return *e.GetArena()->Zone(at);
  }

  // Source 0: circle, ellipse, rectangle and a freehand shape turned by
  // 0.5 rad, one of each operation; a static zone "A/B" with a hole, a
  // dynamic zone on LED 2 and marker 5, and a zone of a freehand and a
  // circle. Source 1: a rectangle arena with one zone.
  void BuildArenas() {
    SourceEngine& e = E(0);
    e.CreateArena();
    ZQM_Arena& a = *e.GetArena();
    a.name = "Main arena";
    a.zoneNumber = 4;
    a.fillOn = true;
    a.grouped = true;
    a.SetOutlineColor(10, 20, 30);
    a.SetFillColor(0, 0, 0);
    e.AddArenaCircle(320, 240, 220, 220, 0, kShapeUnion);
    e.AddArenaEllipse(320, 240, 200, 150, 0.3f, kShapeIntersect);
    e.AddArenaRectangle(320, 240, 40, 30, 0.2f, kShapeSubtract);
    e.AddArenaFreehand(0, kShapeExclusiveOr);
    ZQM_Shape* f = a.Shape(3);
    f->angle = 0.5f;
    Freehand(f, {{150, 150}, {210, 160}, {220, 210}, {180, 240}, {140, 200}});
    a.RebuildArea();
    a.ComputeBounds(*e.GetFrame());

    ZQM_BasicZOI& z0 = NewZone(e, false, "A/B", 0);
    z0.timeThreshold = 17;
    z0.hidden = true;
    z0.SetOutlineColor(200, 100, 50);
    z0.SetFillColor(1, 2, 3);
    e.AddZoneRectangle(0, 200, 200, 50, 50, 0, kShapeUnion);
    e.AddZoneEllipse(0, 200, 200, 20, 10, 0.4f, kShapeSubtract);
    z0.RebuildArea();
    ZQM_BasicZOI& z1 = NewZone(e, true, "Follower", 1);
    z1.ledNumber = 2;
    z1.markerNumber = 5;
    z1.timeThreshold = 4;
    e.AddZoneCircle(1, 0, 0, 20, 20, 0, kShapeUnion);  // it follows its object
    z1.RebuildArea();
    ZQM_BasicZOI& z2 = NewZone(e, false, "Corner", 2);
    e.AddZoneFreehand(2, 0, kShapeUnion);
    Freehand(z2.Shape(0), {{400, 300}, {460, 310}, {450, 380}, {410, 370}});
    e.AddZoneCircle(2, 500, 400, 30, 30, 0, kShapeUnion);
    z2.RebuildArea();

    SourceEngine& g = E(1);
    g.CreateArena();
    g.AddArenaRectangle(160, 120, 150, 110, 0, kShapeUnion);
    g.GetArena()->RebuildArea();
    NewZone(g, false, "Second", 0);
    g.AddZoneCircle(0, 100, 100, 30, 30, 0, kShapeUnion);
    g.GetArena()->Zone(0)->RebuildArea();
  }


 public:
  // Whether each pixel (every second one) is inside, zone by zone.
  static std::vector<bool> Mask(const ZQM_BasicZOI& z, int w, int h) {
    std::vector<bool> m;
    for (int y = 0; y < h; y += 2)
      for (int x = 0; x < w; x += 2) m.push_back(z.IsInside(x, y));
    return m;
  }

 protected:
  ElementList elements;
};

struct Kept {
  QString name;
  int index, kind, shapes, threshold, led, marker;
  bool outline, fill, grouped, hidden;
  ZQM_ColorBytes outlineColour, fillColour;
  std::vector<int> shapeKinds, operations;
  std::vector<std::vector<ContourVertex>> outlines;
  std::vector<bool> mask;
};

Kept Keep(const ZQM_BasicZOI& z, int w, int h, bool withMask) {
  Kept k{z.name, z.zoneNumber, z.kind, z.ShapeCount(), z.timeThreshold, z.ledNumber, z.markerNumber,
         z.outlineOn, z.fillOn, z.grouped, z.hidden, z.outlineColor, z.fillColor, {}, {}, {}, {}};
  for (const auto& s : z.shapes) {
    k.shapeKinds.push_back(s->type);
    k.operations.push_back(s->operation);
    k.outlines.push_back(s->outline);
  }
  if (withMask) k.mask = ArenaSections::Mask(z, w, h);
  return k;
}

void ExpectSame(const Kept& a, const Kept& b, const std::string& what) {
  EXPECT_EQ(a.name, b.name) << what;
  EXPECT_EQ(a.index, b.index) << what;
  EXPECT_EQ(a.kind, b.kind) << what;
  EXPECT_EQ(a.threshold, b.threshold) << what;
  EXPECT_EQ(a.led, b.led) << what;
  EXPECT_EQ(a.marker, b.marker) << what;
  EXPECT_EQ(a.outline, b.outline) << what;
  EXPECT_EQ(a.fill, b.fill) << what;
  EXPECT_EQ(a.grouped, b.grouped) << what;
  EXPECT_EQ(a.hidden, b.hidden) << what;
  EXPECT_EQ(a.outlineColour.Pixel(), b.outlineColour.Pixel()) << what;
  EXPECT_EQ(a.fillColour.Pixel(), b.fillColour.Pixel()) << what;
  EXPECT_EQ(a.shapeKinds, b.shapeKinds) << what;
  EXPECT_EQ(a.operations, b.operations) << what;
  ASSERT_EQ(a.outlines.size(), b.outlines.size()) << what;
  for (size_t s = 0; s < a.outlines.size(); ++s) {
    ASSERT_EQ(a.outlines[s].size(), b.outlines[s].size()) << what << " shape " << s;
    for (size_t v = 0; v < a.outlines[s].size(); ++v) {
      EXPECT_NEAR(a.outlines[s][v].x, b.outlines[s][v].x, 1e-3) << what << " shape " << s << " vertex " << v;
      EXPECT_NEAR(a.outlines[s][v].y, b.outlines[s][v].y, 1e-3) << what << " shape " << s << " vertex " << v;
    }
  }
  EXPECT_TRUE(a.mask == b.mask) << what << ": the zone's pixels differ";
}

std::vector<Kept> KeepAll(SourceEngine& e) {
  std::vector<Kept> out;
  const ZQM_Arena* a = e.GetArena();
  if (!a) return out;
  const int w = e.GetFrameWidth(), h = e.GetFrameHeight();
  out.push_back(Keep(*a, w, h, true));
  for (const auto& z : a->zones) out.push_back(Keep(*z, w, h, z->kind != kArenaObjectDynamicZone));
  return out;
}

}  // namespace

TEST_F(ArenaSections, AFullArenaOverTwoSourcesComesBackInEveryFormThreeTimes) {
  for (Form form : {Form::Binary, Form::Text, Form::Block}) {
    MakeEngines();
    elements.zones.clear();
    BuildArenas();
    std::vector<Kept> before[2] = {KeepAll(E(0)), KeepAll(E(1))};
    ASSERT_EQ(before[0].size(), 4u);
    for (int round = 0; round < 3; ++round) {
      Save(form);
      MakeEngines();
      elements.zones.clear();
      Load(form);
      const std::string what = std::string(FormName(form)) + " round " + std::to_string(round);
      for (int s = 0; s < 2; ++s) {
        const std::vector<Kept> after = KeepAll(E(s));
        ASSERT_EQ(after.size(), before[s].size()) << what << " source " << s;
        for (size_t i = 0; i < after.size(); ++i)
          ExpectSame(before[s][i], after[i], what + " source " + std::to_string(s) + " item " + std::to_string(i));
      }
      // Text and binary loads give each zone its analysis event; the
      // analysis elements come from the first source's zones.
      const bool analysis = form != Form::Block;
      EXPECT_EQ(E(0).GetAnalEventCount(), analysis ? 3 : 0) << what;
      EXPECT_EQ(E(1).GetAnalEventCount(), analysis ? 1 : 0) << what;
      if (analysis) {
        EXPECT_EQ(E(0).GetAnalEventTarget(1), 0) << what;
        EXPECT_EQ(E(0).GetAnalEventZoneNumber(2), 2) << what;
        EXPECT_TRUE(E(0).GetAnalEventUseAveragedCentGrav(0)) << what;
        EXPECT_EQ(elements.zones, (std::vector<int>{0, 1, 2})) << what;
      }
      EXPECT_EQ(E(0).GetArena()->Zone(1)->code, QStringLiteral("ZD1.2")) << what;
      EXPECT_EQ(E(0).GetArena()->Zone(2)->caption, QStringLiteral("Zone 3")) << what;
      // Every event's dwell tables follow the loaded zones.
      E(0).AddTrackEvent();
      EXPECT_EQ(E(0).GetTrackEvent(0)->compute.zoneTime.size(), 3u) << what;
      E(0).DeleteTrackEvent(0);
    }
  }
}

TEST_F(ArenaSections, TheLayoutsTheFilesKeep) {
  BuildArenas();
  // Text: the circle line, the dynamic circle without its centre, the zone heads.
  Save(Form::Text);
  const std::string text = ReadFile(Path(Form::Text));
  struct Line {
    const char* what;
    const char* text;
  } lines[] = {
      {"arena circle", "ZQM_1025\t//Circle shape\n0\t//for arena\n3\t//Operation\n"
                       "320.000000\t240.000000\t220.000000\t220.000000\t0.000000\n"},
      {"dynamic circle", "1\t//for zone\n3\t//Operation\n0.000000\t0.000000\t20.000000\t20.000000\t0.000000\n"},
      {"static zone head", "ZQM_1076\t//Zone ZS1.1\n0\t//Zone ZS1.1 index\nA/B\t//Zone ZS1.1 name\n"},
      {"static zone threshold", "17\t//Zone ZS1.1 threshold\n2\t//Num shapes in zone ZS1.1\n"},
      {"dynamic zone head", "ZQM_1077\tZone ZD1.2\n"},
      {"dynamic zone objects", "4\t//Zone ZD1.2 threshold\n2\t//Zone ZD1.2 LED num\n5\t//Zone ZD1.2 Marker num\n"},
      {"black fill", "1\t0\t0\t//Arena fill color\n"},
      {"arena counts", "4\t//Num shapes in arena\n3\t//Num zones in arena\n"},
  };
  for (const Line& l : lines) EXPECT_NE(text.find(l.text), std::string::npos) << l.what;

  // Binary: a 5-vertex freehand chunk is 6 + 36 + 40 bytes; the dynamic
  // circle has centre 0, 0 and angle 0.
  Save(Form::Binary);
  const std::string bin = ReadFile(Path(Form::Binary));
  int64_t freehand = 0, next = 0, circle = 0;
  ASSERT_TRUE(SettingsIndex::Instance().Find(10028, 0, -1, 3, &freehand));
  ASSERT_TRUE(SettingsIndex::Instance().Find(10076, 0, 0, -1, &next));
  // The zone chunk follows: the freehand chunk is 6 + 36 + 40 bytes.
  EXPECT_EQ(next - freehand, 82);
  ASSERT_TRUE(SettingsIndex::Instance().Find(10025, 0, 1, 0, &circle));
  const RecordView dyn(reinterpret_cast<const uint8_t*>(bin.data()) + circle, 36);
  EXPECT_EQ(dyn.F32(16), 0.0f);
  EXPECT_EQ(dyn.F32(20), 0.0f);
  EXPECT_EQ(dyn.F32(24), 20.0f);
  EXPECT_EQ(dyn.F32(28), 20.0f);
  EXPECT_EQ(dyn.F32(32), 0.0f);

  // Block: in zone 2 (a freehand, then a circle) the circle is the third
  // block after the zone block.
  Save(Form::Block);
  SettingsBlockSet set;
  ASSERT_EQ(set.ReadAll(streams[0]).error, SettingsError::Ok);
  const SettingsBlock* zone2 = set.FindNthAfter(1022, 1, 1076, 1077, 3);
  ASSERT_NE(zone2, nullptr);
  EXPECT_EQ(set.FindFollowing(zone2, 1)->Id(), 1028);
  EXPECT_EQ(set.FindFollowing(zone2, 2)->Id(), 1029);
  EXPECT_EQ(set.FindFollowing(zone2, 3)->Id(), 1025);
}

TEST_F(ArenaSections, ThePartsCasesInOneTable) {
  // 1023 and 1024 store seconds: at 30 fps 2.5 s is 75 frames, 100 s the
  // ceiling of 999.
  E(0).SetTrackingFrameRate(30);
  // A file of this program whose first view info announces an arena,
  // followed by two zones of the older kind.
  Save(Form::Text);
  const std::string saved = ReadFile(Path(Form::Text));
  const size_t view = saved.find("ZQM_1004");
  ASSERT_NE(view, std::string::npos);
  const size_t viewEnd = saved.find("ZQM_", view + 4);
  std::string viewInfo = saved.substr(view, viewEnd - view);
  const size_t arenas = viewInfo.find("\t//Num arenas");
  ASSERT_NE(arenas, std::string::npos);
  const size_t lineStart = viewInfo.rfind('\n', arenas) + 1;
  viewInfo.replace(lineStart, arenas - lineStart, "1");
  std::string older = saved.substr(0, view) + viewInfo;
  for (const char* seconds : {"2.5", "100"}) {
    older += std::string("ZQM_1023\t//old zone\n0\t//i\nOld\t//n\n1\t//o\n0\t//f\n1\t2\t3\t//c\n4\t5\t6\t//c\n") +
             "0\t//g\n0\t//h\n" + seconds + "\t//threshold\n0\t//shapes\n";
  }
  WriteFile(Path(Form::Text), older);
  MakeEngines();
  E(0).SetTrackingFrameRate(30);
  Load(Form::Text);
  ASSERT_NE(E(0).GetArena(), nullptr);
  ASSERT_EQ(E(0).GetArena()->ZoneCount(), 2);
  EXPECT_EQ(E(0).GetArena()->Zone(0)->timeThreshold, 75);
  EXPECT_EQ(E(0).GetArena()->Zone(1)->timeThreshold, 999);

  // A binary 10076 naming position 7 in the file's first zone chunk is zone 0.
  MakeEngines();
  BuildArenas();
  Save(Form::Binary);
  std::string bin = ReadFile(Path(Form::Binary));
  int64_t zone0 = 0;
  ASSERT_TRUE(SettingsIndex::Instance().Find(10076, 0, 0, -1, &zone0));
  platform::StoreLE32(reinterpret_cast<uint8_t*>(bin.data()) + zone0 + 4, 7);
  WriteFile(Path(Form::Binary), bin);
  MakeEngines();
  Load(Form::Binary);
  ASSERT_NE(E(0).GetArena(), nullptr);
  ASSERT_EQ(E(0).GetArena()->ZoneCount(), 3);
  EXPECT_EQ(E(0).GetArena()->Zone(0)->name, QStringLiteral("A/B"));
  EXPECT_EQ(E(0).GetArena()->Zone(0)->ShapeCount(), 2);
}

TEST_F(ArenaSections, HostileRecordsLoadWithoutHarm) {
  BuildArenas();
  Save(Form::Block);
  // Block form: huge counts, a name without its NUL, operation 9, LED 40.
  SettingsBlockSet set;
  ASSERT_EQ(set.ReadAll(streams[0]).error, SettingsError::Ok);
  platform::ByteWriter out;
  for (const auto& b : set.Blocks()) {
    platform::ByteWriter one;
    b->Write(one);
    std::vector<uint8_t> bytes = one.Take();
    uint8_t* p = bytes.data() + 4;  // the payload, after the id
    switch (b->Id()) {
      case 1022:
        platform::StoreLE32(p + 64, 1000000000);  // shapes
        platform::StoreLE32(p + 68, 1000000000);  // zones
        std::memset(p + 4, 'N', 50);                // a name without a NUL
        break;
      case 1077:
        platform::StoreLE32(p + 68, 40);
        platform::StoreLE32(p + 72, -9);
        break;
      case 1025:
      case 1026:
      case 1027: platform::StoreLE32(p + 4, 9); break;
      default: break;
    }
    out.PutBytes(bytes.data(), bytes.size());
  }
  const std::vector<uint8_t> hostile = out.Take();
  SettingsBlockSet bad;
  ASSERT_EQ(bad.ReadAll(hostile).error, SettingsError::Ok);
  MakeEngines();
  E(0).CreateArena();
  ASSERT_EQ(settings->blockLoader.Apply(0, bad), 0);
  const ZQM_Arena& a = *E(0).GetArena();
  EXPECT_EQ(a.name.size(), 49);
  EXPECT_EQ(a.ShapeCount(), 4) << "the walk stops at the first block that is not a shape";
  EXPECT_EQ(a.Shape(0)->operation, kShapeUnion) << "operation 9 loads as union";
  EXPECT_EQ(a.ZoneCount(), 3) << "the zones there are, and no walk past the panes' limit";
  EXPECT_EQ(a.Zone(1)->ledNumber, -1) << "LED 40";
  EXPECT_EQ(a.Zone(1)->markerNumber, -1) << "marker -9";

  // Binary form: a shape for a zone that does not exist, a zone shape of a
  // source without zones, a dynamic zone following LED 40.
  MakeEngines();
  BuildArenas();
  E(0).GetArena()->Zone(1)->ledNumber = 40;
  E(0).GetArena()->Zone(1)->markerNumber = 12;
  Save(Form::Binary);
  std::string bin = ReadFile(Path(Form::Binary));
  int64_t circle = 0;
  ASSERT_TRUE(SettingsIndex::Instance().Find(10025, 1, 0, 0, &circle));
  platform::StoreLE32(reinterpret_cast<uint8_t*>(bin.data()) + circle + 4, 3);  // zone 3 of source 1
  WriteFile(Path(Form::Binary), bin);
  MakeEngines();
  Load(Form::Binary);
  EXPECT_EQ(E(1).GetArena()->Zone(0)->ShapeCount(), 0);
  EXPECT_EQ(E(0).GetArena()->Zone(1)->ledNumber, -1);
  EXPECT_EQ(E(0).GetArena()->Zone(1)->markerNumber, -1);

  // Text form: a freehand whose points have no height is dropped; the
  // shapes around it load.
  MakeEngines();
  BuildArenas();
  Save(Form::Text);
  std::string text = ReadFile(Path(Form::Text));
  const std::string count = "5\t//Num point in freehand shape\n";
  const size_t at = text.find(count);
  ASSERT_NE(at, std::string::npos);
  size_t end = at + count.size();
  for (int i = 0; i < 5; ++i) end = text.find('\n', end) + 1;
  text.replace(at + count.size(), end - at - count.size(),
               "10.0\t50.0\n20.0\t50.0\n30.0\t50.0\n40.0\t50.0\n50.0\t50.0\n");
  WriteFile(Path(Form::Text), text);
  MakeEngines();
  Load(Form::Text);
  ASSERT_NE(E(0).GetArena(), nullptr);
  EXPECT_EQ(E(0).GetArena()->ShapeCount(), 3);
  EXPECT_EQ(E(0).GetArena()->ZoneCount(), 3);
}

// A saved file cut short is found out by the checks the load commands make
// before anything of it is applied: the binary file at every length, the
// text file at every line end and in the middle of every line. A cut between
// chunks or sections is found up to the events' common setting, which every
// save writes behind the parts of all sources; behind it (input events, the
// experiment visualisation) a file may end as older ones do. The whole files
// pass, also with a zone appended behind the last chunk, and so does a text
// file of the program's predecessor without the common setting.
TEST_F(ArenaSections, EveryCutOfASavedFileIsFoundBeforeAnythingIsApplied) {
  BuildArenas();
  Save(Form::Binary);
  std::string bin = ReadFile(Path(Form::Binary));
  auto data = [](const std::string& b) { return reinterpret_cast<const uint8_t*>(b.data()); };
  ASSERT_EQ(CheckBinarySettingsWhole(data(bin), bin.size()), SettingsError::Ok);
  // The chunk boundaries behind the events' common setting (its record is
  // one byte).
  int64_t common = 0;
  ASSERT_TRUE(SettingsIndex::Instance().Find(10075, -1, -1, -1, &common));
  std::vector<size_t> endings = {size_t(common) + 1};
  for (const SettingsChunkRef& r : SettingsIndex::Instance().Entries())
    if (r.position > common) endings.push_back(size_t(r.position) - 6);
  int checked = 0, accepted = 0;
  for (size_t n = 0; n < bin.size(); ++n) {
    if (CheckBinarySettingsBytes(data(bin), n) != SettingsError::Ok) continue;  // not even its first record
    ++checked;
    const SettingsError e = CheckBinarySettingsWhole(data(bin), n);
    if (std::count(endings.begin(), endings.end(), n)) {
      EXPECT_EQ(e, SettingsError::Ok) << "cut at " << n;
      ++accepted;
      continue;
    }
    EXPECT_TRUE(e == SettingsError::TruncatedHeader || e == SettingsError::TruncatedRecord ||
                e == SettingsError::BadCount || e == SettingsError::EndsEarly)
        << "cut at " << n << ": " << SettingsErrorText(e);
  }
  EXPECT_GT(checked, int(bin.size()) - 60);
  EXPECT_GE(accepted, 1);  // behind 10075 at least
  // A zone appended behind the last chunk, as an edit of an experiment does.
  NewZone(E(0), false, "Appended", 3);
  ASSERT_EQ(settings->binarySaver.AppendZoneSection(Path(Form::Binary), 0, 3, false), SettingsError::Ok);
  bin = ReadFile(Path(Form::Binary));
  EXPECT_EQ(CheckBinarySettingsWhole(data(bin), bin.size()), SettingsError::Ok);

  Save(Form::Text);
  const std::string text = ReadFile(Path(Form::Text));
  const std::string cut = Path(Form::Text) + ".cut";
  auto check = [&](const std::string& t, int* line = nullptr) {
    WriteFile(cut, t);
    std::FILE* f = std::fopen(cut.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    if (!f) return SettingsError::OpenFailed;
    SettingsError e = CheckTextSettingsFile(f);
    if (e == SettingsError::Ok) e = settings->textLoader.CheckWhole(f, line);
    std::fclose(f);
    return e;
  };
  ASSERT_EQ(check(text), SettingsError::Ok);
  // Behind the common section's head and value line, a section may end the
  // file.
  const size_t commonText = text.find("ZQM_1075\t");
  ASSERT_NE(commonText, std::string::npos);
  const size_t behindCommon = text.find('\n', text.find('\n', commonText) + 1) + 1;
  std::vector<size_t> lengths;
  for (size_t at = text.find('\n'); at != std::string::npos && at + 1 < text.size(); at = text.find('\n', at + 1)) {
    const size_t next = text.find('\n', at + 1);
    lengths.push_back(at + 1);                 // behind a line
    lengths.push_back((at + 1 + next) / 2);    // inside the next one
  }
  lengths.push_back(text.size() - 1);          // the last line end missing
  int refused = 0;
  for (const size_t n : lengths) {
    int line = 0;
    const SettingsError e = check(text.substr(0, n), &line);
    if (e == SettingsError::NotFirstChunk || e == SettingsError::BadHeader || e == SettingsError::OldVersion) continue;
    const bool sectionEnd = n >= behindCommon && text[n - 1] == '\n' && text.compare(n, 4, "ZQM_") == 0;
    if (sectionEnd || n == behindCommon) {
      EXPECT_EQ(e, SettingsError::Ok) << "cut at " << n;
      continue;
    }
    ++refused;
    EXPECT_TRUE(e == SettingsError::TruncatedRecord || e == SettingsError::EndsEarly)
        << "cut at " << n << ": " << SettingsErrorText(e);
    EXPECT_EQ(line, int(std::count(text.begin(), text.begin() + ptrdiff_t(n), '\n')) + 1) << n;
  }
  EXPECT_GT(refused, int(lengths.size()) - 20);
  // The predecessor's files may end without the common section.
  std::string older = text.substr(0, commonText);
  older.replace(0, older.find('\n'), "//Kestrova Sarnel Settings");
  EXPECT_EQ(check(older), SettingsError::Ok);
  EXPECT_EQ(check("//Morvexa Application Settings" + older.substr(older.find('\n'))), SettingsError::EndsEarly);
}

// A freehand shape's points block that holds fewer points than its count
// says, in the arena and in a zone: the shape takes the points the block
// holds and no vertex beyond them (read past the block, one would lie at the
// origin). Block form: the point blocks of a stream shortened by two points;
// text form: the file ending inside the block's rows.
TEST_F(ArenaSections, APointsBlockHoldingFewerPointsThanItCountsAddsNoVertex) {
  BuildArenas();
  auto boxOf = [](const ZQM_Shape* shape) {
    const auto* f = dynamic_cast<const ZQM_FreehandShape*>(shape);
    return f ? std::vector<int32_t>{int32_t(f->points.size()), f->boxMinX, f->boxMinY, f->boxMaxX, f->boxMaxY}
             : std::vector<int32_t>{};
  };
  // The arena's freehand (150..220 x 150..240, five points) and zone 2's
  // (400..460 x 300..380, four points).
  Save(Form::Block);
  SettingsBlockSet shortened;
  platform::ByteReader r(streams[0]);
  int pointBlocks = 0;
  while (auto b = SettingsBlockSet::ReadBlock(r)) {
    if (b->Id() == 1029) {
      ASSERT_GE(b->Count(), 4);
      b->Part(0).resize(size_t(b->Count() - 2) * 8);  // the count stays
      ++pointBlocks;
    }
    shortened.Add(std::move(b));
  }
  ASSERT_EQ(pointBlocks, 2);
  MakeEngines();
  ASSERT_EQ(settings->blockLoader.Apply(0, shortened), 0);
  ASSERT_NE(E(0).GetArena(), nullptr);
  const ZQM_Arena& a = *E(0).GetArena();
  ASSERT_EQ(a.ShapeCount(), 4);
  // Three points, their box far from the origin (the shape is turned: the
  // stored points are its turned vertices).
  const std::vector<int32_t> arenaBox = boxOf(a.Shape(3));
  ASSERT_EQ(arenaBox.size(), 5u);
  EXPECT_EQ(arenaBox[0], 3);
  EXPECT_GT(arenaBox[1], 100);
  EXPECT_GT(arenaBox[2], 100);
  ASSERT_EQ(a.ZoneCount(), 3);
  // Zone 2's block holds two points, too few for a shape: it is left out,
  // its circle follows.
  ASSERT_EQ(a.Zone(2)->ShapeCount(), 1);
  EXPECT_EQ(a.Zone(2)->Shape(0)->type, kArenaObjectCircle);

  // Text: the file ends after the first three of the arena freehand's five
  // rows, and after three of zone 2's four.
  MakeEngines();
  BuildArenas();
  Save(Form::Text);
  const std::string text = ReadFile(Path(Form::Text));
  for (const auto& [count, zone] : {std::pair<std::string, bool>{"5\t//Num point in freehand shape\n", false},
                                    {"4\t//Num point in freehand shape\n", true}}) {
    SCOPED_TRACE(zone ? "zone" : "arena");
    size_t end = text.find(count);
    ASSERT_NE(end, std::string::npos);
    end += count.size();
    for (int i = 0; i < 3; ++i) end = text.find('\n', end) + 1;
    WriteFile(Path(Form::Text), text.substr(0, end));
    MakeEngines();
    Load(Form::Text);
    ASSERT_NE(E(0).GetArena(), nullptr);
    const ZQM_Arena& t = *E(0).GetArena();
    if (!zone) {
      ASSERT_EQ(t.ShapeCount(), 4);
      EXPECT_EQ(boxOf(t.Shape(3)), arenaBox) << "the three points the block form gave";
    } else {
      ASSERT_EQ(t.ZoneCount(), 3);
      ASSERT_EQ(t.Zone(2)->ShapeCount(), 1);
      EXPECT_EQ(boxOf(t.Zone(2)->Shape(0)), (std::vector<int32_t>{3, 400, 300, 460, 380}));
    }
  }
}

// Source 0: sequence 0 of zones 2, 0, 1 and sequence 1 of zone 1 and an
// empty step; source 1: one sequence of zone 0.
void AddSequences(SourceEngine& e0, SourceEngine& e1) {
  e0.AddZoneSequence();
  e0.SetZoneSeqIndex(0, 6);
  e0.SetZoneSeqName(0, "Round/trip");
  e0.SetZoneSeqFill(0, true);
  e0.SetZoneSeqOutlineColor(0, 9, 8, 7);
  for (int zone : {2, 0, 1}) {
    e0.AddZoneSequenceStep(0);
    e0.SetZoneSeqZone(0, e0.GetZoneSeqZoneCount(0) - 1, zone);
  }
  e0.AddZoneSequence();
  e0.AddZoneSequenceStep(1);
  e0.SetZoneSeqZone(1, 0, 1);
  e0.AddZoneSequenceStep(1);
  e1.AddZoneSequence();
  e1.AddZoneSequenceStep(0);
  e1.SetZoneSeqZone(0, 0, 0);
}

std::string Sequences(const SourceEngine& e) {
  std::string out;
  for (int i = 0; i < e.GetZoneSeqCount(); ++i) {
    uint8_t r, g, b;
    e.GetZoneSeqOutlineColor(i, r, g, b);
    out += std::to_string(e.GetZoneSeqIndex(i)) + " " + e.GetZoneSeqName(i).toStdString() + " " +
           e.GetZoneSeqShortName(i).toStdString() + " " + std::to_string(e.GetZoneSeqFill(i)) + " " +
           std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + " [";
    for (int j = 0; j < e.GetZoneSeqZoneCount(i); ++j) out += std::to_string(e.GetZoneSeqZone(i, j)) + " ";
    out += "]; ";
  }
  return out;
}

TEST_F(ArenaSections, ZoneSequencesComeBackInEveryFormWithTheirSteps) {
  for (Form form : {Form::Binary, Form::Text, Form::Block}) {
    MakeEngines();
    BuildArenas();
    AddSequences(E(0), E(1));
    const std::string before[2] = {Sequences(E(0)), Sequences(E(1))};
    Save(form);
    MakeEngines();
    elements.zones.clear();
    elements.sequences.clear();
    Load(form);
    EXPECT_EQ(Sequences(E(0)), before[0]) << FormName(form);
    EXPECT_EQ(Sequences(E(1)), before[1]) << FormName(form);
    const bool analysis = form != Form::Block;
    // Three zones and two sequences on the first source, one of each on the second.
    EXPECT_EQ(E(0).GetAnalEventCount(), analysis ? 5 : 0) << FormName(form);
    EXPECT_EQ(E(1).GetAnalEventCount(), analysis ? 2 : 0) << FormName(form);
    if (analysis) {
      EXPECT_EQ(E(0).GetAnalEventTarget(4), 1) << FormName(form);
      // The second sequence, named by its number as the live evaluation names it.
      EXPECT_EQ(E(0).GetAnalEventZoneSequence(4), 7) << FormName(form);
    }
    const std::vector<int> expected = analysis ? std::vector<int>{0, 1} : std::vector<int>{};
    EXPECT_EQ(elements.sequences, expected) << FormName(form);
  }
}

TEST_F(ArenaSections, SequenceLayoutsAndStepsThatNameNoZone) {
  BuildArenas();
  AddSequences(E(0), E(1));
  Save(Form::Text);
  const std::string text = ReadFile(Path(Form::Text));
  const size_t at = text.find("ZQM_1030");
  ASSERT_NE(at, std::string::npos);
  const size_t end = text.find("ZQM_", at + 4);
  const std::string section = text.substr(at, end - at);
  EXPECT_EQ(std::count(section.begin(), section.end(), '\n'), 11) << "the head and 10 value lines";
  EXPECT_NE(section.find("3\t//Seq SQ1.7 number of zones\n"), std::string::npos) << section;
  EXPECT_NE(section.find("Round/trip\t//Seq SQ1.7 name\n"), std::string::npos) << section;
  EXPECT_NE(section.find("1\t//Zone 3 of sequence SQ1.7\n"), std::string::npos) << section;
  Save(Form::Block);
  SettingsBlockSet set;
  ASSERT_EQ(set.ReadAll(streams[0]).error, SettingsError::Ok);
  ASSERT_EQ(set.GetBlockCount(1030), 2);
  EXPECT_EQ(set.GetBlock(1030, 0)->StoredSize(), 82);

  // A step naming zone 9 of a three-zone arena, and a text section of a
  // source that is not configured, which the loader passes over whole.
  std::string edited = text;
  const std::string step = "1\t//Zone 3 of sequence SQ1.7\n";
  edited.replace(edited.find(step), step.size(), "9\t//Zone 3 of sequence SQ1.7\n");
  WriteFile(Path(Form::Text), edited);
  MakeEngines();
  Load(Form::Text);
  ASSERT_EQ(E(0).GetZoneSeqCount(), 2);
  EXPECT_EQ(E(0).GetZoneSeqZone(0, 2), -1) << "zone 9 names nothing";
  EXPECT_EQ(E(0).GetZoneSeqZone(0, 0), 2);
  settings->target.SetConfiguredSourceCount(1);
  MakeEngines();
  settings->target.SetConfiguredSourceCount(1);
  Load(Form::Text);
  EXPECT_EQ(E(0).GetZoneSeqCount(), 2);
  EXPECT_EQ(E(1).GetZoneSeqCount(), 0) << "the second source is not configured";
  EXPECT_EQ(E(0).GetArena()->ZoneCount(), 3);
}

TEST_F(ArenaSections, EachAppendAddsOneIndexedChunkOnce) {
  BuildArenas();
  // The file was saved before the sequences existed; the items already in it
  // are not added again.
  Save(Form::Binary);
  AddSequences(E(0), E(1));
  E(0).AddArenaCircle(100, 100, 10, 10, 0, kShapeUnion);
  E(0).AddZoneRectangle(0, 220, 220, 5, 5, 0, kShapeUnion);
  struct Case {
    const char* what;
    int section;
    SettingsKeys keys;
    int64_t grows;
  } cases[] = {
      {"sequence", 1030, {0, 0, -1}, 6 + 76},
      {"step", 1090, {0, 0, 2}, 6 + 16},
      {"arena circle", 1025, {0, -1, 4}, 6 + 36},
      {"zone rectangle", 1027, {0, 0, 2}, 6 + 36},
      {"the arena, already there", 1022, {1, -1, -1}, 0},
      {"a freehand, already there", 1028, {0, -1, 3}, 0},
  };
  for (const Case& c : cases) {
    const uint16_t tag = BinaryTagOf(c.section);
    const bool had = SettingsIndex::Instance().Find(tag, c.keys.a, c.keys.b, c.keys.c);
    const std::string before = ReadFile(Path(Form::Binary));
    ASSERT_EQ(settings->binarySaver.AppendSection(Path(Form::Binary), c.section, c.keys), SettingsError::Ok) << c.what;
    const std::string after = ReadFile(Path(Form::Binary));
    EXPECT_EQ(had, c.grows == 0) << c.what;
    EXPECT_EQ(int64_t(after.size()) - int64_t(before.size()), c.grows) << c.what;
    EXPECT_TRUE(SettingsIndex::Instance().Find(tag, c.keys.a, c.keys.b, c.keys.c)) << c.what;
    ASSERT_EQ(settings->binarySaver.AppendSection(Path(Form::Binary), c.section, c.keys), SettingsError::Ok) << c.what;
    EXPECT_EQ(ReadFile(Path(Form::Binary)), after) << c.what << ": a repeat changes nothing";
  }
  EXPECT_EQ(settings->binarySaver.AppendSection(Path(Form::Binary), 1090, SettingsKeys{0, 0, 0}), SettingsError::Ok);
  // The appended file reads back: the sequence with the steps appended, in
  // the order of the file (step 2, then step 0).
  MakeEngines();
  Load(Form::Binary);
  ASSERT_EQ(E(0).GetZoneSeqCount(), 1);
  ASSERT_EQ(E(0).GetZoneSeqZoneCount(0), 2);
  EXPECT_EQ(E(0).GetZoneSeqZone(0, 0), 1);
  EXPECT_EQ(E(0).GetZoneSeqZone(0, 1), 2);
  EXPECT_EQ(E(0).GetArena()->ShapeCount(), 5);
  EXPECT_EQ(E(0).GetArena()->Zone(0)->ShapeCount(), 3);
}

}  // namespace sectiontest

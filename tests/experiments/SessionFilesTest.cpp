/*
 * Tests the files that belong to a single session: arena geometry, calibration, and the duration
 * read from a track file. The arena and calibration tests go through the experiment list, which
 * uses the engine named by the session's source index; writing takes that engine's state, and
 * reading applies a file to it or flags a problem on the session. The expected bytes are built by
 * hand or damaged at known offsets, and engines are given different values beforehand so that an
 * unwanted change can be seen. The duration test calls its reader directly on a table of files.
 */
#include <gtest/gtest.h>

#include "ExperimentFixtures.h"
#include "app/ZorvLog.h"
#include "experiments/SessionArenaFile.h"
#include "experiments/SessionCalibrationFile.h"
#include "experiments/ZQM_ExperimentList.h"
#include "recording/TrackFileHeader.h"

namespace session_files_test {

namespace {

// The list points to sources, so it is declared after them and destroyed before them. session
// keeps its default source index, which goes with Engine() called without an argument.
struct Rig {
    QTemporaryDir dir;
    std::string root = dir.path().toStdString() + "/";
    fx::Sources sources{2};
    ZQM_ExperimentList list{&sources};
    ZQM_Trial session;
    Rig() { sources.OpenEngines(); }
    SourceEngine& Engine(int i = 0) { return *sources.engines[size_t(i)]; }
};

// One shape of 28 bytes: two int32, the type and the operation, then five floats. Circles and
// rectangles share this layout; a polygon has a point count and points instead.
void ShapeRecord(fx::Writer& w, int32_t type, float x, float y, float hw, float hh, float angle = 0) {
    w.I32(type);
    w.I32(kShapeUnion);
    for (float v : {x, y, hw, hh, angle})
        w.F32(v);
}

std::unique_ptr<ZQM_Shape> Polygon(int32_t source, std::vector<std::pair<float, float>> pts) {
    auto p = std::make_unique<ZQM_FreehandShape>(source, 0.0f, kShapeUnion, 0, 1);
    for (auto [x, y] : pts)
        p->AddPoint(x, y);
    p->NormalizePoints();
    p->RecomputeGeometry();
    return p;
}

// An arena with a polygon and a circle, a static zone and a dynamic one.
ZQM_Arena* RichArena(float shift) {
    // The pointer is raw: an engine takes the arena over in SetArena, and a caller that gives it
    // to no engine has to delete it. Different shifts give arenas with the same counts and types
    // but other positions, so a file of one fits the other and its effect can be seen.
    auto* a = new ZQM_Arena(0, QStringLiteral("Arena"));
    a->AddShape(Polygon(0, {{5 + shift, 5}, {50 + shift, 8}, {40, 40 + shift}, {8, 30}}));
    a->AddShape(fx::Circle(0, 30 + shift, 24, 9));
    a->RebuildArea();
    auto z = std::make_unique<ZQM_BasicZOI>(0);
    z->AddShape(fx::Rectangle(0, 20 + shift, 20, 4, 3));
    z->RebuildArea();
    a->AddZone(std::move(z));
    auto d = std::make_unique<ZQM_DynamicZOI>(0);
    d->kind = kArenaObjectDynamicZone;
    d->ledNumber = 1;
    d->AddShape(fx::Circle(0, 10, 10 + shift, 5));
    d->RebuildArea();
    a->AddZone(std::move(d));
    return a;
}

}  // namespace

TEST(SessionFiles, ArenaFileOfTwoCirclesAndAStaticZoneIsExactly112Bytes)
{
    Rig r;
    r.Engine().SetArena(fx::TwoCirclesAndAZone(0));
    const std::string path = r.root + "s.tvsc";
    // Both flags are raised first, so the zeros below can come only from the successful write.
    r.session.arenaChanged = 1;
    r.session.arenaFileProblem = 1;
    ASSERT_TRUE(r.list.WriteSessionArena(path, r.session));
    EXPECT_EQ(r.session.arenaChanged, 0);
    EXPECT_EQ(r.session.arenaFileProblem, 0);
    // 12 bytes of head with the shape count last, two shapes of 28, the zone count of 4, then the
    // zone with 12 bytes of its own and one shape of 28: 12 + 56 + 4 + 12 + 28 = 112.
    fx::Writer want;
    want.I32(1);
    want.I32(0);
    want.I32(2);
    ShapeRecord(want, 0, 20, 20, 10, 10);
    ShapeRecord(want, 0, 40, 24, 6, 6);
    want.I32(1);
    want.I32(0);
    want.I32(4);
    want.I32(1);
    ShapeRecord(want, 2, 30, 20, 8, 5);
    ASSERT_EQ(want.b.size(), 112u);
    EXPECT_EQ(fx::ReadFile(path), want.b);

    // Without an arena the file is the one int32 0.
    r.Engine().SetArena(nullptr);
    // The path already holds the 112 bytes from above; none of them may remain behind the four new
    // ones.
    ASSERT_TRUE(r.list.WriteSessionArena(path, r.session));
    EXPECT_EQ(fx::ReadFile(path), fx::Bytes(4, 0));
}

TEST(SessionFiles, ReadingAppliesGeometryByPositionAndStopsAtADifferentCount)
{
    Rig r;
    // Three shapes against the source's two: flagged, nothing applied.
    auto* three = fx::TwoCirclesAndAZone(0);
    three->AddShape(fx::Circle(0, 5, 5, 2));
    // Had the file been applied in spite of the extra shape, the centres at 20 and 40 would read
    // 27 and 47.
    for (auto& s : three->shapes)
        s->centreX += 7;
    fx::WriteFile(r.root + "three.tvsc", EncodeSessionArena(three));
    // No engine took this arena over, so it is deleted here.
    delete three;
    r.Engine().SetArena(fx::TwoCirclesAndAZone(0));
    r.list.ReadSessionArena(r.root + "three.tvsc", r.session);
    EXPECT_EQ(r.session.arenaChanged, 1);
    EXPECT_FLOAT_EQ(r.Engine().GetArena()->Shape(0)->centreX, 20);
    EXPECT_FLOAT_EQ(r.Engine().GetArena()->Shape(1)->centreX, 40);

    // A rectangle record over circle 0 is skipped; circle 1 and the zone's
    // rectangle are applied.
    fx::Writer w;
    w.I32(1);
    w.I32(0);
    w.I32(2);
    // The counts agree, so the file is accepted; only this record's type differs from the shape at
    // its position. It still uses up position 0, and the next record goes to circle 1.
    ShapeRecord(w, 2, 1, 2, 3, 4);
    ShapeRecord(w, 0, 33, 22, 5, 5);
    w.I32(1);
    w.I32(0);
    w.I32(4);
    w.I32(1);
    ShapeRecord(w, 2, 25, 26, 6, 2);
    fx::WriteFile(r.root + "moved.tvsc", w.b);
    // Still raised by the file with three shapes; lowered here so that the check below speaks for
    // this read alone.
    r.session.arenaChanged = 0;
    r.list.ReadSessionArena(r.root + "moved.tvsc", r.session);
    EXPECT_EQ(r.session.arenaChanged, 0);
    const ZQM_Arena& a = *r.Engine().GetArena();
    EXPECT_FLOAT_EQ(a.Shape(0)->centreX, 20);
    EXPECT_FLOAT_EQ(a.Shape(1)->centreX, 33);
    EXPECT_FLOAT_EQ(a.Shape(1)->halfWidth, 5);
    EXPECT_FLOAT_EQ(a.Zone(0)->Shape(0)->centreY, 26);
    // The zone's area has to follow the new geometry: centre 25, 26 with half sizes 6 and 2 covers
    // y from 24 to 28, which leaves out the old centre at y 20.
    EXPECT_TRUE(a.Zone(0)->IsInside(25, 26));
    EXPECT_FALSE(a.Zone(0)->IsInside(30, 20));  // the old place

    // A missing file is a problem, not a change.
    r.list.ReadSessionArena(r.root + "none.tvsc", r.session);
    EXPECT_EQ(r.session.arenaFileProblem, 1);
}

TEST(SessionFiles, PolygonsAndDynamicZonesSurviveTheRoundTrip)
{
    Rig r;
    r.Engine(0).SetArena(RichArena(6));
    r.Engine(1).SetArena(RichArena(0));
    ZQM_Trial fromFirst;
    ASSERT_TRUE(r.list.WriteSessionArena(r.root + "rich.tvsc", fromFirst));
    ZQM_Trial intoSecond;
    // Sends the file written from engine 0 to engine 1, whose arena has the same make-up with
    // shift 0.
    intoSecond.sourceIndex = 1;
    r.list.ReadSessionArena(r.root + "rich.tvsc", intoSecond);
    EXPECT_EQ(intoSecond.arenaChanged, 0);
    EXPECT_EQ(intoSecond.arenaFileProblem, 0);
    const ZQM_Shape& want = *r.Engine(0).GetArena()->Shape(0);
    const ZQM_Shape& got = *r.Engine(1).GetArena()->Shape(0);
    ASSERT_EQ(got.outline.size(), want.outline.size());
    for (size_t i = 0; i < got.outline.size(); ++i) {
        EXPECT_NEAR(got.outline[i].x, want.outline[i].x, 1e-3) << i;
        EXPECT_NEAR(got.outline[i].y, want.outline[i].y, 1e-3) << i;
    }
    // The dynamic zone's circle stood at 10 in engine 1; 10 + 6 comes from the file.
    EXPECT_FLOAT_EQ(r.Engine(1).GetArena()->Zone(1)->Shape(0)->centreY, 16);
    // The file's follow settings are not applied: geometry only.
    EXPECT_EQ(r.Engine(1).GetArena()->Zone(1)->ledNumber, 1);
}

TEST(SessionFiles, DamagedArenaFilesAreRefusedWhole)
{
    auto* rich = RichArena(3);
    const fx::Bytes good = EncodeSessionArena(rich);
    delete rich;
    // Returns a copy of the good file with the four bytes at the given offset replaced; good
    // itself stays whole for the next case. The offset is not checked against the size.
    auto damaged = [&](size_t at, int32_t v) {
        fx::Bytes b = good;
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    ArenaFileLayout layout;
    // The offsets used for the damage below come from this layout, so the undamaged file has to
    // parse first.
    ASSERT_EQ(ParseSessionArenaFile(good, layout), ArenaFileParse::Ok);
    // The polygon starts at 12, behind the head, which puts its point count at 24. Its points
    // follow at 28 as pairs of doubles, so the high halves of the first x and y are at 32 and 40.
    const size_t polygonCount = 12 + 12;  // type, operation, angle, then p
    struct Case {
        std::string what;
        fx::Bytes bytes;
    };
    // The patterns are written as int32 over floats: 0x7fc00000 is a NaN, 0xff800000 minus
    // infinity and 0x7f000000 about 1.7e38. For a double the high half decides: 0x7ff80000 makes a
    // NaN and 0x47000000 a value near 1e34, whatever the low half holds.
    std::vector<Case> cases = {
        {"huge S", damaged(8, 0x7fffffff)},
        {"negative S", damaged(8, -1)},
        {"huge point count", damaged(polygonCount, 0x7fffffff)},
        {"negative point count", damaged(polygonCount, -3)},
        {"shape type 4", damaged(12, 4)},
        {"huge Z", damaged(layout.zoneCountAt, 0x7fffffff)},
        {"zone kind 7", damaged(layout.zones[0].begin + 4, 7)},
        {"zone shape count", damaged(layout.zones[1].countAt, 50)},
        {"circle centre NaN", damaged(layout.shapes[1].begin + 8, 0x7fc00000)},
        {"circle radius beyond 1e7", damaged(layout.shapes[1].begin + 16, 0x7f000000)},
        {"zone angle infinite", damaged(layout.zones[0].shapes[0].begin + 24, int32_t(0xff800000))},
        {"polygon point NaN", damaged(layout.shapes[0].begin + 16 + 4, 0x7ff80000)},  // high half of x
        {"polygon point huge", damaged(layout.shapes[0].begin + 16 + 12, 0x47000000)},  // high half of y
    };
    fx::Bytes longer = good;
    longer.push_back(0);
    cases.push_back({"a byte after the last zone", longer});
    // Tries each length from 4 up to one byte less than the whole, so a cut falls inside counts,
    // points and zone heads alike.
    for (size_t cut = 4; cut < good.size(); ++cut)
        cases.push_back({"cut at " + std::to_string(cut), fx::Bytes(good.begin(), good.begin() + ptrdiff_t(cut))});
    for (const Case& c : cases) {
        Rig r;
        // A new rig for each case, so neither a raised flag nor moved shapes carry over from the
        // case before.
        r.Engine().SetArena(RichArena(0));
        fx::WriteFile(r.root + "bad.tvsc", c.bytes);
        r.list.ReadSessionArena(r.root + "bad.tvsc", r.session);
        EXPECT_EQ(r.session.arenaFileProblem, 1) << c.what;
        // The file would move this circle to 33. It has to stay at 30 even when the damage lies
        // behind its record, which means the whole file is checked before anything is applied.
        EXPECT_FLOAT_EQ(r.Engine().GetArena()->Shape(1)->centreX, 30) << c.what;
    }
}

TEST(SessionFiles, CheckComparesCountsOnly)
{
    Rig r;
    fx::Experiment e;
    e.major = 4;
    e.minor = 1;
    e.build = 3;
    // Four sessions name an arena file but only s0 to s2 are written below; s3 is the one reported
    // as a problem.
    for (int i = 0; i < 4; ++i) {
        fx::Session s;
        s.number = i;
        s.arena = "s" + std::to_string(i) + ".tvsc";
        e.sessions.push_back(s);
    }
    const fx::Bytes cat = fx::MasterCatalogue();
    const std::string folder = fx::WriteExperiment(r.dir.path().toStdString(), "E", e, ".tvov", cat);
    const std::string o = folder + "Overlays/0/";
    auto* same = fx::TwoCirclesAndAZone(0);
    same->Shape(0)->centreX = 3;  // geometry may differ
    fx::WriteFile(o + "s0.tvsc", EncodeSessionArena(same));
    // The zone goes from one shape to two while the arena's own shapes stay at two, a difference
    // that counts only when zones are compared.
    same->Zone(0)->AddShape(fx::Circle(0, 1, 1, 1));
    fx::WriteFile(o + "s1.tvsc", EncodeSessionArena(same));  // the zone has one shape more
    delete same;
    fx::WriteFile(o + "s2.tvsc", fx::Bytes(4, 0));  // no arena: nothing to compare
    r.Engine().SetArena(fx::TwoCirclesAndAZone(0));
    r.list.ReadFolder(r.root);
    r.list.SetCurrentExperimentIndex(0);
    r.list.SetCurrentOverlayIndex(0);
    struct Case {
        bool withZones;
        std::vector<int> changed, problem;
    } cases[] = {{true, {0, 1, 0, 0}, {0, 0, 0, 1}}, {false, {0, 0, 0, 0}, {0, 0, 0, 1}}};
    for (const Case& c : cases) {
        // The second pass, without zones, also has to lower the flag that the first one raised for
        // session 1.
        r.list.CheckSessionArenaFiles(c.withZones);
        const auto& s = r.list.experiments[0]->sessions;
        for (size_t i = 0; i < s.size(); ++i) {
            EXPECT_EQ(s[i]->arenaChanged, c.changed[i]) << "zones " << c.withZones << " session " << i;
            EXPECT_EQ(s[i]->arenaFileProblem, c.problem[i]) << "zones " << c.withZones << " session " << i;
        }
    }
    EXPECT_FLOAT_EQ(r.Engine().GetArena()->Shape(0)->centreX, 20);  // nothing applied
}

TEST(SessionFiles, CalibrationRoundTripAndHeaderPatch)
{
    Rig r;
    SourceEngine& a = r.Engine(0);
    a.SetUseCalib(true);
    a.SetCalibUnits(0);
    a.SetCalibType(2);
    a.SetCalibrationBarColor(10, 20, 30);  // red, green, blue
    a.SetOneBarEnds({1, 2, 3, 4});
    a.SetOneBarNumUnits(12.5);
    a.SetTwoBarHorizEnds({5, 6, 7, 8});
    a.SetTwoBarNumHorizUnits(22.25);
    a.SetTwoBarVertEnds({9, 10, 11, 12});
    a.SetTwoBarNumVertUnits(33.0);
    const std::string path = r.root + "s.tvcb";
    ASSERT_TRUE(r.list.WriteSessionCalibration(path, r.session));
    const fx::Bytes file = fx::ReadFile(path);
    // 13 bytes of head, a use flag, the int32 units at 1, the int32 type at 5 and four colour
    // bytes at 9, then three bars of four int32 ends and a double: 13 + 3 * 24 = 85. The first
    // bar's double is therefore at 13 + 16 = 29.
    ASSERT_EQ(file.size(), 85u);
    EXPECT_EQ(file[0], 1);
    EXPECT_EQ((std::vector<uint8_t>(file.begin() + 9, file.begin() + 13)), (std::vector<uint8_t>{30, 20, 10, 0}));
    double one = 0;
    std::memcpy(&one, file.data() + 29, 8);
    EXPECT_DOUBLE_EQ(one, 12.5);

    ZQM_Trial second;
    second.sourceIndex = 1;
    r.list.ReadSessionCalibration(path, second);
    SourceEngine& b = r.Engine(1);
    EXPECT_TRUE(b.GetUseCalib());
    EXPECT_EQ(b.GetCalibUnits(), 0);
    EXPECT_EQ(b.GetCalibType(), 2);
    uint8_t colour[3];
    b.GetCalibrationBarColor(colour);
    // The setter takes red first, but the getter returns blue first, as the file stores it.
    EXPECT_EQ(colour[0], 30);
    EXPECT_EQ(colour[2], 10);
    EXPECT_EQ(b.GetTwoBarVertEnds().y2, 12);
    EXPECT_DOUBLE_EQ(b.GetTwoBarNumHorizUnits(), 22.25);
    EXPECT_DOUBLE_EQ(b.GetTwoBarNumVertUnits(), 33.0);
    EXPECT_TRUE(b.GetCalibrationDone());

    // Engine 0 now differs from the file in the head and in one bar. The patch may rewrite the
    // first 13 bytes only, so the bar keeps its 12.5 and not the 99.
    a.SetUseCalib(false);
    a.SetCalibUnits(1);
    a.SetOneBarNumUnits(99.0);  // not part of the header
    ASSERT_TRUE(r.list.PatchSessionCalibrationHeader(path, r.session));
    const fx::Bytes patched = fx::ReadFile(path);
    ASSERT_EQ(patched.size(), 85u);
    EXPECT_EQ(patched[0], 0);
    EXPECT_EQ(patched[1], 1);
    EXPECT_EQ(fx::Bytes(patched.begin() + 13, patched.end()), fx::Bytes(file.begin() + 13, file.end()));
    // Patching needs an existing file: it fails on a missing one and does not create it.
    EXPECT_FALSE(r.list.PatchSessionCalibrationHeader(r.root + "none.tvcb", r.session));
    EXPECT_FALSE(std::filesystem::exists(r.root + "none.tvcb"));

    // Cut files change nothing; a type outside 0-2 is skipped alone.
    for (size_t cut : {0, 13, 84}) {
        fx::WriteFile(r.root + "cut.tvcb", fx::Bytes(file.begin(), file.begin() + ptrdiff_t(cut)));
        // The file's type is 2, so a type that stays 1 shows that nothing of the cut file was
        // applied, even with the whole head present at 13 bytes.
        b.SetCalibType(1);
        r.list.ReadSessionCalibration(r.root + "cut.tvcb", second);
        EXPECT_EQ(b.GetCalibType(), 1) << cut;
    }
    fx::Bytes odd = file;
    odd[5] = 7;
    fx::WriteFile(r.root + "odd.tvcb", odd);
    // Turned off first, so that the value read from the file shows that the rest was applied
    // although the type 7 was skipped.
    b.SetUseCalib(false);
    r.list.ReadSessionCalibration(r.root + "odd.tvcb", second);
    EXPECT_EQ(b.GetCalibType(), 1);
    EXPECT_TRUE(b.GetUseCalib());
}

TEST(SessionFiles, TrackFileDuration)
{
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString() + "/";
    const fx::Bytes motion = fx::TrackFile(10, 3, 1, true, 123.25);
    double stored = 0;
    // Behind a head of 32 bytes the records of this file take 24 each: the tenth starts at 248 and
    // its stamp lies 4 bytes further, at 252.
    std::memcpy(&stored, motion.data() + 32 + 9 * 24 + 4, 8);
    ASSERT_EQ(stored, 123.25);
    fx::Bytes overstated = fx::TrackFile(10, 1, 2, false, 5.0);
    overstated[4] = 11;  // one record more than the file holds
    // A recording made before the records counted from the recording's
    // start: every stamp on the camera's running clock.
    fx::Bytes running = fx::TrackFile(4, 3, 2, false, 7.5);
    for (size_t k = 0; k < 4; ++k) {
        double t;
        std::memcpy(&t, running.data() + 32 + k * 28 + 4, 8);
        t += 45.897;
        std::memcpy(running.data() + 32 + k * 28 + 4, &t, 8);
    }
    fx::Bytes lastCut = fx::TrackFile(10, 3, 1, true, 5.0);
    // 20 of the 24 bytes of a record. With the count saying 11 the file is refused, while the same
    // torn tail behind a count of 0 is passed over below.
    lastCut.insert(lastCut.end(), 20, 0x40);  // most of an eleventh record
    lastCut[4] = 11;
    // A recording cut short: its count, written at the end, never was; the
    // whole records count, the torn one after them does not.
    fx::Bytes cutShort = motion;
    cutShort[4] = 0;
    // With a count of 0 the number of records comes from the length: 260 bytes behind the head
    // hold ten whole records of 24 and a rest of 20.
    fx::Bytes cutShortTorn = cutShort;
    cutShortTorn.insert(cutShortTorn.end(), 20, 0x40);
    fx::Bytes cutShortLeds = fx::TrackFile(3, 1, 3, false, 2.0);
    cutShortLeds[4] = 0;
    struct Case {
        std::string what;
        fx::Bytes bytes;
        // Compared exactly, with -1.0 for a file that gives no duration. The running clock case
        // repeats the sum as it was done on the stamps, since adding and subtracting 45.897 need
        // not give back 7.5 to the last bit.
        double want;
    } cases[] = {
        {"no records", fx::TrackFile(0, 3, 1, true, 0), -1.0},
        {"whole body with motion", motion, 123.25},
        {"whole body without motion", fx::TrackFile(4, 3, 2, false, 7.5), 7.5},
        {"stamps of a camera's running clock", running, 45.897 + 7.5 - 45.897},
        {"LEDs", fx::TrackFile(3, 1, 3, false, 2.0), 2.0},
        {"no tracking, objects ignored", [] { auto b = fx::TrackFile(2, 0, 0, false, 1.5); b[12] = 5; return b; }(), 1.5},
        {"kind 4", [] { auto b = fx::TrackFile(2, 3, 1, false, 1.5); b[8] = 4; return b; }(), -1.0},
        {"negative object count", [] { auto b = fx::TrackFile(2, 1, 1, false, 1.5); b[12] = 0xFF; b[13] = 0xFF; b[14] = 0xFF; b[15] = 0xFF; return b; }(), -1.0},
        {"N past the end", overstated, -1.0},
        {"last record cut short", lastCut, -1.0},
        {"header cut", fx::Bytes(motion.begin(), motion.begin() + 20), -1.0},
        {"cut short: count never written", cutShort, 123.25},
        {"cut short, its last record torn", cutShortTorn, 123.25},
        {"cut short, LEDs", cutShortLeds, 2.0},
        {"cut short before its first record", fx::Bytes(cutShort.begin(), cutShort.begin() + 32 + 20), -1.0},
    };
    for (const Case& c : cases) {
        fx::WriteFile(d + "t.tvtk", c.bytes);
        EXPECT_EQ(ReadTrackFileDuration(d + "t.tvtk"), c.want) << c.what;
    }
    EXPECT_EQ(ReadTrackFileDuration(d + "none.tvtk"), -1.0);
}

}  // namespace session_files_test

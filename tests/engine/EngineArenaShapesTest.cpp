// The engine's arena operations: shapes added to the arena and its zones,
// the areas and tracking mask after clearing, rescaling with the
// calibration, the copies kept around analysis runs, the gaze test by record
// kind, and what releasing the engine leaves of its events.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "EngineFakes.h"
#include "arena/ZQM_Arena.h"
#include "events/ZQM_EventGlobal.h"
#include "support/SimDigitalLines.h"
#include "sync/DaqmxDigitalDevice.h"

namespace {

// Gives its tests a 640 by 480 engine with an empty arena, plus helpers that fill it. Adding a
// shape, rebuilding an area and rebuilding the mask are separate engine or arena calls, so a test
// that checks areas or masks has to make them in that order.
class EngineArenaShapes : public ::testing::Test {
protected:
    // If a fatal assertion fails here, GoogleTest skips the test body but still runs TearDown, so
    // Release also has to cope with an engine whose Init failed.
    void SetUp() override
    {
        TestApplication();
        ASSERT_TRUE(engine.Init(0, 1, 640, 480));
        engine.SetSourceType(0);
        engine.CreateArena();
    }
    // Some tests delete the arena themselves, so Release also runs on an engine that has none.
    void TearDown() override { engine.Release(); }

    // Dereferences without a check. After DeleteArena the engine's pointer is null, so tests must
    // then ask engine.GetArena() instead.
    ZQM_Arena& Arena() { return *engine.GetArena(); }
    // A static zone with no shapes yet, drawn `width` wide.
    ZQM_BasicZOI& NewZone(int32_t width = 2)
    {
        // The width is set before the move, because the arena owns the zone afterwards and the
        // local pointer is null. The returned reference points into the arena and ends with the
        // zone or the arena. Shapes added later through the engine take this width.
        auto zone = std::make_unique<ZQM_BasicZOI>(0);
        zone->lineWidth = width;
        const int32_t z = Arena().AddZone(std::move(zone));
        return *Arena().Zone(z);
    }
    // A freehand shape from `points`, normalised and rotated by its angle.
    static void DrawFreehand(ZQM_Shape* shape, const std::vector<std::pair<float, float>>& points)
    {
        // The engine's add call creates a freehand shape without points, so they are filled in
        // here. The cast yields null for another kind of shape; the assertion then leaves this
        // helper, not the calling test.
        auto* f = dynamic_cast<ZQM_FreehandShape*>(shape);
        ASSERT_NE(f, nullptr);
        for (auto [x, y] : points)
            f->AddPoint(x, y);
        // Normalising needs the complete point list, since centre and half sizes come from the
        // extent of the points. The outline is recomputed last, from the normalised points.
        ASSERT_TRUE(f->NormalizePoints());
        f->RecomputeGeometry();
    }
    // Arena: circle, freehand rotated by 0.5 rad (subtracted), rectangle;
    // zone 0 a square with a hole; zone 1 a dynamic circle on LED 2; zone 2 an
    // ellipse.
    void BuildFullArena()
    {
        // The shape and zone numbers below are fixed: the freehand must land at position 1, and
        // zones 0 to 2 are the ones added here only if the arena had no zones before. Called again
        // after ClearArenaShapes, which keeps the zones, this refills the old three and leaves the
        // newly added ones empty.
        engine.AddArenaCircle(320, 240, 200, 200, 0, kShapeUnion);
        engine.AddArenaFreehand(0.5f, kShapeSubtract);
        DrawFreehand(Arena().Shape(1), {{300, 200}, {360, 210}, {370, 260}, {330, 290}, {290, 250}});
        engine.AddArenaRectangle(320, 240, 150, 100, 0.2f, kShapeIntersect);
        // Adding shapes does not update the combined area, so each owner's area is rebuilt after
        // its last shape.
        Arena().RebuildArea();
        NewZone();
        engine.AddZoneRectangle(0, 200, 200, 50, 50, 0, kShapeUnion);
        // Subtracting a 20 by 10 ellipse from the middle of a square with half side 50 leaves an
        // outer contour and a hole, so comparisons of this zone also exercise the hole flag.
        engine.AddZoneEllipse(0, 200, 200, 20, 10, 0.3f, kShapeSubtract);
        Arena().Zone(0)->RebuildArea();
        // Built by hand rather than through NewZone because it needs the derived type. The kind,
        // LED and marker numbers are distinctive values that a copy has to carry over.
        auto dynamic = std::make_unique<ZQM_DynamicZOI>(0);
        dynamic->kind = kArenaObjectDynamicZone;
        dynamic->ledNumber = 2;
        dynamic->markerNumber = 5;
        Arena().AddZone(std::move(dynamic));
        engine.AddZoneCircle(1, 0, 0, 20, 20, 0, kShapeUnion);
        Arena().Zone(1)->RebuildArea();
        NewZone();
        engine.AddZoneEllipse(2, 450, 300, 40, 25, 1.0f, kShapeExclusiveOr);
        Arena().Zone(2)->RebuildArea();
        // Bounds and mask come last because they depend on the finished shapes and areas.
        Arena().ComputeBounds(*engine.GetFrame());
        engine.RebuildArenaMask();
    }

    // Declared before the engine, so the fakes are constructed first and destroyed after it; they
    // are in place for the engine's whole life.
    ScopedFakeRecorders recorders;
    SourceEngine engine;
};

// The outline, kind, index and operation of every shape, and every area
// vertex, of two zones agree.
void ExpectSameZone(const ZQM_BasicZOI& a, const ZQM_BasicZOI& b, const std::string& what)
{
    // The count checks are fatal because the loops below index both sides with one counter; a
    // mismatch would read past the end of the shorter list.
    ASSERT_EQ(a.ShapeCount(), b.ShapeCount()) << what;
    for (int32_t i = 0; i < a.ShapeCount(); ++i) {
        const ZQM_Shape& s = *a.Shape(i);
        const ZQM_Shape& t = *b.Shape(i);
        EXPECT_EQ(s.type, t.type) << what << " shape " << i;
        EXPECT_EQ(s.operation, t.operation) << what << " shape " << i;
        EXPECT_EQ(s.zoneNumber, t.zoneNumber) << what << " shape " << i;
        ASSERT_EQ(s.outline.size(), t.outline.size()) << what << " shape " << i;
        for (size_t k = 0; k < s.outline.size(); ++k) {
            // The tolerance of a thousandth of a pixel absorbs float rounding from normalising and
            // rotating the points. Vertices are matched by position, so the same outline starting
            // at another vertex counts as different.
            EXPECT_NEAR(s.outline[k].x, t.outline[k].x, 1e-3) << what << " shape " << i << " vertex " << k;
            EXPECT_NEAR(s.outline[k].y, t.outline[k].y, 1e-3) << what << " shape " << i << " vertex " << k;
        }
    }
    ASSERT_EQ(a.area.size(), b.area.size()) << what;
    for (size_t c = 0; c < a.area.size(); ++c) {
        EXPECT_EQ(a.area[c].hole, b.area[c].hole) << what;
        ASSERT_EQ(a.area[c].vertices.size(), b.area[c].vertices.size()) << what << " contour " << c;
        for (size_t k = 0; k < a.area[c].vertices.size(); ++k) {
            EXPECT_NEAR(a.area[c].vertices[k].x, b.area[c].vertices[k].x, 1e-3) << what;
            EXPECT_NEAR(a.area[c].vertices[k].y, b.area[c].vertices[k].y, 1e-3) << what;
        }
    }
}

}  // namespace

// Runs one add call per row and looks at the shape it appended. The rows run in order on the same
// arena and zone, so the fixed positions checked after the loop depend on the order of the table.
TEST_F(EngineArenaShapes, EachAddAppendsItsKindIndexedByPositionWithItsOwnersLineWidth)
{
    // Arena and zone get different widths, 3 and 5, so a shape that took its width from the wrong
    // owner shows up.
    Arena().SetLineWidth(3);
    NewZone(5);
    struct Case {
        const char* name;
        std::function<void()> add;
        int32_t zone;  // -1 the arena's own list
        int32_t kind;
    } cases[] = {
        {"arena circle", [&] { engine.AddArenaCircle(100, 100, 30, 30, 0, kShapeUnion); }, -1, kArenaObjectCircle},
        {"arena ellipse", [&] { engine.AddArenaEllipse(100, 100, 30, 20, 0.1f, kShapeSubtract); }, -1,
         kArenaObjectEllipse},
        {"arena rectangle", [&] { engine.AddArenaRectangle(100, 100, 30, 20, 0, kShapeIntersect); }, -1,
         kArenaObjectRectangle},
        {"arena freehand", [&] { engine.AddArenaFreehand(0.5f, kShapeExclusiveOr); }, -1, kArenaObjectPolygon},
        {"zone circle", [&] { engine.AddZoneCircle(0, 50, 60, 10, 10, 0, kShapeUnion); }, 0, kArenaObjectCircle},
        {"zone ellipse", [&] { engine.AddZoneEllipse(0, 50, 60, 10, 5, 0, kShapeSubtract); }, 0,
         kArenaObjectEllipse},
        {"zone rectangle", [&] { engine.AddZoneRectangle(0, 50, 60, 10, 5, 0, kShapeIntersect); }, 0,
         kArenaObjectRectangle},
        {"zone freehand", [&] { engine.AddZoneFreehand(0, 0.25f, kShapeUnion); }, 0, kArenaObjectPolygon},
    };
    for (const Case& c : cases) {
        // Arena and zone share a base class, which lets the same checks serve both lists.
        ZQM_BasicZOI& owner = c.zone < 0 ? static_cast<ZQM_BasicZOI&>(Arena()) : *Arena().Zone(c.zone);
        // The count before the call is also the position the new shape must get, and its
        // zoneNumber must equal it.
        const int32_t before = owner.ShapeCount();
        c.add();
        ASSERT_EQ(owner.ShapeCount(), before + 1) << c.name;
        const ZQM_Shape& s = *owner.Shape(before);
        EXPECT_EQ(s.type, c.kind) << c.name;
        EXPECT_EQ(s.zoneNumber, before) << c.name;
        EXPECT_EQ(s.lineWidth, c.zone < 0 ? 3 : 5) << c.name;
        EXPECT_EQ(s.sourceIndex, 0) << c.name;
    }
    // Position 1 is the arena ellipse and position 2 the rectangle. These spot checks show that
    // size, angle, operation and centre reach the right fields.
    EXPECT_FLOAT_EQ(Arena().Shape(1)->halfHeight, 20.0f);
    EXPECT_FLOAT_EQ(Arena().Shape(1)->angle, 0.1f);
    EXPECT_EQ(Arena().Shape(2)->operation, kShapeIntersect);
    EXPECT_FLOAT_EQ(Arena().Zone(0)->Shape(0)->centreY, 60.0f);
    // The caller rebuilds the area.
    EXPECT_TRUE(Arena().area.empty());

    // A zone that does not exist, or no arena at all: nothing is added.
    engine.AddZoneCircle(7, 50, 60, 10, 10, 0, kShapeUnion);
    // Both counts must stay at 4, the four arena rows and the four zone rows of the table.
    engine.AddZoneRectangle(-1, 50, 60, 10, 10, 0, kShapeUnion);
    EXPECT_EQ(Arena().ShapeCount(), 4);
    EXPECT_EQ(Arena().Zone(0)->ShapeCount(), 4);
    engine.DeleteArena();
    // With the arena gone these calls must return without creating a new one.
    engine.AddArenaCircle(1, 1, 1, 1, 0, kShapeUnion);
    engine.AddZoneFreehand(0, 0, kShapeUnion);
    EXPECT_EQ(engine.GetArena(), nullptr);
}

// Feeds the same points to a freehand shape in the arena and to one in a zone, so the two extend
// calls must widen their boxes alike.
TEST_F(EngineArenaShapes, DrawnPointBoxesWidenOnlyForFreehandShapes)
{
    engine.AddArenaFreehand(0, kShapeUnion);
    engine.AddArenaCircle(100, 100, 10, 10, 0, kShapeUnion);
    NewZone();
    engine.AddZoneFreehand(0, 0, kShapeUnion);
    // Casting to a reference throws if the shape is of another kind, which fails the test at once.
    auto& arenaShape = *dynamic_cast<ZQM_FreehandShape*>(Arena().Shape(0));
    auto& zoneShape = *dynamic_cast<ZQM_FreehandShape*>(Arena().Zone(0)->Shape(0));
    // The first point sets the box; its caller does that.
    for (ZQM_FreehandShape* f : {&arenaShape, &zoneShape})
        f->boxMinX = f->boxMaxX = 100, f->boxMinY = f->boxMaxY = 80;
    // Each row holds a point and the box expected after it, with the box carried over from the row
    // before. From 100..100 by 80..80, the point (120, 90) gives 100..120 by 80..90; (95, 85) lies
    // inside the box by then and changes nothing.
    struct Step {
        int32_t x, y, minX, maxX, minY, maxY;
    } steps[] = {{120, 90, 100, 120, 80, 90}, {90, 70, 90, 120, 70, 90}, {95, 85, 90, 120, 70, 90},
                 {130, 60, 90, 130, 60, 90}};
    for (const Step& s : steps) {
        engine.ExtendZoneBounds(0, s.x, s.y);
        engine.ExtendNestedZoneBounds(0, 0, s.x, s.y);
        for (const ZQM_FreehandShape* f : {&arenaShape, &zoneShape}) {
            EXPECT_EQ(f->boxMinX, s.minX) << s.x << "," << s.y;
            EXPECT_EQ(f->boxMaxX, s.maxX) << s.x << "," << s.y;
            EXPECT_EQ(f->boxMinY, s.minY) << s.x << "," << s.y;
            EXPECT_EQ(f->boxMaxY, s.maxY) << s.x << "," << s.y;
        }
    }
    // Another kind, or a position that names nothing, changes nothing.
    engine.ExtendZoneBounds(1, 500, 500);
    engine.ExtendZoneBounds(9, 500, 500);
    engine.ExtendNestedZoneBounds(3, 0, 500, 500);
    engine.ExtendNestedZoneBounds(0, 4, 500, 500);
    EXPECT_EQ(arenaShape.boxMaxX, 130);
    EXPECT_EQ(zoneShape.boxMaxX, 130);
}

// Covers the two ways an arena disappears, clearing its shapes and deleting it, with masks at full
// and half size that must both go blank.
TEST_F(EngineArenaShapes, ClearingAndDeletingEmptyTheAreasAndBothMasks)
{
    BuildFullArena();
    TrackingWorkspace& ws = engine.GetWorkspace();
    // The masks must hold set pixels first, or finding them blank afterwards would prove nothing.
    ASSERT_FALSE(ws.full.arenaMask.mat.empty());
    ASSERT_FALSE(ws.half.arenaMask.mat.empty());
    ASSERT_GT(cv::countNonZero(ws.full.arenaMask.mat), 0);
    ASSERT_GT(cv::countNonZero(ws.half.arenaMask.mat), 0);

    engine.ClearArenaShapes();
    EXPECT_EQ(Arena().ShapeCount(), 0);
    EXPECT_TRUE(Arena().area.empty());
    ASSERT_EQ(Arena().ZoneCount(), 3);  // the zones stay
    for (int32_t z = 0; z < 3; ++z) {
        EXPECT_EQ(Arena().Zone(z)->ShapeCount(), 0) << z;
        EXPECT_TRUE(Arena().Zone(z)->area.empty()) << z;
    }
    EXPECT_EQ(cv::countNonZero(ws.full.arenaMask.mat), 0);
    EXPECT_EQ(cv::countNonZero(ws.half.arenaMask.mat), 0);

    // Fills the arena again so that the deletion also starts from masks with set pixels.
    BuildFullArena();
    ASSERT_GT(cv::countNonZero(ws.half.arenaMask.mat), 0);
    engine.DeleteArena();
    EXPECT_EQ(cv::countNonZero(ws.full.arenaMask.mat), 0);
    EXPECT_EQ(cv::countNonZero(ws.half.arenaMask.mat), 0) << "the half-size tracking keeps the old arena";
}

// RescaleArena scales arena, zones and calibration bar by new size over old size, per axis;
// RescaleCalibration scales the bar alone.
TEST_F(EngineArenaShapes, RescalingMovesTheArenaAndTheCalibrationTogether)
{
    engine.AddArenaRectangle(320, 240, 100, 80, 0, kShapeUnion);
    Arena().RebuildArea();
    NewZone();
    engine.AddZoneCircle(0, 400, 300, 20, 20, 0, kShapeUnion);
    Arena().Zone(0)->RebuildArea();
    ZQM_CalibrDirectView& calib = engine.GetCalibrationView();
    calib.oneBar = {100, 200, 500, 200};
    calib.Recompute();

    // The rows build on one another. Halving takes the centre from 320 to 160 and the bar from
    // 100..500 to 50..250. Doubling the calibration restores the bar but leaves the arena at 160.
    // Doubling the width alone then brings the centre to 320 and the bar to 200..1000, while the
    // vertical values stay. A zero old size must leave everything as it was.
    struct Case {
        const char* name;
        bool arenaToo;
        int32_t nw, nh, ow, oh;
        float cx, cy, hw, zoneCx;
        int32_t barX1, barX2, barY;
    } cases[] = {
        {"both halved", true, 320, 240, 640, 480, 160, 120, 50, 200, 50, 250, 100},
        {"calibration only doubled", false, 640, 480, 320, 240, 160, 120, 50, 200, 100, 500, 200},
        {"width only", true, 1280, 480, 640, 480, 320, 120, 100, 400, 200, 1000, 200},
        {"a zero old size changes nothing", true, 640, 480, 0, 480, 320, 120, 100, 400, 200, 1000, 200},
    };
    for (const Case& c : cases) {
        if (c.arenaToo)
            engine.RescaleArena(c.nw, c.nh, c.ow, c.oh);
        else
            engine.RescaleCalibration(c.nw, c.nh, c.ow, c.oh);
        const ZQM_Shape& s = *Arena().Shape(0);
        EXPECT_FLOAT_EQ(s.centreX, c.cx) << c.name;
        EXPECT_FLOAT_EQ(s.centreY, c.cy) << c.name;
        EXPECT_FLOAT_EQ(s.halfWidth, c.hw) << c.name;
        EXPECT_FLOAT_EQ(Arena().Zone(0)->Shape(0)->centreX, c.zoneCx) << c.name;
        EXPECT_EQ(calib.oneBar.x1, c.barX1) << c.name;
        EXPECT_EQ(calib.oneBar.x2, c.barX2) << c.name;
        EXPECT_EQ(calib.oneBar.y1, c.barY) << c.name;
    }
    // The bounds follow the arena's new box.
    EXPECT_LE(Arena().boundsMaxY, 480);
    // The rectangle's right edge is now 320 + 100 = 420; after the first row it was 160 + 50 =
    // 210, so bounds left over from then would fail.
    EXPECT_GE(Arena().boundsMaxX, 400);

    // Without an arena the calibration still follows.
    engine.DeleteArena();
    engine.RescaleArena(320, 240, 640, 480);
    // The bar's end was at 1000 and 640 to 320 halves it to 500, although there is no arena to
    // scale.
    EXPECT_EQ(calib.oneBar.x2, 500);
}

// Saves, overwrites and restores the arena three times, so that an error a single copy would hide,
// such as a freehand shape being rotated or shifted again, adds up.
TEST_F(EngineArenaShapes, TheSavedArenaComesBackShapeForShapeThroughThreeRounds)
{
    BuildFullArena();
    // Copying a cv::Mat shares its pixels, so a clone is needed to keep the old mask while the
    // engine redraws its own.
    const cv::Mat maskBefore = engine.GetWorkspace().full.arenaMask.mat.clone();

    for (int round = 0; round < 3; ++round) {
        engine.SaveArenaCopy();
        const ZQM_Arena* saved = engine.GetSavedArena();
        ASSERT_NE(saved, nullptr);
        ExpectSameZone(Arena(), *saved, "saved arena, round " + std::to_string(round));
        ASSERT_EQ(saved->ZoneCount(), 3);
        EXPECT_EQ(saved->Zone(1)->kind, kArenaObjectDynamicZone);
        EXPECT_EQ(saved->Zone(1)->ledNumber, 2);
        EXPECT_EQ(saved->Zone(1)->markerNumber, 5);
        // The copy must be a real dynamic zone, not a basic one with the same kind value.
        EXPECT_NE(dynamic_cast<const ZQM_DynamicZOI*>(saved->Zone(1)), nullptr);
        for (int32_t z = 0; z < 3; ++z)
            ExpectSameZone(*Arena().Zone(z), *saved->Zone(z), "saved zone " + std::to_string(z));
        for (const auto& shape : saved->shapes)
            EXPECT_FALSE(shape->handlesShown);

        // An analysis loads another arena; restoring brings ours back.
        engine.ClearArenaShapes();
        engine.AddArenaCircle(10, 10, 5, 5, 0, kShapeUnion);
        engine.AddZoneRectangle(0, 30, 30, 5, 5, 0, kShapeUnion);
        engine.RestoreArenaCopy();
        // The copy is read again after the restore, so restoring must copy from it and leave it
        // intact for later use.
        ExpectSameZone(Arena(), *saved, "restored arena, round " + std::to_string(round));
        for (int32_t z = 0; z < 3; ++z)
            ExpectSameZone(*Arena().Zone(z), *saved->Zone(z), "restored zone " + std::to_string(z));
        // Comparing two matrices gives a nonzero pixel wherever they differ, so a count of zero
        // means identical masks.
        EXPECT_EQ(cv::countNonZero(engine.GetWorkspace().full.arenaMask.mat != maskBefore), 0)
            << "round " << round;
    }
    // The freehand shape is where it was drawn after three rounds.
    const auto& f = dynamic_cast<const ZQM_FreehandShape&>(*Arena().Shape(1));
    // The points drawn span x 290..370 and y 200..290, which gives the centre (330, 245) and a
    // half width of 40.
    EXPECT_NEAR(f.centreX, 330.0f, 1e-3);
    EXPECT_NEAR(f.centreY, 245.0f, 1e-3);
    EXPECT_NEAR(f.halfWidth, 40.0f, 1e-3);
    EXPECT_FLOAT_EQ(f.angle, 0.5f);

    // Fewer zones in the arena than in the copy: only those both have.
    Arena().DeleteZone(2);
    engine.ClearArenaShapes();
    engine.RestoreArenaCopy();
    ASSERT_EQ(Arena().ZoneCount(), 2);
    ExpectSameZone(*Arena().Zone(0), *engine.GetSavedArena()->Zone(0), "zone 0 of two");
    ExpectSameZone(*Arena().Zone(1), *engine.GetSavedArena()->Zone(1), "zone 1 of two");

    // No arena: nothing saved over the last copy, nothing restored.
    engine.DeleteArena();
    // Saving without an arena must keep the earlier copy, still with its three zones, rather than
    // replace it with nothing.
    engine.SaveArenaCopy();
    ASSERT_NE(engine.GetSavedArena(), nullptr);
    EXPECT_EQ(engine.GetSavedArena()->ZoneCount(), 3);
    engine.RestoreArenaCopy();
    EXPECT_EQ(engine.GetArena(), nullptr);
}

// Restoring the calibration must also recompute the threshold of speed events, since that depends
// on the scales.
TEST_F(EngineArenaShapes, TheSavedCalibrationComesBackWithTheSpeedThresholds)
{
    ZQM_CalibrDirectView& live = engine.GetCalibrationView();
    live.useCalibration = true;
    live.type = ZQM_CalibrDirectView::kTwoBars;
    live.units = ZQM_CalibrDirectView::kInches;
    live.horizBar = {0, 10, 200, 10};
    live.vertBar = {5, 0, 5, 400};
    live.horizBarLength = 20;
    live.vertBarLength = 80;
    live.barSetDefined = true;
    live.barColor[0] = 9;
    live.Recompute();
    engine.SaveCalibrationCopy();
    const ZQM_CalibrDirectView& saved = engine.GetSavedCalibrationView();
    EXPECT_EQ(saved.frameWidth, 640);
    // Scale is real length over bar length in pixels: 20 / 200 = 0.1 across and 80 / 400 = 0.2
    // down.
    EXPECT_DOUBLE_EQ(saved.horizScale, 0.1);
    EXPECT_DOUBLE_EQ(saved.vertScale, 0.2);

    engine.AddTrackEvent();
    engine.AddTrackEvent();
    engine.GetTrackEvent(0)->target = kTargetSpeed;
    engine.GetTrackEvent(0)->threshold = 10.0;
    engine.GetTrackEvent(1)->target = kTargetZone;
    // A marker value on an event that is not about speed; it must survive the restore untouched.
    engine.GetTrackEvent(1)->calibratedSpeedThreshold = -7.0;

    struct Case {
        bool useCalibration;
        // With calibration on, the threshold is multiplied by the mean of the two scales: 10 *
        // (0.1 + 0.2) / 2 = 1.5. With it off, the 10 is kept as it is.
        double expected;
    } cases[] = {{true, 10.0 * (0.1 + 0.2) * 0.5}, {false, 10.0}};
    for (const Case& c : cases) {
        // Wipes the live view in each round, so the values checked below can come only from the
        // saved copy.
        live.Reset(640, 480);
        live.recomputed = false;
        // The switch is set on the copy, because the restore overwrites the live view with it.
        engine.GetSavedCalibrationView().useCalibration = c.useCalibration;
        engine.RestoreCalibrationCopy();
        EXPECT_EQ(live.type, ZQM_CalibrDirectView::kTwoBars);
        EXPECT_EQ(live.units, ZQM_CalibrDirectView::kInches);
        EXPECT_EQ(live.vertBar.y2, 400);
        EXPECT_EQ(live.barColor[0], 9);
        EXPECT_DOUBLE_EQ(live.vertScale, 0.2);
        EXPECT_TRUE(live.recomputed);
        EXPECT_NEAR(engine.GetTrackEvent(0)->calibratedSpeedThreshold, c.expected, 1e-12) << c.useCalibration;
        EXPECT_DOUBLE_EQ(engine.GetTrackEvent(1)->calibratedSpeedThreshold, -7.0) << "not a speed event";
    }
}

// Checks that kind 0 gives the same answer as the side test and kind 1 the same as the along test,
// for the same points and correction angle.
TEST_F(EngineArenaShapes, TheGazeTestByRecordKindIsTheSideOrTheAlongTest)
{
    NewZone();
    // The zone covers x 180..220 and y 80..120; the head points lie at y 200 to 220, so a gaze
    // that goes sideways passes below it.
    engine.AddZoneRectangle(0, 200, 100, 20, 20, 0, kShapeUnion);
    Arena().Zone(0)->RebuildArea();
    // Head points below the zone: across the line (side points) the gaze
    // goes up or down, along it goes sideways.
    struct Case {
        float x1, y1, x2, y2, correction;
    } cases[] = {{190, 200, 210, 200, 0}, {210, 200, 190, 200, 0}, {200, 220, 200, 200, 0},
                 {200, 200, 200, 220, 0}, {190, 200, 210, 200, 90}, {200, 200, 200, 220, 180}};
    // The hits are counted because comparing the calls alone would also pass if both tests gave
    // the same answer for every row.
    int sideHits = 0, alongHits = 0;
    for (const Case& c : cases) {
        const bool side = engine.HeadDirectionCrossesZoneSide(0, c.correction, c.x1, c.y1, c.x2, c.y2);
        const bool along = engine.HeadDirectionCrossesZoneAlong(0, c.correction, c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(engine.HeadDirectionCrossesZone(0, 0, c.correction, c.x1, c.y1, c.x2, c.y2), side);
        EXPECT_EQ(engine.HeadDirectionCrossesZone(1, 0, c.correction, c.x1, c.y1, c.x2, c.y2), along);
        sideHits += side;
        alongHits += along;
    }
    // The table tells the two apart: each kind hits on different rows.
    EXPECT_EQ(sideHits, 1);
    EXPECT_EQ(alongHits, 2);
}

// The digital device and the event registry are shared and outlive the engine, so Release has to
// undo there what the engine's events left behind.
TEST(EngineReleaseEvents, ReleasingForgetsTheLinesAndEmptiesEveryList)
{
    TestApplication();
    ScopedFakeRecorders recorders;
    testsupport::SimDigitalLines lines;
    ASSERT_TRUE(GetDaqmxDigitalDevice().OpenWithMixedLines());
    {
        SourceEngine engine;
        ASSERT_TRUE(engine.Init(0, 1, 640, 480));
        engine.AddTrackEvent();
        engine.SetEventBitNumber(0, 4);
        GetDaqmxDigitalDevice().SetLineAssigned(4, true);
        GetDaqmxDigitalDevice().SetLineAssigned(10, true);
        engine.AddCombinationEvent();
        engine.AddZoneSequence();
        engine.AddZoneSequenceStep(0);
        // The registry holds a plain pointer to lists inside the engine, so it must be cleared on
        // release or it would dangle once the engine is gone.
        ZQM_SourceEvents* lists = &engine.GetSourceEvents();
        ASSERT_EQ(GetEventRegistry().GetSource(0), lists);

        engine.Release();
        EXPECT_EQ(GetEventRegistry().GetSource(0), nullptr);
        EXPECT_EQ(GetDaqmxDigitalDevice().GetLineEntry(4).assigned, 0) << "line 4 stays taken by a deleted event";
        EXPECT_EQ(GetDaqmxDigitalDevice().GetLineEntry(10).assigned, 0);
        // Line 4 is active low: its resting level is high.
        EXPECT_EQ(GetDaqmxDigitalDevice().GetLineEntry(4).level, 1);
        EXPECT_EQ(engine.GetTrackEventCount(), 0);
        EXPECT_EQ(engine.GetZoneSeqCount(), 0);
        EXPECT_EQ(engine.GetSourceEvents().GetCombinationEventCount(), 0);
    }
    GetDaqmxDigitalDevice().Close();
}

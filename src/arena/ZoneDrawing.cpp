// How a zone draws itself into the arena layer of the video view: the filled
// area with its holes, the area outline and handles, the shapes' outlines and
// handles, and the polygon being drawn.
#include <algorithm>
#include <cmath>

#include "arena/ZQM_BasicZOI.h"

namespace {

// Packs the colour as 0xAARRGGBB: alpha 255, red 255, green 128 and blue 0 give 0xFFFF8000.
uint32_t PixelOf(const TrackColor& c)
{
    return uint32_t(c.blue) | (uint32_t(c.green) << 8) | (uint32_t(c.red) << 16) |
           (uint32_t(c.alpha) << 24);
}

}  // namespace

// Fills the zone in two steps: each contour is counted into a coverage grid, then the covered runs
// are painted in one go. Nothing reaches the image before FillCoveredRuns, so the holes are
// already accounted for when the first pixel is written.
void ZQM_BasicZOI::FillArea(const PixelBuffer& image, int32_t width, int32_t height,
                            bool half) const
{
    if (width <= 0 || height <= 0 || image.pixels == nullptr)
        return;
    const double f = half ? 0.5 : 1.0;
    CoverageGrid grid(width, height);
    // The rows to scan come from area handles 0 and 4, not from the vertices, so the handles must
    // match the current area or rows would be missed. At half size a handle at y = 101 gives row
    // 50.
    const int32_t firstRow = TruncToInt(areaHandles[0].y * f);
    const int32_t lastRow = TruncToInt(areaHandles[4].y * f);
    std::vector<ContourVertex> scratch;
    // Outer contours first (vertices reversed), then the holes in order.
    for (int pass = 0; pass < 2; ++pass) {
        const bool holes = pass == 1;
        for (const AreaContour& c : area) {
            if (c.hole != holes)
                continue;
            // The contour is copied because it is reversed and scaled below, while the zone's own
            // area must keep its full-size vertices.
            scratch.assign(c.vertices.begin(), c.vertices.end());
            if (!holes)
                std::reverse(scratch.begin(), scratch.end());
            for (ContourVertex& v : scratch) {
                v.x *= f;
                v.y *= f;
            }
            CountContourCoverage(static_cast<int32_t>(scratch.size()), scratch.data(), firstRow,
                                 lastRow, width, height, grid, holes);
        }
    }
    FillCoveredRuns(grid, image, width, height, fillColor.Pixel(),
                    PixelOf(Visualiz().backgroundColor));
}

// Vertices go to DrawThickLine at full size together with the half flag, unlike FillArea, which
// scales them itself. Scaling here as well would halve them twice.
void ZQM_BasicZOI::DrawAreaOutline(const PixelBuffer& image, int32_t width, int32_t height,
                                   bool half) const
{
    const uint32_t colour = outlineColor.Pixel();
    for (const AreaContour& c : area) {
        const int32_t n = static_cast<int32_t>(c.vertices.size());
        if (n < 2)
            continue;
        auto edge = [&](int32_t a, int32_t b) {
            DrawThickLine(TruncToInt(c.vertices[size_t(a)].x), TruncToInt(c.vertices[size_t(a)].y),
                          TruncToInt(c.vertices[size_t(b)].x), TruncToInt(c.vertices[size_t(b)].y),
                          image, width, height, lineWidth, colour, half);
        };
        // Holes are walked forwards and outer contours backwards, the same directions as in
        // FillArea. With four vertices a hole draws 0-1, 1-2, 2-3, 3-0 and an outer contour 3-2,
        // 2-1, 1-0, 0-3.
        if (c.hole) {
            for (int32_t k = 1; k < n; ++k)
                edge(k - 1, k);
            edge(n - 1, 0);
        } else {
            for (int32_t k = n - 1; k > 0; --k)
                edge(k, k - 1);
            edge(0, n - 1);
        }
    }
}

void ZQM_BasicZOI::DrawAreaHandles(const PixelBuffer& image, int32_t width, int32_t height,
                                   bool half) const
{
    const ZQM_VisualizStruct& vis = Visualiz();
    for (const Point3f& h : areaHandles)
        DrawHandleDisc(h.x, h.y, image, width, height, vis.handleColor.Pixel(), handleSize, half,
                       vis.handleInteriorColor.Pixel());
}

void ZQM_BasicZOI::Draw(const PixelBuffer& image, int32_t width, int32_t height, bool half) const
{
    if (width <= 0 || height <= 0)
        return;
    // A grouped zone is shown as one merged area with its own handles, so the single shapes and
    // their handles are not drawn at all.
    if (grouped) {
        if (fillOn)
            FillArea(image, width, height, half);
        if (outlineOn)
            DrawAreaOutline(image, width, height, half);
        if (areaHandlesShown)
            DrawAreaHandles(image, width, height, half);
        return;
    }
    if (fillOn)
        FillArea(image, width, height, half);
    if (outlineOn) {
        for (const auto& s : shapes)
            s->Draw(image, width, height, lineWidth, outlineColor.Pixel(), half);
        if (fillOn) {
            if (const ZQM_Shape* sel = Shape(selectedShape))
                sel->Draw(image, width, height, lineWidth, outlineColor.Pixel(), half);
        }
    }
    // Handles come last so that they lie over the fill and the outlines, and they do not depend on
    // outlineOn.
    for (const auto& s : shapes)
        if (s->handlesShown)
            s->DrawHandles(image, width, height, half);
}

// The polygon being drawn must be the last shape. It is left out of the ungrouped loops, because
// its outline is not used here, and is drawn from its raw points instead.
void ZQM_BasicZOI::DrawWhileDrawingPolygon(const PixelBuffer& image, int32_t width,
                                           int32_t height, bool showLastPoint, bool half) const
{
    if (width <= 0 || height <= 0 || shapes.empty())
        return;
    if (grouped) {
        if (fillOn)
            FillArea(image, width, height, half);
        else
            DrawAreaOutline(image, width, height, half);
    } else {
        if (fillOn)
            FillArea(image, width, height, half);
        for (size_t i = 0; i + 1 < shapes.size(); ++i)
            shapes[i]->Draw(image, width, height, lineWidth, outlineColor.Pixel(), half);
        for (size_t i = 0; i + 1 < shapes.size(); ++i)
            if (shapes[i]->handlesShown)
                shapes[i]->DrawHandles(image, width, height, half);
    }
    const auto* polygon = dynamic_cast<const ZQM_FreehandShape*>(shapes.back().get());
    if (!polygon)
        return;
    const auto& pts = polygon->points;
    // The line stays open: n points give n - 1 segments, and no segment leads back to the first
    // point. Flooring before the conversion sends -0.5 to -1, where truncation alone would give 0.
    for (size_t k = 1; k < pts.size(); ++k)
        DrawThickLine(TruncToInt(std::floor(pts[k - 1].x)), TruncToInt(std::floor(pts[k - 1].y)),
                      TruncToInt(std::floor(pts[k].x)), TruncToInt(std::floor(pts[k].y)), image,
                      width, height, lineWidth, outlineColor.Pixel(), half);
    if (showLastPoint && !pts.empty())
        DrawHandleDisc(std::floor(pts.back().x), std::floor(pts.back().y), image, width, height,
                       outlineColor.Pixel(), 4, half, Visualiz().handleInteriorColor.Pixel());
}

// A shape index without a shape, or a vertex index out of range, draws nothing, so a selection
// that no longer fits the zone is harmless here.
void ZQM_BasicZOI::DrawSelectedVertex(const PixelBuffer& image, int32_t width, int32_t height,
                                      int32_t shapeIndex, int32_t vertexIndex, bool half) const
{
    const ZQM_Shape* s = Shape(shapeIndex);
    float x = 0, y = 0;
    if (!s || !s->GetVertex(vertexIndex, x, y))
        return;
    DrawHandleDisc(TruncToInt(x), TruncToInt(y), image, width, height, outlineColor.Pixel(), 4,
                   half, Visualiz().handleInteriorColor.Pixel());
}

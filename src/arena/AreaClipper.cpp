/*
 * Combines two polygon areas with the Clipper library and returns the outcome as a flat list of
 * contours with hole flags. ClipAreas scales both operands to integer paths, runs the operation
 * into a polygon tree, and flattens that tree back to pixel coordinates. The result is replaced
 * only at the end, so a failure at any step leaves it empty rather than half filled.
 */
#include "arena/AreaClipper.h"

#include <polyclipping/clipper.hpp>

#include <cmath>
#include <exception>

namespace {

// The limit applies after scaling and before rounding, because llround has no defined result for a
// value outside its range. As an example, 10.3 becomes 10547 and comes back as about 10.2998.
ClipperLib::cInt ToClip(double v)
{
    // Non-finite and far-off coordinates are kept inside the library's range.
    constexpr double kLimit = 1.0e15;
    if (!std::isfinite(v))
        return 0;
    const double scaled = v * kAreaClipScale;
    if (scaled > kLimit)
        return static_cast<ClipperLib::cInt>(kLimit);
    if (scaled < -kLimit)
        return static_cast<ClipperLib::cInt>(-kLimit);
    return static_cast<ClipperLib::cInt>(std::llround(scaled));
}

ClipperLib::Paths ToPaths(const AreaPolygon& area)
{
    ClipperLib::Paths paths;
    paths.reserve(area.size());
    for (const AreaContour& c : area) {
        ClipperLib::Path path;
        path.reserve(c.vertices.size());
        for (const ContourVertex& v : c.vertices)
            path.emplace_back(ToClip(v.x), ToClip(v.y));
        paths.push_back(std::move(path));
    }
    return paths;
}

// Walks the tree depth first, so a contour comes before the holes in it, and those before any
// islands inside them. The root has no contour of its own, which is why only children are added.
void CollectContours(const ClipperLib::PolyNode& node, AreaPolygon& out)
{
    for (const ClipperLib::PolyNode* child : node.Childs) {
        AreaContour c;
        c.hole = child->IsHole();
        c.vertices.reserve(child->Contour.size());
        for (const ClipperLib::IntPoint& p : child->Contour)
            c.vertices.push_back(ContourVertex{double(p.X) / kAreaClipScale, double(p.Y) / kAreaClipScale});
        out.push_back(std::move(c));
        CollectContours(*child, out);
    }
}

}  // namespace

bool ClipAreas(int32_t operation, const AreaPolygon& subject, const AreaPolygon& clip,
               AreaPolygon& result)
{
    ClipperLib::ClipType type;
    switch (operation) {
    case kClipDifference: type = ClipperLib::ctDifference; break;
    case kClipIntersection: type = ClipperLib::ctIntersection; break;
    case kClipExclusiveOr: type = ClipperLib::ctXor; break;
    case kClipUnion: type = ClipperLib::ctUnion; break;
    default: result.clear(); return false;
    }
    // Built before the result is touched: the result may be one of the operands.
    const ClipperLib::Paths subjectPaths = ToPaths(subject);
    const ClipperLib::Paths clipPaths = ToPaths(clip);
    AreaPolygon out;
    try {
        ClipperLib::Clipper clipper;
        clipper.AddPaths(subjectPaths, ClipperLib::ptSubject, true);
        clipper.AddPaths(clipPaths, ClipperLib::ptClip, true);
        ClipperLib::PolyTree tree;
        // Areas that do not meet still succeed here with an empty tree, so the return value, not
        // an empty result, tells a failure.
        if (!clipper.Execute(type, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd)) {
            result.clear();
            return false;
        }
        CollectContours(tree, out);
    } catch (const std::exception&) {
        result.clear();
        return false;
    }
    result = std::move(out);
    return true;
}

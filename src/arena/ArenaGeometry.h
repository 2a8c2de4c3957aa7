// Contours of shapes and zone areas in image pixels (double precision), and
// their hit and point tests.
#pragma once
#include <cstdint>
#include <vector>

#include "imaging/PackedPoint.h"

struct ContourVertex {
    double x = 0;
    double y = 0;
};

struct AreaContour {
    std::vector<ContourVertex> vertices;
    bool hole = false;
};

// A polygon of several contours, some of them holes; a shape's outline is one
// contour without a hole flag.
using AreaPolygon = std::vector<AreaContour>;

// The 3-pixel outline hit of one edge (x0, y0)-(x1, y1): sloped edges are
// measured vertically, horizontal and vertical edges by their row or column.
bool EdgeHitWithin3(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x, int32_t y);

// Segment P->P+d against Q->Q+e in single precision, ends included. A parallel
// edge touches only when it lies on the segment's line and shares a stretch or
// an end with it, so a scan over the edges goes on past the other parallel ones.
bool SegmentTouchesEdge(float px, float py, float dx, float dy, float qx, float qy, float ex,
                        float ey);

// Crossing-count point test over one contour with the vertices truncated to
// integers: an edge counts when min(ya, yb) <= y < max(ya, yb) and
// x < xa + (y - ya) * (xb - xa) / (yb - ya) in integer arithmetic.
bool ContourContainsPoint(const std::vector<ContourVertex>& v, int32_t x, int32_t y);

// Point test over an area: false at once inside a hole contour, otherwise true
// when inside at least one contour.
bool AreaContainsPoint(const AreaPolygon& area, int32_t x, int32_t y);

// Boolean operations on areas with holes, on the Clipper library.
#pragma once
#include "arena/ArenaGeometry.h"

// Clipper works on integers: coordinates are multiplied by this fixed factor
// (and divided again on the way back), which keeps every vertex within
// 1/2048 of a pixel of where it was, well under a hundredth of a pixel.
constexpr double kAreaClipScale = 1024.0;

// Operation codes as shapes store them.
enum AreaClipOperation : int32_t {
    kClipDifference = 0,    // subject minus clip
    kClipIntersection = 1,
    kClipExclusiveOr = 2,
    kClipUnion = 3,
};

// subject <op> clip, both read with the even-odd rule, into contours with hole
// flags. An unknown operation, or a failure inside the library, gives false and
// an empty result.
bool ClipAreas(int32_t operation, const AreaPolygon& subject, const AreaPolygon& clip,
               AreaPolygon& result);

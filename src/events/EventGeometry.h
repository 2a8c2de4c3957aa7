// The geometry of the direction events: the direction of a vector between
// two tracked points, angles brought into -pi..pi, and whether a gaze ray
// meets a zone's outline. Single precision, as the trackers' positions.
#pragma once

#include "arena/ArenaGeometry.h"

// atan2(-(y2 - y1), x2 - x1): the image's y axis points down, so angles grow
// counter-clockwise on screen. 0 when both differences are 0.
float VectorAngle(float x1, float y1, float x2, float y2);

// The angle wrapped into [-pi, pi] (pi and 2 pi at float precision).
double NormalizeAngle(double angle);

// Whether the ray from (ox, oy) along (dx, dy) meets an edge of any contour
// of the outline (vertices taken as integers, every contour closed). An edge
// parallel to the ray is passed over. Non-finite input, a zero direction or
// an outline without contours give false.
bool RayHitsOutline(const AreaPolygon& outline, float ox, float oy, float dx, float dy);

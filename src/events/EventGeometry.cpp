/*
 * Works out the direction between two image points, brings angles back within half a turn either
 * way, and tests whether a ray meets an outline. The functions share no state and can be called in
 * any order.
 */
#include "events/EventGeometry.h"

#include <cmath>

namespace {
constexpr double kPiF = 3.1415927410125732;
constexpr double kTwoPiF = 6.2831854820251465;

float Cross(float ax, float ay, float bx, float by) { return ax * by - ay * bx; }
}  // namespace

float VectorAngle(float x1, float y1, float x2, float y2) {
  const float dx = x2 - x1;
  const float dy = y2 - y1;
  if (dx == 0.0f && dy == 0.0f)
    return 0.0f;
  // Image y grows downwards, so dy is negated: from (0, 0) to (0, -1) gives a positive quarter
  // turn.
  return std::atan2(-dy, dx);
}

double NormalizeAngle(double angle) {
  // Subtracting a turn from infinity changes nothing, so the loops below would not end.
  if (!std::isfinite(angle))
    return angle;
  while (angle > kPiF)
    angle -= kTwoPiF;
  while (angle < -kPiF)
    angle += kTwoPiF;
  return angle;
}

bool RayHitsOutline(const AreaPolygon& outline, float ox, float oy, float dx, float dy) {
  if (!std::isfinite(ox) || !std::isfinite(oy) || !std::isfinite(dx) || !std::isfinite(dy))
    return false;
  if (dx == 0.0f && dy == 0.0f)
    return false;
  for (const AreaContour& contour : outline) {
    const auto& v = contour.vertices;
    const size_t n = v.size();
    if (n < 2)
      continue;
    for (size_t k = 0; k < n; ++k) {
      const ContourVertex& a = v[k == 0 ? n - 1 : k - 1];
      const ContourVertex& b = v[k];
      const float ax = float(int32_t(a.x)), ay = float(int32_t(a.y));
      const float ex = float(int32_t(b.x)) - ax, ey = float(int32_t(b.y)) - ay;
      const float denominator = Cross(ex, ey, dx, dy);
      if (denominator == 0.0f)
        continue;  // parallel: it cannot be crossed, and says nothing of the others
      const float mx = ox - ax, my = oy - ay;
      // For the edge (10, -5) to (10, 5) and a ray from (0, 0) along (1, 0), the denominator is
      // -10, `along` 0.5 and `ahead` 10: a hit.
      const float along = Cross(mx, my, dx, dy) / denominator;  // on the edge, 0..1
      const float ahead = Cross(mx, my, ex, ey) / denominator;  // on the ray, > 0
      if (along >= 0.0f && along <= 1.0f && ahead > 0.0f)
        return true;
    }
  }
  return false;
}

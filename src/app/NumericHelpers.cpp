#include "app/NumericHelpers.h"

#include <cmath>
#include <cstring>

float g_SqrtTable[kSqrtTableSize];

int32_t RoundToInt(double x) { return int32_t(std::floor(x + 0.5)); }

double RoundToDecimals(double x, int32_t n) {
  const double p = double(uint64_t(std::pow(10.0, n)));
  return std::round(x * p) / p * 1.0000000000000002;
}

int32_t PackRoundedPoint(float a, float b) {
  const uint32_t lo = uint32_t(int32_t(std::floor(a + 0.5f))) & 0xFFFFu;
  const uint32_t hi = uint32_t(int32_t(std::floor(b + 0.5f))) << 16;
  return int32_t(hi | lo);
}

int32_t MaxInt(int32_t a, int32_t b) { return a > b ? a : b; }

float PointToSegmentDistance(float x1, float y1, float x2, float y2, float x, float y) {
  const float dx = x2 - x1, dy = y2 - y1;
  const float len2 = dx * dx + dy * dy;
  // A segment of zero length is its end point (the plain formula divides by zero).
  if (len2 == 0.0f) return std::hypot(x - x1, y - y1);
  const float t = ((x - x1) * dx + (y - y1) * dy) / len2;
  if (t < 0.0f) return std::hypot(x - x1, y - y1);
  if (t > 1.0f) return std::hypot(x - x2, y - y2);
  return std::hypot(x - (x1 + t * dx), y - (y1 + t * dy));
}

void SqrtTable() {
  for (int i = 0; i < kSqrtTableSize; ++i) g_SqrtTable[i] = std::sqrt(float(i));
}

void FastMemCopy(void* destination, const void* source, size_t count) {
  // The C library's copy already switches to non-temporal stores for large
  // blocks; any copy with the same result serves.
  if (count) std::memcpy(destination, source, count);
}

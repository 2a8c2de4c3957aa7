/*
 * Rounds by adding a half and flooring or by scaling, with no state kept.
 */
#include "app/NumericHelpers.h"

#include <cmath>

int32_t RoundToInt(double x) { return int32_t(std::floor(x + 0.5)); }

double RoundToDecimals(double x, int32_t n) {
  const double p = double(uint64_t(std::pow(10.0, n)));
  return std::round(x * p) / p * 1.0000000000000002;
}

int32_t PackRoundedPoint(float a, float b) {
  // The mask keeps a negative a out of b's half: (-1, 2) gives 0x0002FFFF.
  const uint32_t lo = uint32_t(int32_t(std::floor(a + 0.5f))) & 0xFFFFu;
  const uint32_t hi = uint32_t(int32_t(std::floor(b + 0.5f))) << 16;
  return int32_t(hi | lo);
}

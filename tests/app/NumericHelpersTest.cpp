/*
 * Pins down the rounding rules, above all for halves, and the bit layout of a packed point.
 */
#include <gtest/gtest.h>

#include "app/NumericHelpers.h"

TEST(NumericHelpers, Rounding) {
  struct Case {
    double x;
    int32_t expected;
  };
  for (const Case& c : {Case{2.5, 3}, Case{-2.5, -2}, Case{2.49, 2}, Case{-0.6, -1}, Case{0.0, 0}})
    EXPECT_EQ(RoundToInt(c.x), c.expected) << c.x;
  EXPECT_DOUBLE_EQ(RoundToDecimals(1.23456, 2), 1.23);
  EXPECT_DOUBLE_EQ(RoundToDecimals(-2.5, 0), -3.0);  // half away from zero
  EXPECT_DOUBLE_EQ(RoundToDecimals(0.125, 2), 0.13);
}

TEST(NumericHelpers, PackRoundedPointPutsAInTheLowHalf) {
  // 3.6 rounds to 4 and 2.2 to 2, so the value is 2 * 65536 + 4.
  EXPECT_EQ(PackRoundedPoint(3.6f, 2.2f), 131076);
  EXPECT_EQ(PackRoundedPoint(0.0f, 0.0f), 0);
  EXPECT_EQ(PackRoundedPoint(-1.0f, 1.0f), (1 << 16) | 0xFFFF);
}

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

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
  EXPECT_EQ(MaxInt(3, 7), 7);
  EXPECT_EQ(MaxInt(-1, -5), -1);
}

TEST(NumericHelpers, PackRoundedPointPutsAInTheLowHalf) {
  EXPECT_EQ(PackRoundedPoint(3.6f, 2.2f), 131076);
  EXPECT_EQ(PackRoundedPoint(0.0f, 0.0f), 0);
  EXPECT_EQ(PackRoundedPoint(-1.0f, 1.0f), (1 << 16) | 0xFFFF);
}

TEST(NumericHelpers, PointToSegmentDistance) {
  struct Case {
    float x1, y1, x2, y2, x, y, expected;
  };
  const Case cases[] = {
      {0, 0, 10, 0, 5, 3, 3},    // over the segment
      {0, 0, 10, 0, -3, 4, 5},   // before its start
      {0, 0, 10, 0, 13, 4, 5},   // past its end
      {2, 2, 2, 2, 5, 6, 5},     // zero length: the end point
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(PointToSegmentDistance(c.x1, c.y1, c.x2, c.y2, c.x, c.y), c.expected);
}

TEST(NumericHelpers, SqrtTableAndBlockCopy) {
  SqrtTable();
  EXPECT_FLOAT_EQ(g_SqrtTable[0], 0.0f);
  EXPECT_FLOAT_EQ(g_SqrtTable[65025], 255.0f);
  // Every squared difference of two bytes has its root: a table of 65,026.
  const struct {
    int index;
    float root;
  } roots[] = {{1, 1.0f}, {2, 1.41421356f}, {3, 1.73205081f}, {144, 12.0f}, {1000, 31.6227766f}, {65024, 254.998039f}};
  for (const auto& r : roots) EXPECT_FLOAT_EQ(g_SqrtTable[r.index], r.root) << r.index;
  EXPECT_EQ(kSqrtTableSize, 65026);
  for (size_t n : {size_t(0), size_t(5), size_t(63), size_t(64), size_t(40000), size_t(70001), size_t(300000)}) {
    std::vector<uint8_t> src(n + 3), dst(n + 3, 0xEE);
    std::iota(src.begin(), src.end(), uint8_t(1));
    FastMemCopy(dst.data() + 1, src.data() + 3, n);
    EXPECT_TRUE(std::equal(src.begin() + 3, src.begin() + 3 + long(n), dst.begin() + 1)) << n;
    EXPECT_EQ(dst[0], 0xEE);
    EXPECT_EQ(dst[n + 1], 0xEE);
  }
}

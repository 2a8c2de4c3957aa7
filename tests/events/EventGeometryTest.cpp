// The angles of the direction events, against values worked out by hand:
// the direction of a vector in image coordinates (y down), the wrap into
// -pi..pi at float precision, and the strict angle comparisons.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "events/EventEvaluation.h"
#include "events/EventGeometry.h"
#include "events/EventTypes.h"

namespace {
constexpr double kPiF = 3.1415927410125732;     // pi at float precision
constexpr double kTwoPiF = 6.2831854820251465;  // 2 pi at float precision
}  // namespace

TEST(EventGeometry, VectorAngleGrowsCounterClockwiseOnScreen) {
  const struct {
    const char* what;
    float x1, y1, x2, y2;
    double want;
  } cases[] = {
      {"right", 0, 0, 1, 0, 0.0},
      {"up the screen (y falls)", 0, 0, 0, -1, 1.5707963267948966},
      {"down the screen (y grows)", 0, 0, 0, 1, -1.5707963267948966},
      // -(y2 - y1) is -0.0 here, and atan2(-0, -1) is -pi.
      {"left", 0, 0, -1, 0, -kPiF},
      {"3-4-5 up and right", 10, 20, 13, 16, 0.92729521800161219},
      {"down and left", 0, 0, -1, 1, -2.3561944901923448},
      {"up and left", 50, 50, 40, 40, 2.3561944901923448},
      {"same point", 5, 5, 5, 5, 0.0},
      {"far from the origin", 600, 400, 601, 401, -0.78539816339744828},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(double(VectorAngle(c.x1, c.y1, c.x2, c.y2)), c.want, 1e-6) << c.what;
}

TEST(EventGeometry, NormalizeAngleWrapsIntoMinusPiToPiAtFloatPrecision) {
  const struct {
    double in, want;
  } cases[] = {
      {0.0, 0.0},
      {1.0, 1.0},
      {kPiF, kPiF},                     // the bound itself stays
      {-kPiF, -kPiF},
      {3.141592653589793, 3.141592653589793},  // double pi lies inside float pi
      {3.2, 3.2 - kTwoPiF},
      {-3.2, -3.2 + kTwoPiF},
      {7.0, 7.0 - kTwoPiF},
      {-10.0, -10.0 + 2 * kTwoPiF},     // two turns
      {kPiF + 1e-9, kPiF + 1e-9 - kTwoPiF},  // just past the bound
      {-kPiF - 1e-9, -kPiF - 1e-9 + kTwoPiF},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(NormalizeAngle(c.in), c.want) << c.in;
  EXPECT_TRUE(std::isnan(NormalizeAngle(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(NormalizeAngle(std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
}

TEST(EventGeometry, AngleConditionsAreStrict) {
  const struct {
    int32_t condition;
    double angle, threshold;
    bool holds;
  } cases[] = {
      {kConditionHigherThan, 1.0, 0.5, true},  {kConditionHigherThan, 0.5, 0.5, false},
      {kConditionHigherThan, 0.4, 0.5, false}, {kConditionLessThan, 0.4, 0.5, true},
      {kConditionLessThan, 0.5, 0.5, false},   {kConditionLessThan, 0.6, 0.5, false},
      {kConditionInZone, 0.1, 0.5, false},     {kConditionHigherThan, kPiF, 3.0, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AngleConditionHolds(c.condition, c.angle, c.threshold), c.holds)
        << c.condition << " " << c.angle << " vs " << c.threshold;
}

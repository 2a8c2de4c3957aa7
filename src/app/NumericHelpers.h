// Small numeric helpers used across the program: rounding and packing two
// coordinates into one word.
#pragma once

#include <cstddef>
#include <cstdint>

int32_t RoundToInt(double x);
double RoundToDecimals(double x, int32_t n);
int32_t PackRoundedPoint(float a, float b);

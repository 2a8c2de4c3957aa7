// Small numeric helpers used across the program: rounding, packing two
// coordinates into one word, point-to-segment distance, the square-root
// table of byte differences and the frame-buffer block copy.
#pragma once

#include <cstddef>
#include <cstdint>

int32_t RoundToInt(double x);
double RoundToDecimals(double x, int32_t n);
int32_t PackRoundedPoint(float a, float b);
int32_t MaxInt(int32_t a, int32_t b);
float PointToSegmentDistance(float x1, float y1, float x2, float y2, float x, float y);

// Square roots of 0 .. 65025 (every squared difference of two byte values).
constexpr int kSqrtTableSize = 65026;
extern float g_SqrtTable[kSqrtTableSize];
void SqrtTable();

// Copies count bytes between non-overlapping buffers.
void FastMemCopy(void* destination, const void* source, size_t count);

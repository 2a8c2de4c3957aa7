// Colours of new tracking events and zone sequences: random colours drawn
// again until they differ by more than 5 in some channel from every colour
// already in use; a sequence's fill is its outline made lighter.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// Red, green, blue of one random draw.
using ColorDrawFn = std::function<void(uint8_t& red, uint8_t& green, uint8_t& blue)>;

// The program's draw: each channel uniformly random (std::random_device
// seeded generator).
void DrawRandomEventColor(uint8_t& red, uint8_t& green, uint8_t& blue);

// True when (red, green, blue) lies within 5 of `color` (red in the low
// byte) in all three channels.
bool IsColorTooClose(uint32_t color, uint8_t red, uint8_t green, uint8_t blue);

// Draws until the colour is not too close to any in `used`; red in the low
// byte.
uint32_t DrawDistinctColor(const std::vector<uint32_t>& used, const ColorDrawFn& draw = DrawRandomEventColor);

/*
 * Picks colours for new events by repeating a draw until the result stands clear of the colours in
 * use.
 */
#include "events/EventColors.h"

#include <cstdlib>

#include "app/ZorvUtil.h"

void DrawRandomEventColor(uint8_t& red, uint8_t& green, uint8_t& blue) { RandomColor(red, green, blue); }

bool IsColorTooClose(uint32_t color, uint8_t red, uint8_t green, uint8_t blue) {
  // In one channel, 100 and 105 are close, 100 and 106 are not.
  return std::abs(int(ColorRefRed(color)) - int(red)) <= 5 && std::abs(int(ColorRefGreen(color)) - int(green)) <= 5 &&
         std::abs(int(ColorRefBlue(color)) - int(blue)) <= 5;
}

uint32_t DrawDistinctColor(const std::vector<uint32_t>& used, const ColorDrawFn& draw) {
  // There is no limit on tries, so `draw` must be able to reach a free colour.
  for (;;) {
    uint8_t r = 0, g = 0, b = 0;
    draw(r, g, b);
    bool close = false;
    for (uint32_t c : used)
      close = close || IsColorTooClose(c, r, g, b);
    if (!close)
      return MakeColorRef(r, g, b);
  }
}

// Tile copies of odd sizes stay inside both buffers: any width, unaligned
// sources, frames larger or smaller than the tile, reduced frames. The
// layer around the tile carries guard pixels that must stay untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/LayerTiles.h"

namespace {

struct CopyCase {
  const char* what;
  int tileW, tileH;
  int srcW, srcH, step;
  size_t srcOffset;  // bytes past an aligned start
};

TEST(LayerTiles, OddCopiesStayInsideBothBuffers) {
  const CopyCase cases[] = {
      {"width 636, not a multiple of 8", 636, 10, 636, 10, 1, 0},
      {"an unaligned source buffer", 40, 9, 40, 9, 1, 3},
      {"321 x 241 into 320 x 240", 320, 240, 321, 241, 1, 0},
      {"a smaller frame: the rest cleared", 32, 32, 20, 10, 1, 0},
      {"a reduced frame of odd size", 50, 40, 97, 61, 2, 1},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t srcStride = size_t(c.srcW) * 4;
    std::vector<uint8_t> src(srcStride * size_t(c.srcH) + c.srcOffset);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 7 + 1);
    const uint8_t* from = src.data() + c.srcOffset;
    // The tile sits in a layer with one guard pixel around it.
    const int layerW = c.tileW + 2;
    const size_t pitch = size_t(layerW) * 4;
    std::vector<uint8_t> layer(pitch * size_t(c.tileH + 2), 0xAB);
    uint8_t* tile = layer.data() + pitch + 4;
    display::CopyPictureToTile(tile, pitch, c.tileW, c.tileH, from, srcStride, c.srcW, c.srcH, c.step);
    for (int y = 0; y < c.tileH + 2; ++y)
      for (int x = 0; x < layerW; ++x) {
        const uint8_t* p = layer.data() + size_t(y) * pitch + size_t(x) * 4;
        const int tx = x - 1, ty = y - 1;
        uint8_t expected[4] = {0xAB, 0xAB, 0xAB, 0xAB};
        if (tx >= 0 && ty >= 0 && tx < c.tileW && ty < c.tileH) {
          const int sx = tx * c.step, sy = ty * c.step;
          for (int k = 0; k < 4; ++k)
            expected[k] = sx < c.srcW && sy < c.srcH ? from[size_t(sy) * srcStride + size_t(sx) * 4 + size_t(k)] : 0;
        }
        ASSERT_EQ(std::memcmp(p, expected, 4), 0) << "layer pixel " << x << "," << y;
      }
  }
}

}  // namespace

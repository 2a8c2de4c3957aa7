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

// The blocks of an overlay tile that hold a present pixel: a pixel on a
// block's first or last column or row marks that block only, the narrower
// blocks at the right and bottom edges count, and a pixel of pure black
// with any alpha is empty. The tile lies inside a wider layer whose pixels
// beside it are all present.
TEST(LayerTiles, OverlayBlocksAreThoseHoldingAPresentPixel) {
  constexpr int kTileW = 70, kTileH = 40, kPitchPx = 90;  // blocks 3 x 2
  ASSERT_EQ(display::OverlayBlockColumns(kTileW), 3);
  ASSERT_EQ(display::OverlayBlockRows(kTileH), 2);
  std::vector<uint32_t> layer(size_t(kPitchPx) * kTileH, 0xFFFFFFFFu);
  auto at = [&](int x, int y) -> uint32_t& { return layer[size_t(y) * kPitchPx + size_t(x)]; };
  for (int y = 0; y < kTileH; ++y)
    for (int x = 0; x < kTileW; ++x) at(x, y) = 0;
  std::vector<uint8_t> blocks;
  auto find = [&] {
    display::FindOverlayBlocks(reinterpret_cast<const uint8_t*>(layer.data()), kPitchPx * 4, kTileW, kTileH, blocks);
    return blocks;
  };
  EXPECT_EQ(find(), std::vector<uint8_t>(6, 0)) << "an empty tile";
  at(10, 10) = 0xFF000000u;
  at(40, 35) = 0x01000000u;
  EXPECT_EQ(find(), std::vector<uint8_t>(6, 0)) << "black with alpha is empty";
  const struct {
    const char* what;
    int x, y;
    std::vector<uint8_t> blocks;  // row by row
  } cases[] = {
      {"the first block's last column", 31, 0, {1, 0, 0, 0, 0, 0}},
      {"the second block's first column", 32, 0, {0, 1, 0, 0, 0, 0}},
      {"the first block's last row", 5, 31, {1, 0, 0, 0, 0, 0}},
      {"the lower row's first row", 5, 32, {0, 0, 0, 1, 0, 0}},
      {"the narrow corner block", 69, 39, {0, 0, 0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    const uint32_t kept = at(c.x, c.y);
    at(c.x, c.y) = 0x00000001u;  // blue 1, alpha 0: present
    EXPECT_EQ(find(), c.blocks) << c.what;
    at(c.x, c.y) = kept;
  }
}

}  // namespace

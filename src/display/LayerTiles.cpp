/*
 * Locates a view's tile inside a layer's pixel memory, fills or blanks it, and marks which blocks
 * of an overlay tile carry colour. The window's layer writes take the rectangle first, offset the
 * layer's memory to its top-left corner, and pass that pointer with the pitch of the whole layer.
 * The functions keep no state and take no lock, so the caller holds the layer's lock meanwhile.
 */
#include "display/LayerTiles.h"

#include <algorithm>
#include <cstring>

namespace display {

// View 5 with 3 rows and 320 x 240 tiles gives column 1, row 2: left 320, top 480, right 639,
// bottom 719. The index has no upper limit here; callers bound it.
TileRect TileRectOf(int32_t viewIndex, int32_t rows, int32_t tileWidth, int32_t tileHeight) {
  TileRect r;
  if (rows <= 0 || viewIndex < 0) return r;
  const int32_t column = viewIndex / rows, row = viewIndex % rows;
  r.left = tileWidth * column;
  r.top = tileHeight * row;
  r.right = tileWidth * (column + 1) - 1;
  r.bottom = tileHeight * (row + 1) - 1;
  return r;
}

void CopyPictureToTile(uint8_t* tile, size_t tilePitch, int32_t tileWidth, int32_t tileHeight,
                       const uint8_t* src, size_t srcStride, int32_t srcWidth, int32_t srcHeight,
                       int32_t step) {
  if (!tile || tileWidth <= 0 || tileHeight <= 0) return;
  if (!src || srcWidth <= 0 || srcHeight <= 0) {
    ClearTile(tile, tilePitch, tileWidth, tileHeight);
    return;
  }
  step = std::max(step, 1);
  // Pixels of the picture that fall into the tile: x * step < srcWidth.
  const int32_t width = std::min<int64_t>(tileWidth, (int64_t(srcWidth) + step - 1) / step);
  // Rounded up: 5 picture rows at step 2 fill 3 tile rows, from rows 0, 2 and 4.
  const int32_t height = std::min<int64_t>(tileHeight, (int64_t(srcHeight) + step - 1) / step);
  const size_t copied = size_t(width) * 4, row = size_t(tileWidth) * 4;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* d = tile + size_t(y) * tilePitch;
    const uint8_t* s = src + size_t(y) * size_t(step) * srcStride;
    if (step == 1) {
      std::memcpy(d, s, copied);
    } else {
      for (int32_t x = 0; x < width; ++x) std::memcpy(d + size_t(x) * 4, s + size_t(x) * size_t(step) * 4, 4);
    }
    // Stops at the tile's own width: the pitch may span a whole layer, where the next bytes belong
    // to the neighbouring tile.
    if (copied < row) std::memset(d + copied, 0, row - copied);
  }
  for (int32_t y = height; y < tileHeight; ++y) std::memset(tile + size_t(y) * tilePitch, 0, row);
}

void ClearTile(uint8_t* tile, size_t tilePitch, int32_t tileWidth, int32_t tileHeight) {
  if (!tile || tileWidth <= 0 || tileHeight <= 0) return;
  for (int32_t y = 0; y < tileHeight; ++y) std::memset(tile + size_t(y) * tilePitch, 0, size_t(tileWidth) * 4);
}

// A width of 100 gives 4 columns, the last 4 pixels wide.
int32_t OverlayBlockColumns(int32_t tileWidth) { return tileWidth > 0 ? (tileWidth + kOverlayBlock - 1) / kOverlayBlock : 0; }
int32_t OverlayBlockRows(int32_t tileHeight) { return tileHeight > 0 ? (tileHeight + kOverlayBlock - 1) / kOverlayBlock : 0; }

void FindOverlayBlocks(const uint8_t* tile, size_t tilePitch, int32_t tileWidth, int32_t tileHeight,
                       std::vector<uint8_t>& blocks) {
  const int32_t columns = OverlayBlockColumns(tileWidth), rows = OverlayBlockRows(tileHeight);
  blocks.assign(size_t(columns) * size_t(rows), 0);
  if (!tile) return;
  for (int32_t y = 0; y < tileHeight; ++y) {
    const uint8_t* row = tile + size_t(y) * tilePitch;
    uint8_t* flags = blocks.data() + size_t(y / kOverlayBlock) * size_t(columns);
    for (int32_t bx = 0; bx < columns; ++bx) {
      const int32_t x0 = bx * kOverlayBlock, x1 = std::min(tileWidth, x0 + kOverlayBlock);
      // ORing a block's pixels leaves one test per row, and the flag gathers the results of up to
      // 32 rows.
      uint32_t any = 0;
      for (int32_t x = x0; x < x1; ++x) {
        uint32_t p;
        std::memcpy(&p, row + size_t(x) * 4, 4);
        any |= p;
      }
      // Bytes blue, green, red, alpha: alpha is ignored.
      flags[bx] |= uint8_t((any & 0x00FFFFFFu) != 0);
    }
  }
}

}  // namespace display

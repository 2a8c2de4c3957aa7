// The tiles of the layer pictures: where view i's tile lies in the grid, and
// the copies and clears of one tile. A layer is one picture of R x R tiles of
// 32-bit pixels (bytes blue, green, red, alpha), rows top to bottom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace display {

// Inclusive pixel rectangle.
struct TileRect {
  int32_t left = 0, top = 0, right = -1, bottom = -1;
};

// Views fill the grid column by column: view i sits in column i / rows and
// row i % rows.
TileRect TileRectOf(int32_t viewIndex, int32_t rows, int32_t tileWidth, int32_t tileHeight);

// Copies a picture of srcWidth x srcHeight pixels (srcStride bytes from one
// row to the next) into a tile of tileWidth x tileHeight pixels at `tile`
// (tilePitch bytes per row), keeping the top-left pixel of every step x step
// block: tile pixel (x, y) = picture pixel (x * step, y * step). What the
// picture does not reach is cleared. Any widths and alignments; nothing is
// read or written outside either buffer.
void CopyPictureToTile(uint8_t* tile, size_t tilePitch, int32_t tileWidth, int32_t tileHeight,
                       const uint8_t* src, size_t srcStride, int32_t srcWidth, int32_t srcHeight,
                       int32_t step);

// Sets every pixel of the tile to 0.
void ClearTile(uint8_t* tile, size_t tilePitch, int32_t tileWidth, int32_t tileHeight);

// The blocks of kOverlayBlock x kOverlayBlock pixels of an overlay tile that
// hold a pixel whose red, green or blue is not 0 (an overlay pixel that is
// present), row by row: blocks[by * columns + bx], columns =
// ceil(tileWidth / kOverlayBlock); the last column and row may be narrower.
constexpr int32_t kOverlayBlock = 32;
int32_t OverlayBlockColumns(int32_t tileWidth);
int32_t OverlayBlockRows(int32_t tileHeight);
void FindOverlayBlocks(const uint8_t* tile, size_t tilePitch, int32_t tileWidth, int32_t tileHeight,
                       std::vector<uint8_t>& blocks);

}  // namespace display

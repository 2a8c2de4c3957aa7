// The pictures of the track views: a bottom-up 32-bit picture (row 0 is the
// bottom line, pixels 0x00RRGGBB), the line rasteriser with its width and
// tile clipping, the mapping of image pixels into a tile, the outlines of
// an arena and its static zones, and the tracks of a session's track file.
//
// Arena vertices count y downwards and tracks count y from the bottom; both
// go through the same formulas, flipped about the source's image height, so
// that an outline and a track over the same image pixel meet. A paint never
// touches an engine: the source's arena, image size and track colours are
// copied under its lock first (TrackSourceCopy).
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ZQM_Arena;
class ZQM_BasicZOI;

struct TrackPicture {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;  // bottom-up rows

  void Reset(int32_t w, int32_t h, uint32_t fill);
  void Fill(uint32_t fill);
  uint32_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  bool Empty() const { return width <= 0 || height <= 0; }
};

// Where lines may be drawn: strictly inside the rectangle (and inside the
// picture, never on column 0 or row 0).
struct TileRect {
  int32_t x0 = 0, y0 = 0, w = 0, h = 0;
};

// Width w lines as w one-pixel Bresenham lines side by side; pixels outside
// the picture, on its column 0 or row 0, or not strictly inside `tile`
// (when given) are skipped.
void DrawWideLine(TrackPicture& p, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, uint32_t colour,
                  const TileRect* tile);

// Image pixels of a source (Ws x Hs) into a tile of W x H at (x0, y0):
// X = trunc(x * sx + 3 + x0) with sx = (W - 6) / Ws, rows likewise from the
// bottom. `scaled` false: raw picture coordinates (no margin, no scale).
struct TileMapping {
  float sx = 1.0f, sy = 1.0f;
  int32_t x0 = 0, y0 = 0;
  int32_t imageHeight = 0;
  bool scaled = true;

  static TileMapping For(int32_t tileW, int32_t tileH, int32_t x0, int32_t y0, int32_t imageW, int32_t imageH,
                         bool scaled);
  // A stored track point (y from the bottom), truncated to 16 bits first.
  void MapStored(float x, float y, int32_t& X, int32_t& Y) const;
  // An arena vertex (y downwards).
  void MapVertex(double x, double y, int32_t& X, int32_t& Y) const;
};

// What a paint needs of a source, copied under its engine's lock.
struct TrackSourceCopy {
  TrackSourceCopy();
  ~TrackSourceCopy();
  TrackSourceCopy(TrackSourceCopy&&) noexcept;
  TrackSourceCopy& operator=(TrackSourceCopy&&) noexcept;

  int32_t sourceIndex = -1;
  std::unique_ptr<ZQM_Arena> arena;  // null: the source has none
  int32_t imageWidth = 0, imageHeight = 0;
  uint32_t bodyColour = 0, ledColour[12] = {}, markerColour[12] = {};
  // The engine's arena as its session-file bytes, for the caches.
  std::vector<uint8_t> arenaKey;
};
// False when the slot has no open engine (or stayed busy).
bool CopyTrackSource(int32_t sourceIndex, TrackSourceCopy& out);

// The session's .tvsc applied to the copy's arena (an unreadable or damaged
// file leaves the copy as it stands).
void ApplySessionArenaFile(const std::string& path, TrackSourceCopy& src);

// Outlines: the arena's (its area when its shapes are combined, else each
// shape's polygon; only when `withArenaOutline`) and then every static
// zone's, width 3 in their outline colours.
void DrawArenaOutlines(TrackPicture& p, const ZQM_Arena& arena, const TileMapping& m, const TileRect* tile,
                       bool withArenaOutline);

// A track file's header as the views read it.
struct TrackFileView {
  bool opened = false;
  bool usable = false;  // kind 1-3, n 1-12, a known record size
  int32_t kind = 0, objects = 0;
  uint32_t recordSize = 0;
  uint64_t records = 0;  // whole records present (at most the header's count)
  uint8_t present[12] = {};
};
TrackFileView InspectTrackFile(const std::string& path);

// The colours of the n stored objects by the presence flags.
std::vector<uint32_t> TrackColours(const TrackFileView& f, const TrackSourceCopy& src);

// Draws the records [first, last) of the file: consecutive found positions
// that differ are joined, width 1, object i in colour i. A position that is
// not finite, negative or outside the source's image is not found. The file
// is read in bounded chunks. False when the file could not be read.
bool DrawTrackFile(TrackPicture& p, const std::string& path, const TrackFileView& f, int64_t first, int64_t last,
                   const std::vector<uint32_t>& colours, const TileMapping& m, const TileRect* tile,
                   int32_t imageWidth, int32_t imageHeight);

// The near-square grid of g tiles.
void GroupGrid(int32_t groups, int32_t& rows, int32_t& columns);

// A file's size and modification time (0, 0 when it is missing), for the
// caches.
struct FileStamp {
  int64_t size = -1, mtime = 0;
  bool operator==(const FileStamp& o) const { return size == o.size && mtime == o.mtime; }
};
FileStamp StampOf(const std::string& path);

// The composite's largest side; tiles shrink to fit it.
constexpr int32_t kMaxCompositeSide = 4096;

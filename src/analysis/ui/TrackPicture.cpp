/*
 * Turns image coordinates into coloured lines in a pixel buffer, for arena outlines and recorded
 * tracks. A caller first copies what it needs from an engine, may apply a session's arena file to
 * that copy, and builds a mapping from image to tile. Outlines and tracks then pass through the
 * mapping to one wide-line routine, which clips pixel by pixel. A track file is inspected before
 * it is drawn, because drawing relies on the record size and count found there. The remaining
 * helpers lay out tiles and stamp files.
 */
#include "analysis/ui/TrackPicture.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "analysis/AnalysisReplay.h"
#include "arena/ZQM_Arena.h"
#include "engine/SourceEngine.h"
#include "experiments/SessionArenaFile.h"
#include "platform/AtomicFile.h"
#include "recording/TrackFileHeader.h"

// Negative sizes become 0, so the buffer length matches width times height and Empty() holds for
// such a picture.
void TrackPicture::Reset(int32_t w, int32_t h, uint32_t fill) {
  width = std::max(0, w);
  height = std::max(0, h);
  pixels.assign(size_t(width) * size_t(height), fill);
}

void TrackPicture::Fill(uint32_t fill) { std::fill(pixels.begin(), pixels.end(), fill); }

namespace {

void Plot(TrackPicture& p, int32_t x, int32_t y, uint32_t colour, const TileRect* tile) {
  // This test must come before the index is formed: a negative coordinate cast to size_t would
  // address far outside the buffer.
  if (x <= 0 || y <= 0 || x >= p.width || y >= p.height) return;
  // Both edges are exclusive: a tile with x0 = 10 and w = 5 lets columns 11 to 14 through.
  if (tile && !(x > tile->x0 && x < tile->x0 + tile->w && y > tile->y0 && y < tile->y0 + tile->h)) return;
  p.pixels[size_t(y) * size_t(p.width) + size_t(x)] = colour;
}

// Integer Bresenham, both end points included. The picture bounds the
// steps: a line far outside is walked only over the part that can show.
void Bresenham(TrackPicture& p, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
               const TileRect* tile) {
  // dy is kept negative so that one error term serves both axes. From (0,0) to (3,1), dx = 3, dy =
  // -1 and err starts at 2; the pixels are (0,0), (1,0), (2,1), (3,1).
  const int64_t dx = std::llabs(int64_t(x2) - x1), dy = -std::llabs(int64_t(y2) - y1);
  const int32_t stepX = x1 < x2 ? 1 : -1, stepY = y1 < y2 ? 1 : -1;
  int64_t err = dx + dy;
  int64_t x = x1, y = y1;
  for (;;) {
    Plot(p, int32_t(x), int32_t(y), colour, tile);
    if (x == x2 && y == y2) break;
    // Taken once, before err changes, so that both tests judge the same error and a diagonal step
    // can move x and y together.
    const int64_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += stepX;
    }
    if (e2 <= dx) {
      err += dx;
      y += stepY;
    }
  }
}

// Coordinates far outside every picture are brought in so that a damaged
// arena cannot make a line of billions of steps.
int32_t Bound(int64_t v) { return int32_t(std::clamp<int64_t>(v, -65536, 65536)); }

}  // namespace

void DrawWideLine(TrackPicture& p, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, uint32_t colour,
                  const TileRect* tile) {
  if (p.Empty()) return;
  // Must precede the differences below: once bounded, they are at most 131072 and fit an int32_t.
  x1 = Bound(x1), y1 = Bound(y1), x2 = Bound(x2), y2 = Bound(y2);
  // Names the direction in which the copies are shifted, not that of the line: a mostly horizontal
  // line is thickened vertically. An exact diagonal takes the other branch.
  const bool vertical = std::abs(y2 - y1) < std::abs(x2 - x1);
  for (int32_t k = 0; k < width; ++k) {
    if (vertical) {
      // The sign follows the direction of travel, so the extra width lies on the left of it with y
      // upwards. Width 3 from (10,10) to (20,10) fills rows 10, 11 and 12; drawn the other way it
      // fills 10, 9 and 8.
      const int32_t d = x2 < x1 ? -k : k;
      Bresenham(p, x1, y1 + d, x2, y2 + d, colour, tile);
    } else {
      const int32_t d = y2 < y1 ? k : -k;
      Bresenham(p, x1 + d, y1, x2 + d, y2, colour, tile);
    }
  }
}

TileMapping TileMapping::For(int32_t tileW, int32_t tileH, int32_t x0, int32_t y0, int32_t imageW, int32_t imageH,
                             bool scaled) {
  TileMapping m;
  m.x0 = x0;
  m.y0 = y0;
  m.imageHeight = imageH;
  // Without a known image size there is nothing to divide by, so the mapping falls back to raw
  // coordinates.
  m.scaled = scaled && imageW > 0 && imageH > 0;
  if (m.scaled) {
    // The 6 is the 3-pixel margin on both sides. A 326-wide tile for a 640-wide image gives 0.5,
    // so image x 100 in a tile at x0 = 10 lands on 100 * 0.5 + 3 + 10 = 63.
    m.sx = float(double(tileW - 6) / double(imageW));
    m.sy = float(double(tileH - 6) / double(imageH));
  }
  return m;
}

void TileMapping::MapStored(float x, float y, int32_t& X, int32_t& Y) const {
  const float xt = float(int16_t(int32_t(x))), yt = float(int16_t(int32_t(y)));
  if (!scaled) {
    X = int32_t(xt) + x0;
    Y = int32_t(yt) + y0;
    return;
  }
  X = int32_t(xt * sx + 3.0f + float(x0));
  Y = int32_t(yt * sy + 3.0f + float(y0));
}

void TileMapping::MapVertex(double x, double y, int32_t& X, int32_t& Y) const {
  // Outside every picture: kept far out rather than overflowing.
  const double xc = std::clamp(x, -1e6, 1e6), yc = std::clamp(y, -1e6, 1e6);
  // The flip comes before the truncation: with height 480, a vertex at y 100.4 gives 379.6 and
  // then 379. A NaN would pass the clamp, so callers must filter it out, as DrawContour does.
  const double xt = std::trunc(xc), yt = std::trunc(double(imageHeight) - yc);
  if (!scaled) {
    X = int32_t(xt) + x0;
    Y = int32_t(yt) + y0;
    return;
  }
  X = int32_t(float(xt) * sx + 3.0f + float(x0));
  Y = int32_t(float(yt) * sy + 3.0f + float(y0));
}

// ---- Sources ---------------------------------------------------------------

TrackSourceCopy::TrackSourceCopy() = default;
// Defined here because the header only forward-declares ZQM_Arena, and the unique_ptr needs the
// complete type to delete it.
TrackSourceCopy::~TrackSourceCopy() = default;
TrackSourceCopy::TrackSourceCopy(TrackSourceCopy&&) noexcept = default;
TrackSourceCopy& TrackSourceCopy::operator=(TrackSourceCopy&&) noexcept = default;

namespace {
uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) { return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b; }
}  // namespace

bool CopyTrackSource(int32_t sourceIndex, TrackSourceCopy& out) {
  // Cleared first, so a failed copy leaves only the index and no data of an earlier source.
  out = TrackSourceCopy();
  out.sourceIndex = sourceIndex;
  return WithOpenEngine(sourceIndex, [&](SourceEngine& e) {
    if (const ZQM_Arena* a = e.GetArena()) {
      out.arena = CopyArena(*a);
      // Encodes the engine's own arena. ApplySessionArenaFile later changes the copy but not this
      // key, so the key alone does not tell whether a file was applied.
      out.arenaKey = EncodeSessionArena(a);
    }
    out.imageWidth = e.GetImageWidth();
    out.imageHeight = e.GetImageHeight();
    uint8_t r = 0, g = 0, b = 0;
    e.GetBodyTrackColor(r, g, b);
    out.bodyColour = Rgb(r, g, b);
    for (int32_t i = 0; i < 12; ++i) {
      e.GetLedTrackColor(i, r, g, b);
      out.ledColour[i] = Rgb(r, g, b);
      e.GetMarkerTrackColor(i, r, g, b);
      out.markerColour[i] = Rgb(r, g, b);
    }
  });
}

// Call after CopyTrackSource, which supplies the arena to change. Reading and parsing finish
// before the arena is touched.
void ApplySessionArenaFile(const std::string& path, TrackSourceCopy& src) {
  if (path.empty() || !src.arena) return;
  std::vector<uint8_t> bytes;
  if (platform::ReadWholeFile(path, kMaxSessionArenaFileSize, bytes) != platform::FileReadResult::Ok) return;
  ArenaFileLayout file;
  if (ParseSessionArenaFile(bytes, file) != ArenaFileParse::Ok) return;
  ApplySessionArena(file, src.arena.get(), nullptr);
}

// ---- Outlines ----------------------------------------------------------------

namespace {

void DrawContour(TrackPicture& p, const std::vector<ContourVertex>& v, const TileMapping& m, const TileRect* tile,
                 uint32_t colour) {
  const size_t n = v.size();
  if (n < 2) return;
  for (size_t k = 0; k < n; ++k) {
    const ContourVertex& a = v[k];
    // The modulo closes the polygon by joining the last vertex to the first. With two vertices the
    // edge is drawn once each way, which widens it to both sides.
    const ContourVertex& b = v[(k + 1) % n];
    // One bad vertex drops the two edges that meet at it; the rest of the contour is still drawn.
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) continue;
    int32_t X1, Y1, X2, Y2;
    m.MapVertex(a.x, a.y, X1, Y1);
    m.MapVertex(b.x, b.y, X2, Y2);
    DrawWideLine(p, X1, Y1, X2, Y2, 3, colour, tile);
  }
}

uint32_t OutlineColour(const ZQM_BasicZOI& z) {
  return Rgb(z.outlineColor.red, z.outlineColor.green, z.outlineColor.blue);
}

void DrawZoneOutline(TrackPicture& p, const ZQM_BasicZOI& z, const TileMapping& m, const TileRect* tile) {
  const uint32_t colour = OutlineColour(z);
  if (z.grouped) {
    for (const AreaContour& c : z.area) DrawContour(p, c.vertices, m, tile, colour);
    return;
  }
  for (const auto& s : z.shapes)
    if (s) DrawContour(p, s->outline, m, tile, colour);
}

}  // namespace

void DrawArenaOutlines(TrackPicture& p, const ZQM_Arena& arena, const TileMapping& m, const TileRect* tile,
                       bool withArenaOutline) {
  // Drawn first, so zone outlines cover it where they cross.
  if (withArenaOutline) DrawZoneOutline(p, arena, m, tile);
  for (const auto& z : arena.zones)
    if (z && z->kind == kArenaObjectStaticZone) DrawZoneOutline(p, *z, m, tile);
}

// ---- Track files ---------------------------------------------------------------

namespace {
// Closes the file on every return path. It must not be copied, or the same FILE would be closed
// twice.
struct FileCloser {
  std::FILE* f = nullptr;
  ~FileCloser() {
    if (f) std::fclose(f);
  }
};
constexpr uint32_t kChunkRecords = 8192;
}  // namespace

// Each early return leaves `usable` false, though kind, objects and flags may already be filled
// in; test `usable` before relying on them.
TrackFileView InspectTrackFile(const std::string& path) {
  TrackFileView v;
  FileCloser file{std::fopen(path.c_str(), "rb")};
  if (!file.f) return v;
  v.opened = true;
  uint8_t head[TrackFileHeader::kSize];
  TrackFileHeader h;
  if (std::fread(head, 1, sizeof head, file.f) != sizeof head || !h.Parse(head, sizeof head)) return v;
  v.kind = h.objectKind;
  v.objects = h.objectCount;
  std::memcpy(v.present, h.present, sizeof v.present);
  if (v.kind < 1 || v.kind > 3 || v.objects < 1 || v.objects > TrackFileHeader::kMaxObjects) return v;
  v.recordSize = h.RecordSize();
  if (v.recordSize == 0) return v;
  if (std::fseek(file.f, 0, SEEK_END) != 0) return v;
  const long size = std::ftell(file.f);
  // Also catches a failed ftell, which returns -1.
  if (size < long(TrackFileHeader::kSize)) return v;
  // A recording cut short counts its whole records.
  v.records = h.RecordsIn(size);
  v.usable = true;
  return v;
}

// Stored objects are packed without gaps, so the k-th set flag colours object k: flags 2 and 5
// give object 0 colour 2 and object 1 colour 5. Objects beyond the set flags stay white.
std::vector<uint32_t> TrackColours(const TrackFileView& f, const TrackSourceCopy& src) {
  std::vector<uint32_t> out(size_t(std::max(0, f.objects)), 0xFFFFFFu);
  if (f.kind == 3) {
    if (!out.empty()) out[0] = src.bodyColour;
    return out;
  }
  size_t k = 0;
  for (int32_t i = 0; i < 12 && k < out.size(); ++i)
    if (f.present[i]) out[k++] = f.kind == 1 ? src.ledColour[i] : src.markerColour[i];
  return out;
}

bool DrawTrackFile(TrackPicture& p, const std::string& path, const TrackFileView& f, int64_t first, int64_t last,
                   const std::vector<uint32_t>& colours, const TileMapping& m, const TileRect* tile,
                   int32_t imageWidth, int32_t imageHeight) {
  if (!f.usable) return false;
  first = std::max<int64_t>(first, 0);
  last = std::min<int64_t>(last, int64_t(f.records));
  // An empty range counts as success and does not open the file.
  if (last <= first) return true;
  FileCloser file{std::fopen(path.c_str(), "rb")};
  if (!file.f) return false;
  if (std::fseek(file.f, long(TrackFileHeader::kSize + uint64_t(first) * f.recordSize), SEEK_SET) != 0) return false;
  const size_t n = size_t(f.objects);
  // The last position of each object, or none.
  std::vector<float> px(n), py(n);
  // Starts clear, so the step from record first - 1 to first is not drawn. Drawing [0,100) and
  // then [100,200) leaves out the join between records 99 and 100.
  std::vector<uint8_t> had(n, 0);
  std::vector<uint8_t> block(size_t(kChunkRecords) * f.recordSize);
  auto found = [&](float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y) || x < 0.0f || y < 0.0f) return false;
    // The upper limits are exclusive and apply only when both sizes are known: in a 640-wide image
    // 639.9 is found and 640 is not.
    if (imageWidth > 0 && imageHeight > 0 && (x >= float(imageWidth) || y >= float(imageHeight))) return false;
    return true;
  };
  int64_t done = 0;
  const int64_t total = last - first;
  while (done < total) {
    const size_t want = size_t(std::min<int64_t>(kChunkRecords, total - done));
    const size_t got = std::fread(block.data(), f.recordSize, want, file.f);
    for (size_t r = 0; r < got; ++r) {
      // Positions begin 12 bytes into a record, 8 bytes per object with x before y; object 2 is at
      // byte 28. memcpy avoids relying on float alignment.
      const uint8_t* rec = block.data() + r * f.recordSize + 12;
      for (size_t i = 0; i < n; ++i) {
        float x, y;
        std::memcpy(&x, rec + i * 8, 4);
        std::memcpy(&y, rec + i * 8 + 4, 4);
        if (!found(x, y)) {
          // Forgetting the last position breaks the track here, so the next found one starts
          // afresh instead of being joined across the gap.
          had[i] = 0;
          continue;
        }
        if (had[i] && (px[i] != x || py[i] != y)) {
          int32_t X1, Y1, X2, Y2;
          m.MapStored(px[i], py[i], X1, Y1);
          m.MapStored(x, y, X2, Y2);
          DrawWideLine(p, X1, Y1, X2, Y2, 1, i < colours.size() ? colours[i] : 0xFFFFFFu, tile);
        }
        px[i] = x;
        py[i] = y;
        had[i] = 1;
      }
    }
    // Checked after the records that did arrive are drawn, so a false result can leave part of the
    // track in the picture.
    if (got < want) return false;
    done += int64_t(got);
  }
  return true;
}

void GroupGrid(int32_t g, int32_t& rows, int32_t& columns) {
  if (g <= 0) {
    rows = columns = 0;
    return;
  }
  // The loops below correct any rounding of the square root, leaving a as the largest integer
  // whose square is at most g.
  int32_t a = int32_t(std::floor(std::sqrt(double(g))));
  while ((a + 1) * (a + 1) <= g) ++a;
  while (a * a > g) --a;
  if (g == a * a) {
    rows = columns = a;
    return;
  }
  columns = a + 1;
  // With a = 2, 5 tiles need 2 rows of 3 because 5 is not above 6, while 7 tiles need 3 rows of 3.
  rows = g > a * (a + 1) ? a + 1 : a;
}

FileStamp StampOf(const std::string& path) {
  QFileInfo info(QString::fromStdString(path));
  // A missing file gets size -1, so its stamp differs from that of an existing empty file.
  if (!info.exists()) return FileStamp{};
  return FileStamp{info.size(), info.lastModified().toMSecsSinceEpoch()};
}

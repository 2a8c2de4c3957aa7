// Writes the seed recordings of the AVI fuzz targets with the program's own
// writers: small MJPEG and MPEG-4 files, one of them split into segments,
// and MJPEG recordings cut short (what a killed program leaves: no index, a
// later segment unfinished, the last chunk torn).
//   fuzz_make_avi_seeds <mjpeg folder> <mpeg4 folder>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "avi/MjpegAviWriter.h"
#include "avi/Mpeg4AviWriter.h"

namespace {

constexpr int kW = 32, kH = 24;

// A packed 4:2:2 frame with a moving bright square on grey.
std::vector<uint8_t> Frame(int k) {
  std::vector<uint8_t> f(size_t(kW) * kH * 2, 128);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool lit = x >= 4 + k && x < 12 + k && y >= 6 && y < 14;
      f[(size_t(y) * kW + x) * 2 + 1] = lit ? 235 : 40;  // the luma byte of either order
    }
  return f;
}

bool WriteMjpeg(const std::string& path, int frames, const AviSegmentLimits& limits) {
  MjpegAviWriter w(limits);
  MjpegSettings s;
  s.width = kW;
  s.height = kH;
  s.quality = 50;
  if (w.Open(path, s) != 0) return false;
  for (int k = 0; k < frames; ++k)
    if (!w.WriteFrame(Frame(k).data(), k * 0.04)) return false;
  return w.Close();
}

std::vector<char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file a killed program leaves: a copy of `live` taken while the writer
// is open after `frames` frames, less its last `torn` bytes; the writer then
// finishes the original, which is removed.
bool WriteMjpegKilled(const std::string& live, const std::string& path, int frames, int torn,
                      const AviSegmentLimits& limits) {
  MjpegAviWriter w(limits);
  MjpegSettings s;
  s.width = kW;
  s.height = kH;
  s.quality = 50;
  if (w.Open(live, s) != 0) return false;
  for (int k = 0; k < frames; ++k)
    if (!w.WriteFrame(Frame(k).data(), k * 0.04)) return false;
  std::vector<char> bytes = ReadAll(live);
  const bool closed = w.Close();
  std::remove(live.c_str());
  if (!closed || bytes.size() <= size_t(torn)) return false;
  bytes.resize(bytes.size() - size_t(torn));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(out.flush());
}

bool WriteMpeg4(const std::string& path, int frames) {
  Mpeg4AviWriter w;
  Mpeg4Settings s;
  s.width = kW;
  s.height = kH;
  s.gopSize = 2;
  const std::vector<uint8_t> settings(24, 7), header(16, 9), record(12, 3);
  if (w.Open(path, s, settings.data(), uint32_t(settings.size()), header.data(), uint32_t(header.size()),
             uint32_t(record.size())) != 0)
    return false;
  for (int k = 0; k < frames; ++k)
    if (!w.WriteFrame(Frame(k).data(), record.data())) return false;
  return w.Close();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <mjpeg folder> <mpeg4 folder>\n", argv[0]);
    return 2;
  }
  const std::string mjpeg = argv[1], mpeg4 = argv[2];
  AviSegmentLimits split;
  split.maxSegmentFrames = 2;
  const bool ok = WriteMjpeg(mjpeg + "/three.avi", 3, AviSegmentLimits{}) && WriteMjpeg(mjpeg + "/segments.avi", 5, split) &&
                  WriteMpeg4(mpeg4 + "/three.avi", 3) && WriteMpeg4(mpeg4 + "/one.avi", 1) &&
                  WriteMjpegKilled(mjpeg + "/killed.tmp", mjpeg + "/killed-no-index.avi", 3, 0, AviSegmentLimits{}) &&
                  WriteMjpegKilled(mjpeg + "/killed.tmp", mjpeg + "/killed-in-second-segment-torn.avi", 3, 40, split);
  if (!ok) std::fprintf(stderr, "a seed could not be written\n");
  return ok ? 0 : 1;
}

// Synthetic frames and small file helpers for the AVI writer and reader
// tests: smooth colour scenes in RGB, their packed 4:2:2 forms, and a walk
// over the chunks of a written file.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "avi/Mpeg4AviWriter.h"
#include "platform/ByteCodec.h"
#include "settings/AviFrameData.h"

namespace avitest {

// ctest runs the tests of one executable side by side, each in a process of
// its own, and several write files of the same name: each process gets a
// folder of its own so none reads another's half-written file.
inline std::string ScratchPath(const std::string& name) {
  const char* dir = std::getenv("MORVEXA_TEST_SCRATCH");
  const std::string base = std::string(dir ? dir : "/tmp") + "/p" + std::to_string(::getpid());
  ::mkdir(base.c_str(), 0700);
  return base + "/" + name;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// RGB scene k: a smooth gradient that moves with k and four flat colour
// blocks (red, green, blue, white) so colour mix-ups show.
inline std::vector<uint8_t> MakeRgbScene(int w, int h, int k) {
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
      p[0] = uint8_t(40 + (x * 2 + k * 5) % 160);
      p[1] = uint8_t(40 + (y * 2 + k * 3) % 160);
      p[2] = uint8_t(100 + 60 * std::sin((x + y + k * 4) * 0.02));
      const int bx = x / (w / 4), by = y < h / 4;
      if (by) {
        static const uint8_t block[4][3] = {{220, 30, 30}, {30, 200, 40}, {30, 40, 220}, {235, 235, 235}};
        p[0] = block[bx][0];
        p[1] = block[bx][1];
        p[2] = block[bx][2];
      }
    }
  return rgb;
}

inline uint8_t Clamp8(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

// Packed 4:2:2 of an RGB image. fullRange: JPEG (JFIF) levels; otherwise
// BT.601 studio levels (16-235). order: byte offsets of Y0, Cb, Y1, Cr in
// each group of four.
inline std::vector<uint8_t> RgbTo422(const std::vector<uint8_t>& rgb, int w, int h, bool fullRange,
                                     const int order[4]) {
  std::vector<uint8_t> out(size_t(w) * h * 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; x += 2) {
      double Y[2], cb = 0, cr = 0;
      for (int i = 0; i < 2; ++i) {
        const uint8_t* p = &rgb[(size_t(y) * w + x + i) * 3];
        const double r = p[0], g = p[1], b = p[2];
        if (fullRange) {
          Y[i] = 0.299 * r + 0.587 * g + 0.114 * b;
          cb += 128 - 0.168736 * r - 0.331264 * g + 0.5 * b;
          cr += 128 + 0.5 * r - 0.418688 * g - 0.081312 * b;
        } else {
          Y[i] = 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255;
          cb += 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255;
          cr += 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255;
        }
      }
      uint8_t* q = &out[(size_t(y) * w + x) * 2];
      q[order[0]] = Clamp8(Y[0]);
      q[order[1]] = Clamp8(cb / 2);
      q[order[2]] = Clamp8(Y[1]);
      q[order[3]] = Clamp8(cr / 2);
    }
  return out;
}

inline constexpr int kYuyv[4] = {0, 1, 2, 3};  // Y0 Cb Y1 Cr: the MJPEG writer's input
inline constexpr int kUyvy[4] = {1, 0, 3, 2};  // Cb Y0 Cr Y1: the MPEG-4 writer's input

// Mean and largest absolute difference of two equally laid-out images.
struct ImageDiff {
  double mean = 0;
  int max = 0;
};
inline ImageDiff Compare(const uint8_t* a, const uint8_t* b, size_t n) {
  ImageDiff d;
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const int e = std::abs(int(a[i]) - int(b[i]));
    sum += e;
    d.max = std::max(d.max, e);
  }
  d.mean = n ? sum / double(n) : 0;
  return d;
}

// One chunk found by Walk: code, position of its header, data size, list type.
struct Chunk {
  uint32_t tag = 0;
  int64_t pos = 0;
  uint32_t size = 0;
  uint32_t listType = 0;
  int depth = 0;
};

// Every chunk of a RIFF file in order, entering RIFF and LIST chunks. Blob
// chunks of odd size are followed by a pad byte, like every other chunk.
inline std::vector<Chunk> Walk(const std::vector<uint8_t>& f) {
  std::vector<Chunk> out;
  struct Frame {
    int64_t end;
  };
  std::vector<Frame> stack;
  int64_t pos = 0;
  const int64_t n = int64_t(f.size());
  while (pos + 8 <= n) {
    while (!stack.empty() && pos >= stack.back().end) stack.pop_back();
    Chunk c;
    c.tag = platform::LoadLE32(&f[size_t(pos)]);
    c.size = platform::LoadLE32(&f[size_t(pos) + 4]);
    c.pos = pos;
    c.depth = int(stack.size());
    if ((c.tag == platform::FourCC("RIFF") || c.tag == platform::FourCC("LIST")) && pos + 12 <= n) {
      c.listType = platform::LoadLE32(&f[size_t(pos) + 8]);
      out.push_back(c);
      stack.push_back({pos + 8 + c.size});
      pos += 12;
      continue;
    }
    out.push_back(c);
    pos += 8 + c.size + (c.size & 1);
  }
  return out;
}

inline std::vector<Chunk> Find(const std::vector<Chunk>& all, uint32_t tag) {
  std::vector<Chunk> r;
  for (const Chunk& c : all)
    if (c.tag == tag) r.push_back(c);
  return r;
}

inline uint32_t U32At(const std::vector<uint8_t>& f, int64_t pos) { return platform::LoadLE32(&f[size_t(pos)]); }
inline uint64_t U64At(const std::vector<uint8_t>& f, int64_t pos) { return platform::LoadLE64(&f[size_t(pos)]); }

// A recording as the program's MPEG-4 writer makes one: `frames` frames of
// the moving scene (or a flat grey), each with its time and frame number,
// and `settings` as the file's settings stream. False if a step failed.
struct TimedMpeg4 {
  int width = 96, height = 64;
  float fps = 25.0f;
  int frames = 3;
  int32_t bitRate = 2000000;
  bool grey = false;
  std::vector<uint8_t> settings;
};

inline bool WriteTimedMpeg4(const std::string& path, const TimedMpeg4& spec) {
  AviFrameData layout;
  layout.Reset();
  layout.AddTime();
  layout.AddFrameNumber();
  layout.MakeBuffers4DynValues();
  const std::vector<uint8_t> header = layout.MakeHeader();
  Mpeg4AviWriter writer;
  Mpeg4Settings s;
  s.frameRate = spec.fps;
  s.width = spec.width;
  s.height = spec.height;
  s.bitRate = spec.bitRate;
  if (writer.Open(path, s, spec.settings.empty() ? nullptr : spec.settings.data(), uint32_t(spec.settings.size()),
                  header.data(), uint32_t(header.size()), uint32_t(layout.GetBufferSize())) != 0)
    return false;
  std::vector<uint8_t> record(size_t(layout.GetBufferSize()));
  const std::vector<uint8_t> flat(size_t(spec.width) * size_t(spec.height) * 2, 128);
  bool ok = true;
  for (int k = 0; k < spec.frames; ++k) {
    layout.SetTime(k / double(spec.fps));
    layout.SetFrameNumber(k + 1);
    layout.CopyBufferTo(record.data());
    const std::vector<uint8_t> frame =
        spec.grey ? flat
                  : RgbTo422(MakeRgbScene(spec.width, spec.height, k), spec.width, spec.height, false, kUyvy);
    ok = writer.WriteFrame(frame.data(), record.data()) && ok;
  }
  return writer.Close() && ok;
}

}  // namespace avitest

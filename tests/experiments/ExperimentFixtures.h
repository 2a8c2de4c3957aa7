// Experiment folders made by code for the store's tests: a small byte writer
// of its own for the experiment file and index (so the fixtures do not come
// from the code they test), the engines the sessions were recorded from,
// and the sources table the list asks.
#pragma once

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "arena/ZQM_Arena.h"
#include "engine/SourceEngine.h"
#include "experiments/ExperimentSources.h"

namespace fx {

using Bytes = std::vector<uint8_t>;

// Appends numbers lowest byte first by shifting, so the bytes do not depend on the byte order of
// the machine: U16(0x1234) pushes 0x34, then 0x12. Signed values are cast to unsigned before the
// shift, which keeps the two's complement bytes of negative numbers.
struct Writer {
  Bytes b;
  void U8(uint8_t v) { b.push_back(v); }
  void U16(uint16_t v) { U8(uint8_t(v)); U8(uint8_t(v >> 8)); }
  void I32(int32_t v) { for (int i = 0; i < 4; ++i) U8(uint8_t(uint32_t(v) >> (8 * i))); }
  void I64(int64_t v) { for (int i = 0; i < 8; ++i) U8(uint8_t(uint64_t(v) >> (8 * i))); }
  // The bit pattern is copied with memcpy; a cast to an integer would convert the value and lose
  // its fraction.
  void F32(float f) { uint32_t u; std::memcpy(&u, &f, 4); I32(int32_t(u)); }
  void F64(double d) { uint64_t u; std::memcpy(&u, &d, 8); I64(int64_t(u)); }
  // Fills exactly w bytes: a shorter text is padded with zeros, a longer one is cut. A text of
  // exactly w characters has no zero after it, so a reader cannot count on a terminator.
  void Text(const std::string& s, size_t w) {
    for (size_t i = 0; i < w; ++i) U8(i < s.size() ? uint8_t(s[i]) : 0);
  }
};

// `type` decides which of i, f and text is written. As a definition just the name and the type go
// into the file; as a session value just the value does.
struct Descr {
  std::string name;
  int32_t type = 0;
  int32_t i = 0;
  float f = 0;
  std::string text{};
};

struct Session {
  int32_t number = 0;
  int32_t indexNumber = -1000;  // the index entry's number; -1000: the record's
  uint16_t marker = 1;
  uint16_t source = 0;
  std::string video, track, arena, calib;
  std::vector<Descr> values;  // in definition order
};

struct Experiment {
  uint8_t major = 4, minor = 1;
  uint16_t build = 1;
  int32_t number = 0;
  int32_t headerCount = -1;  // -1: the number of sessions
  uint16_t month = 12, day = 16, year = 2026, dow = 3, hour = 10, minute = 20, second = 30;
  std::vector<Descr> descriptors;
  std::vector<Descr> definitions;
  std::vector<Session> sessions;
};

// Type 0 and 1 take 4 bytes, type 2 takes 30 and type 3 takes 200. Any other type adds nothing, so
// the next field follows directly.
inline void Value(Writer& w, const Descr& d) {
  switch (d.type) {
    case 0: w.I32(d.i); break;
    case 1: w.F32(d.f); break;
    case 2: w.Text(d.text, 30); break;
    case 3: w.Text(d.text, 200); break;
    default: break;
  }
}

// How many extra file names a session record has after video and track: 4.1.1 has one (arena),
// 4.1.2 and later have two (arena, calibration), earlier versions none.
inline int Names(const Experiment& e) {
  if (e.major == 4 && e.minor == 1 && e.build == 1) return 1;
  if (e.major > 4 || (e.major == 4 && (e.minor > 1 || (e.minor == 1 && e.build >= 2)))) return 2;
  return 0;
}

// The experiment file and the index; `recordStarts` receives each record's offset.
inline std::pair<Bytes, Bytes> Build(const Experiment& e, std::vector<int64_t>* recordStarts = nullptr) {
  // The head opens with 30 fixed bytes: version 4, number 4, seven date and time words 14, session
  // count 4, descriptor count 4. The descriptor count therefore sits at offset 26.
  Writer x;
  x.U8(e.major);
  x.U8(e.minor);
  x.U16(e.build);
  x.I32(e.number);
  for (uint16_t v : {e.month, e.day, e.year, e.dow, e.hour, e.minute, e.second}) x.U16(v);
  x.I32(e.headerCount >= 0 ? e.headerCount : int32_t(e.sessions.size()));
  x.I32(int32_t(e.descriptors.size()));
  for (const Descr& d : e.descriptors) {
    x.Text(d.name, 40);
    x.I32(d.type);
    Value(x, d);
  }
  x.I32(int32_t(e.definitions.size()));
  for (const Descr& d : e.definitions) {
    x.Text(d.name, 40);
    x.I32(d.type);
  }
  Writer idx;
  // The index is a 4-byte count followed by entries of 12 bytes, number then position, so the
  // first entry's position is at offset 8.
  idx.I32(int32_t(e.sessions.size()));
  for (const Session& s : e.sessions) {
    // Taken before the record's first byte is written, since the index must point at the record's
    // start.
    const int64_t at = int64_t(x.b.size());
    if (recordStarts) recordStarts->push_back(at);
    idx.I32(s.indexNumber == -1000 ? s.number : s.indexNumber);
    idx.I64(at);
    x.I32(s.number);
    x.U16(s.marker);
    x.U16(s.source);
    for (uint16_t v : {uint16_t(12), uint16_t(16), uint16_t(2026), uint16_t(3), uint16_t(9), uint16_t(8), uint16_t(7)})
      x.U16(v);
    x.Text(s.video, 40);
    x.Text(s.track, 40);
    // Up to here the record has 102 bytes: number 4, marker 2, source 2, date and time 14, two
    // names of 40. Each extra name moves the first value 40 bytes further, to 142 or 182.
    const int names = Names(e);
    if (names >= 1) x.Text(s.arena, 40);
    if (names >= 2) x.Text(s.calib, 40);
    // The record stores neither a count nor types for its values. They have to match e.definitions
    // in number, type and order, or a reader that goes by the definitions lands on the wrong
    // bytes.
    for (const Descr& v : s.values) Value(x, v);
  }
  return {x.b, idx.b};
}

// Creates missing parent folders and replaces an existing file. The stream is a temporary, so the
// file is flushed and closed before the function returns and can be read at once.
inline void WriteFile(const std::string& path, const Bytes& b) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
// The stream buffer iterator takes the raw bytes; formatted extraction would skip those that look
// like white space.
inline Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}
inline void Touch(const std::string& path) { WriteFile(path, Bytes{}); }

// A track file of N records of the given kind and object count, the last
// record's time stamp `last`.
inline Bytes TrackFile(uint32_t n, int32_t kind, int32_t objects, bool motion, double last) {
  Writer w;
  w.U8(4); w.U8(0); w.U16(0);
  w.I32(int32_t(n));
  w.I32(kind);
  w.I32(objects);
  w.U8(motion ? 1 : 0);
  for (int i = 0; i < 15; ++i) w.U8(0);
  // Bytes per record, the 4-byte index and 8-byte time included. Kind 3 with motion and one object
  // gives 16 + 8 = 24, so 12 zero bytes follow the time stamp.
  const size_t size = kind == 0 ? 12 : (kind == 3 && motion ? 16 : 12) + 8 * size_t(objects);
  for (uint32_t i = 0; i < n; ++i) {
    w.I32(int32_t(i));
    // Earlier records step by half a second: n = 3 with last = 59.9 gives 0, 0.5 and 59.9.
    w.F64(i + 1 == n ? last : 0.5 * i);
    for (size_t k = 12; k < size; ++k) w.U8(0);
  }
  return w.b;
}

// The folder of the experiment's files: writes .tvxf, .tvif and `marker`
// (".tvst" or ".tvov" as given bytes).
inline std::string WriteExperiment(const std::string& root, const std::string& name, const Experiment& e,
                                   const std::string& marker = ".tvst", const Bytes& markerBytes = {}) {
  // The returned path ends in a slash, so callers append a file name directly.
  const std::string folder = root + "/" + name + "/";
  auto [xf, xi] = Build(e);
  WriteFile(folder + name + ".tvxf", xf);
  WriteFile(folder + name + ".tvif", xi);
  if (!marker.empty()) WriteFile(folder + name + marker, markerBytes);
  return folder;
}

// A catalogue of the master overlay alone.
inline Bytes MasterCatalogue() {
  Writer w;
  w.I32(1);
  w.I32(0);
  w.Text("Master", 40);
  w.Text("", 200);
  return w.b;
}

// Reuses an application that already exists, as Qt allows one at a time. argc and argv are static
// because QCoreApplication keeps referring to them for its whole life.
inline QCoreApplication* App() {
  static int argc = 1;
  static char name[] = "test_experiments";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app =
      QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
  return app;
}

class Sources final : public ExperimentSources {
 public:
  explicit Sources(int32_t count) : count_(count) {}
  int32_t GetSourceCount() const override { return count_; }
  // Null for a negative index and for a source whose engine was not opened, so a configured source
  // can still have no engine.
  SourceEngine* GetEngine(int32_t i) const override {
    return i >= 0 && size_t(i) < engines.size() ? engines[size_t(i)].get() : nullptr;
  }
  // Opens an engine for every configured source (64 x 48 frames).
  void OpenEngines() {
    for (int32_t i = 0; i < count_; ++i) {
      engines.push_back(std::make_unique<SourceEngine>());
      engines.back()->Init(i, 1, 64, 48);
    }
  }
  // Changes the reported count alone; engines already opened stay as they are.
  void SetCount(int32_t n) { count_ = n; }
  std::vector<std::unique_ptr<SourceEngine>> engines;

 private:
  int32_t count_;
};

inline std::unique_ptr<ZQM_Shape> Circle(int32_t source, float x, float y, float r) {
  auto s = std::make_unique<ZQM_CircleShape>(source, x, y, r, r, 0.0f, kShapeUnion, 0, 1);
  s->RecomputeGeometry();
  return s;
}
inline std::unique_ptr<ZQM_Shape> Rectangle(int32_t source, float x, float y, float hw, float hh) {
  auto s = std::make_unique<ZQM_RectangleShape>(source, x, y, hw, hh, 0.0f, kShapeUnion, 0, 1);
  s->RecomputeGeometry();
  return s;
}

// Two circles and one static zone holding one rectangle.
inline ZQM_Arena* TwoCirclesAndAZone(int32_t source) {
  // The circles' centres are about 20.4 apart and their radii add up to 16, so they do not
  // overlap. The arena is returned as a plain pointer that the caller has to take over.
  auto* arena = new ZQM_Arena(source, QStringLiteral("Arena"));
  arena->AddShape(Circle(source, 20, 20, 10));
  arena->AddShape(Circle(source, 40, 24, 6));
  arena->RebuildArea();
  auto zone = std::make_unique<ZQM_BasicZOI>(source);
  zone->kind = kArenaObjectStaticZone;
  zone->zoneNumber = 0;
  zone->AddShape(Rectangle(source, 30, 20, 8, 5));
  zone->RebuildArea();
  // The zone is finished before this call, because the move leaves `zone` empty.
  arena->AddZone(std::move(zone));
  return arena;
}

}  // namespace fx

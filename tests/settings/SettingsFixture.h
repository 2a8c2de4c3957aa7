// A plain in-memory settings target and a section codec that builds records
// of the right layout from a per-section seed, so that the framing, the
// index and the rewrite can be checked byte by byte without any engine.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/ByteCodec.h"
#include "settings/SettingsBlockSet.h"
#include "settings/SettingsCatalog.h"
#include "settings/SettingsTarget.h"
#include "settings/TextSettings.h"
#include "app/ZorvUtil.h"

// A zone is known by its position in MemorySource::zones and a shape by its position here, so the
// order of both lists is part of the test data.
struct MemoryZone {
  bool dynamic = false;
  std::vector<SettingsShapeKind> shapes;
};

// Counts that the target reports for arena shapes, zones and sequences are the sizes of these
// lists, while events, combinations and connections are bare numbers with no items behind them.
struct MemorySource {
  int cameraSection = 1007;
  bool hasArena = false;
  std::vector<SettingsShapeKind> arenaShapes;
  std::vector<MemoryZone> zones;
  // One entry per sequence, holding its number of steps: {2, 0} means two sequences, the second
  // without steps.
  std::vector<int> sequenceSteps;
  int trackEvents = 0;
  int combinations = 0;
  int ledConnections = 0;
  int markerConnections = 0;
  int width = 640;
  int height = 480;
  bool motionMeasure = false;
  std::array<bool, 3> ledActive{true, true, true};
  std::array<bool, 12> markerActive{};
};

using RecordKey = std::tuple<int, int, int, int>;  // section, a, b, c

inline RecordKey KeyOf(int section, const SettingsKeys& k) { return {section, k.a, k.b, k.c}; }

// Getters read the public fields directly, so a test can change a field between two saves and the
// next call sees it. Most take the source, zone and shape numbers as valid; callers must stay
// below the counts reported here.
class MemoryTarget : public SettingsTarget {
 public:
  std::vector<MemorySource> sources;
  int frameRate = 30;
  int playSpeed = 2;
  int trackingMode = 1;
  int globalCombinations = 0;
  int connections3D = 0;
  bool sender = false;
  int inputEvents = 0;
  bool calibrated = false;
  bool pairwise = false;
  std::array<bool, 8> slotOn{};
  std::array<bool, 28> pairData{};

  int GetConfiguredSourceCount() const override { return int(sources.size()); }
  int GetCameraFrameRate(int) const override { return frameRate; }
  int GetFilePlaySpeed() const override { return playSpeed; }
  int GetTrackingMode(int) const override { return trackingMode; }
  // A source past the end gets the default 640 by 480 image, so a size can be asked for even when
  // the target has no sources. The number must not be negative.
  int GetImageWidth(int s) const override { return s < int(sources.size()) ? sources[s].width : 640; }
  int GetImageHeight(int s) const override { return s < int(sources.size()) ? sources[s].height : 480; }
  int GetCameraSection(int s) const override { return sources[s].cameraSection; }
  bool HasArena(int s) const override { return sources[s].hasArena; }
  int GetArenaShapeCount(int s) const override { return int(sources[s].arenaShapes.size()); }
  SettingsShapeKind GetArenaShapeKind(int s, int i) const override { return sources[s].arenaShapes[i]; }
  int GetZoneCount(int s) const override { return int(sources[s].zones.size()); }
  bool IsDynamicZone(int s, int z) const override { return sources[s].zones[z].dynamic; }
  int GetZoneShapeCount(int s, int z) const override { return int(sources[s].zones[z].shapes.size()); }
  SettingsShapeKind GetZoneShapeKind(int s, int z, int i) const override { return sources[s].zones[z].shapes[i]; }
  int GetZoneSeqCount(int s) const override { return int(sources[s].sequenceSteps.size()); }
  int GetZoneSeqStepCount(int s, int q) const override { return sources[s].sequenceSteps[q]; }
  int GetTrackEventCount(int s) const override { return sources[s].trackEvents; }
  int GetSourceCombinationCount(int s) const override { return sources[s].combinations; }
  int GetLedConnectionCount(int s) const override { return sources[s].ledConnections; }
  int GetMarkerConnectionCount(int s) const override { return sources[s].markerConnections; }
  int GetGlobalCombinationCount() const override { return globalCombinations; }
  int Get3DConnectionCount() const override { return connections3D; }
  bool HasExternalDataSender() const override { return sender; }
  int GetInputEventCount() const override { return inputEvents; }
  bool IsCalibrated3D() const override { return calibrated; }
  bool IsPairwiseCalibrated3D() const override { return pairwise; }
  // Slots outside 0..7 count as switched off, so a caller may ask about them.
  bool IsSlotSwitchedOn(int s) const override { return s >= 0 && s < 8 && slotOn[size_t(s)]; }
  bool CameraPairHasData(int p) const override { return p >= 0 && p < 28 && pairData[size_t(p)]; }
  bool GetMotionMeasure(int s) const override { return sources[s].motionMeasure; }
  bool GetLedActive(int s, int i) const override { return sources[s].ledActive[size_t(i)]; }
  bool GetMarkerActive(int s, int i) const override { return sources[s].markerActive[size_t(i)]; }
};

// Builds records from a seed per (section, keys) and remembers what it is
// given back. Variable records use `counts` for their element count.
class RecordCodec : public SettingsSectionCodec {
 public:
  // An entry here replaces the computed seed for one section and key set. Changing it between two
  // saves changes the content of that record and no other.
  std::map<RecordKey, uint8_t> seeds;       // what "the current settings" are
  std::map<int, int32_t> counts;            // element count by section
  // Keyed by section and keys, so a second record with the same keys replaces the first and the
  // size counts distinct records, not calls.
  std::map<RecordKey, std::vector<uint8_t>> applied;  // binary records received
  std::vector<int> blockCalls;              // sections whose blocks were applied, in order
  std::map<int, int> blockResult;           // ApplyBlocks result by section
  // Acts on binary records and block payloads but not on text. The default 0 matches no section,
  // and a section whose payload is empty, such as 1013, must not be chosen, as there is no last
  // byte to remove.
  int wrongSizeSection = 0;                 // builds a record one byte short
  std::vector<std::pair<SettingsForm, SettingsCommonRecord>> common;  // section 1000 as applied

  void ApplyCommonSettings(const SettingsCommonRecord& r, SettingsForm form, SettingsLoaderState&) override {
    common.push_back({form, r});
  }

  // An entry in counts wins over the defaults. With its default of 3 rows, section 1016 gives a
  // 56-byte binary record.
  int32_t CountOf(int section) const {
    auto it = counts.find(section);
    if (it != counts.end()) return it->second;
    switch (section) {
      case 1016: case 1020: case 1032: return 3;
      case 1028: case 1029: return 5;
      default: return 12;
    }
  }
  // The sum is cut to one byte: section 1004 with keys 0, -1, -1 gives 7028 - 5 - 11 = 7012,
  // stored as 100. Different keys can meet in one value, since raising a by 5 adds as much as
  // raising b by 3, so a test that needs distinct seeds sets them.
  uint8_t SeedOf(int section, const SettingsKeys& k) const {
    auto it = seeds.find(KeyOf(section, k));
    return it == seeds.end() ? uint8_t(section * 7 + k.a * 3 + k.b * 5 + k.c * 11) : it->second;
  }

  // Fills the whole record with the pattern first and then writes keys and count over it. In the
  // other order the pattern would destroy them, and neither ChunkKeysOf nor the size check could
  // read the record back. The section must have a layout.
  std::vector<uint8_t> Record(int section, const SettingsKeys& k) const {
    const BinaryRecordLayout* l = FindBinaryRecordLayout(BinaryTagOf(section));
    const int32_t n = CountOf(section);
    const size_t size = size_t(l->base + int64_t(l->perCount) * (l->perCount ? n : 0));
    std::vector<uint8_t> r(size);
    const uint8_t seed = SeedOf(section, k);
    // Each byte is 13 more than the one before, modulo 256. As 13 is odd, a value returns only
    // after 256 bytes, so bytes that are shifted or lost show up in a comparison.
    for (size_t i = 0; i < size; ++i) r[i] = uint8_t(seed + i * 13);
    // A value that would pass the end is left out, which keeps records shorter than four bytes,
    // such as 10075, intact.
    auto put = [&r](size_t at, int32_t v) {
      if (at + 4 <= r.size()) platform::StoreLE32(r.data() + at, uint32_t(v));
    };
    // The layout says where a tag keeps its keys; those it does not store, such as b and c under
    // A0, are lost from the record and affect it through the seed alone.
    switch (l->keys) {
      case ChunkKeySource::None: break;
      case ChunkKeySource::A0: put(0, k.a); break;
      case ChunkKeySource::A24: put(24, k.a); break;
      case ChunkKeySource::A48: put(48, k.a); break;
      case ChunkKeySource::AB: put(0, k.a); put(4, k.b); break;
      case ChunkKeySource::ABC: put(0, k.a); put(4, k.b); put(8, k.c); break;
      case ChunkKeySource::B4: put(4, k.b); break;
      case ChunkKeySource::B0: put(0, k.b); break;
    }
    // Must be the same n that sized the record, otherwise the reader would find a count that does
    // not fit the bytes.
    if (l->perCount) put(size_t(l->countOffset), n);
    return r;
  }

  // Puts out the bare record without marker or tag. A section without a layout returns false and
  // writes nothing.
  bool WriteBinaryRecord(SettingsSectionId id, const SettingsKeys& k, platform::ByteWriter& out) override {
    if (!FindBinaryRecordLayout(BinaryTagOf(id))) return false;
    std::vector<uint8_t> r = Record(id, k);
    if (id == wrongSizeSection) r.pop_back();
    out.PutBytes(r.data(), r.size());
    return true;
  }
  // Takes the keys from the bytes and not from the caller, so a record filed under the wrong
  // source or zone shows up as a wrong key in applied.
  void ApplyBinaryRecord(SettingsSectionId id, SettingsLoaderState&, platform::ByteReader& rec) override {
    const BinaryRecordLayout* l = FindBinaryRecordLayout(BinaryTagOf(id));
    std::vector<uint8_t> bytes(rec.Size());
    rec.ReadBytes(bytes.data(), bytes.size());
    applied[KeyOf(id, ChunkKeysOf(*l, bytes.data()))] = bytes;
  }

  // Gives the block without its four-byte id, which is why 4 comes off the fixed size.
  std::vector<uint8_t> BlockPayload(int id, const SettingsKeys& k) const {
    const uint8_t seed = SeedOf(id, k);
    std::vector<uint8_t> p;
    if (IsFixedSizeBlock(id)) {
      p.resize(size_t(SettingsBlockSize(id) - 4));
    } else {
      const int32_t n = CountOf(id);
      int64_t size = 4;
      // The size starts at 4 for the count, and each part then adds its width times the count plus
      // a constant, so the payload matches what a reader works out from the count.
      for (const BlockPart& part : VariableBlockParts(id)) size += part.mul * int64_t(n) + part.add;
      p.resize(size_t(size));
    }
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(seed + i * 5);
    if (!IsFixedSizeBlock(id)) platform::StoreLE32(p.data(), uint32_t(CountOf(id)));
    // Fixed blocks carry the first key alone, and just when it is not negative. The size test
    // spares block 1013, whose payload is empty; variable blocks already hold their count in these
    // four bytes.
    if (p.size() >= 4 && k.a >= 0 && IsFixedSizeBlock(id)) platform::StoreLE32(p.data(), uint32_t(k.a));
    return p;
  }
  bool WriteBlockPayload(SettingsSectionId id, const SettingsKeys& k, platform::ByteWriter& out) override {
    std::vector<uint8_t> p = BlockPayload(id, k);
    if (id == wrongSizeSection) p.pop_back();
    out.PutBytes(p.data(), p.size());
    return true;
  }
  // Text form: the head, the seed and the keys.
  std::map<RecordKey, int> textApplied;
  // Filled in a probing pass too, whereas textApplied is not, so a test can tell sections that
  // were visited from sections that were applied.
  std::vector<int> textOrder;
  bool WriteTextSection(SettingsSectionId id, const SettingsKeys& k, TextSettingsWriter& out) override {
    out.Head(id);
    out.Int(SeedOf(id, k), "//seed");
    out.Ints({k.a, k.b, k.c}, "//keys");
    return true;
  }
  // Starts at the seed line, so the caller must already have consumed the head that
  // WriteTextSection puts first.
  bool ReadTextSection(SettingsSectionId id, SettingsLoaderState& state, std::FILE* f) override {
    const int seed = ReadIntLine(f);
    std::string keys;
    ReadRawLine(f, keys);
    int a = 0, b = 0, c = 0;
    // Reading stops at the comment behind the third number, and a key missing from the line stays
    // 0.
    std::sscanf(keys.c_str(), "%d\t%d\t%d", &a, &b, &c);
    textOrder.push_back(id);
    // Done even when probing, because sections that follow may depend on the current source.
    if (id == 1004) state.currentSource = a;
    if (!state.probeOnly) textApplied[{id, a, b, c}] = seed;
    return true;
  }

  // Records the call and returns the result set for the section, or 0 if none is set; the blocks
  // themselves are not looked at.
  int ApplyBlocks(SettingsSectionId id, SettingsLoaderState&, const SettingsBlockSet&, int) override {
    blockCalls.push_back(id);
    auto it = blockResult.find(id);
    return it == blockResult.end() ? 0 : it->second;
  }
};

// Registers one codec for every section id any form knows.
inline void RegisterAll(SettingsSectionRegistry& reg, SettingsSectionCodec* codec) {
  // Tests pass the address of a local codec, so it has to live as long as the registry is used.
  for (const SettingsSectionInfo& s : SettingsSections()) reg.Register(s.id, codec);
}

// A target with two sources and one of every item kind.
inline MemoryTarget RichTarget() {
  // Source 0 covers the uneven cases: two arena shapes, a dynamic zone with two shapes and a
  // sequence without steps. Source 1 has fewer items, so a mix-up of the two sources changes the
  // counts.
  MemoryTarget t;
  t.sources.resize(2);
  MemorySource& s0 = t.sources[0];
  s0.hasArena = true;
  s0.arenaShapes = {SettingsShapeKind::Circle, SettingsShapeKind::Freehand};
  s0.zones = {{false, {SettingsShapeKind::Rectangle}}, {true, {SettingsShapeKind::Ellipse, SettingsShapeKind::Circle}}};
  s0.sequenceSteps = {2, 0};
  s0.trackEvents = 2;
  s0.combinations = 1;
  s0.ledConnections = 1;
  s0.markerConnections = 2;
  MemorySource& s1 = t.sources[1];
  s1.cameraSection = 1081;
  s1.hasArena = true;
  s1.arenaShapes = {SettingsShapeKind::Circle};  // same shape index as source 0's arena shape
  s1.zones = {{false, {SettingsShapeKind::Circle}}};
  s1.trackEvents = 1;
  t.globalCombinations = 2;
  t.connections3D = 1;
  t.sender = true;
  t.inputEvents = 2;
  return t;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Replaces the old content entirely, and an empty vector leaves an empty file. The directory must
// exist.
inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Deletes what an earlier run left, so each test starts with an empty directory. Names must differ
// between tests, or one would remove the files of another.
inline std::string ScratchDir(const std::string& name) {
  const char* base = std::getenv("MORVEXA_TEST_SCRATCH");
  std::filesystem::path p = std::filesystem::path(base ? base : "/tmp") / ("settings-" + name);
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p.string();
}

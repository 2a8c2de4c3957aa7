// The codecs of the global and per-source settings sections: one codec per
// group of sections, each building its sections' binary records, text lines
// and block payloads from the engines and the application, and applying them
// back under each engine's lock. SectionCodecSet owns them and registers
// them in a SettingsSectionRegistry.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/ByteCodec.h"
#include "settings/SettingsBlockSet.h"
#include "settings/SettingsTarget.h"

class SettingsApplication;
class SourceEngine;
class SourceSettingsTarget;

// A record built field by field at fixed offsets; `base` is subtracted from
// every offset (4 for block layouts that count the block's id).
class FixedRecord {
 public:
  explicit FixedRecord(size_t size, size_t base = 0) : bytes_(size, 0), base_(base) {}
  void I32(size_t at, int32_t v) { Put(at, 4, [&](uint8_t* p) { platform::StoreLE32(p, uint32_t(v)); }); }
  void U8(size_t at, uint8_t v) { Put(at, 1, [&](uint8_t* p) { *p = v; }); }
  void F32(size_t at, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    I32(at, int32_t(u));
  }
  void F64(size_t at, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    Put(at, 8, [&](uint8_t* p) { platform::StoreLE64(p, u); });
  }
  void Rgb(size_t at, uint8_t r, uint8_t g, uint8_t b) {
    U8(at, r);
    U8(at + 1, g);
    U8(at + 2, b);
  }
  void WriteTo(platform::ByteWriter& out) const { out.PutBytes(bytes_.data(), bytes_.size()); }

 private:
  template <typename F>
  void Put(size_t at, size_t n, F store) {
    if (at >= base_ && at - base_ + n <= bytes_.size()) store(bytes_.data() + (at - base_));
  }
  std::vector<uint8_t> bytes_;
  size_t base_;
};

// Reads fields at fixed offsets of a record; a field past the record reads 0.
class RecordView {
 public:
  RecordView(const uint8_t* data, size_t size, size_t base = 0) : data_(data), size_(size), base_(base) {}
  explicit RecordView(const platform::ByteReader& r, size_t base = 0) : RecordView(r.Current(), r.Remaining(), base) {}
  RecordView(const SettingsBlock& b, size_t base) : RecordView(b.Payload().data(), b.Payload().size(), base) {}
  int32_t I32(size_t at) const { return Has(at, 4) ? int32_t(platform::LoadLE32(P(at))) : 0; }
  uint8_t U8(size_t at) const { return Has(at, 1) ? *P(at) : 0; }
  float F32(size_t at) const {
    const uint32_t u = uint32_t(I32(at));
    float v;
    std::memcpy(&v, &u, 4);
    return v;
  }
  double F64(size_t at) const {
    const uint64_t u = Has(at, 8) ? platform::LoadLE64(P(at)) : 0;
    double v;
    std::memcpy(&v, &u, 8);
    return v;
  }

 private:
  bool Has(size_t at, size_t n) const { return at >= base_ && at - base_ + n <= size_; }
  const uint8_t* P(size_t at) const { return data_ + (at - base_); }
  const uint8_t* data_;
  size_t size_;
  size_t base_;
};

// The block of `id` when the set holds exactly one, else null.
const SettingsBlock* OnlyBlock(const SettingsBlockSet& set, SettingsSectionId id);

// What every section codec works with.
class SectionCodecBase : public SettingsSectionCodec {
 public:
  explicit SectionCodecBase(SourceSettingsTarget& target);

 protected:
  // The engine of a configured source, or null.
  SourceEngine* EngineOf(const SettingsLoaderState& state, int source) const;
  // The engine a text section applies to: the current source's, null while
  // probing or for a source that is not configured.
  SourceEngine* TextEngine(const SettingsLoaderState& state) const;
  SourceSettingsTarget& target_;
  SettingsApplication& app_;
};

class SectionCodecSet {
 public:
  explicit SectionCodecSet(SourceSettingsTarget& target);
  ~SectionCodecSet();
  SectionCodecSet(const SectionCodecSet&) = delete;
  SectionCodecSet& operator=(const SectionCodecSet&) = delete;

  // Registers every section these codecs carry.
  void RegisterAll(SettingsSectionRegistry& registry);

 private:
  struct Entry {
    std::unique_ptr<SettingsSectionCodec> codec;
    std::vector<SettingsSectionId> ids;
  };
  std::vector<Entry> entries_;
};

// The codec of each group, made by its own file.
std::unique_ptr<SettingsSectionCodec> MakeGlobalViewSections(SourceSettingsTarget& target);
std::unique_ptr<SettingsSectionCodec> MakeRecordingSections(SourceSettingsTarget& target);
std::unique_ptr<SettingsSectionCodec> MakeCameraSections(SourceSettingsTarget& target);
std::unique_ptr<SettingsSectionCodec> MakeSyncSections(SourceSettingsTarget& target);
std::unique_ptr<SettingsSectionCodec> MakeBodyTrackerSections(SourceSettingsTarget& target);
std::unique_ptr<SettingsSectionCodec> MakeLedTrackerSections(SourceSettingsTarget& target);
std::unique_ptr<SettingsSectionCodec> MakeMarkerTrackerSections(SourceSettingsTarget& target);
std::unique_ptr<SettingsSectionCodec> MakeCalibrationSections(SourceSettingsTarget& target);
std::unique_ptr<SettingsSectionCodec> MakeVisualisationSections(SourceSettingsTarget& target);
std::unique_ptr<SettingsSectionCodec> MakeArenaSections(SourceSettingsTarget& target);
std::unique_ptr<SettingsSectionCodec> MakeSequenceSections(SourceSettingsTarget& target);
std::unique_ptr<SettingsSectionCodec> MakeEventSections(SourceSettingsTarget& target);
std::unique_ptr<SettingsSectionCodec> MakeConnectionSections(SourceSettingsTarget& target);
std::unique_ptr<SettingsSectionCodec> MakeThreeDSections(SourceSettingsTarget& target);
std::unique_ptr<SettingsSectionCodec> MakeBackgroundSection(SourceSettingsTarget& target);

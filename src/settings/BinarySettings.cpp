/*
 * Turns the program's settings into a file of tagged chunks and back. The saver asks the target
 * for counts and the codecs for records, frames each record in WriteSection and notes its position
 * for the settings index. The loader reads the common record first and then hands each further
 * chunk to the codec of its section. The probes share the loader's seek and state but set
 * probeOnly, which keeps HandleChunk from touching the index or calling codecs.
 */
#include "settings/BinarySettings.h"

#include <algorithm>
#include <cstring>

#include "settings/BinaryChunkReader.h"
#include "settings/SettingsFileIo.h"

namespace {

constexpr uint16_t Tag(int section) { return BinaryTagOf(section); }

bool LoaderTag(const BinaryRecordLayout& l) { return l.readByLoader; }
// A seek also refuses 1091, so it gives up there and does not find a section stored behind that
// chunk.
bool SeekableTag(const BinaryRecordLayout& l) { return l.readByLoader && l.tag != Tag(1091); }

int32_t I32At(const uint8_t* p, size_t offset) { return int32_t(platform::LoadLE32(p + offset)); }

// Back to the start of the bytes, also after a failed read (a reader's
// failure sticks, and every step here reads from the start).
void Rewind(platform::ByteReader& file) {
  const uint8_t* start = file.Current() - file.Position();
  file = platform::ByteReader(start, file.Size());
}

}  // namespace

// ---------------------------------------------------------------- saver

BinarySettingsSaver::BinarySettingsSaver(SettingsTarget& target, const SettingsSectionRegistry& codecs,
                                         SettingsIndex& index)
    : target_(target), codecs_(codecs), index_(index) {}

// Sections 1000 and 1039 are filled straight from the target, with source 0 standing for the
// per-source values. All others go to the codec of their section, and a section without a codec
// counts as having nothing to write.
bool BinarySettingsSaver::BuildRecord(uint16_t tag, const SettingsKeys& keys, platform::ByteWriter& record) {
  if (tag == Tag(1000)) {
    record.PutI32(kBinarySettingsVersion);
    record.PutI32(target_.GetConfiguredSourceCount());
    record.PutI32(target_.GetCameraFrameRate(0));
    record.PutI32(target_.GetFilePlaySpeed());
    record.PutI32(target_.GetTrackingMode(0));
    return true;
  }
  if (tag == Tag(1039)) {
    record.PutI32(target_.GetImageWidth(0));
    record.PutI32(target_.GetImageHeight(0));
    return true;
  }
  SettingsSectionCodec* codec = codecs_.Find(SectionOfBinaryTag(tag));
  return codec && codec->WriteBinaryRecord(SectionOfBinaryTag(tag), keys, record);
}

SettingsRecordBuilder BinarySettingsSaver::RecordBuilder() {
  return [this](uint16_t tag, const SettingsKeys& keys, platform::ByteWriter& record) {
    return BuildRecord(tag, keys, record);
  };
}

// Builds the record in a writer of its own and checks its size before a byte reaches the file, so
// a bad record leaves `file` as it was. True does not mean that a chunk was written; failed_ keeps
// a failure for callers that ignore the result, as the chunk loops here do.
bool BinarySettingsSaver::WriteSection(platform::ByteWriter& file, uint16_t tag, const SettingsKeys& keys) {
  const BinaryRecordLayout* layout = FindBinaryRecordLayout(tag);
  if (!layout) return true;  // not a tag of this form: nothing to write
  platform::ByteWriter record;
  if (!BuildRecord(tag, keys, record)) return true;
  if (!IsWellFormedRecord(*layout, record.Buffer().data(), record.Size())) {
    failed_ = true;
    return false;
  }
  if (tag == Tag(1000)) file.PutBytes(kBinarySettingsHeader, kBinaryHeaderSize);
  file.PutBytes("ZQM_", 4);
  file.PutU16(tag);
  // This is the position of the record, not of its header, so it is taken after the tag is
  // written. For the first chunk it is 29 + 4 + 2 = 35.
  const int64_t position = base_ + int64_t(file.Size());
  file.PutBytes(record.Buffer().data(), record.Size());
  if (entries_) {
    // The keys are taken from the written record, not from the argument, which is also how
    // HandleChunk gets them when the file is loaded.
    const SettingsKeys k = ChunkKeysOf(*layout, record.Buffer().data());
    entries_->push_back({tag, k.a, k.b, k.c, position});
  }
  return true;
}

void BinarySettingsSaver::WriteShapes(platform::ByteWriter& file, int source, int zone) {
  // A negative zone means the arena itself, whose shapes are written with zone -1.
  const int n = zone < 0 ? target_.GetArenaShapeCount(source) : target_.GetZoneShapeCount(source, zone);
  for (int i = 0; i < n; ++i) {
    const SettingsShapeKind kind =
        zone < 0 ? target_.GetArenaShapeKind(source, i) : target_.GetZoneShapeKind(source, zone, i);
    WriteSection(file, Tag(ShapeSectionOf(kind)), SettingsKeys{source, zone, i});
  }
}

void BinarySettingsSaver::WriteZoneChunks(platform::ByteWriter& file, int source, int zone) {
  const int section = target_.IsDynamicZone(source, zone) ? 1077 : 1076;
  WriteSection(file, Tag(section), SettingsKeys{source, zone, -1});
  WriteShapes(file, source, zone);
}

void BinarySettingsSaver::WriteSourceChunks(platform::ByteWriter& f, int s) {
  auto one = [&](int section) { WriteSection(f, Tag(section), SettingsKeys{s, -1, -1}); };
  auto items = [&](int section, int count) {
    for (int i = 0; i < count; ++i) WriteSection(f, Tag(section), SettingsKeys{s, i, -1});
  };
  one(1004);
  if (int camera = target_.GetCameraSection(s); IsCameraSection(camera))
    one(camera);
  for (int section : {1008, 1009, 1041, 1010, 1011, 1012, 1087, 1072}) one(section);
  // Sections 1034, 1032 and 1033 are written with the first source only, so a file of four sources
  // holds at most one chunk of each.
  if (s == 0) one(1034);
  one(1073);
  one(1016);
  if (s == 0) one(1032);
  items(1063, target_.GetLedConnectionCount(s));
  for (int section : {1074, 1018, 1043, 1065}) one(section);
  if (s == 0) one(1033);
  items(1062, target_.GetMarkerConnectionCount(s));
  for (int section : {1055, 1020, 1021}) one(section);
  if (target_.HasArena(s)) {
    one(1022);
    WriteShapes(f, s, -1);
    const int zones = target_.GetZoneCount(s);
    for (int z = 0; z < zones; ++z) WriteZoneChunks(f, s, z);
    const int sequences = target_.GetZoneSeqCount(s);
    // A sequence is followed directly by its steps: sequence 1 of source 0 with two steps gives
    // 1030 (0, 1, -1), then 1090 (0, 1, 0) and (0, 1, 1).
    for (int q = 0; q < sequences; ++q) {
      WriteSection(f, Tag(1030), SettingsKeys{s, q, -1});
      const int steps = target_.GetZoneSeqStepCount(s, q);
      for (int k = 0; k < steps; ++k) WriteSection(f, Tag(1090), SettingsKeys{s, q, k});
    }
  }
  items(1083, target_.GetTrackEventCount(s));
  items(1084, target_.GetSourceCombinationCount(s));
}

// The common record has to come first, since CheckBinarySettingsBytes refuses another first tag
// and that chunk brings the file header with it. A record of the wrong size does not stop the run:
// the remaining chunks are still written and the result tells of the failure, so the bytes are
// usable only on Ok.
SettingsError BinarySettingsSaver::BuildFile(std::vector<uint8_t>& bytes, std::vector<SettingsChunkRef>& entries) {
  entries.clear();
  entries_ = &entries;
  base_ = 0;
  failed_ = false;
  platform::ByteWriter f(4096);
  auto global = [&](int section, int count) {
    for (int i = 0; i < count; ++i) WriteSection(f, Tag(section), SettingsKeys{-1, i, -1});
  };
  for (int section : {1000, 1001, 1037, 1039, 1003, 1085}) WriteSection(f, Tag(section), SettingsKeys{});
  const int sources = target_.GetConfiguredSourceCount();
  for (int s = 0; s < sources; ++s) WriteSourceChunks(f, s);
  global(1035, target_.GetGlobalCombinationCount());
  WriteSection(f, Tag(1071), SettingsKeys{});
  global(1061, target_.Get3DConnectionCount());
  if (target_.HasExternalDataSender()) WriteSection(f, Tag(1060), SettingsKeys{});
  // CheckBinarySettingsWhole takes this chunk as the sign that a file is whole, so it has to stay
  // behind the chunks of all sources.
  WriteSection(f, Tag(1075), SettingsKeys{});
  global(1086, target_.GetInputEventCount());
  WriteSection(f, Tag(1091), SettingsKeys{});
  entries_ = nullptr;
  std::sort(entries.begin(), entries.end(), SettingsChunkRefLess);
  bytes = f.Take();
  return failed_ ? SettingsError::BadRecord : SettingsError::Ok;
}

SettingsError BinarySettingsSaver::Save(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::vector<SettingsChunkRef> entries;
  SettingsError e = BuildFile(bytes, entries);
  if (e == SettingsError::Ok) e = WriteSettingsFileAtomically(path, bytes);
  if (e == SettingsError::Ok)
    index_.Assign(std::move(entries), path);
  else if (index_.DescribesFile(path))
    index_.Clear();  // the old file stays, but we no longer know what it holds
  return e;
}

// Copies the old file into a writer, lets `write` add chunks behind it and then replaces the whole
// file, so a bad record is found before the file or the index is touched.
SettingsError BinarySettingsSaver::Append(const std::string& path,
                                          const std::function<void(platform::ByteWriter&)>& write) {
  if (!index_.DescribesFile(path)) return SettingsError::WrongFile;
  std::vector<uint8_t> old;
  if (SettingsError e = ReadSettingsFileBytes(path, old); e != SettingsError::Ok) return e;
  std::vector<SettingsChunkRef> added;
  platform::ByteWriter f(old.size() + 256);
  f.PutBytes(old.data(), old.size());
  entries_ = &added;
  // With the old bytes already in the writer, its size is the file offset of each added chunk, so
  // no base is needed.
  base_ = 0;
  failed_ = false;
  write(f);
  entries_ = nullptr;
  if (failed_) return SettingsError::BadRecord;
  if (f.Size() == old.size()) return SettingsError::Ok;  // nothing to add
  if (SettingsError e = WriteSettingsFileAtomically(path, f.Buffer()); e != SettingsError::Ok) return e;
  for (const SettingsChunkRef& r : added) index_.Add(r.tag, {r.a, r.b, r.c}, r.position);
  index_.Sort();
  return SettingsError::Ok;
}

SettingsError BinarySettingsSaver::AppendZoneSection(const std::string& path, int source, int zone, bool dynamic) {
  const uint16_t tag = Tag(dynamic ? 1077 : 1076);
  if (index_.DescribesFile(path) && index_.Find(tag, source, zone, -1)) return SettingsError::Ok;
  return Append(path, [&](platform::ByteWriter& f) {
    WriteSection(f, tag, SettingsKeys{source, zone, -1});
    WriteShapes(f, source, zone);
  });
}

SettingsError BinarySettingsSaver::AppendSection(const std::string& path, SettingsSectionId section,
                                                 const SettingsKeys& keys) {
  const uint16_t tag = Tag(section);
  if (index_.DescribesFile(path) && index_.Find(tag, keys.a, keys.b, keys.c)) return SettingsError::Ok;
  return Append(path, [&](platform::ByteWriter& f) { WriteSection(f, tag, keys); });
}

SettingsError BinarySettingsSaver::StoreExperimentVisualisation(const std::string& path) {
  if (index_.DescribesFile(path) && index_.Find(Tag(1091), -1, -1, -1))
    return index_.RewriteSection(path, Tag(1091), -1, -1, -1, RecordBuilder());
  return Append(path, [&](platform::ByteWriter& f) { WriteSection(f, Tag(1091), SettingsKeys{}); });
}

SettingsError BinarySettingsSaver::RewriteSection(const std::string& path, uint16_t tag, int32_t a, int32_t b,
                                                  int32_t c, bool* savedWhole) {
  if (savedWhole) *savedWhole = false;
  SettingsError e = index_.RewriteSection(path, tag, a, b, c, RecordBuilder());
  // A record can be replaced in place only at its old length, since growing it would shift every
  // later chunk. Save then writes everything anew, and its result becomes the result here.
  if (e == SettingsError::SizeChanged) {
    e = Save(path);
    if (savedWhole) *savedWhole = e == SettingsError::Ok;
  }
  return e;
}

// ---------------------------------------------------------------- loader

BinarySettingsLoader::BinarySettingsLoader(SettingsTarget& target, const SettingsSectionRegistry& codecs,
                                           SettingsIndex& index)
    : target_(target), codecs_(codecs), index_(index) {
  Reset();
}

void BinarySettingsLoader::Reset() {
  const bool probe = state_.probeOnly;  // the caller sets and clears it around a probe
  state_ = SettingsLoaderState{};
  state_.probeOnly = probe;
  state_.configuredSources = target_.GetConfiguredSourceCount();
}

SettingsScanReport BinarySettingsLoader::Load(const std::string& path) {
  SettingsScanReport report;
  std::vector<uint8_t> bytes;
  report.error = ReadSettingsFileBytes(path, bytes);
  if (report.error == SettingsError::Ok) report.error = CheckBinarySettingsBytes(bytes.data(), bytes.size());
  if (report.error != SettingsError::Ok) return report;
  Reset();
  platform::ByteReader file(bytes);
  ReadCommonSection(file);
  report = ReadAll(file);
  report.chunks++;  // the common section
  // The index is bound even when ReadAll stopped early; it then lists the chunks before the stop.
  if (!state_.probeOnly) {
    index_.Sort();
    index_.BindToFile(path);
  }
  return report;
}

SettingsError BinarySettingsLoader::ReadCommonSection(platform::ByteReader& file) {
  if (!state_.probeOnly) index_.Clear();
  Rewind(file);
  if (!file.Skip(kBinaryHeaderSize + kChunkHeaderSize)) return SettingsError::TruncatedHeader;
  const int64_t position = int64_t(file.Position());
  if (file.Remaining() < 20) return SettingsError::TruncatedRecord;
  if (!state_.probeOnly) index_.Add(Tag(1000), {}, position);
  SettingsCommonRecord common;
  common.version = file.I32();  // judged by the file check, not here
  common.sourceCount = file.I32();
  common.cameraFrameRate = file.I32();
  common.filePlaySpeed = file.I32();
  common.trackingMode = file.I32();
  ApplyCommonRecord(common, SettingsForm::Binary, state_, codecs_);
  return SettingsError::Ok;
}

// The frame size is taken even during a probe; indexing and codecs follow only in a real load. A
// chunk is indexed before the 3-D and combination filters, so one that is not applied can still be
// found in the file.
void BinarySettingsLoader::HandleChunk(const BinaryChunk& chunk) {
  if (chunk.tag == Tag(1039)) {
    state_.frameWidth = I32At(chunk.record, 0);
    state_.frameHeight = I32At(chunk.record, 4);
  }
  if (state_.probeOnly) return;
  // 10065 gets no index entry, as the files of earlier versions had none.
  if (chunk.tag != Tag(1065)) index_.Add(chunk.tag, ChunkKeysOf(*chunk.layout, chunk.record), chunk.position);
  const SettingsSectionId section = SectionOfBinaryTag(chunk.tag);
  if ((!state_.apply3D && IsThreeDSection(section)) || (!state_.applyGlobalCombinations && section == 1035)) return;
  if (SettingsSectionCodec* codec = codecs_.Find(section)) {
    // The codec gets a reader over this record alone, so reading too little or too much does not
    // move the file's reader.
    platform::ByteReader record(chunk.record, chunk.size);
    codec->ApplyBinaryRecord(SectionOfBinaryTag(chunk.tag), state_, record);
  }
}

SettingsScanReport BinarySettingsLoader::ReadAll(platform::ByteReader& file) {
  SettingsScanReport report;
  for (;;) {
    BinaryChunk chunk;
    SettingsError error;
    // Kept from before the chunk header, so a stop reports where the chunk begins although the
    // reader has moved past its tag.
    const size_t at = file.Position();
    const ChunkRead got = ReadBinaryChunk(file, chunk, error, LoaderTag);
    if (got == ChunkRead::End) break;
    if (got == ChunkRead::Stop) {
      report.error = error;
      report.stopPosition = int64_t(at);
      report.stopTag = chunk.tag;
      codecs_.FinishLoad(state_);
      return report;
    }
    HandleChunk(chunk);
    report.chunks++;
  }
  report.stopPosition = int64_t(file.Position());
  codecs_.FinishLoad(state_);
  return report;
}

bool BinarySettingsLoader::SeekSection(platform::ByteReader& file, uint16_t tag) {
  for (;;) {
    if (file.Remaining() < kChunkHeaderSize) return false;
    // The tag lies behind the 4 marker bytes and is compared before the chunk is read, so the
    // sought record is not handled. Its length is not checked here; callers must look at Remaining
    // before using it.
    if (platform::LoadLE16(file.Current() + 4) == tag) return file.Skip(kChunkHeaderSize);
    BinaryChunk chunk;
    SettingsError error;
    if (ReadBinaryChunk(file, chunk, error, SeekableTag) != ChunkRead::Chunk) return false;
    HandleChunk(chunk);
  }
}

bool BinarySettingsLoader::StartProbe(platform::ByteReader& file) {
  // A probe compares with the sources configured now, not with what the
  // last load or probe left behind.
  Reset();
  return ReadCommonSection(file) == SettingsError::Ok;
}

int BinarySettingsLoader::ReadFrameRate(platform::ByteReader& file) {
  Rewind(file);
  // The 8 bytes are the version and the source count, which precede the frame rate.
  if (!file.Skip(kBinaryHeaderSize + kChunkHeaderSize + 8)) return 0;
  int32_t rate = 0;
  file.ReadI32(rate);
  return rate;
}

// Gives 0 for a size that fits, 2 for one that differs and 1 when no frame size could be read.
// With a 640 x 480 source, 320 x 240 and 1280 x 960 fit only when `scaled` is set; the half of an
// odd size is rounded down, so 321 pairs with 160.
int BinarySettingsLoader::ProbeFrameSizeImpl(platform::ByteReader& file, bool scaled) {
  const bool probe = state_.probeOnly;
  // Must be set before StartProbe: Reset carries the flag over, and ReadCommonSection would
  // otherwise clear the index. The caller's value is put back at the end.
  state_.probeOnly = true;
  int result = 1;
  if (StartProbe(file) && SeekSection(file, Tag(1039)) && file.Remaining() >= 8) {
    const int w = file.I32(), h = file.I32();
    const int w0 = target_.GetImageWidth(0), h0 = target_.GetImageHeight(0);
    const bool same = w == w0 && h == h0;
    const bool half = w == w0 / 2 && h == h0 / 2;
    const bool twice = int64_t(w) == 2 * int64_t(w0) && int64_t(h) == 2 * int64_t(h0);
    result = (same || (scaled && (half || twice))) ? 0 : 2;
  }
  state_.probeOnly = probe;
  return result;
}

// Results follow the probes: 0 match, 1 differs, 2 nothing to compare. Mode 0 matches without
// reading the file, and a mode outside 0 to 4 counts as differing.
int BinarySettingsLoader::ProbeTrackerSettings(platform::ByteReader& file, int trackingMode) {
  switch (trackingMode) {
    case 0: return 0;
    case 1: return ProbeBodySettings(file);
    case 2: return ProbeLedSettings(file);
    case 3:
    case 4: return ProbeMarkerSettings(file);
    default: return 1;
  }
}

int BinarySettingsLoader::ProbeBodySettings(platform::ByteReader& file) {
  const bool probe = state_.probeOnly;
  state_.probeOnly = true;
  int result = 2;
  if (StartProbe(file)) {
    const size_t afterVersion = file.Position();
    size_t need = 40;
    bool found = SeekSection(file, Tag(1072));
    if (!found) {
      // A file without 1072 is searched again for 1088, whose record must have 44 bytes instead of
      // 40. Rewind comes before Seek because a failed read sticks to the reader.
      Rewind(file);
      file.Seek(afterVersion);
      found = SeekSection(file, Tag(1088));
      need = 44;
    }
    if (found && file.Remaining() >= need) {
      const int32_t source = I32At(file.Current(), 0);
      const bool stored = file.Current()[38] != 0;
      // A record of a source that is not configured cannot match it.
      if (source < 0 || source >= state_.configuredSources)
        result = 1;
      else
        result = stored == target_.GetMotionMeasure(source) ? 0 : 1;
    }
  }
  state_.probeOnly = probe;
  return result;
}

// Gives 0 when no compared flag differs, 1 at the first difference and 2 when the section is
// absent or incomplete. A record of a source that is not configured leaves the result at 0.
int BinarySettingsLoader::ProbeActiveFlags(platform::ByteReader& file, uint16_t tag, int limit, bool markers) {
  const bool probe = state_.probeOnly;
  state_.probeOnly = true;
  int result = 2;
  const BinaryRecordLayout* layout = FindBinaryRecordLayout(tag);
  if (StartProbe(file) && SeekSection(file, tag) && file.Remaining() >= size_t(layout->base)) {
    const int64_t size = BinaryRecordSize(*layout, file.Current(), file.Remaining());
    if (size >= 0 && uint64_t(size) <= file.Remaining()) {
      const uint8_t* r = file.Current();
      const int32_t source = I32At(r, 0);
      const int32_t n = I32At(r, 4);
      // The clamp limits only the comparison; the flags' offset must use the stored n, as the
      // arrays before them have that length. With n = 14 and a limit of 12 the flags start at 8 +
      // 15 * 14 = 218, and the first 12 are compared.
      const int count = std::clamp(n, 0, limit);
      (markers ? state_.markerCount : state_.ledCount) = count;
      // The active flags follow the five colour arrays.
      const uint8_t* active = r + 8 + 15 * int64_t(n);
      result = 0;
      if (source >= 0 && source < state_.configuredSources) {
        for (int i = 0; i < count; ++i) {
          const bool now = markers ? target_.GetMarkerActive(source, i) : target_.GetLedActive(0, i);
          if ((active[i] != 0) != now) {
            result = 1;
            break;
          }
        }
      }
    }
  }
  state_.probeOnly = probe;
  return result;
}

int BinarySettingsLoader::ProbeLedSettings(platform::ByteReader& file) {
  return ProbeActiveFlags(file, Tag(1016), 3, false);
}

int BinarySettingsLoader::ProbeMarkerSettings(platform::ByteReader& file) {
  return ProbeActiveFlags(file, Tag(1018), 12, true);
}

// `k` counts from 0, so a source with three zones passes for k = 2 and fails for k = 3. With n = 0
// there is nothing to check and the answer is true.
bool BinarySettingsLoader::AllSourcesHaveZone(int n, int k) const {
  for (int s = 0; s < n; ++s)
    if (s >= target_.GetConfiguredSourceCount() || !target_.HasArena(s) || target_.GetZoneCount(s) <= k) return false;
  return true;
}

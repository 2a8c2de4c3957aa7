/*
 * Handles settings sections in a second form, as blocks that start with a 4-byte id, followed by a
 * count where the length varies. ReadBlock turns bytes into blocks, and the set owns them in
 * stream order beside per-id lists that merely point to them. The saver writes the sections for
 * one source's recording into an even-sized buffer. The loader starts from fresh state and passes
 * the set to the codecs in a fixed order: common block, source blocks, then the remaining ones.
 */
#include "settings/SettingsBlockSet.h"

#include <algorithm>

namespace {

bool InBlockRange(SettingsSectionId id) { return id >= kFirstBlockId && id <= kLastBlockId; }

// Bytes of a variable-length layout's parts for count n; -1 when too large.
int64_t PartsSize(const std::vector<BlockPart>& parts, int64_t n) {
  // Each part takes mul * n + add bytes: parts with (2, 0) and (1, 4) need 20 + 14 = 34 bytes for
  // n = 10. Totals above INT32_MAX are refused.
  int64_t total = 0;
  for (const BlockPart& p : parts) total += p.mul * n + p.add;
  return total > INT32_MAX ? -1 : total;
}

constexpr int64_t Even(int64_t v) { return (v + 1) & ~int64_t(1); }

}  // namespace

// ---------------------------------------------------------------- block

std::unique_ptr<SettingsBlock> SettingsBlock::Make(SettingsSectionId id, int32_t n) {
  if (!InBlockRange(id)) return nullptr;
  std::unique_ptr<SettingsBlock> b(new SettingsBlock);
  b->id_ = id;
  if (IsFixedSizeBlock(id)) {
    // SettingsBlockSize includes the 4-byte id, which is kept in id_, so the single zeroed part is
    // 4 bytes shorter.
    b->parts_.emplace_back(size_t(SettingsBlockSize(id) - 4), uint8_t(0));
    return b;
  }
  if (n < 0 || PartsSize(VariableBlockParts(id), n) < 0) return nullptr;
  b->count_ = n;
  for (const BlockPart& p : VariableBlockParts(id)) b->parts_.emplace_back(size_t(p.mul * int64_t(n) + p.add), 0);
  return b;
}

int64_t SettingsBlock::StoredSize() const {
  int64_t size = 4 + (count_ < 0 ? 0 : 4);
  for (const auto& p : parts_) size += int64_t(p.size());
  return size;
}

void SettingsBlock::Write(platform::ByteWriter& stream) const {
  stream.PutI32(id_);
  if (count_ >= 0) stream.PutI32(count_);
  for (const auto& p : parts_) stream.PutBytes(p.data(), p.size());
}

// ---------------------------------------------------------------- set

std::unique_ptr<SettingsBlock> SettingsBlockSet::ReadBlock(platform::ByteReader& r, SettingsError* error) {
  auto fail = [error](SettingsError e) {
    if (error) *error = e;
    return nullptr;
  };
  if (error) *error = SettingsError::Ok;
  // A null result with Ok means that no bytes were left; null with another error means that the
  // block could not be read, so callers have to look at both.
  if (r.Remaining() == 0) return fail(SettingsError::Ok);
  int32_t id = 0;
  if (!r.ReadI32(id)) return fail(SettingsError::TruncatedHeader);
  if (!InBlockRange(id)) return fail(SettingsError::UnknownTag);
  if (IsFixedSizeBlock(id)) {
    auto b = SettingsBlock::Make(id);
    if (!r.ReadBytes(b->Part(0).data(), b->Part(0).size())) return fail(SettingsError::TruncatedRecord);
    return b;
  }
  int32_t n = 0;
  if (!r.ReadI32(n)) return fail(SettingsError::TruncatedRecord);
  // The count is checked against what remains before anything is allocated.
  const int64_t size = n < 0 ? -1 : PartsSize(VariableBlockParts(id), n);
  if (size < 0 || uint64_t(size) > r.Remaining()) return fail(SettingsError::BadCount);
  auto b = SettingsBlock::Make(id, n);
  for (int i = 0; i < b->PartCount(); ++i)
    if (!r.ReadBytes(b->Part(i).data(), b->Part(i).size())) return fail(SettingsError::TruncatedRecord);
  return b;
}

SettingsScanReport SettingsBlockSet::ReadAll(const uint8_t* data, size_t size) {
  SettingsScanReport report;
  platform::ByteReader r(data, data ? size : 0);
  // A stream of 51 bytes is stored as 52. After its last block the position is 51, which rounds up
  // to 52 and ends the loop, so the padding byte is not mistaken for a truncated id.
  const int64_t end = Even(int64_t(r.Size()));
  while (r.Remaining() > 0) {
    const size_t at = r.Position();
    SettingsError error;
    auto block = ReadBlock(r, &error);
    if (!block) {
      report.error = error;
      report.stopPosition = int64_t(at);
      if (r.Size() - at >= 4) report.stopTag = uint16_t(platform::LoadLE32(data + at));
      return report;
    }
    Add(std::move(block));
    report.chunks++;
    if (Even(int64_t(r.Position())) >= end) break;  // what remains is the padding byte
  }
  report.stopPosition = int64_t(r.Position());
  return report;
}

void SettingsBlockSet::Add(std::unique_ptr<SettingsBlock> block) {
  if (!block || !InBlockRange(block->Id())) return;
  // The pointer is noted before the move empties `block`. Moving the unique_ptr does not move the
  // block itself, so the per-id pointer stays good for as long as list_ holds the block.
  byId_[block->Id() - kFirstBlockId].push_back(block.get());
  list_.push_back(std::move(block));
}

int SettingsBlockSet::GetBlockCount(SettingsSectionId id) const {
  return InBlockRange(id) ? int(byId_[id - kFirstBlockId].size()) : 0;
}

const SettingsBlock* SettingsBlockSet::GetBlock(SettingsSectionId id, int index) const {
  if (!InBlockRange(id) || index < 0) return nullptr;
  const auto& v = byId_[id - kFirstBlockId];
  return size_t(index) < v.size() ? v[size_t(index)] : nullptr;
}

const SettingsBlock* SettingsBlockSet::FindFollowing(const SettingsBlock* block, int k) const {
  for (size_t i = 0; i < list_.size(); ++i) {
    if (list_[i].get() != block) continue;
    // k = 0 gives the block itself and k = 1 its successor in stream order; the sum is made in 64
    // bits so that a large k cannot overflow.
    const int64_t j = int64_t(i) + k;
    return (k >= 0 && j < int64_t(list_.size())) ? list_[size_t(j)].get() : nullptr;
  }
  return nullptr;
}

const SettingsBlock* SettingsBlockSet::FindNthAfter(SettingsSectionId x, int m, SettingsSectionId y,
                                                    SettingsSectionId z, int n) const {
  // First passes the m-th block of id x, then takes the n-th block after it that is either y or z.
  // In the order x y x z y, m = 2 and n = 2 pass the second x, count z and return the last y.
  // Fewer matches than asked for give null.
  if (m < 0 || n < 1) return nullptr;
  size_t from = 0;  // m == 0 passes no block: the search starts at the first
  if (m > 0) {
    size_t i = 0;
    for (int seen = 0; i < list_.size(); ++i)
      if (list_[i]->Id() == x && ++seen == m) break;
    if (i >= list_.size()) return nullptr;
    from = i + 1;
  }
  for (int seen = 0; from < list_.size(); ++from)
    if ((list_[from]->Id() == y || list_[from]->Id() == z) && ++seen == n) return list_[from].get();
  return nullptr;
}

void SettingsBlockSet::FreeAll() {
  for (auto& v : byId_) v.clear();
  list_.clear();
}

// ---------------------------------------------------------------- saver

int64_t GetEvenLength(const platform::ByteWriter& stream) { return Even(int64_t(stream.Size())); }

void CopyStreamTo(const platform::ByteWriter& stream, std::vector<uint8_t>& buffer) {
  // The buffer is filled with zeros first, so a 7-byte stream ends in one zero byte at length 8.
  buffer.assign(size_t(GetEvenLength(stream)), 0);
  std::copy(stream.Buffer().begin(), stream.Buffer().end(), buffer.begin());
}

BlockSettingsSaver::BlockSettingsSaver(SettingsTarget& target, const SettingsSectionRegistry& codecs)
    : target_(target), codecs_(codecs) {}

// An id outside the range, a missing codec or a codec with nothing to write gives true and adds
// nothing. The payload is built apart and reaches the stream only when its size fits the id's
// layout; otherwise failed_ stays set until the next recording stream is begun.
bool BlockSettingsSaver::WriteSection(platform::ByteWriter& stream, SettingsSectionId id, const SettingsKeys& keys) {
  if (!InBlockRange(id)) return true;
  platform::ByteWriter payload;
  if (id == 1000) {
    payload.PutI32(30);
    payload.PutI32(target_.GetConfiguredSourceCount());
    payload.PutI32(target_.GetCameraFrameRate(0));
    payload.PutI32(target_.GetFilePlaySpeed());
    payload.PutI32(target_.GetTrackingMode(0));
    payload.PutI32(0);  // independent 3-D
  } else if (id == 1039) {
    payload.PutI32(target_.GetImageWidth(0));
    payload.PutI32(target_.GetImageHeight(0));
  } else {
    SettingsSectionCodec* codec = codecs_.Find(id);
    if (!codec || !codec->WriteBlockPayload(id, keys, payload)) return true;
  }
  bool fits;
  if (IsFixedSizeBlock(id)) {
    fits = int64_t(payload.Size()) == SettingsBlockSize(id) - 4;
  } else {
    // The payload must begin with its count. If the parts are too large, PartsSize gives -1 and
    // the sum is 3, which no payload of at least 4 bytes can equal, so that case fails as well.
    const int32_t n = payload.Size() >= 4 ? int32_t(platform::LoadLE32(payload.Buffer().data())) : -1;
    fits = n >= 0 && 4 + PartsSize(VariableBlockParts(id), n) == int64_t(payload.Size());
  }
  if (!fits) {
    failed_ = true;
    return false;
  }
  stream.PutI32(id);
  stream.PutBytes(payload.Buffer().data(), payload.Size());
  return true;
}

void BlockSettingsSaver::WriteShapes(platform::ByteWriter& f, int source, int zone) {
  const int n = zone < 0 ? target_.GetArenaShapeCount(source) : target_.GetZoneShapeCount(source, zone);
  for (int i = 0; i < n; ++i) {
    const SettingsShapeKind kind =
        zone < 0 ? target_.GetArenaShapeKind(source, i) : target_.GetZoneShapeKind(source, zone, i);
    WriteSection(f, ShapeSectionOf(kind), SettingsKeys{source, zone, i});
    // A freehand shape takes a second block, 1029, under the same keys and after the first.
    if (kind == SettingsShapeKind::Freehand) WriteSection(f, 1029, SettingsKeys{source, zone, i});
  }
}

// For example, a recording that is not standalone gets everything except the per-source event
// lists in mode 2, and just the global combinations in mode 1.
RecordingStreamSetup RecordingStreamSetup::ForRecording(bool standalone, int ioCardMode) {
  RecordingStreamSetup r;
  r.cardSyncOutputs = ioCardMode == 2;
  r.sourceEventLists = standalone;
  r.globalCombinations = !standalone;
  r.externalSender = ioCardMode == 2;
  r.commonEventSettings = !standalone && (ioCardMode == 0 || ioCardMode == 2);
  return r;
}

std::vector<uint8_t> BlockSettingsSaver::WriteRecordingStream(int s, bool* ok, const RecordingStreamSetup& setup) {
  // The failure flag covers one stream, so it starts anew here. A section of the wrong size is
  // left out and the rest is still written; the bytes come back either way, and `ok` tells the
  // caller whether they are complete.
  failed_ = false;
  platform::ByteWriter f(1024);
  auto one = [&](int id) { WriteSection(f, id, SettingsKeys{s, -1, -1}); };
  auto items = [&](int id, int count, int source) {
    for (int i = 0; i < count; ++i) WriteSection(f, id, SettingsKeys{source, i, -1});
  };
  for (int id : {1000, 1001, 1003, 1080, 1085}) WriteSection(f, id, SettingsKeys{});
  one(1004);
  if (int camera = target_.GetCameraSection(s); IsCameraSection(camera))
    one(camera);
  one(1008);
  one(1009);
  if (setup.cardSyncOutputs) one(1041);
  for (int id : {1010, 1011, 1012, 1087, 1072}) one(id);
  if (s == 0) one(1034);
  one(1073);
  one(1016);
  if (s == 0) one(1032);
  items(1063, target_.GetLedConnectionCount(s), s);
  one(1074);
  one(1018);
  if (s == 0) one(1033);
  items(1062, target_.GetMarkerConnectionCount(s), s);
  for (int id : {1055, 1020, 1021}) one(id);
  if (target_.HasArena(s)) {
    one(1022);
    WriteShapes(f, s, -1);
    const int zones = target_.GetZoneCount(s);
    for (int z = 0; z < zones; ++z) {
      WriteSection(f, target_.IsDynamicZone(s, z) ? 1077 : 1076, SettingsKeys{s, z, -1});
      WriteShapes(f, s, z);
    }
    items(1030, target_.GetZoneSeqCount(s), s);
  }
  items(1083, target_.GetTrackEventCount(s), s);
  if (setup.sourceEventLists) items(1084, target_.GetSourceCombinationCount(s), s);
  if (setup.globalCombinations) items(1035, target_.GetGlobalCombinationCount(), -1);
  if (setup.sourceEventLists) items(1086, target_.GetInputEventCount(), -1);
  for (int id : {1037, 1039, 1043, 1065}) one(id);
  for (int id : {1070, 1071, 1067, 1068, 1069}) WriteSection(f, id, SettingsKeys{});
  items(1061, target_.Get3DConnectionCount(), -1);
  if (target_.IsCalibrated3D()) {
    for (int slot = 0; slot < 8; ++slot) {
      if (!target_.IsSlotSwitchedOn(slot)) continue;
      for (int id : {1056, 1057, 1058}) WriteSection(f, id, SettingsKeys{slot, -1, -1});
    }
    if (target_.IsPairwiseCalibrated3D())
      for (int pair = 0; pair < 28; ++pair)
        if (target_.CameraPairHasData(pair)) WriteSection(f, 1059, SettingsKeys{-1, pair, -1});
    WriteSection(f, 1064, SettingsKeys{});
  }
  if (setup.externalSender && target_.HasExternalDataSender()) WriteSection(f, 1060, SettingsKeys{});
  if (setup.commonEventSettings) WriteSection(f, 1075, SettingsKeys{});
  if (ok) *ok = !failed_;
  std::vector<uint8_t> out;
  CopyStreamTo(f, out);
  return out;
}

// ---------------------------------------------------------------- loader

BlockSettingsLoader::BlockSettingsLoader(SettingsTarget& target, const SettingsSectionRegistry& codecs)
    : target_(target), codecs_(codecs) {
  Reset();
}

void BlockSettingsLoader::Reset() {
  const auto version = state_.recordingVersion;  // the caller sets it for the recording
  state_ = SettingsLoaderState{};
  state_.recordingVersion = version;
  state_.configuredSources = target_.GetConfiguredSourceCount();
}

int BlockSettingsLoader::ApplyGroup(std::initializer_list<SettingsSectionId> ids, const SettingsBlockSet& set,
                                    int source) {
  // The reader of a group of versions is registered under the newest id.
  for (auto it = std::rbegin(ids); it != std::rend(ids); ++it)
    if (SettingsSectionCodec* codec = codecs_.Find(*it)) return codec->ApplyBlocks(*it, state_, set, source);
  return 0;
}

void BlockSettingsLoader::ApplyCommonBlock(const SettingsBlockSet& set) {
  const SettingsBlock* b = set.GetBlock(1000, 0);
  if (!b) return;
  platform::ByteReader r = b->PayloadReader();
  SettingsCommonRecord common;
  common.version = r.I32();
  common.sourceCount = r.I32();
  common.cameraFrameRate = r.I32();
  common.filePlaySpeed = r.I32();
  common.trackingMode = r.I32();
  ApplyCommonRecord(common, SettingsForm::Block, state_, codecs_);
}

// The frame size is put in the state before block 1004 and the groups after it are applied.
// Results of the groups before 1004 are not looked at; from 1004 on, the first nonzero result ends
// the work and goes back to the caller.
int BlockSettingsLoader::ApplySourceBlocks(int source, const SettingsBlockSet& set) {
  ApplyGroup({1001}, set, source);
  ApplyGroup({1082, 1085}, set, source);
  ApplyGroup({1003}, set, source);
  ApplyGroup({1037}, set, source);
  if (set.GetBlockCount(1039) == 1) {
    platform::ByteReader r = set.GetBlock(1039, 0)->PayloadReader();
    state_.frameWidth = r.I32();
    state_.frameHeight = r.I32();
  }
  if (int result = ApplyGroup({1004}, set, source)) return result;
  // Blocks 1005 and 1006 are counted and applied to nothing.
  for (int id : {1079, 1081, 1007, 1040, 1048, 1008, 1009, 1041, 1010, 1011, 1012, 1087})
    if (int result = ApplyGroup({id}, set, source)) return result;
  const std::initializer_list<SettingsSectionId> groups[] = {
      {1014, 1045, 1072}, {1034}, {1015, 1073}, {1016}, {1032}, {1050, 1053, 1063},
      {1017, 1066, 1074}, {1018}, {1033}, {1049, 1052, 1062}, {1019, 1038, 1055}, {1020},
      {1021}, {1043}, {1065}, {1022}, {1030}, {1031, 1054, 1078, 1083}, {1084}};
  for (const auto& g : groups)
    if (int result = ApplyGroup(g, set, source)) return result;
  return 0;
}

int BlockSettingsLoader::Apply(int source, const SettingsBlockSet& set) {
  Reset();
  ApplyCommonBlock(set);
  // A nonzero result skips the remaining groups and FinishLoad, while what earlier groups applied
  // stays applied.
  if (int result = ApplySourceBlocks(source, set)) return result;
  // The results of these groups are not looked at, so a nonzero one does not keep the later groups
  // or FinishLoad from running.
  for (int id : {1036, 1035, 1086, 1075, 1042, 1044, 1070, 1047, 1071, 1067, 1068, 1069, 1046, 1051, 1061, 1056,
                 1057, 1058, 1059, 1064})
    ApplyGroup({id}, set, source);
  codecs_.FinishLoad(state_);
  return 0;
}

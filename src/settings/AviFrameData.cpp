/*
 * Lays out one frame's block of tagged entries and moves values in and out of it as little-endian
 * bytes. The layout grows through the Add methods or is rebuilt by DecodeDynHeader; both advance
 * `runningSize_` and record where each entry starts. MakeBuffers4DynValues must come next, since
 * it allocates the block and the index lists for events. Only then do the setters, LoadBuffer and
 * the getters have bytes to work on; before that the setters write nothing and the getters return
 * zeros.
 */
#include "settings/AviFrameData.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <QString>

#include "platform/ByteCodec.h"
#include "platform/MessageBox.h"

using platform::LoadLE16;
using platform::LoadLE32;
using platform::LoadLE64;
using platform::StoreLE16;
using platform::StoreLE32;
using platform::StoreLE64;

namespace {

const QString kReadErrorTitle = QStringLiteral("Error in reading AVI data!");
const QString kMakeErrorTitle = QStringLiteral("Error in making AVI data!");

// `format` must hold exactly one %d, which receives the id.
void ShowFrameDataError(const char* format, int32_t id, const QString& title) {
  platform::ShowMessageBox(QString::asprintf(format, int(id)), platform::MB_OK | platform::MB_ICONERROR, title);
}

void StoreF32(uint8_t* p, float v) { StoreLE32(p, std::bit_cast<uint32_t>(v)); }
float LoadF32(const uint8_t* p) { return std::bit_cast<float>(LoadLE32(p)); }

}  // namespace

AviFrameData::AviFrameData() { Reset(); }

AviFrameData::~AviFrameData() { Reset(); }

// Also clears the wrong-id count and the first wrong id, so a caller must read those before the
// next decode.
void AviFrameData::Reset() {
  runningSize_ = 0;
  timeCount_ = frameCount_ = points2D_ = points3D_ = words_ = 0;
  std::fill(std::begin(perId_), std::end(perId_), 0);
  timeOffset_ = frameOffset_ = points2DOffset_ = points3DOffset_ = wordOffset_ = 0;
  buffer_.clear();
  bufferSize_ = 0;
  headerSize_ = 0;
  wrongEventIds_ = 0;
  firstWrongEventId_ = 0;
  layout_.clear();
  dynIds_.clear();
  dynOffsets_.clear();
  for (auto& v : perIdOffsets_) v.clear();
}

// An entry starts at the running size before it grows: time added first lies at 0, and a frame
// number after it at 16.
void AviFrameData::AddTime() {
  timeCount_ = 1;
  timeOffset_ = int(runningSize_);
  runningSize_ += 16;
}

void AviFrameData::AddFrameNumber() {
  frameCount_ = 1;
  frameOffset_ = int(runningSize_);
  runningSize_ += 8;
}

void AviFrameData::AddWord() {
  words_ = 1;
  wordOffset_ = int(runningSize_);
  runningSize_ += 8;
}

// All points of a kind lie in one run, point i at the run's start plus 12 * i. Three points added
// at 24 fill 24 to 59. The 64-bit product keeps a large n from overflowing.
void AviFrameData::Add2DPoints(int n) {
  if (n < 0) return;
  points2DOffset_ = int(runningSize_);
  points2D_ += n;
  runningSize_ += 12 * int64_t(n);
}

void AviFrameData::Add3DPoints(int n) {
  if (n < 0) return;
  points3DOffset_ = int(runningSize_);
  points3D_ += n;
  runningSize_ += 16 * int64_t(n);
}

// Does not check the id, which indexes `perId_` directly (2005 uses slot 1), so callers must test
// IsEventId first.
void AviFrameData::AddEventEntry(int32_t id) {
  perId_[id - kFrameDataZoneEvent]++;
  layout_.push_back({id, int32_t(runningSize_)});
  runningSize_ += EventEntrySize(id);
}

bool AviFrameData::AddEvent2header(int32_t id) {
  if (!IsEventId(id)) {
    ShowFrameDataError("Wrong Event Id in AddEvent2header : Id = %d!", id, kReadErrorTitle);
    return false;
  }
  AddEventEntry(id);
  return true;
}

// Sizes the block from the counts: time, frame number, two 2D points and one speed event give 16 +
// 8 + 24 + 16 = 64 bytes. The block is zeroed, so calling this again discards the values set so
// far.
void AviFrameData::MakeBuffers4DynValues() {
  int64_t size = 16 * int64_t(timeCount_) + 8 * int64_t(frameCount_) + 12 * int64_t(points2D_) +
                 16 * int64_t(points3D_) + 8 * int64_t(words_);
  for (int k = 0; k < 5; ++k) size += int64_t(perId_[k]) * EventEntrySize(kFrameDataZoneEvent + k);
  bufferSize_ = size_t(size);
  buffer_.assign(bufferSize_, 0);
  dynIds_.clear();
  dynOffsets_.clear();
  for (auto& v : perIdOffsets_) v.clear();
  // Indexes each event twice, by overall position and by position within its kind. With zone,
  // speed, zone, the second zone event is dynamic entry 2 but zone entry 1.
  for (const LayoutEntry& e : layout_) {
    if (!IsEventId(e.id)) {
      ShowFrameDataError("Wrong Event Id in MakeBuffers4DynValues : Id = %d!", e.id, kReadErrorTitle);
      continue;
    }
    dynIds_.push_back(e.id);
    dynOffsets_.push_back(e.offset);
    perIdOffsets_[e.id - kFrameDataZoneEvent].push_back(e.offset);
  }
}

// Decoding assigns offsets in header order, so the layout must have been built in the order
// written here: time, frame number, 2D points, 3D points, word, then events. Each event gets its
// own pair, which preserves the order of mixed kinds.
std::vector<uint8_t> AviFrameData::MakeHeader() {
  platform::ByteWriter w;
  auto pair = [&w](int32_t id, int32_t n) {
    w.PutI32(id);
    w.PutI32(n);
  };
  pair(kFrameDataTime, timeCount_);
  pair(kFrameDataFrameNumber, frameCount_);
  if (points2D_ > 0) pair(kFrameData2DPoint, points2D_);
  if (points3D_ > 0) pair(kFrameData3DPoint, points3D_);
  if (words_ > 0) pair(kFrameDataWord, words_);
  for (const LayoutEntry& e : layout_) pair(e.id, 1);
  headerSize_ = int(w.Size());
  return w.Take();
}

bool AviFrameData::DecodeDynHeader(const uint8_t* bytes, size_t size, int64_t maxBlockSize) {
  Reset();
  const int64_t limit = std::min<int64_t>(maxBlockSize, kMaxBlockSize);
  // Null bytes count as an empty header, which yields an empty layout and true.
  platform::ByteReader r(bytes, bytes ? size : 0);
  const size_t stopAt = size > 0 ? size - 1 : 0;
  bool dynamic = false;
  bool good = true;
  while (good) {
    int32_t id = 0, n = 0;
    if (!r.ReadI32(id) || !r.ReadI32(n)) break;
    // The first event id switches the mode for the rest of the header: a 2D point pair after it
    // counts as a wrong id and adds no points. An event pair adds one entry whatever its count
    // says.
    if (!dynamic && IsEventId(id)) dynamic = true;
    if (dynamic) {
      // Counted, not shown: the caller reads the header under its engine's
      // lock, and a crafted file may hold any number of wrong ids; it
      // reports them once.
      if (!IsEventId(id)) {
        if (wrongEventIds_++ == 0) firstWrongEventId_ = id;
      } else {
        AddEventEntry(id);
      }
    } else {
      switch (id) {
        case kFrameDataTime: AddTime(); break;
        case kFrameDataFrameNumber: AddFrameNumber(); break;
        case kFrameData2DPoint:
        case kFrameData3DPoint:
        case kFrameDataWord: {
          if (n < 0) {
            good = false;
            break;
          }
          // Bound the count before it grows the layout.
          const int unit = id == kFrameData2DPoint ? 12 : id == kFrameData3DPoint ? 16 : 8;
          // With the full limit of 1048576 bytes and nothing laid out yet, 65536 3D points just
          // fit and 65537 are refused.
          if (runningSize_ + int64_t(n) * unit > limit) {
            good = false;
            break;
          }
          if (id == kFrameData2DPoint)
            Add2DPoints(n);
          else if (id == kFrameData3DPoint)
            Add3DPoints(n);
          else {
            // Not AddWord, because the header may give more than one word. The offset marks the
            // first, the one SetWordValue and GetWordValue use.
            wordOffset_ = int(runningSize_);
            words_ += n;
            runningSize_ += 8 * int64_t(n);
          }
          break;
        }
        default: break;  // unknown fixed ids do not change the layout
      }
    }
    // Catches the entries not bounded above, time, frame number and events; each adds at most 16
    // bytes before this test.
    if (runningSize_ > limit) good = false;
    if (r.Position() >= stopAt) break;
  }
  if (!good) {
    Reset();
    return false;
  }
  headerSize_ = int(size);
  return true;
}

// Needs the buffer made first, as `bufferSize_` sets how much is copied; extra source bytes are
// ignored. The ids inside the copied block are not compared with the layout.
bool AviFrameData::LoadBuffer(const uint8_t* source, size_t size) {
  if (!source || size < bufferSize_) return false;
  if (bufferSize_) std::memcpy(buffer_.data(), source, bufferSize_);
  return true;
}

void AviFrameData::SetTime(double seconds) {
  if (!timeCount_ || !Fits(timeOffset_, 16)) return;
  uint8_t* p = buffer_.data() + timeOffset_;
  StoreLE32(p, uint32_t(kFrameDataTime));
  StoreLE32(p + 4, 0);
  StoreLE64(p + 8, std::bit_cast<uint64_t>(seconds));
}

void AviFrameData::SetFrameNumber(int32_t n) {
  if (!frameCount_ || !Fits(frameOffset_, 8)) return;
  uint8_t* p = buffer_.data() + frameOffset_;
  StoreLE32(p, uint32_t(kFrameDataFrameNumber));
  StoreLE32(p + 4, uint32_t(n));
}

void AviFrameData::SetWordValue(uint16_t word) {
  if (!words_ || !Fits(wordOffset_, 8)) return;
  uint8_t* p = buffer_.data() + wordOffset_;
  StoreLE32(p, uint32_t(kFrameDataWord));
  StoreLE16(p + 4, word);
  StoreLE16(p + 6, 0);
}

// The buffer test is needed besides the index test, because the count is already set before the
// buffer exists.
bool AviFrameData::Set2DPoint(const FramePoint2D& pt, int i) {
  const int64_t at = points2DOffset_ + 12 * int64_t(i);
  if (i < 0 || i >= points2D_ || !Fits(at, 12)) return false;
  uint8_t* p = buffer_.data() + at;
  StoreLE32(p, uint32_t(kFrameData2DPoint));
  StoreF32(p + 4, pt.x);
  StoreF32(p + 8, pt.y);
  return true;
}

bool AviFrameData::Set3DPoint(const FramePoint3D& pt, int i) {
  const int64_t at = points3DOffset_ + 16 * int64_t(i);
  if (i < 0 || i >= points3D_ || !Fits(at, 16)) return false;
  uint8_t* p = buffer_.data() + at;
  StoreLE32(p, uint32_t(kFrameData3DPoint));
  StoreF32(p + 4, pt.x);
  StoreF32(p + 8, pt.y);
  StoreF32(p + 12, pt.z);
  return true;
}

// Checks no bounds: callers must have tested that the whole entry fits. `value` goes to byte 12 in
// the 16-byte kinds and to byte 8 in the others, which drop `measured`.
void AviFrameData::PutEvent(size_t at, const AviFrameEventEntry& e) {
  uint8_t* p = buffer_.data() + at;
  StoreLE32(p, uint32_t(e.id));
  p[4] = e.state;
  p[5] = p[6] = p[7] = 0;
  if (EventEntrySize(e.id) == 16) {
    StoreF32(p + 8, e.measured);
    StoreF32(p + 12, e.value);
  } else {
    StoreF32(p + 8, e.value);
  }
}

// Goes by the id stored in the block, not the layout's. Callers vouch for 12 bytes only, so the
// 16-byte form is tested again here. An entry never filled reads as id 0 with zero values.
AviFrameEventEntry AviFrameData::ReadEvent(size_t at) const {
  AviFrameEventEntry e;
  const uint8_t* p = buffer_.data() + at;
  e.id = int32_t(LoadLE32(p));
  e.state = p[4];
  if (EventEntrySize(e.id) == 16 && Fits(int64_t(at), 16)) {
    e.measured = LoadF32(p + 8);
    e.value = LoadF32(p + 12);
  } else {
    e.value = LoadF32(p + 8);
  }
  return e;
}

// `j` counts within one kind, unlike the overall index of SetGenEvent. An entry whose own id
// differs from the kind is refused.
bool AviFrameData::SetTypedEvent(int32_t id, const AviFrameEventEntry& e, int j) {
  const auto& offs = perIdOffsets_[id - kFrameDataZoneEvent];
  if (j < 0 || j >= int(offs.size()) || e.id != id || !Fits(offs[j], EventEntrySize(id))) return false;
  PutEvent(size_t(offs[j]), e);
  return true;
}

AviFrameEventEntry AviFrameData::GetTypedEvent(int32_t id, int j) const {
  const auto& offs = perIdOffsets_[id - kFrameDataZoneEvent];
  if (j < 0 || j >= int(offs.size()) || !Fits(offs[j], 12)) return {};
  return ReadEvent(size_t(offs[j]));
}

bool AviFrameData::SetGenEvent(const AviFrameEventEntry& e, int i) {
  if (!IsEventId(e.id)) {
    ShowFrameDataError("Wrong Struct Id in SetGenEvent : ge->Id = %d!", e.id, kMakeErrorTitle);
    return false;
  }
  // An entry of another kind may be shorter: writing it would spill into the
  // next entry, so the kinds must match.
  if (i < 0 || i >= int(dynIds_.size()) || dynIds_[i] != e.id || !Fits(dynOffsets_[i], EventEntrySize(e.id)))
    return false;
  PutEvent(size_t(dynOffsets_[i]), e);
  return true;
}

// `destination` must have room for GetBufferSize() bytes.
void AviFrameData::CopyBufferTo(uint8_t* destination) const {
  if (destination && bufferSize_) std::memcpy(destination, buffer_.data(), bufferSize_);
}

// 0 may be a real time or mean that there is none; GetTimeOffset() tells whether the layout has
// the entry.
double AviFrameData::GetTime() const {
  if (!timeCount_ || !Fits(timeOffset_, 16)) return 0;
  return std::bit_cast<double>(LoadLE64(buffer_.data() + timeOffset_ + 8));
}

int32_t AviFrameData::GetFrameNumber() const {
  if (!frameCount_ || !Fits(frameOffset_, 8)) return 0;
  return int32_t(LoadLE32(buffer_.data() + frameOffset_ + 4));
}

uint16_t AviFrameData::GetWordValue() const {
  if (!words_ || !Fits(wordOffset_, 8)) return 0;
  return LoadLE16(buffer_.data() + wordOffset_ + 4);
}

FramePoint2D AviFrameData::GetPoint(int i) const {
  const int64_t at = points2DOffset_ + 12 * int64_t(i);
  if (i < 0 || i >= points2D_ || !Fits(at, 12)) return {};
  const uint8_t* p = buffer_.data() + at;
  return {LoadF32(p + 4), LoadF32(p + 8)};
}

FramePoint3D AviFrameData::Get3DPoint(int i) const {
  const int64_t at = points3DOffset_ + 16 * int64_t(i);
  if (i < 0 || i >= points3D_ || !Fits(at, 16)) return {};
  const uint8_t* p = buffer_.data() + at;
  return {LoadF32(p + 4), LoadF32(p + 8), LoadF32(p + 12)};
}

AviFrameEventEntry AviFrameData::GetDynamicEntry(int i) const {
  if (i < 0 || i >= int(dynOffsets_.size()) || !Fits(dynOffsets_[i], 12)) return {};
  return ReadEvent(size_t(dynOffsets_[i]));
}

int32_t AviFrameData::GetDynamicEntryId(int i) const {
  return (i >= 0 && i < int(dynIds_.size())) ? dynIds_[i] : 0;
}

// -1, not 0, marks a bad index, since 0 is a valid offset when the layout begins with an event.
int AviFrameData::GetDynamicEntryOffset(int i) const {
  return (i >= 0 && i < int(dynOffsets_.size())) ? dynOffsets_[i] : -1;
}

// 0 means an event kind with no entries, -1 an id that is no event kind.
int AviFrameData::GetEventCount(int32_t id) const {
  return IsEventId(id) ? perId_[id - kFrameDataZoneEvent] : -1;
}

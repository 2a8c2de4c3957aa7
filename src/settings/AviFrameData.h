// The per-frame tracking record stored with every recorded frame: a header
// (stored once per recording) lists the entries, and each frame's block is
// laid out exactly as the header says. AviFrameData builds a layout, writes
// the header, fills a frame's block, and on playback rebuilds the layout from
// a stored header and reads the values back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Entry ids; every entry starts with its id as a little-endian int32.
enum AviFrameDataEntryId : int32_t {
  kFrameDataTime = 2000,         // 16 bytes: id, 4 padding, f64 seconds
  kFrameDataFrameNumber = 2001,  // 8 bytes: id, i32
  kFrameData2DPoint = 2002,      // 12 bytes each: id, f32 x, f32 y
  kFrameData3DPoint = 2003,      // 16 bytes each: id, f32 x, y, z
  kFrameDataZoneEvent = 2004,    // 12 bytes: id, u8 state, 3 padding, f32 value
  kFrameDataSpeedEvent = 2005,   // 16 bytes: id, u8 state, 3 padding, f32 speed, f32 value
  kFrameDataAngleEvent = 2006,   // 16 bytes: id, u8 state, 3 padding, f32 degrees, f32 value
  kFrameDataCombinationEvent = 2007,  // 12 bytes
  kFrameDataHeadDirZoneEvent = 2008,  // 12 bytes
  kFrameDataWord = 3000,         // 8 bytes: id, u16 word, 2 padding
};

struct FramePoint2D {
  float x = 0;
  float y = 0;
};
struct FramePoint3D {
  float x = 0;
  float y = 0;
  float z = 0;
};

// One event entry as it is stored (ids 2004..2008). `measured` is stored only
// by the 16-byte kinds (2005 speed, 2006 angle).
struct AviFrameEventEntry {
  int32_t id = 0;
  uint8_t state = 0;
  float measured = 0;
  float value = 0;
};

class AviFrameData {
 public:
  // A stored header that describes a larger frame block is refused: no
  // record of tracking data comes near this size, and it bounds what a
  // damaged or hostile header can make us allocate.
  static constexpr int64_t kMaxBlockSize = 1 << 20;

  AviFrameData();
  ~AviFrameData();
  AviFrameData(const AviFrameData&) = delete;
  AviFrameData& operator=(const AviFrameData&) = delete;

  void Reset();

  // Building a layout.
  void AddTime();
  void AddFrameNumber();
  void AddWord();
  void Add2DPoints(int n);
  void Add3DPoints(int n);
  // false (with an error message box) for an id outside 2004..2008.
  bool AddEvent2header(int32_t id);
  void MakeBuffers4DynValues();
  // The header pairs {id, count}; its size is recorded as the header size.
  std::vector<uint8_t> MakeHeader();

  // Reading a stored layout. false when the header describes a block larger
  // than maxBlockSize (or kMaxBlockSize) or holds a negative count; the
  // record is then left reset. MakeBuffers4DynValues must follow. A dynamic
  // pair with an id outside 2004..2008 is neither counted nor added; no box
  // is shown for it (the number and the first such id are kept for the
  // caller's one report).
  bool DecodeDynHeader(const uint8_t* bytes, size_t size, int64_t maxBlockSize = kMaxBlockSize);
  int GetWrongEventIdCount() const { return wrongEventIds_; }
  int32_t GetFirstWrongEventId() const { return firstWrongEventId_; }
  // Copies a stored frame block into the buffer; false (nothing copied) when
  // the stored block is smaller than the layout's block.
  bool LoadBuffer(const uint8_t* source, size_t size);

  // Per-frame values. Setters with an index outside the layout write nothing
  // and return false.
  void SetTime(double seconds);
  void SetFrameNumber(int32_t n);
  void SetWordValue(uint16_t word);
  bool Set2DPoint(const FramePoint2D& p, int i);
  bool Set3DPoint(const FramePoint3D& p, int i);
  bool SetZoneEventEntry(const AviFrameEventEntry& e, int j) { return SetTypedEvent(kFrameDataZoneEvent, e, j); }
  bool SetSpeedEventEntry(const AviFrameEventEntry& e, int j) { return SetTypedEvent(kFrameDataSpeedEvent, e, j); }
  bool SetAngleEventEntry(const AviFrameEventEntry& e, int j) { return SetTypedEvent(kFrameDataAngleEvent, e, j); }
  bool SetCombinationEventEntry(const AviFrameEventEntry& e, int j) {
    return SetTypedEvent(kFrameDataCombinationEvent, e, j);
  }
  bool SetHeadDirectionZoneEventEntry(const AviFrameEventEntry& e, int j) {
    return SetTypedEvent(kFrameDataHeadDirZoneEvent, e, j);
  }
  // Dynamic entry i in overall order; its id must equal the entry's.
  bool SetGenEvent(const AviFrameEventEntry& e, int i);
  void CopyBufferTo(uint8_t* destination) const;
  const std::vector<uint8_t>& Buffer() const { return buffer_; }

  // Getters (0 / empty entries outside the layout).
  double GetTime() const;
  int32_t GetFrameNumber() const;
  uint16_t GetWordValue() const;
  FramePoint2D GetPoint(int i) const;
  FramePoint3D Get3DPoint(int i) const;
  AviFrameEventEntry GetZoneEventEntry(int j) const { return GetTypedEvent(kFrameDataZoneEvent, j); }
  AviFrameEventEntry GetSpeedEventEntry(int j) const { return GetTypedEvent(kFrameDataSpeedEvent, j); }
  AviFrameEventEntry GetAngleEventEntry(int j) const { return GetTypedEvent(kFrameDataAngleEvent, j); }
  AviFrameEventEntry GetCombinationEventEntry(int j) const { return GetTypedEvent(kFrameDataCombinationEvent, j); }
  AviFrameEventEntry GetHeadDirectionZoneEventEntry(int j) const {
    return GetTypedEvent(kFrameDataHeadDirZoneEvent, j);
  }
  AviFrameEventEntry GetDynamicEntry(int i) const;
  int32_t GetDynamicEntryId(int i) const;
  int GetEventCount(int32_t id) const;
  int GetDynamicEntryCount() const { return int(layout_.size()); }
  int Get2DPointCount() const { return points2D_; }
  int Get3DPointCount() const { return points3D_; }
  int GetWordCount() const { return words_; }
  int GetBufferSize() const { return int(bufferSize_); }
  int GetHeaderSize() const { return headerSize_; }
  // Offsets of the fixed entries in the block (-1 when absent).
  int GetTimeOffset() const { return timeCount_ ? timeOffset_ : -1; }
  int GetFrameNumberOffset() const { return frameCount_ ? frameOffset_ : -1; }
  int Get3DPointOffset() const { return points3D_ ? points3DOffset_ : -1; }
  int GetWordOffset() const { return words_ ? wordOffset_ : -1; }
  int GetDynamicEntryOffset(int i) const;

  static bool IsEventId(int32_t id) { return id >= kFrameDataZoneEvent && id <= kFrameDataHeadDirZoneEvent; }
  static int EventEntrySize(int32_t id) {
    return (id == kFrameDataSpeedEvent || id == kFrameDataAngleEvent) ? 16 : 12;
  }

 private:
  struct LayoutEntry {
    int32_t id;
    int32_t offset;
  };
  void AddEventEntry(int32_t id);
  bool SetTypedEvent(int32_t id, const AviFrameEventEntry& e, int j);
  AviFrameEventEntry GetTypedEvent(int32_t id, int j) const;
  void PutEvent(size_t at, const AviFrameEventEntry& e);
  AviFrameEventEntry ReadEvent(size_t at) const;
  bool Fits(int64_t at, int64_t n) const { return at >= 0 && at + n <= int64_t(buffer_.size()); }

  int64_t runningSize_ = 0;
  int timeCount_ = 0;
  int frameCount_ = 0;
  int points2D_ = 0;
  int points3D_ = 0;
  int words_ = 0;
  int perId_[5] = {0, 0, 0, 0, 0};
  int timeOffset_ = 0;
  int frameOffset_ = 0;
  int points2DOffset_ = 0;
  int points3DOffset_ = 0;
  int wordOffset_ = 0;
  std::vector<uint8_t> buffer_;
  size_t bufferSize_ = 0;
  int headerSize_ = 0;
  int wrongEventIds_ = 0;
  int32_t firstWrongEventId_ = 0;
  // Layout of the dynamic entries in order of adding, and what the buffers
  // were made from it: ids and offsets overall, and offsets per id.
  std::vector<LayoutEntry> layout_;
  std::vector<int32_t> dynIds_;
  std::vector<int32_t> dynOffsets_;
  std::vector<int32_t> perIdOffsets_[5];
};

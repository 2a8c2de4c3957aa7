// The 32-byte header of a track file (.tvtk) and the size of its records:
// the recorder writes it, the experiment store reads it (a session's
// duration is the span of its records' time stamps).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct TrackFileHeader {
  static constexpr size_t kSize = 32;
  static constexpr int32_t kMaxObjects = 12;  // one presence flag each

  uint8_t formatMajor = 4, formatMinor = 0;
  uint16_t formatBuild = 0;
  uint32_t recordCount = 0;  // 0 until the recording stops
  int32_t objectKind = 0;    // 0 none, 1 LEDs, 2 colour markers, 3 whole body
  int32_t objectCount = 0;
  uint8_t motionFlag = 0;
  uint8_t present[kMaxObjects] = {};

  // Parses the first 32 bytes; false when fewer are given.
  bool Parse(const uint8_t* bytes, size_t size);
  // The 32 bytes as written (the last three not written: zero).
  void Encode(uint8_t out[kSize]) const;
  // 12 + 8 n, or 16 + 8 n for whole body with the motion measure; kind 0
  // whatever n is. 0 for an unknown kind or an object count outside 0-12.
  uint32_t RecordSize() const;
  // The records a file of `fileSize` bytes with this header holds: the
  // header's count, never more than the whole records in the file; for a
  // recording cut short (the count, written at the end, still 0) every whole
  // record. 0 for a record size of 0.
  uint64_t RecordsIn(int64_t fileSize) const;
};

// The session's duration: the time stamp (seconds, 4 bytes into the record)
// of the last record of the track file (a file cut short: of its last whole
// record) less that of the first; -1.0 when it
// is missing, has no records, an unknown kind, or ends before its N records.
double ReadTrackFileDuration(const std::string& path);

// A binary track file that its recording never closed (the program killed:
// its record count, written at the end, still 0) finished as the recorder
// closes one: its torn last record cut off and the count of its whole
// records written, in a copy put over the file only whole.
enum class TrackFileFinish { kFinished, kNotCutShort, kWriteFailed };
TrackFileFinish FinishCutShortTrackFile(const std::string& path, uint64_t& records);

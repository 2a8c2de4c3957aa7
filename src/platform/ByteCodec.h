// Little-endian reading and writing of fixed-width fields, over memory and
// over files. Every binary format of the program (settings, AVI chunks, DVT,
// calibration and experiment files, packets) goes through these classes, so
// that field widths and bounds are explicit and checked in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace platform {

inline uint16_t LoadLE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t LoadLE64(const uint8_t* p) { return uint64_t(LoadLE32(p)) | (uint64_t(LoadLE32(p + 4)) << 32); }
inline void StoreLE16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void StoreLE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
inline void StoreLE64(uint8_t* p, uint64_t v) { StoreLE32(p, uint32_t(v)); StoreLE32(p + 4, uint32_t(v >> 32)); }

// A four-character code as stored in RIFF and settings files ("RIFF" -> 0x46464952).
constexpr uint32_t FourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) | (uint32_t(uint8_t(s[2])) << 16) |
         (uint32_t(uint8_t(s[3])) << 24);
}

// Reads fields from a byte range. A read past the end fails, leaves the
// destination untouched and makes the reader fail from then on (ok() false),
// so a sequence of reads can be checked once at the end.
class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  explicit ByteReader(const std::vector<uint8_t>& v) : ByteReader(v.data(), v.size()) {}

  bool ok() const { return ok_; }
  size_t Position() const { return pos_; }
  size_t Size() const { return size_; }
  size_t Remaining() const { return size_ - pos_; }
  const uint8_t* Current() const { return data_ + pos_; }

  bool Seek(size_t pos);
  bool Skip(size_t n);
  bool ReadBytes(void* dst, size_t n);

  bool ReadU8(uint8_t& v);
  bool ReadU16(uint16_t& v);
  bool ReadU32(uint32_t& v);
  bool ReadU64(uint64_t& v);
  bool ReadI16(int16_t& v);
  bool ReadI32(int32_t& v);
  bool ReadI64(int64_t& v);
  bool ReadF32(float& v);
  bool ReadF64(double& v);

  // A text in a fixed-size field: the bytes before the first zero, or the
  // whole field when it holds none. The whole field is consumed.
  bool ReadFixedString(std::string& s, size_t fieldSize);

  // Value-returning forms: 0 on failure (check ok()).
  uint8_t U8() { uint8_t v = 0; ReadU8(v); return v; }
  uint16_t U16() { uint16_t v = 0; ReadU16(v); return v; }
  uint32_t U32() { uint32_t v = 0; ReadU32(v); return v; }
  int32_t I32() { int32_t v = 0; ReadI32(v); return v; }
  int64_t I64() { int64_t v = 0; ReadI64(v); return v; }
  float F32() { float v = 0; ReadF32(v); return v; }
  double F64() { double v = 0; ReadF64(v); return v; }

 private:
  bool Take(size_t n, const uint8_t*& p);
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Appends fields to a growable buffer; can patch fields written earlier.
class ByteWriter {
 public:
  ByteWriter() = default;
  explicit ByteWriter(size_t reserve) { buf_.reserve(reserve); }

  void PutU8(uint8_t v) { buf_.push_back(v); }
  void PutU16(uint16_t v);
  void PutU32(uint32_t v);
  void PutU64(uint64_t v);
  void PutI16(int16_t v) { PutU16(uint16_t(v)); }
  void PutI32(int32_t v) { PutU32(uint32_t(v)); }
  void PutI64(int64_t v) { PutU64(uint64_t(v)); }
  void PutF32(float v);
  void PutF64(double v);
  void PutBytes(const void* p, size_t n);
  void PutZeros(size_t n) { buf_.insert(buf_.end(), n, 0); }
  // A text in a fixed-size field: cut to size - 1 bytes, always terminated, zero padded.
  void PutFixedString(const std::string& s, size_t fieldSize);

  bool PatchU32(size_t at, uint32_t v);

  size_t Size() const { return buf_.size(); }
  const std::vector<uint8_t>& Buffer() const { return buf_; }
  std::vector<uint8_t>& Buffer() { return buf_; }
  std::vector<uint8_t> Take() { return std::move(buf_); }
  void Clear() { buf_.clear(); }

 private:
  std::vector<uint8_t> buf_;
};

// Reads fields from a file with 64-bit offsets. Like ByteReader, a short
// read fails and sticks.
class FileByteReader {
 public:
  FileByteReader() = default;
  ~FileByteReader();
  FileByteReader(const FileByteReader&) = delete;
  FileByteReader& operator=(const FileByteReader&) = delete;

  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return f_ != nullptr; }
  bool ok() const { return ok_; }
  void ClearError() { ok_ = true; }
  int64_t Size() const { return size_; }
  int64_t Position() const;
  int64_t Remaining() const { return size_ - Position(); }
  bool Seek(int64_t pos);
  bool Skip(int64_t n);
  bool ReadBytes(void* dst, size_t n);

  bool ReadU8(uint8_t& v);
  bool ReadU16(uint16_t& v);
  bool ReadU32(uint32_t& v);
  bool ReadU64(uint64_t& v);
  bool ReadI16(int16_t& v);
  bool ReadI32(int32_t& v);
  bool ReadI64(int64_t& v);
  bool ReadF32(float& v);
  bool ReadF64(double& v);
  uint16_t U16() { uint16_t v = 0; ReadU16(v); return v; }
  uint32_t U32() { uint32_t v = 0; ReadU32(v); return v; }
  int32_t I32() { int32_t v = 0; ReadI32(v); return v; }
  double F64() { double v = 0; ReadF64(v); return v; }

 private:
  std::FILE* f_ = nullptr;
  int64_t size_ = 0;
  bool ok_ = true;
};

// Writes fields to a file with 64-bit offsets. The first failed write (disk
// full, closed file) makes ok() false for good, so callers can check once and
// never report as written what was not.
class FileByteWriter {
 public:
  FileByteWriter() = default;
  ~FileByteWriter();
  FileByteWriter(const FileByteWriter&) = delete;
  FileByteWriter& operator=(const FileByteWriter&) = delete;

  // Creates (truncates) the file.
  bool Create(const std::string& path);
  // Opens an existing file for update in place.
  bool OpenForUpdate(const std::string& path);
  // Flushes and closes; false when anything failed since Create.
  bool Close();
  bool IsOpen() const { return f_ != nullptr; }
  bool ok() const { return ok_; }
  int64_t Position() const;
  bool Seek(int64_t pos);
  bool SeekEnd();
  bool Flush();

  bool WriteBytes(const void* p, size_t n);
  bool WriteZeros(size_t n);
  bool WriteU8(uint8_t v) { return WriteBytes(&v, 1); }
  bool WriteU16(uint16_t v);
  bool WriteU32(uint32_t v);
  bool WriteU64(uint64_t v);
  bool WriteI32(int32_t v) { return WriteU32(uint32_t(v)); }
  bool WriteF64(double v);
  bool Write(const ByteWriter& w) { return WriteBytes(w.Buffer().data(), w.Size()); }
  // Overwrite a 32-bit field at an absolute offset and come back.
  bool PatchU32(int64_t at, uint32_t v);

 private:
  std::FILE* f_ = nullptr;
  bool ok_ = true;
};

}  // namespace platform

/*
 * Reads and writes fixed-width numbers, raw bytes and padded strings, in memory or through a stdio
 * file. The wider integers pass through the LoadLE and StoreLE helpers, and floating-point values
 * travel as their bit patterns. Both readers and the file writer keep a failure flag, ok_, that
 * later reads and writes respect, so a caller can run a series of them and check once at the end.
 * Opening another file starts the flag afresh.
 */
#include "platform/ByteCodec.h"

#include "platform/FileSteps.h"

#include <algorithm>
#include <bit>

namespace platform {

bool ByteReader::Take(size_t n, const uint8_t*& p) {
  // Comparing with the remaining bytes avoids the wrap that pos_ + n could suffer for a huge n;
  // Take and Seek keep pos_ within size_. With size 10 and position 8, asking for 3 fails and the
  // position stays at 8.
  if (!ok_ || n > size_ - pos_) {
    ok_ = false;
    return false;
  }
  p = data_ + pos_;
  pos_ += n;
  return true;
}

bool ByteReader::Seek(size_t pos) {
  // The end itself is a valid target. Seeking does not revive a reader that has already failed.
  if (!ok_ || pos > size_) {
    ok_ = false;
    return false;
  }
  pos_ = pos;
  return true;
}

bool ByteReader::Skip(size_t n) {
  const uint8_t* p;
  return Take(n, p);
}

bool ByteReader::ReadBytes(void* dst, size_t n) {
  const uint8_t* p;
  if (!Take(n, p)) return false;
  // memcpy requires valid pointers even for zero bytes, so an empty read skips it.
  if (n) std::memcpy(dst, p, n);
  return true;
}

// As in the other numeric reads of this class, v keeps its old value on failure.
bool ByteReader::ReadU8(uint8_t& v) {
  const uint8_t* p;
  if (!Take(1, p)) return false;
  v = *p;
  return true;
}
bool ByteReader::ReadU16(uint16_t& v) {
  const uint8_t* p;
  if (!Take(2, p)) return false;
  v = LoadLE16(p);
  return true;
}
bool ByteReader::ReadU32(uint32_t& v) {
  const uint8_t* p;
  if (!Take(4, p)) return false;
  v = LoadLE32(p);
  return true;
}
bool ByteReader::ReadU64(uint64_t& v) {
  const uint8_t* p;
  if (!Take(8, p)) return false;
  v = LoadLE64(p);
  return true;
}
bool ByteReader::ReadI16(int16_t& v) {
  uint16_t u;
  if (!ReadU16(u)) return false;
  // Keeps the bits, so 0xFFFF becomes -1.
  v = int16_t(u);
  return true;
}
bool ByteReader::ReadI32(int32_t& v) {
  uint32_t u;
  if (!ReadU32(u)) return false;
  v = int32_t(u);
  return true;
}
bool ByteReader::ReadI64(int64_t& v) {
  uint64_t u;
  if (!ReadU64(u)) return false;
  v = int64_t(u);
  return true;
}
bool ByteReader::ReadF32(float& v) {
  uint32_t u;
  if (!ReadU32(u)) return false;
  // Reinterprets the bits instead of converting the number: 0x3F800000 becomes 1.0.
  v = std::bit_cast<float>(u);
  return true;
}
bool ByteReader::ReadF64(double& v) {
  uint64_t u;
  if (!ReadU64(u)) return false;
  v = std::bit_cast<double>(u);
  return true;
}

// Consumes the whole field even when the text ends early: "ab" followed by two zeros in a 4-byte
// field gives "ab" and advances 4. Without a zero byte, the full field becomes the text.
bool ByteReader::ReadFixedString(std::string& s, size_t fieldSize) {
  const uint8_t* p;
  if (!Take(fieldSize, p)) return false;
  const void* nul = fieldSize ? std::memchr(p, 0, fieldSize) : nullptr;
  const size_t n = nul ? size_t(static_cast<const uint8_t*>(nul) - p) : fieldSize;
  s.assign(reinterpret_cast<const char*>(p), n);
  return true;
}

void ByteWriter::PutU16(uint16_t v) {
  uint8_t b[2];
  StoreLE16(b, v);
  PutBytes(b, 2);
}
void ByteWriter::PutU32(uint32_t v) {
  uint8_t b[4];
  StoreLE32(b, v);
  PutBytes(b, 4);
}
void ByteWriter::PutU64(uint64_t v) {
  uint8_t b[8];
  StoreLE64(b, v);
  PutBytes(b, 8);
}
void ByteWriter::PutF32(float v) { PutU32(std::bit_cast<uint32_t>(v)); }
void ByteWriter::PutF64(double v) { PutU64(std::bit_cast<uint64_t>(v)); }
void ByteWriter::PutBytes(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  buf_.insert(buf_.end(), b, b + n);
}
void ByteWriter::PutFixedString(const std::string& s, size_t fieldSize) {
  if (fieldSize == 0) return;
  // Reserves one byte for a terminating zero, so "abcdef" in a 4-byte field is cut to "abc".
  size_t n = std::min(s.size(), fieldSize - 1);
  PutBytes(s.data(), n);
  PutZeros(fieldSize - n);
}
bool ByteWriter::PatchU32(size_t at, uint32_t v) {
  // Overwrites existing bytes and never grows the buffer: with 6 bytes, offset 2 works and 3 is
  // refused. Testing at first keeps the subtraction from wrapping.
  if (at > buf_.size() || buf_.size() - at < 4) return false;
  StoreLE32(buf_.data() + at, v);
  return true;
}

// ---- FileByteReader ----

FileByteReader::~FileByteReader() { Close(); }

bool FileByteReader::Open(const std::string& path) {
  Close();
  f_ = std::fopen(path.c_str(), "rb");
  if (!f_) return false;
  ok_ = true;
  if (fseeko(f_, 0, SEEK_END) != 0) {
    Close();
    return false;
  }
  // Measured once; Seek and Skip use this size as their bound even if the file grows later.
  size_ = ftello(f_);
  fseeko(f_, 0, SEEK_SET);
  return size_ >= 0;
}

void FileByteReader::Close() {
  if (f_) std::fclose(f_);
  f_ = nullptr;
  size_ = 0;
}

int64_t FileByteReader::Position() const { return f_ ? int64_t(ftello(f_)) : 0; }

bool FileByteReader::Seek(int64_t pos) {
  // The upper bound is tested here because fseeko itself accepts positions past the end.
  if (!f_ || !ok_ || pos < 0 || pos > size_ || fseeko(f_, pos, SEEK_SET) != 0) {
    ok_ = false;
    return false;
  }
  return true;
}

bool FileByteReader::Skip(int64_t n) {
  if (n < 0) {
    ok_ = false;
    return false;
  }
  int64_t p = Position();
  // Compares with what is left, so that p + n cannot overflow.
  if (n > size_ - p) {
    ok_ = false;
    return false;
  }
  return Seek(p + n);
}

bool FileByteReader::ReadBytes(void* dst, size_t n) {
  if (!f_ || !ok_) {
    ok_ = false;
    return false;
  }
  if (n == 0) return true;
  // End of file and a read error count alike; dst may already be partly filled.
  if (std::fread(dst, 1, n, f_) != n) {
    ok_ = false;
    return false;
  }
  return true;
}

// Defines one integer reader per use; v is assigned only after all its bytes have arrived.
#define MORVEXA_FILE_READ(name, type, width, load)  \
  bool FileByteReader::name(type& v) {              \
    uint8_t b[width];                               \
    if (!ReadBytes(b, width)) return false;         \
    v = type(load(b));                              \
    return true;                                    \
  }
MORVEXA_FILE_READ(ReadU16, uint16_t, 2, LoadLE16)
MORVEXA_FILE_READ(ReadU32, uint32_t, 4, LoadLE32)
MORVEXA_FILE_READ(ReadU64, uint64_t, 8, LoadLE64)
MORVEXA_FILE_READ(ReadI16, int16_t, 2, LoadLE16)
MORVEXA_FILE_READ(ReadI32, int32_t, 4, LoadLE32)
MORVEXA_FILE_READ(ReadI64, int64_t, 8, LoadLE64)
#undef MORVEXA_FILE_READ

bool FileByteReader::ReadU8(uint8_t& v) { return ReadBytes(&v, 1); }
bool FileByteReader::ReadF32(float& v) {
  uint32_t u;
  if (!ReadU32(u)) return false;
  v = std::bit_cast<float>(u);
  return true;
}
bool FileByteReader::ReadF64(double& v) {
  uint64_t u;
  if (!ReadU64(u)) return false;
  v = std::bit_cast<double>(u);
  return true;
}

// ---- FileByteWriter ----

FileByteWriter::~FileByteWriter() { Close(); }

bool FileByteWriter::Create(const std::string& path) {
  Close();
  f_ = FileOpen(path, "wb");
  ok_ = f_ != nullptr;
  return ok_;
}

bool FileByteWriter::OpenForUpdate(const std::string& path) {
  Close();
  f_ = FileOpen(path, "r+b");
  ok_ = f_ != nullptr;
  return ok_;
}

// Buffered data may fail to reach the file only now, so flush and close both feed ok_. The result
// also covers earlier failures, and a repeated call returns it again. The destructor drops it, so
// a caller who needs the outcome must call Close itself.
bool FileByteWriter::Close() {
  if (!f_) return ok_;
  if (FileFlush(f_) != 0) ok_ = false;
  if (FileClose(f_) != 0) ok_ = false;
  f_ = nullptr;
  return ok_;
}

int64_t FileByteWriter::Position() const { return f_ ? int64_t(ftello(f_)) : 0; }

// Unlike the reader's Seek, this accepts positions past the end, and it can return true after an
// earlier failed write, though ok_ stays false.
bool FileByteWriter::Seek(int64_t pos) {
  if (!f_ || pos < 0 || fseeko(f_, pos, SEEK_SET) != 0) {
    ok_ = false;
    return false;
  }
  return true;
}

bool FileByteWriter::SeekEnd() {
  if (!f_ || fseeko(f_, 0, SEEK_END) != 0) {
    ok_ = false;
    return false;
  }
  return true;
}

bool FileByteWriter::Flush() {
  if (!f_ || FileFlush(f_) != 0) ok_ = false;
  return ok_;
}

bool FileByteWriter::WriteBytes(const void* p, size_t n) {
  if (!f_ || !ok_) {
    ok_ = false;
    return false;
  }
  if (n && FileWrite(p, n, f_) != n) ok_ = false;
  return ok_;
}

// Writes in blocks of at most 4096 bytes, 10000 becoming 4096, 4096 and 1808, and stops at the
// first failure.
bool FileByteWriter::WriteZeros(size_t n) {
  static const uint8_t zeros[4096] = {};
  while (n > 0 && ok_) {
    size_t k = std::min(n, sizeof zeros);
    WriteBytes(zeros, k);
    n -= k;
  }
  return ok_;
}

bool FileByteWriter::WriteU16(uint16_t v) {
  uint8_t b[2];
  StoreLE16(b, v);
  return WriteBytes(b, 2);
}
bool FileByteWriter::WriteU32(uint32_t v) {
  uint8_t b[4];
  StoreLE32(b, v);
  return WriteBytes(b, 4);
}
bool FileByteWriter::WriteU64(uint64_t v) {
  uint8_t b[8];
  StoreLE64(b, v);
  return WriteBytes(b, 8);
}
bool FileByteWriter::WriteF64(double v) { return WriteU64(std::bit_cast<uint64_t>(v)); }

bool FileByteWriter::PatchU32(int64_t at, uint32_t v) {
  int64_t back = Position();
  if (!Seek(at)) return false;
  WriteU32(v);
  // Returns to the old position even when the write failed, so that appending can continue after a
  // patch; ok_ carries the combined result.
  Seek(back);
  return ok_;
}

}  // namespace platform

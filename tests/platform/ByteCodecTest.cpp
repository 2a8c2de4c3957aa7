/*
 * Writes known values through the byte writers, in memory and on file, and reads them back with
 * the matching readers. The first test also compares raw bytes, since a writer and reader that
 * shared a wrong byte order would still agree with each other. The failure cases pin down what a
 * refused read, skip, patch or write reports and leaves behind.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>

#include <QDir>
#include <QTemporaryDir>

#include "platform/ByteCodec.h"

using namespace platform;

TEST(ByteCodec, WritesLittleEndianAndReadsBack) {
  ByteWriter w;
  w.PutU8(0xAB);
  w.PutU16(0x1234);
  w.PutU32(0xDEADBEEF);
  w.PutI32(-2);
  w.PutU64(0x0102030405060708ull);
  w.PutF64(1.5);
  w.PutFixedString("abcdef", 4);
  // In two's complement -2 is 0xFFFFFFFE, hence FE FF FF FF at the end.
  const std::vector<uint8_t> expectHead = {0xAB, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE, 0xFE, 0xFF, 0xFF, 0xFF};
  ASSERT_GE(w.Size(), expectHead.size());
  EXPECT_TRUE(std::equal(expectHead.begin(), expectHead.end(), w.Buffer().begin()));
  // The fixed string keeps 3 characters and its terminator.
  const auto& b = w.Buffer();
  EXPECT_EQ(std::string(b.end() - 4, b.end() - 1), "abc");
  EXPECT_EQ(b.back(), 0);

  ByteReader r(w.Buffer());
  EXPECT_EQ(r.U8(), 0xAB);
  EXPECT_EQ(r.U16(), 0x1234);
  EXPECT_EQ(r.U32(), 0xDEADBEEFu);
  EXPECT_EQ(r.I32(), -2);
  uint64_t u64 = 0;
  EXPECT_TRUE(r.ReadU64(u64));
  EXPECT_EQ(u64, 0x0102030405060708ull);
  EXPECT_EQ(r.F64(), 1.5);
  // The fields take 1+2+4+4+8+8+4 = 31 bytes, so nothing remains only if both sides agree on each
  // width.
  EXPECT_TRUE(r.Skip(4));
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.Remaining(), 0u);
}

TEST(ByteCodec, ReadPastEndFailsAndSticks) {
  const uint8_t data[3] = {1, 2, 3};
  ByteReader r(data, sizeof data);
  uint32_t v = 77;
  EXPECT_FALSE(r.ReadU32(v));
  EXPECT_EQ(v, 77u);  // destination untouched
  EXPECT_FALSE(r.ok());
  uint8_t b = 0;
  EXPECT_FALSE(r.ReadU8(b));  // sticky even though a byte remains
  // A new reader is needed: r has already failed and would refuse anything.
  ByteReader s(data, sizeof data);
  EXPECT_FALSE(s.Skip(size_t(-1)));
  EXPECT_FALSE(s.Seek(4));
}

TEST(ByteCodec, PatchOutsideBufferIsRefused) {
  ByteWriter w;
  w.PutU32(0);
  EXPECT_TRUE(w.PatchU32(0, 0x11223344));
  EXPECT_FALSE(w.PatchU32(1, 5));
  // The largest offset plus 4 wraps round to 3, which a plain check of the sum against the size of
  // 4 would let through.
  EXPECT_FALSE(w.PatchU32(size_t(-1), 5));
  EXPECT_EQ(LoadLE32(w.Buffer().data()), 0x11223344u);
  EXPECT_EQ(FourCC("RIFF"), 0x46464952u);
}

TEST(ByteCodec, FileRoundTripWithPatchAndBounds) {
  QTemporaryDir dir;
  const std::string path = QDir(dir.path()).filePath("f.bin").toStdString();
  FileByteWriter fw;
  ASSERT_TRUE(fw.Create(path));
  fw.WriteU32(0);
  fw.WriteU16(uint16_t(-3));
  fw.WriteU32(std::bit_cast<uint32_t>(2.25f));
  EXPECT_TRUE(fw.PatchU32(0, 42));
  // This byte must land at the end, not behind the patched field: 4+2+4+1 gives the 11 bytes
  // checked below.
  fw.WriteU8(9);
  EXPECT_TRUE(fw.Close());

  FileByteReader fr;
  ASSERT_TRUE(fr.Open(path));
  EXPECT_EQ(fr.Size(), 11);
  EXPECT_EQ(fr.U32(), 42u);
  int16_t s = 0;
  EXPECT_TRUE(fr.ReadI16(s));
  EXPECT_EQ(s, -3);
  float f = 0;
  EXPECT_TRUE(fr.ReadF32(f));
  EXPECT_EQ(f, 2.25f);
  EXPECT_FALSE(fr.Skip(2));  // only one byte is left
  EXPECT_FALSE(fr.ok());
}

TEST(ByteCodec, WriterReportsFailedWrites) {
  FileByteWriter fw;
  EXPECT_FALSE(fw.WriteU32(1));  // not open
  EXPECT_FALSE(fw.ok());
  // /dev/full accepts the open and fails every write: a full disk.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "this machine has no writable /dev/full";
  FileByteWriter full;
  ASSERT_TRUE(full.Create("/dev/full"));
  std::vector<uint8_t> small(100, 1);  // stays in the stream's buffer: only the close can fail
  EXPECT_TRUE(full.WriteBytes(small.data(), small.size()));
  EXPECT_FALSE(full.Close());
  FileByteWriter big;
  ASSERT_TRUE(big.Create("/dev/full"));
  std::vector<uint8_t> lots(1 << 16, 1);
  // The result is ignored because the error may show here or later; Close has to report it either
  // way.
  big.WriteBytes(lots.data(), lots.size());
  EXPECT_FALSE(big.Close());
}

// The DVT file byte for byte in both forms (header, records, text lines, the
// count written at the close), and what is left of it when a step of its
// writing fails: nothing handed to it after the failure reaches the disk, and
// the close reports the failure.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "recording/DvtFile.h"
#include "recording/TrackFileHeader.h"
#include "support/FileFaults.h"

namespace {

using Bytes = std::string;

void Le32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(char(uint8_t(v >> (8 * i))));
}
void Le64(Bytes& b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(char(uint8_t(v >> (8 * i))));
}
void F32(Bytes& b, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  Le32(b, u);
}
void F64(Bytes& b, double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  Le64(b, u);
}

// The 32-byte header as laid out field by field.
Bytes Header(uint32_t count, int32_t kind, int32_t objects, uint8_t motion, std::vector<uint8_t> flags) {
  Bytes b;
  b += char(4);
  b += char(0);
  b += std::string(2, '\0');
  Le32(b, count);
  Le32(b, uint32_t(kind));
  Le32(b, uint32_t(objects));
  b += char(motion);
  flags.resize(12, 0);
  for (uint8_t f : flags) b += char(f);
  b += std::string(3, '\0');
  return b;
}

RecordedObjectsHeader Objects(int32_t kind, int32_t count, uint8_t motion, std::vector<uint8_t> flags) {
  RecordedObjectsHeader h;
  h.objectKind = kind;
  h.activeCount = count;
  h.motionFlag = motion;
  for (size_t i = 0; i < flags.size() && i < 12; ++i) h.activeFlags[i] = flags[i];
  return h;
}

}  // namespace

TEST(DvtFile, BinaryHeaderAndRecordsAreTheLayoutByteForByte) {
  QTemporaryDir dir;
  const struct {
    const char* what;
    int32_t kind, objects;
    uint8_t motion;
    std::vector<uint8_t> flags;
    std::vector<float> values;  // per record
  } cases[] = {
      {"no tracking", 0, 0, 0, {}, {}},
      {"whole body with motion", 3, 1, 1, {1}, {12.5f, 467.25f, 0.75f}},
      {"three LEDs, the second off", 1, 2, 0, {1, 0, 1}, {1.0f, 2.0f, -1.0f, -1.0f}},
      // Twelve markers: the last flag and 24 values, the most a record holds.
      {"twelve markers", 2, 12, 0, std::vector<uint8_t>(12, 1), std::vector<float>(24, 639.5f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.filePath(QString::fromLatin1(c.what)).toStdString();
    DvtFile f;
    ASSERT_TRUE(f.Open(path, DvtFile::Form::Binary, true, Objects(c.kind, c.objects, c.motion, c.flags)));
    Bytes want;
    const struct {
      uint32_t number;
      double seconds;
    } records[] = {{0, 0.0}, {1, 0.033333333333333333}, {0xFFFFFFFEu, 86399.999}};
    for (const auto& r : records) {
      f.MakeBinaryRecord(r.number, r.seconds, c.values.data(), int32_t(c.values.size()));
      ASSERT_TRUE(f.WriteRecord());
      Le32(want, r.number);
      F64(want, r.seconds);
      for (float v : c.values) F32(want, v);
    }
    ASSERT_TRUE(f.Close(3));
    EXPECT_EQ(testsupport::ReadBytesOf(path), Header(3, c.kind, c.objects, c.motion, c.flags) + want);
  }
}

TEST(DvtFile, TextLinesAreTheLayoutByteForByte) {
  QTemporaryDir dir;
  const struct {
    const char* what;
    int32_t number;
    double seconds;
    std::vector<uint16_t> values;
    uint16_t mask;
    const char* line;
  } cases[] = {
      {"the example line", 17, 0.533333, {312, 205}, 0xFFFF, "17, 0.533333,312,205\r\n"},
      {"no values", 1, 0.0, {}, 0xFFFF, "1, 0.000000\r\n"},
      {"tags masked to ten bits", 2, 1.5, {0x4000 | 312, 0x4400 | 1023}, 0x3FF, "2, 1.500000,312,1023\r\n"},
      {"the largest value", 3, 2.0, {65535}, 0xFFFF, "3, 2.000000,65535\r\n"},
      {"seconds rounded to six places", 4, 12.3456789, {0}, 0xFFFF, "4, 12.345679,0\r\n"},
      // 24 values, the last one included.
      {"twenty-four values", 5, 0.25, std::vector<uint16_t>(24, 1023), 0xFFFF,
       "5, 0.250000,1023,1023,1023,1023,1023,1023,1023,1023,1023,1023,1023,1023,1023,1023,1023,1023,1023,1023,"
       "1023,1023,1023,1023,1023,1023\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.filePath(QString::fromLatin1(c.what)).toStdString();
    DvtFile f;
    ASSERT_TRUE(f.Open(path, DvtFile::Form::Text, true, {}));
    f.MakeTextRecord(c.number, c.seconds, c.values.data(), int32_t(c.values.size()), c.mask);
    ASSERT_TRUE(f.WriteRecord());
    ASSERT_TRUE(f.Close(1));
    EXPECT_EQ(testsupport::ReadBytesOf(path), std::string(c.line));
  }
}

// Five records handed to the file with one step failing: what is on disk
// afterwards is the header and the records before the failure (a full volume
// may cut the one it struck), never a record handed after it, and the close
// says the file was not written.
TEST(DvtFile, NothingHandedAfterAFailedStepIsWritten) {
  using testsupport::FileFault;
  QTemporaryDir dir;
  const std::vector<float> values{1.0f, 2.0f};
  const size_t record = 12 + 8;
  const struct {
    DvtFile::Form form;
    FileFault fault;
    int nth;           // the step's call that fails
    size_t bytesLeft;  // a full volume's room
    bool opens;
    size_t minOnDisk, maxOnDisk;
  } cases[] = {
      {DvtFile::Form::Binary, FileFault::Create, 1, 0, false, 0, 0},
      // The header is the first write; the third record the fourth.
      {DvtFile::Form::Binary, FileFault::Write, 1, 0, false, 0, 0},
      {DvtFile::Form::Binary, FileFault::Write, 4, 0, true, 32 + 2 * record, 32 + 2 * record},
      {DvtFile::Form::Binary, FileFault::Flush, 4, 0, true, 32 + 3 * record, 32 + 3 * record},
      {DvtFile::Form::Binary, FileFault::Close, 1, 0, true, 32 + 5 * record, 32 + 5 * record},
      {DvtFile::Form::Binary, FileFault::FullVolume, 1, 32 + 2 * record + 5, true, 32 + 2 * record,
       32 + 2 * record + 5},
      {DvtFile::Form::Text, FileFault::Write, 2, 0, true, 1, 40},
      {DvtFile::Form::Text, FileFault::FullVolume, 1, 30, true, 1, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.form == DvtFile::Form::Text ? "text, " : "binary, ") +
                 testsupport::FileFaultName(c.fault) + " #" + std::to_string(c.nth));
    const std::string path = dir.filePath(QStringLiteral("f.DVT")).toStdString();
    std::filesystem::remove(path);
    testsupport::FileFaultScope fault(c.fault, path, c.nth, c.bytesLeft);
    DvtFile f;
    const bool opened = f.Open(path, c.form, true, Objects(1, 1, 0, {1}));
    EXPECT_EQ(opened && f.ok(), c.opens);
    const uint16_t text[2] = {100, 200};
    for (uint32_t i = 0; i < 5; ++i) {
      if (c.form == DvtFile::Form::Text)
        f.MakeTextRecord(int32_t(i + 1), 0.5 * i, text, 2, 0xFFFF);
      else
        f.MakeBinaryRecord(i, 0.5 * i, values.data(), 2);
      f.WriteRecord();
    }
    EXPECT_FALSE(f.Close(5));
    EXPECT_TRUE(fault.Struck());
    std::error_code ec;
    const size_t size = size_t(std::filesystem::file_size(path, ec));
    if (c.maxOnDisk == 0) {
      EXPECT_TRUE(ec || size == 0);
      continue;
    }
    EXPECT_GE(size, c.minOnDisk);
    EXPECT_LE(size, c.maxOnDisk);
    const Bytes disk = testsupport::ReadBytesOf(path);
    if (c.form == DvtFile::Form::Binary) {
      // The count at offset 4 stays 0 when a write failed: such a file is
      // not closed as complete. (A failed close comes after the count.)
      if (c.fault != FileFault::Close) { EXPECT_EQ(disk.substr(4, 4), std::string(4, '\0')); }
      // The records on disk are the first ones, in order.
      for (size_t r = 0; 32 + (r + 1) * record <= disk.size(); ++r)
        EXPECT_EQ(uint8_t(disk[32 + r * record]), uint8_t(r)) << "record " << r;
    } else {
      EXPECT_EQ(disk.rfind("1, 0.000000,100,200\r\n", 0), 0u);
      EXPECT_EQ(disk.find("5, 2.000000"), std::string::npos);
    }
  }
}

// The track file's reader at its bounds: N records that fill the file
// exactly are read, one byte fewer is refused; object counts 12 and 13;
// the object kinds 3 and 4; the record size at the largest count; a count
// never written (0) takes the whole records the file holds.
TEST(DvtFile, TrackFileDurationAtTheBoundsOfItsCountsAndSizes) {
  QTemporaryDir dir;
  const struct {
    const char* what;
    int32_t kind, objects;
    uint8_t motion;
    uint32_t count;    // the header's record count
    int32_t records;   // records actually in the file
    int trim;          // bytes cut off the end
    double want;
  } cases[] = {
      {"N records exactly", 1, 3, 0, 4, 4, 0, 1.5},
      {"one byte short of N", 1, 3, 0, 4, 4, 1, -1.0},
      {"a count one past the records", 1, 3, 0, 5, 4, 0, -1.0},
      {"a count below the records reads the Nth", 1, 3, 0, 3, 4, 0, 1.0},
      {"twelve markers, the most", 2, 12, 0, 2, 2, 0, 0.5},
      {"thirteen markers", 2, 13, 0, 2, 2, 0, -1.0},
      {"a negative object count", 2, -1, 0, 2, 2, 0, -1.0},
      {"body with motion: 16 + 8", 3, 1, 1, 2, 2, 0, 0.5},
      {"body with motion, short by its motion value", 3, 1, 1, 2, 2, 4, -1.0},
      {"kind 4 is unknown", 4, 1, 0, 2, 2, 0, -1.0},
      {"no tracking: 12 bytes whatever the count", 0, 7, 0, 3, 3, 0, 1.0},
      // A count never written: the whole records there are.
      {"count 0", 1, 1, 0, 0, 2, 0, 0.5},
      {"count 0, the last record cut", 1, 1, 0, 0, 3, 1, 0.5},
      {"count 0, no whole record", 1, 1, 0, 0, 1, 1, -1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TrackFileHeader h;
    h.recordCount = c.count;
    h.objectKind = c.kind;
    h.objectCount = c.objects;
    h.motionFlag = c.motion;
    uint8_t head[TrackFileHeader::kSize];
    h.Encode(head);
    Bytes file(reinterpret_cast<const char*>(head), sizeof head);
    // The record size by the layout: 12 + 8 n (+ 4 with the motion value).
    const size_t n = c.kind == 0 ? 0 : size_t(std::max(c.objects, 0));
    const size_t size = 12 + 8 * n + (c.kind == 3 && c.motion ? 4 : 0);
    for (int32_t r = 0; r < c.records; ++r) {
      Le32(file, uint32_t(r));
      F64(file, 0.5 * r);
      file += std::string(size - 12, '\x01');
    }
    file.resize(file.size() - size_t(c.trim));
    const std::string path = dir.filePath(QStringLiteral("t.tvtk")).toStdString();
    {
      std::FILE* out = std::fopen(path.c_str(), "wb");
      ASSERT_NE(out, nullptr);
      std::fwrite(file.data(), 1, file.size(), out);
      std::fclose(out);
    }
    EXPECT_EQ(ReadTrackFileDuration(path), c.want);
  }
}

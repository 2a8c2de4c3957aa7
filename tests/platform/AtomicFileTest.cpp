#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "platform/AtomicFile.h"
#include "platform/ByteCodec.h"
#include "support/FileFaults.h"

namespace fs = std::filesystem;
using platform::FileReadResult;
using platform::FileReplaceResult;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace

TEST(AtomicFile, ReplacesAndLeavesNoTemporary) {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/a.bin";
  Put(path, "old");
  ASSERT_EQ(platform::ReplaceFileAtomically(path, Bytes("new contents")), FileReplaceResult::Ok);
  EXPECT_EQ(Slurp(path), "new contents");
  EXPECT_FALSE(fs::exists(path + ".tmp"));
  // A .tmp left by an earlier crash does not stop the next save.
  Put(path + ".tmp", "stale");
  ASSERT_EQ(platform::ReplaceFileAtomically(path, Bytes("third")), FileReplaceResult::Ok);
  EXPECT_EQ(Slurp(path), "third");
}

TEST(AtomicFile, EachFailedStepKeepsTheOldFileAndRemovesTheTemporary) {
  using testsupport::FileFault;
  QTemporaryDir dir;
  const std::string d = dir.path().toStdString();
  const std::string path = d + "/a.bin";
  // Larger than one write of a full volume's remaining bytes.
  const std::string fresh(10000, 'n');
  const struct {
    FileFault fault;
    FileReplaceResult want;
  } cases[] = {
      {FileFault::Create, FileReplaceResult::CreateFailed}, {FileFault::Write, FileReplaceResult::WriteFailed},
      {FileFault::Flush, FileReplaceResult::WriteFailed},   {FileFault::Close, FileReplaceResult::WriteFailed},
      {FileFault::Rename, FileReplaceResult::RenameFailed}, {FileFault::FullVolume, FileReplaceResult::WriteFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testsupport::FileFaultName(c.fault));
    Put(path, "precious");
    {
      testsupport::FileFaultScope fault(c.fault, path, 1, 4096);
      EXPECT_EQ(platform::ReplaceFileAtomically(path, Bytes(fresh)), c.want);
      EXPECT_TRUE(fault.Struck());
    }
    EXPECT_EQ(Slurp(path), "precious");
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    // The next save, with nothing failing, goes through.
    ASSERT_EQ(platform::ReplaceFileAtomically(path, Bytes(fresh)), FileReplaceResult::Ok);
    EXPECT_EQ(Slurp(path), fresh);
  }
  // A missing folder: nothing can be created.
  EXPECT_EQ(platform::ReplaceFileAtomically(d + "/none/a.bin", Bytes("x")), FileReplaceResult::CreateFailed);
}

// A fault strikes only the file it names, and none is left once its scope ends.
TEST(AtomicFile, AFaultStrikesOnlyTheFileItNames) {
  QTemporaryDir dir;
  const std::string a = dir.path().toStdString() + "/a.bin", b = dir.path().toStdString() + "/b.bin";
  {
    testsupport::FileFaultScope fault(testsupport::FileFault::Rename, a);
    EXPECT_EQ(platform::ReplaceFileAtomically(b, Bytes("b")), FileReplaceResult::Ok);
    EXPECT_FALSE(fault.Struck());
    EXPECT_EQ(platform::ReplaceFileAtomically(a, Bytes("a")), FileReplaceResult::RenameFailed);
  }
  EXPECT_EQ(platform::ReplaceFileAtomically(a, Bytes("a")), FileReplaceResult::Ok);
  EXPECT_EQ(Slurp(a), "a");
  EXPECT_EQ(Slurp(b), "b");
}

// The field writer every binary file without a temporary goes through
// (recordings, indexes): a failed step, however far in, makes the writer
// fail for good, and nothing handed to it after the failure reaches the file.
TEST(FileByteWriter, AFailedStepFailsTheWriterAndNothingAfterItIsWritten) {
  using testsupport::FileFault;
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/w.bin";
  const struct {
    FileFault fault;
    int nth;           // which call of the step fails
    size_t maxOnDisk;  // bytes at most on disk afterwards
  } cases[] = {
      {FileFault::Create, 1, 0}, {FileFault::Write, 1, 0},        {FileFault::Write, 3, 8},
      {FileFault::Flush, 1, 8},  {FileFault::Close, 1, 16},       {FileFault::FullVolume, 1, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(testsupport::FileFaultName(c.fault)) + " #" + std::to_string(c.nth));
    fs::remove(path);
    testsupport::FileFaultScope fault(c.fault, path, c.nth, 6);
    platform::FileByteWriter w;
    const bool created = w.Create(path);
    EXPECT_EQ(created, c.fault != FileFault::Create);
    w.WriteU32(0x11111111);
    w.WriteU32(0x22222222);
    if (c.fault == FileFault::Flush) w.Flush();
    w.WriteU32(0x33333333);
    w.WriteU32(0x44444444);
    EXPECT_FALSE(w.Close());
    EXPECT_TRUE(fault.Struck());
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    EXPECT_LE(ec ? 0 : size, c.maxOnDisk);
    if (!ec && size >= 4) { EXPECT_EQ(Slurp(path).substr(0, 4), std::string(4, '\x11')); }
  }
}

TEST(AtomicFile, NeverWritesThroughASymlinkedTemporary) {
  QTemporaryDir dir;
  const std::string d = dir.path().toStdString();
  const std::string path = d + "/a.bin", victim = d + "/victim";
  Put(path, "old");
  Put(victim, "victim");
  // A link planted at name.tmp is removed (unlink does not follow it); the
  // file it points at is never written.
  fs::create_symlink(victim, path + ".tmp");
  ASSERT_EQ(platform::ReplaceFileAtomically(path, Bytes("new")), FileReplaceResult::Ok);
  EXPECT_EQ(Slurp(victim), "victim");
  EXPECT_EQ(Slurp(path), "new");
  EXPECT_FALSE(fs::is_symlink(path));
}

// A name that is not a file is never replaced by one: a pipe stays a pipe
// (a device such as /dev/full likewise), a folder stays a folder.
TEST(AtomicFile, NeverReplacesWhatIsNotAFile) {
  QTemporaryDir dir;
  const std::string d = dir.path().toStdString();
  const std::string fifo = d + "/pipe", folder = d + "/folder";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(folder);
  const struct {
    std::string path;
    FileReplaceResult want;
  } cases[] = {{fifo, FileReplaceResult::CreateFailed}, {folder, FileReplaceResult::RenameFailed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::ReplaceFileAtomically(c.path, Bytes("file")), c.want);
    EXPECT_FALSE(fs::exists(c.path + ".tmp"));
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST(AtomicFile, ReadWholeFileRefusesWhatItCannotHold) {
  QTemporaryDir dir;
  const std::string d = dir.path().toStdString();
  Put(d + "/f", "12345");
  std::vector<uint8_t> b{9};
  struct Case {
    std::string path;
    int64_t cap;
    FileReadResult want;
    size_t size;
  } cases[] = {
      {d + "/f", 5, FileReadResult::Ok, 5},
      {d + "/f", 4, FileReadResult::TooLarge, 0},
      {d + "/missing", 100, FileReadResult::OpenFailed, 0},
      {d, 100, FileReadResult::OpenFailed, 0},  // a folder
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::ReadWholeFile(c.path, c.cap, b), c.want) << c.path << " cap " << c.cap;
    EXPECT_EQ(b.size(), c.size) << c.path;
  }
}

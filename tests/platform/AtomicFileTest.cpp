#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "platform/AtomicFile.h"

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

struct RenameGuard {
  ~RenameGuard() { platform::SetRenameFunctionForTesting(nullptr); }
};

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

TEST(AtomicFile, FailuresKeepTheOldFileAndRemoveTheTemporary) {
  QTemporaryDir dir;
  const std::string d = dir.path().toStdString();
  const std::string path = d + "/a.bin";
  Put(path, "precious");
  {
    RenameGuard g;
    platform::SetRenameFunctionForTesting([](const char*, const char*) { return -1; });
    EXPECT_EQ(platform::ReplaceFileAtomically(path, Bytes("lost?")), FileReplaceResult::RenameFailed);
  }
  EXPECT_EQ(Slurp(path), "precious");
  EXPECT_FALSE(fs::exists(path + ".tmp"));
  // A missing folder: nothing can be created.
  EXPECT_EQ(platform::ReplaceFileAtomically(d + "/none/a.bin", Bytes("x")), FileReplaceResult::CreateFailed);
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

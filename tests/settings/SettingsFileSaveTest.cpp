// Saving a settings file on a disk that fills up: the good file on disk must
// survive whether the write itself or only the final flush fails.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "SettingsFixture.h"
#include "settings/BinarySettings.h"
#include "settings/SettingsFileIo.h"
#include "settings/SettingsIndex.h"
#include "support/FileFaults.h"

TEST(SettingsFileSave, AFullDiskKeepsTheOldFileAndReportsTheFailure) {
  struct Case {
    const char* what;
    size_t size;  // bytes saved under a 1000-byte file size limit
  } cases[] = {
      // Fits the stream's buffer: every write succeeds and only the flush at
      // the close meets the limit.
      {"fails at the close", 3000},
      {"fails while writing", 1 << 20},
  };
  const std::string dir = ScratchDir("full-disk");
  const std::string path = dir + "/a.tvst";
  const std::vector<uint8_t> good(200, 0x5A);
  ASSERT_EQ(WriteSettingsFileAtomically(path, good.data(), good.size()), SettingsError::Ok);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      signal(SIGXFSZ, SIG_IGN);
      const std::vector<uint8_t> bigger(c.size, 0xA5);
      rlimit lim{};
      lim.rlim_cur = lim.rlim_max = 1000;
      setrlimit(RLIMIT_FSIZE, &lim);
      _exit(int(WriteSettingsFileAtomically(path, bigger.data(), bigger.size())));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), int(SettingsError::WriteFailed));
    EXPECT_EQ(ReadFileBytes(path), good);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  }
}

// Every settings writer with each step of its file failing in turn: the file
// on disk keeps its old bytes, no name.tmp is left, and the failure comes
// back as its code (which the settings commands report as C117).
TEST(SettingsFileSave, EachFailedStepKeepsTheOldFileInEveryForm) {
  using testsupport::FileFault;
  const std::string dir = ScratchDir("fault-steps");
  const std::string path = dir + "/a.tvst";
  MemoryTarget t = RichTarget();
  RecordCodec codec;
  SettingsSectionRegistry reg;
  RegisterAll(reg, &codec);
  const struct {
    const char* form;
    std::function<SettingsError(SettingsIndex&)> save;
  } writers[] = {
      {"binary", [&](SettingsIndex& index) { return BinarySettingsSaver(t, reg, index).Save(path); }},
      {"text", [&](SettingsIndex&) { return TextSettingsSaver(t, reg).Save(path); }},
      // A section appended to the file the index describes.
      // A zone added after the save, appended to the file the index describes.
      {"appended section", [&](SettingsIndex& index) {
         t.sources[1].zones.push_back({false, {SettingsShapeKind::Rectangle}});
         const SettingsError e = BinarySettingsSaver(t, reg, index).AppendZoneSection(path, 1, 1, false);
         t.sources[1].zones.pop_back();
         return e;
       }},
  };
  const struct {
    FileFault fault;
    SettingsError want;
  } faults[] = {
      {FileFault::Create, SettingsError::OpenFailed}, {FileFault::Write, SettingsError::WriteFailed},
      {FileFault::Flush, SettingsError::WriteFailed}, {FileFault::Close, SettingsError::WriteFailed},
      {FileFault::Rename, SettingsError::RenameFailed}, {FileFault::FullVolume, SettingsError::WriteFailed},
  };
  for (const auto& w : writers) {
    for (const auto& f : faults) {
      SCOPED_TRACE(std::string(w.form) + ", " + testsupport::FileFaultName(f.fault));
      SettingsIndex index;
      ASSERT_EQ(BinarySettingsSaver(t, reg, index).Save(path), SettingsError::Ok);
      const std::vector<uint8_t> old = ReadFileBytes(path);
      {
        testsupport::FileFaultScope fault(f.fault, path, 1, 100);
        EXPECT_EQ(w.save(index), f.want);
        EXPECT_TRUE(fault.Struck());
      }
      EXPECT_EQ(ReadFileBytes(path), old);
      EXPECT_TRUE(testsupport::TemporariesIn(dir).empty());
    }
  }
}

// Saving a settings file on a disk that fills up: the good file on disk must
// survive whether the write itself or only the final flush fails.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "SettingsFixture.h"
#include "settings/SettingsFileIo.h"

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

// Every test process runs with a home, configuration, data, cache, runtime
// and scratch folder of its own, made under the folder that CTest's launcher
// names in MORVEXA_TEST_FOLDERS_ROOT.
//
// CTest runs several tests of one program at once. Sharing these folders, one
// test cleared or rewrote the profile, the devices file or a scratch folder
// another was still starting from (its cameras then never started), and
// local sockets of the same name met. The folder is removed after a run whose
// tests all passed and kept after a failing one (or a crash), for a look at
// what the test left.
//
// The folders are made before any static object of the program is built, so
// nothing reads the developer's own home first; a program started by hand,
// without the variable, keeps the caller's environment.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

char ownFolder[4096];
pid_t owner = 0;

void RemoveOwnFolderAfterPassingRun()
{
    // A child forked by a test runs this too when it exits: only the process
    // that made the folder decides about it.
    if (owner == 0 || ::getpid() != owner)
        return;
    if (::testing::UnitTest::GetInstance()->Failed()) {
        std::fprintf(stderr, "in own folders: the test's folders are kept in %s\n", ownFolder);
        return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(ownFolder, ignored);
}

__attribute__((constructor(101))) void EnterOwnFolders()
{
    const char* root = std::getenv("MORVEXA_TEST_FOLDERS_ROOT");
    if (root == nullptr || *root == '\0')
        return;
    std::error_code error;
    std::filesystem::create_directories(root, error);
    const std::string pattern = std::string(root) + "/run.XXXXXX";
    if (pattern.size() >= sizeof ownFolder) {
        std::fprintf(stderr, "in own folders: the folder name is too long: %s\n", root);
        std::exit(1);
    }
    std::memcpy(ownFolder, pattern.c_str(), pattern.size() + 1);
    if (::mkdtemp(ownFolder) == nullptr) {
        std::perror("in own folders: cannot make the test's folder");
        std::exit(1);
    }
    const std::string own = ownFolder;
    const struct {
        const char* var;
        const char* sub;
    } folders[] = {{"XDG_CONFIG_HOME", "/config"}, {"XDG_DATA_HOME", "/data"},
                   {"XDG_CACHE_HOME", "/cache"},   {"XDG_RUNTIME_DIR", "/run"}};
    for (const auto& f : folders) {
        const std::string dir = own + f.sub;
        if (::mkdir(dir.c_str(), 0700) != 0) {
            std::perror("in own folders: cannot make the test's folders");
            std::exit(1);
        }
        ::setenv(f.var, dir.c_str(), 1);
    }
    ::setenv("HOME", own.c_str(), 1);
    ::setenv("MORVEXA_TEST_SCRATCH", own.c_str(), 1);
    // A copy of this program that a test starts keeps the folders it is given.
    ::unsetenv("MORVEXA_TEST_FOLDERS_ROOT");
    owner = ::getpid();
    // The test framework's state is made first, so that it is destroyed only
    // after the folder's fate was decided from it at exit.
    ::testing::UnitTest::GetInstance();
    std::atexit(RemoveOwnFolderAfterPassingRun);
}

}  // namespace

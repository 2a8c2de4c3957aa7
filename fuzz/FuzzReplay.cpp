// Replays the seeds of a fuzz target through its LLVMFuzzerTestOneInput in
// the ordinary build, so that every target compiles and survives its seeds in
// every test run without a clang build:
//
//   fuzz_replay <target> <seed folder or file>...
//
// Each target's source is compiled here with its entry renamed (see
// CMakeLists.txt); the readers come from the program's libraries. Every
// regular file of the folders is fed once, in name order. A folder without
// inputs fails: a target whose seeds went missing would prove nothing. The
// targets that read by name write their scratch files into a folder made for
// this run (TMPDIR), removed at the end.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_replay_targets.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Inputs(const std::vector<std::string>& places) {
  std::vector<fs::path> files;
  for (const std::string& place : places) {
    std::error_code ec;
    if (fs::is_regular_file(place, ec)) {
      files.emplace_back(place);
      continue;
    }
    std::vector<fs::path> found;
    for (const fs::directory_entry& e : fs::directory_iterator(place, ec))
      if (e.is_regular_file()) found.push_back(e.path());
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

bool Read(const fs::path& p, std::vector<uint8_t>& bytes) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <target> <seed folder or file>...\n", argv[0]);
    return 2;
  }
  FuzzReplayEntry entry = nullptr;
  for (const FuzzReplayTarget& t : kFuzzReplayTargets)
    if (std::strcmp(t.name, argv[1]) == 0) entry = t.entry;
  if (!entry) {
    std::fprintf(stderr, "%s: no fuzz target named %s\n", argv[0], argv[1]);
    return 2;
  }
  const std::vector<fs::path> files = Inputs(std::vector<std::string>(argv + 2, argv + argc));
  if (files.empty()) {
    std::fprintf(stderr, "%s: no inputs for %s\n", argv[0], argv[1]);
    return 1;
  }
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  std::string scratch = (ec ? fs::path("/tmp") : base).string() + "/morvexa-fuzz-replay.XXXXXX";
  if (!mkdtemp(scratch.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  setenv("TMPDIR", scratch.c_str(), 1);
  int status = 0;
  std::vector<uint8_t> bytes;
  for (const fs::path& p : files) {
    if (!Read(p, bytes)) {
      std::fprintf(stderr, "%s: cannot read %s\n", argv[0], p.c_str());
      status = 1;
      continue;
    }
    std::printf("%s: %s (%zu bytes)\n", argv[1], p.filename().c_str(), bytes.size());
    std::fflush(stdout);
    // A copy of exactly the input's size, as libFuzzer hands it: a read past
    // its end lands outside the allocation.
    std::vector<uint8_t> input(bytes);
    entry(input.empty() ? nullptr : input.data(), input.size());
  }
  fs::remove_all(scratch, ec);
  std::printf("%s: %zu inputs replayed\n", argv[1], files.size());
  return status;
}

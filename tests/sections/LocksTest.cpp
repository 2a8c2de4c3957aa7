// Every reader changes an engine only under that engine's lock: while a
// frame thread holds the lock of source 1, a load completes what it can for
// source 0 and waits before it touches source 1.
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "SectionsFixture.h"

using namespace sectiontest;

namespace {

// Polls about every millisecond and gives up after 20 seconds, so a load that never gets there
// fails an expectation instead of hanging the test.
bool WaitFor(const std::function<bool()>& pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class Locks : public SectionsFixture, public ::testing::WithParamInterface<Form> {};

TEST_P(Locks, ReadersWaitForTheLockOfTheEngineTheyChange) {
  const Form form = GetParam();
  SetOffDefault(E(0), 0);
  SetOffDefault(E(1), 1);
  Save(form);
  MakeEngines();
  const int rate = E(1).GetCameraFrameRate();
  const int mpeg = E(1).GetMpegQuality();

  std::promise<void> held;
  std::atomic<bool> release{false};
  std::thread frameThread([&] {
    platform::CSLock lock(E(1).Lock());
    held.set_value();
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  // Without this wait the loader could reach source 1 before frameThread has its lock.
  held.get_future().wait();
  std::thread loader([&] { Load(form); });
  // EXPECT rather than ASSERT: returning early would destroy joinable threads, which terminates
  // the program.
  EXPECT_TRUE(WaitFor([&] {
    platform::CSLock lock(E(0).Lock());
    return E(0).GetCameraFrameRate() == 25;
  }));
  // Gives the loader time to go on to source 1, where a write that ignored the lock would show
  // below.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Read without locking, as frameThread holds this lock until release is set; waiting for it here
  // would deadlock.
  EXPECT_EQ(E(1).GetCameraFrameRate(), rate);
  EXPECT_EQ(E(1).GetMpegQuality(), mpeg);
  release = true;
  frameThread.join();
  loader.join();
  EXPECT_EQ(E(1).GetCameraFrameRate(), 25);
  EXPECT_EQ(E(1).GetMpegQuality(), 5);
  EXPECT_EQ(E(1).GetBodyMaxArea(), 4445);
}

INSTANTIATE_TEST_SUITE_P(Forms, Locks, ::testing::Values(Form::Binary, Form::Text, Form::Block),
                         [](const auto& info) { return std::string(FormName(info.param)); });

}  // namespace

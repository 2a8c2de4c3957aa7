#include "platform/SignalStack.h"

#include <signal.h>

#include <algorithm>
#include <cstddef>
#include <memory>

namespace platform {

namespace {

class ThreadSignalStack {
 public:
  ThreadSignalStack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    // Enough for the handler's formatting and back-trace.
    const size_t size = std::max<size_t>(64 * 1024, size_t(SIGSTKSZ));
    memory_ = std::make_unique<char[]>(size);
    stack_t ss{};
    ss.ss_sp = memory_.get();
    ss.ss_size = size;
    ss.ss_flags = 0;
    if (sigaltstack(&ss, nullptr) != 0) memory_.reset();
  }
  ~ThreadSignalStack() {
    if (!memory_) return;
    // The thread ends: the stack is given back only once no handler can
    // run on it.
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
  }
  ThreadSignalStack(const ThreadSignalStack&) = delete;
  ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

 private:
  std::unique_ptr<char[]> memory_;
};

}  // namespace

void EnsureThreadSignalStack() { thread_local ThreadSignalStack stack; }

}  // namespace platform

#include "platform/Thread.h"
#include "platform/SignalStack.h"

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace platform {

namespace {
// The NamedThread whose body runs on this thread: Join from the body itself
// must not read the thread handle, which Start may still be writing.
thread_local const NamedThread* t_runningThread = nullptr;
std::atomic<int> g_processRaise{0};

// The ids of the process's threads.
std::vector<pid_t> ThreadIds() {
  std::vector<pid_t> ids;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      char* end = nullptr;
      const long id = std::strtol(e->d_name, &end, 10);
      if (end != e->d_name && *end == 0 && id > 0) ids.push_back(pid_t(id));
    }
    closedir(d);
  }
  return ids;
}
}  // namespace

NamedThread::~NamedThread() { StopAndJoin(); }

bool NamedThread::Start(const std::string& name, std::function<void(NamedThread&)> body, ThreadPriority priority) {
  if (thread_.joinable()) return false;
  name_ = name;
  stop_.store(false, std::memory_order_release);
  stopEvent_.Reset();
  try {
    thread_ = std::thread([this, body = std::move(body), priority] {
      t_runningThread = this;
      EnsureThreadSignalStack();
      SetCurrentThreadName(name_);
      SetCurrentThreadPriority(priority);
      body(*this);
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void NamedThread::RequestStop() {
  stop_.store(true, std::memory_order_release);
  stopEvent_.Set();
}

void NamedThread::Join() {
  if (t_runningThread == this) return;
  if (thread_.joinable()) thread_.join();
}

void NamedThread::SetCurrentThreadName(const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void NamedThread::SetCurrentThreadPriority(ThreadPriority p) {
  // Real-time scheduling needs privileges that a desktop user rarely has;
  // without them we fall back to the thread's nice value, and a refusal of
  // that is ignored as well.
  if (p == ThreadPriority::TimeCritical || p == ThreadPriority::Highest) {
    sched_param sp{};
    sp.sched_priority = p == ThreadPriority::TimeCritical ? sched_get_priority_max(SCHED_RR) : 10;
    if (pthread_setschedparam(pthread_self(), SCHED_RR, &sp) == 0) return;
  }
  // A thread inherits its creator's real-time policy: one started from a
  // time-critical thread would keep it whatever it asks for here.
  sched_param normal{};
  (void)pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
  int nice = 0;
  switch (p) {
    case ThreadPriority::Idle: nice = 19; break;
    case ThreadPriority::Lowest: nice = 10; break;
    case ThreadPriority::BelowNormal: nice = 5; break;
    case ThreadPriority::Normal: nice = 0; break;
    case ThreadPriority::AboveNormal: nice = -5; break;
    case ThreadPriority::Highest: nice = -10; break;
    case ThreadPriority::TimeCritical: nice = -15; break;
  }
  pid_t tid = pid_t(syscall(SYS_gettid));
  (void)setpriority(PRIO_PROCESS, id_t(tid), nice - g_processRaise.load());
}

bool RaiseProcessPriority() {
  if (g_processRaise.load() != 0) return true;
  // The calling thread first: when it may not go up, no thread may.
  const pid_t self = pid_t(syscall(SYS_gettid));
  errno = 0;
  const int own = getpriority(PRIO_PROCESS, id_t(self));
  if (errno != 0 || setpriority(PRIO_PROCESS, id_t(self), own - kProcessPriorityRaise) != 0) return false;
  for (pid_t id : ThreadIds()) {
    if (id == self) continue;
    errno = 0;
    const int n = getpriority(PRIO_PROCESS, id_t(id));
    if (errno == 0) (void)setpriority(PRIO_PROCESS, id_t(id), n - kProcessPriorityRaise);
  }
  g_processRaise.store(kProcessPriorityRaise);
  return true;
}

int ProcessPriorityRaise() { return g_processRaise.load(); }

}  // namespace platform

// The program's critical sections: re-entrant, like the Windows ones they
// stand for, so a thread that holds an engine lock may take it again.
#pragma once

#include <mutex>

namespace platform {

using CriticalSection = std::recursive_mutex;
using CSLock = std::lock_guard<std::recursive_mutex>;
using CSUniqueLock = std::unique_lock<std::recursive_mutex>;

}  // namespace platform

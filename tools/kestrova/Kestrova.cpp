// The acquisition system's device-client module, built as a library of its
// own and loaded by path at run time. It connects to the acquisition server's
// local socket on first use, keeps the file name and time zero the server
// pushes, and hands event words over. Every entry point is safe to call from
// any thread; none blocks longer than one small write.
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "devices/zorvclient/ZorvWire.h"

#define KESTROVA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::mutex g_mutex;
int g_fd = -1;
std::string g_fileName;
uint64_t g_timeZero = 0;
std::chrono::steady_clock::time_point g_lastTry{};

void CloseLocked()
{
    if (g_fd >= 0)
        ::close(g_fd);
    g_fd = -1;
}

// Connects at most once a second while the server is not there.
bool EnsureConnectedLocked()
{
    if (g_fd >= 0)
        return true;
    const auto now = std::chrono::steady_clock::now();
    if (g_lastTry != std::chrono::steady_clock::time_point{} && now - g_lastTry < std::chrono::seconds(1))
        return false;
    g_lastTry = now;
    g_fd = zorvwire::ConnectUnix(zorvwire::ServerPath());
    if (g_fd < 0)
        return false;
    if (!zorvwire::WriteAll(g_fd, zorvwire::Record(zorvwire::kOpModuleHello))) {
        CloseLocked();
        return false;
    }
    return true;
}

// Takes in what the server sent since the last call.
void DrainLocked()
{
    while (g_fd >= 0) {
        pollfd p{g_fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
            return;
        uint32_t op = 0;
        std::string payload;
        if (!zorvwire::ReadRecord(g_fd, op, payload)) {
            CloseLocked();
            return;
        }
        if (op == zorvwire::kOpFileName)
            g_fileName = payload.substr(0, payload.find('\0'));
        else if (op == zorvwire::kOpTimeZero && payload.size() == 8)
            g_timeZero = zorvwire::GetU64(reinterpret_cast<const unsigned char*>(payload.data()));
    }
}

struct Shutdown {
    ~Shutdown()
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        CloseLocked();
    }
} g_shutdown;
}  // namespace

KESTROVA_EXPORT int WZJDAQStarted() { return 1; }

KESTROVA_EXPORT uint64_t GetRecordingTimeZero()
{
    std::lock_guard<std::mutex> guard(g_mutex);
    if (EnsureConnectedLocked())
        DrainLocked();
    return g_timeZero;
}

// The name with its terminator, cut to the buffer; empty while none is known.
KESTROVA_EXPORT void GetRecordingFileName(char* buffer, int32_t size)
{
    if (!buffer || size <= 0)
        return;
    std::lock_guard<std::mutex> guard(g_mutex);
    if (EnsureConnectedLocked())
        DrainLocked();
    const size_t n = std::min(g_fileName.size(), size_t(size - 1));
    std::memcpy(buffer, g_fileName.data(), n);
    buffer[n] = '\0';
}

#ifndef KESTROVA_WITHOUT_SEND
KESTROVA_EXPORT void SendTimeStampedEventWords(const uint16_t* words, const uint64_t* stamp, int32_t count)
{
    if (!words || !stamp || count <= 0 || count > int32_t(zorvwire::kMaxPayload / 2 - 4))
        return;
    std::string payload;
    zorvwire::PutU64(payload, *stamp);
    for (int32_t i = 0; i < count; ++i)
        zorvwire::PutU16(payload, words[i]);
    std::lock_guard<std::mutex> guard(g_mutex);
    if (!EnsureConnectedLocked())
        return;
    if (!zorvwire::WriteAll(g_fd, zorvwire::Record(zorvwire::kOpModuleWords, payload)))
        CloseLocked();
}
#endif

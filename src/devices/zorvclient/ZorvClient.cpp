/*
 * Holds the process's one connection to the acquisition server and sends framed records over it.
 * ZV_InitClientEx3 connects and registers; event words then use the same socket until a failed
 * write, a detected hang-up or ZV_CloseClient drops it. One mutex covers the descriptor and the
 * writes, so records from several threads do not mix.
 */
#include "devices/zorvclient/ZorvClient.h"

#include <poll.h>

#include <mutex>

#include "devices/zorvclient/ZorvWire.h"

namespace {
std::mutex g_mutex;
int g_fd = -1;

void CloseLocked()
{
    if (g_fd >= 0)
        ::close(g_fd);
    g_fd = -1;
}
}  // namespace

// Registering again closes the old connection first, even if the new one then fails.
int ZV_InitClientEx3(int /*mode*/, const void* /*reserved*/, ZorvWindowName mainWindow)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    CloseLocked();
    const std::string window = mainWindow ? mainWindow : "";
    if (window.size() > zorvwire::kMaxPayload)
        return -1;
    g_fd = zorvwire::ConnectUnix(zorvwire::ServerPath());
    if (g_fd < 0)
        return -1;
    if (!zorvwire::WriteAll(g_fd, zorvwire::Record(zorvwire::kOpRegisterClient, window))) {
        CloseLocked();
        return -1;
    }
    return 0;
}

int ZV_SendTimestampedUserEventWord(int32_t word, uint32_t stampLow, int32_t stampHigh)
{
    std::string payload;
    zorvwire::PutU32(payload, uint32_t(word));
    zorvwire::PutU32(payload, stampLow);
    // The stamp goes out in two halves: low 5 with high 1 means tick 4294967301.
    zorvwire::PutU32(payload, uint32_t(stampHigh));
    const std::string record = zorvwire::Record(zorvwire::kOpEventWord, payload);
    std::lock_guard<std::mutex> guard(g_mutex);
    if (g_fd < 0)
        return -1;
    if (!zorvwire::WriteAll(g_fd, record)) {
        // Part of the record may already be sent, which would break the framing of the next one,
        // so the connection is dropped.
        CloseLocked();
        return -1;
    }
    return 0;
}

void ZV_CloseClient()
{
    std::lock_guard<std::mutex> guard(g_mutex);
    if (g_fd >= 0)
        zorvwire::WriteAll(g_fd, zorvwire::Record(zorvwire::kOpCloseClient));
    CloseLocked();
}

bool ZV_IsClientRegistered()
{
    std::lock_guard<std::mutex> guard(g_mutex);
    if (g_fd < 0)
        return false;
    // The server never writes to a client: anything to read, or a hang-up,
    // is its end (it went away, or shut down).
    pollfd p{g_fd, POLLIN | POLLRDHUP, 0};
    // The zero timeout makes this a check that returns at once.
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)))
        CloseLocked();
    return g_fd >= 0;
}

// The wire between the acquisition system's server and its clients on this
// machine: the client library (ZorvClient), the device-client module and the
// main frame's message socket. Plain POSIX and header-only, so the module,
// which is a library of its own, uses the same framing.
//
// Every record is little-endian: u32 op, u32 length, then length bytes.
// The main frame's socket instead carries the window messages the server
// sends: u32 message, then for WM_COPYDATA u32 dwData, u32 cbData and cbData
// bytes, for a posted message u32 wParam.
#pragma once
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zorvwire {

// Client to server.
constexpr uint32_t kOpRegisterClient = 1;  // payload: the main window's socket path
constexpr uint32_t kOpEventWord = 2;       // payload: i32 word, u32 stamp bits 0..31, i32 bits 32..39
constexpr uint32_t kOpCloseClient = 3;     // no payload
constexpr uint32_t kOpModuleHello = 4;     // no payload
constexpr uint32_t kOpModuleWords = 5;     // payload: u64 stamp, u16 words...
// Server to the device-client module.
constexpr uint32_t kOpFileName = 10;  // payload: the name's bytes
constexpr uint32_t kOpTimeZero = 11;  // payload: u64 ticks

// No record of this wire is larger: a longer one is a broken peer.
constexpr uint32_t kMaxPayload = 4096;

// Messages on the main window's socket.
constexpr uint32_t kMsgCopyData = 0x004A;        // WM_COPYDATA
constexpr uint32_t kMsgClockNotice = 0x0400 + 3;  // WM_USER+3

inline void PutU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}
inline void PutU64(std::string& out, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}
inline void PutU16(std::string& out, uint16_t v)
{
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}
inline uint32_t GetU32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t GetU64(const unsigned char* p) { return uint64_t(GetU32(p)) | uint64_t(GetU32(p + 4)) << 32; }
inline uint16_t GetU16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

inline std::string Record(uint32_t op, const std::string& payload = std::string())
{
    std::string out;
    PutU32(out, op);
    PutU32(out, uint32_t(payload.size()));
    out += payload;
    return out;
}

// The server's socket: "ZorvServer" in the user's runtime folder (the
// temporary folder without one), where the server of the user's session
// listens.
inline std::string ServerPath()
{
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    return std::string(run && *run ? run : "/tmp") + "/ZorvServer";
}

// A connected stream socket, or -1. The peer must run as `peerUid` (this
// process's user by default): a socket another user put in a shared folder
// is not taken for the server.
inline int ConnectUnix(const std::string& path, uid_t peerUid = ::getuid())
{
    sockaddr_un addr{};
    if (path.empty() || path.size() >= sizeof(addr.sun_path))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    ucred cred{};
    socklen_t size = sizeof cred;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred || cred.uid != peerUid) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whole writes; a peer that went away is an error, not a signal.
inline bool WriteAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}
inline bool WriteAll(int fd, const std::string& bytes) { return WriteAll(fd, bytes.data(), bytes.size()); }

// Whole reads; false at the end of the stream or on an error.
inline bool ReadAll(int fd, void* data, size_t size)
{
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// One record; false on a broken stream or a payload over the bound.
inline bool ReadRecord(int fd, uint32_t& op, std::string& payload)
{
    unsigned char head[8];
    if (!ReadAll(fd, head, sizeof(head)))
        return false;
    op = GetU32(head);
    const uint32_t size = GetU32(head + 4);
    if (size > kMaxPayload)
        return false;
    payload.resize(size);
    return size == 0 || ReadAll(fd, payload.data(), size);
}

}  // namespace zorvwire

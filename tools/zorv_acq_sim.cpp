// A simulated acquisition server for development and tests. Started under the
// name of the acquisition system's control program ("Quenlith" or
// "ZorvControl"), it listens on the server socket (ZorvWire.h), keeps the
// event words its clients send and, on commands read from standard input,
// sends the final file name, the time zero and clock notices to the
// registered main window and to connected device-client modules.
//
// Standard input, one command a line (each answered "ok" or "error ..."):
//   name TEXT       the final recording name
//   zero TICKS      the recording time zero (40 kHz ticks)
//   clock N         the clock notice N (2 lost, 3 detected)
//   raw DW CB CODE  a message of dwData DW with CB bytes of character CODE
//   bytes DW HEX    a message of dwData DW carrying the bytes written in HEX
//   frame HEX       the bytes written in HEX to the main window as they are
//                   (a message cut short, or any other framing)
//   flood N DW CB CODE  N messages as "raw DW CB CODE", written at once
//   close           the main window's connection closed, as a server that
//                   shuts down closes it (a later command finds no window
//                   until the program registers again)
//   quit
// Standard output reports: "ready", "registered PATH", "module", "closed",
// "gone", "word client|module WORD STAMP".
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <sstream>
#include <vector>

#include "devices/zorvclient/ZorvWire.h"

namespace {

struct Peer {
    int fd = -1;
    bool module = false;
    std::string in;
};

std::vector<Peer> g_peers;
int g_frameFd = -1;
std::string g_fileName;
uint64_t g_timeZero = 0;

void Say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

bool SendToFrame(const std::string& bytes)
{
    if (g_frameFd < 0)
        return false;
    if (zorvwire::WriteAll(g_frameFd, bytes))
        return true;
    ::close(g_frameFd);
    g_frameFd = -1;
    Say("gone");
    return false;
}

std::string CopyData(uint32_t dwData, const std::string& bytes, uint32_t declared)
{
    std::string out;
    zorvwire::PutU32(out, zorvwire::kMsgCopyData);
    zorvwire::PutU32(out, dwData);
    zorvwire::PutU32(out, declared);
    return out + bytes;
}

void PushToModules(uint32_t op, const std::string& payload)
{
    for (Peer& p : g_peers)
        if (p.module)
            zorvwire::WriteAll(p.fd, zorvwire::Record(op, payload));
}

std::string U64(uint64_t v)
{
    std::string s;
    zorvwire::PutU64(s, v);
    return s;
}

void OnRecord(Peer& peer, uint32_t op, const std::string& payload)
{
    const auto* b = reinterpret_cast<const unsigned char*>(payload.data());
    switch (op) {
    case zorvwire::kOpRegisterClient:
        if (g_frameFd >= 0)
            ::close(g_frameFd);
        g_frameFd = zorvwire::ConnectUnix(payload);
        Say("registered " + payload + (g_frameFd < 0 ? " unreachable" : ""));
        break;
    case zorvwire::kOpEventWord:
        if (payload.size() == 12) {
            const uint64_t stamp = uint64_t(zorvwire::GetU32(b + 4)) | uint64_t(zorvwire::GetU32(b + 8) & 0xFF) << 32;
            Say("word client " + std::to_string(zorvwire::GetU32(b) & 0xFFFF) + " " + std::to_string(stamp));
        }
        break;
    case zorvwire::kOpCloseClient:
        Say("closed");
        break;
    case zorvwire::kOpModuleHello:
        peer.module = true;
        Say("module");
        if (!g_fileName.empty())
            zorvwire::WriteAll(peer.fd, zorvwire::Record(zorvwire::kOpFileName, g_fileName));
        if (g_timeZero != 0)
            zorvwire::WriteAll(peer.fd, zorvwire::Record(zorvwire::kOpTimeZero, U64(g_timeZero)));
        break;
    case zorvwire::kOpModuleWords:
        if (payload.size() >= 10) {
            const uint64_t stamp = zorvwire::GetU64(b);
            for (size_t i = 8; i + 2 <= payload.size(); i += 2)
                Say("word module " + std::to_string(zorvwire::GetU16(b + i)) + " " + std::to_string(stamp));
        }
        break;
    default:
        break;
    }
}

// False when the peer must be dropped.
bool ReadPeer(Peer& peer)
{
    char buf[4096];
    const ssize_t n = ::read(peer.fd, buf, sizeof(buf));
    if (n <= 0)
        return false;
    peer.in.append(buf, size_t(n));
    while (peer.in.size() >= 8) {
        const auto* h = reinterpret_cast<const unsigned char*>(peer.in.data());
        const uint32_t size = zorvwire::GetU32(h + 4);
        if (size > zorvwire::kMaxPayload)
            return false;
        if (peer.in.size() < 8 + size_t(size))
            break;
        OnRecord(peer, zorvwire::GetU32(h), peer.in.substr(8, size));
        peer.in.erase(0, 8 + size_t(size));
    }
    return true;
}

// The bytes written as pairs of hexadecimal digits; false for other text.
bool FromHex(const std::string& hex, std::string& bytes)
{
    for (size_t i = 0; i < hex.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = hex.substr(i, 2);
        const long v = std::strtol(pair.c_str(), &end, 16);
        if (end != pair.c_str() + 2)
            return false;
        bytes.push_back(char(v));
    }
    return true;
}

// False at "quit".
bool OnCommand(const std::string& line)
{
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd == "quit")
        return false;
    bool ok = true;
    if (cmd == "name") {
        std::string name;
        std::getline(in >> std::ws, name);
        g_fileName = name;
        std::string bytes = name;
        bytes.push_back('\0');
        SendToFrame(CopyData('<', bytes, uint32_t(bytes.size())));
        PushToModules(zorvwire::kOpFileName, name);
    } else if (cmd == "zero") {
        unsigned long long t = 0;
        ok = bool(in >> t);
        if (ok) {
            g_timeZero = t;
            SendToFrame(CopyData('=', U64(t), 8));
            PushToModules(zorvwire::kOpTimeZero, U64(t));
        }
    } else if (cmd == "clock") {
        unsigned n = 0;
        ok = bool(in >> n);
        std::string out;
        zorvwire::PutU32(out, zorvwire::kMsgClockNotice);
        zorvwire::PutU32(out, n);
        ok = ok && SendToFrame(out);
    } else if (cmd == "raw") {
        unsigned dw = 0, cb = 0, code = 0;
        ok = bool(in >> dw >> cb >> code);
        // Delivered or not (a window that refuses it ends the connection).
        if (ok)
            SendToFrame(CopyData(dw, std::string(cb, char(code)), cb));
    } else if (cmd == "bytes" || cmd == "frame") {
        unsigned dw = 0;
        std::string hex, bytes;
        ok = (cmd == "frame" || bool(in >> dw)) && bool(in >> hex) && hex.size() % 2 == 0;
        ok = ok && FromHex(hex, bytes);
        if (ok)
            SendToFrame(cmd == "frame" ? bytes : CopyData(dw, bytes, uint32_t(bytes.size())));
    } else if (cmd == "flood") {
        unsigned n = 0, dw = 0, cb = 0, code = 0;
        ok = bool(in >> n >> dw >> cb >> code) && cb <= zorvwire::kMaxPayload;
        if (ok) {
            const std::string one = CopyData(dw, std::string(cb, char(code)), cb);
            std::string all;
            all.reserve(one.size() * n);
            for (unsigned i = 0; i < n; ++i)
                all += one;
            SendToFrame(all);
        }
    } else if (cmd == "close") {
        ok = g_frameFd >= 0;
        if (ok) {
            ::close(g_frameFd);
            g_frameFd = -1;
        }
    } else {
        ok = false;
    }
    Say(ok ? "ok" : "error " + line);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    std::string path = zorvwire::ServerPath();
    if (argc == 3 && std::string(argv[1]) == "--socket")
        path = argv[2];
    sockaddr_un addr{};
    if (path.size() >= sizeof(addr.sun_path)) {
        std::fprintf(stderr, "socket path too long\n");
        return 1;
    }
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    ::unlink(path.c_str());
    const mode_t old = ::umask(077);
    const bool bound = ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::umask(old);
    if (!bound || ::listen(listener, 8) != 0) {
        std::fprintf(stderr, "cannot listen on %s\n", path.c_str());
        return 1;
    }
    Say("ready");
    std::string stdinBuf;
    bool running = true;
    while (running) {
        std::vector<pollfd> fds{{STDIN_FILENO, POLLIN, 0}, {listener, POLLIN, 0}};
        for (const Peer& p : g_peers)
            fds.push_back({p.fd, POLLIN, 0});
        if (g_frameFd >= 0)
            fds.push_back({g_frameFd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents) {
            char buf[4096];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof(buf));
            if (n <= 0)
                break;
            stdinBuf.append(buf, size_t(n));
            size_t eol;
            while (running && (eol = stdinBuf.find('\n')) != std::string::npos) {
                const std::string line = stdinBuf.substr(0, eol);
                stdinBuf.erase(0, eol + 1);
                running = OnCommand(line);
            }
        }
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                g_peers.push_back(Peer{fd, false, {}});
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            if (fds[i].fd == g_frameFd) {
                // The main window never writes back: anything here is its end.
                char c;
                if (::read(g_frameFd, &c, 1) <= 0) {
                    ::close(g_frameFd);
                    g_frameFd = -1;
                    Say("gone");
                }
                continue;
            }
            for (size_t k = 0; k < g_peers.size(); ++k) {
                if (g_peers[k].fd != fds[i].fd)
                    continue;
                if (!ReadPeer(g_peers[k])) {
                    ::close(g_peers[k].fd);
                    g_peers.erase(g_peers.begin() + long(k));
                }
                break;
            }
        }
    }
    for (const Peer& p : g_peers)
        ::close(p.fd);
    if (g_frameFd >= 0)
        ::close(g_frameFd);
    ::close(listener);
    ::unlink(path.c_str());
    return 0;
}

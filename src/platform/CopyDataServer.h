// The stand-in for the window messages another program sends a window
// (WM_COPYDATA and posted notices): a local socket in the user's runtime
// folder that only this user may open. Each message is u32 message number,
// then for WM_COPYDATA u32 dwData, u32 cbData and cbData bytes, for a posted
// message u32 wParam (little-endian). Sizes are checked before anything is
// read: a message over the bound, or one the owner does not take, is refused
// and its connection closed, since the stream cannot be trusted after it.
// A connection whose peer runs as another user than the one allowed (this
// process's by default) is refused before anything of it is read. The
// handlers are called from the event loop after the read that took the
// message, in the order the messages came, never inside the socket's own
// signals: a handler may show a box or close the server.
#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace platform {

class CopyDataServer {
public:
    static constexpr uint32_t kCopyData = 0x004A;  // WM_COPYDATA
    // The largest cbData taken; the payloads here are a name or a count.
    static constexpr uint32_t kMaxCopyData = 4096;

    struct Handlers {
        std::function<void(uint32_t dwData, const QByteArray& data)> copyData;
        std::function<void(uint32_t message, uint32_t wParam)> posted;
        std::function<void(const QString& why)> refused;
    };

    // `postedMessages`: the posted message numbers taken.
    CopyDataServer(Handlers handlers, std::vector<uint32_t> postedMessages);
    ~CopyDataServer();
    CopyDataServer(const CopyDataServer&) = delete;
    CopyDataServer& operator=(const CopyDataServer&) = delete;

    // Listens on `name` in the runtime folder (a stale socket of a program
    // that ended is replaced). False when it cannot.
    bool Listen(const QString& name);
    void Close();
    bool IsListening() const;
    // The socket's path, for the programs that send to it.
    QString FullServerName() const;
    // The user whose programs may send (this process's user by default).
    void AllowOnlyUser(uint32_t uid) { allowedUid_ = uid; }

private:
    struct Connection;
    void OnNewConnection();
    void OnReadyRead(Connection& c);
    void Drop(QLocalSocket* socket);
    void Dispatch(std::function<void()> call);

    Handlers handlers_;
    std::vector<uint32_t> posted_;
    std::unique_ptr<QLocalServer> server_;
    std::vector<std::unique_ptr<Connection>> connections_;
    uint32_t allowedUid_;
};

}  // namespace platform

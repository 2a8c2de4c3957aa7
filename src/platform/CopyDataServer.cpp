#include "platform/CopyDataServer.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <algorithm>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

struct CopyDataServer::Connection {
    QLocalSocket* socket = nullptr;
    QByteArray buffer;
};

namespace {
// The user the peer of a connected local socket runs as; false when the
// kernel does not tell.
bool PeerUid(const QLocalSocket& socket, uint32_t* uid)
{
    ucred cred{};
    socklen_t size = sizeof cred;
    const int fd = int(socket.socketDescriptor());
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred)
        return false;
    *uid = uint32_t(cred.uid);
    return true;
}

uint32_t U32At(const QByteArray& b, int at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData() + at);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
}  // namespace

CopyDataServer::CopyDataServer(Handlers handlers, std::vector<uint32_t> postedMessages)
    : handlers_(std::move(handlers)), posted_(std::move(postedMessages)), allowedUid_(uint32_t(getuid()))
{
}

CopyDataServer::~CopyDataServer() { Close(); }

bool CopyDataServer::Listen(const QString& name)
{
    Close();
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    const QString path = QDir(folder).filePath(name);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(path);
    if (!server_->listen(path)) {
        server_.reset();
        return false;
    }
    QObject::connect(server_.get(), &QLocalServer::newConnection, [this] { OnNewConnection(); });
    return true;
}

void CopyDataServer::Close()
{
    for (auto& c : connections_) {
        QObject::disconnect(c->socket, nullptr, nullptr, nullptr);
        c->socket->abort();
        c->socket->deleteLater();
    }
    connections_.clear();
    if (server_)
        server_->close();
    server_.reset();
}

bool CopyDataServer::IsListening() const { return server_ && server_->isListening(); }

QString CopyDataServer::FullServerName() const { return server_ ? server_->fullServerName() : QString(); }

void CopyDataServer::OnNewConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        uint32_t uid = 0;
        const bool known = PeerUid(*socket, &uid);
        if (!known || uid != allowedUid_) {
            socket->abort();
            socket->deleteLater();
            if (handlers_.refused)
                Dispatch([refused = handlers_.refused,
                          why = known ? QStringLiteral("a sender of user %1").arg(uid)
                                      : QStringLiteral("a sender whose user is unknown")] { refused(why); });
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->socket = socket;
        Connection* raw = c.get();
        connections_.push_back(std::move(c));
        QObject::connect(socket, &QLocalSocket::readyRead, [this, raw] { OnReadyRead(*raw); });
        QObject::connect(socket, &QLocalSocket::disconnected, [this, socket] { Drop(socket); });
        if (socket->bytesAvailable() > 0)
            OnReadyRead(*raw);
    }
}

void CopyDataServer::Drop(QLocalSocket* socket)
{
    auto it = std::find_if(connections_.begin(), connections_.end(),
                           [socket](const auto& c) { return c->socket == socket; });
    if (it == connections_.end())
        return;
    // Called inside one of the socket's own signals: the socket is deleted
    // once that emission is over, never under it.
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->abort();
    socket->deleteLater();
    connections_.erase(it);
}

void CopyDataServer::Dispatch(std::function<void()> call)
{
    // The handlers run from the event loop, not inside the socket's read: a
    // handler that shows a box or runs an event loop of its own would else
    // have the socket deleted under its own emission when the sender closes
    // meanwhile. The records of a connection keep their order.
    QMetaObject::invokeMethod(server_.get(), std::move(call), Qt::QueuedConnection);
}

void CopyDataServer::OnReadyRead(Connection& c)
{
    QLocalSocket* socket = c.socket;
    auto refuse = [&](const QString& why) {
        if (handlers_.refused)
            Dispatch([refused = handlers_.refused, why] { refused(why); });
        Drop(socket);
    };
    while (true) {
        // Only what the next step needs is taken from the socket, so an
        // announced size is judged before its bytes are read.
        const int have = int(c.buffer.size());
        const uint32_t message = have >= 4 ? U32At(c.buffer, 0) : 0;
        int want = 4;
        if (have >= 4)
            want = message == kCopyData ? 12 : 8;
        if (have >= 12 && message == kCopyData) {
            const uint32_t cb = U32At(c.buffer, 8);
            if (cb > kMaxCopyData)
                return refuse(QStringLiteral("a message of %1 bytes").arg(cb));
            want = 12 + int(cb);
        }
        if (have >= 4 && message != kCopyData &&
            std::find(posted_.begin(), posted_.end(), message) == posted_.end())
            return refuse(QStringLiteral("message %1").arg(message));
        if (have < want) {
            const QByteArray more = socket->read(want - have);
            if (more.isEmpty())
                return;
            c.buffer += more;
            continue;
        }
        const QByteArray record = c.buffer;
        c.buffer.clear();
        if (message == kCopyData) {
            if (handlers_.copyData)
                Dispatch([call = handlers_.copyData, record] { call(U32At(record, 4), record.mid(12)); });
        } else if (handlers_.posted) {
            Dispatch([call = handlers_.posted, message, record] { call(message, U32At(record, 4)); });
        }
    }
}

}  // namespace platform

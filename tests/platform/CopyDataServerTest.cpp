// The main window's message socket: who may send, and what it takes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <unistd.h>

#include "platform/CopyDataServer.h"
#include "support/EventWait.h"

using platform::CopyDataServer;

namespace {

QCoreApplication* App()
{
    static int argc = 1;
    static char arg0[] = "test_platform";
    static char* argv[] = {arg0, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return app;
}

QByteArray U32(uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

QByteArray CopyData(uint32_t dwData, const QByteArray& bytes)
{
    return U32(CopyDataServer::kCopyData) + U32(dwData) + U32(uint32_t(bytes.size())) + bytes;
}

struct Seen {
    std::vector<std::pair<uint32_t, QByteArray>> copies;
    std::vector<uint32_t> posted;
    QStringList refused;
};

// Sends `bytes` from a client of this process and handles events until the
// server reacted (or a second passed).
void SendAndWait(CopyDataServer& server, const QByteArray& bytes, const Seen& seen)
{
    QLocalSocket client;
    client.connectToServer(server.FullServerName());
    ASSERT_TRUE(client.waitForConnected(2000));
    client.write(bytes);
    client.flush();
    const size_t before = seen.copies.size() + seen.posted.size() + size_t(seen.refused.size());
    QElapsedTimer t;
    t.start();
    while (seen.copies.size() + seen.posted.size() + size_t(seen.refused.size()) == before && t.elapsed() < 1000) {
        testsupport::ProcessEventsOrWait();
        if (client.state() == QLocalSocket::ConnectedState)
            client.waitForBytesWritten(5);
    }
}

}  // namespace

TEST(CopyDataServer, OnlyTheAllowedUsersProgramsAreHeard)
{
    App();
    Seen seen;
    CopyDataServer server(
        {[&](uint32_t dw, const QByteArray& data) { seen.copies.emplace_back(dw, data); },
         [&](uint32_t message, uint32_t) { seen.posted.push_back(message); },
         [&](const QString& why) { seen.refused << why; }},
        {0x0403});
    ASSERT_TRUE(server.Listen(QStringLiteral("copydata-test-%1").arg(getpid())));

    SendAndWait(server, CopyData('<', QByteArray("rec7\0", 5)), seen);
    ASSERT_EQ(seen.copies.size(), 1u);
    EXPECT_EQ(seen.copies[0].first, uint32_t('<'));
    EXPECT_EQ(seen.copies[0].second, QByteArray("rec7\0", 5));

    // The same program, taken for another user's: nothing of it is read.
    server.AllowOnlyUser(uint32_t(getuid()) + 1);
    SendAndWait(server, CopyData('<', QByteArray("rec8\0", 5)), seen);
    EXPECT_EQ(seen.copies.size(), 1u);
    ASSERT_EQ(seen.refused.size(), 1);
    EXPECT_EQ(seen.refused[0], QStringLiteral("a sender of user %1").arg(getuid()));
    EXPECT_TRUE(server.IsListening());

    server.AllowOnlyUser(uint32_t(getuid()));
    const struct {
        QByteArray bytes;
        size_t copies, posted;
        int refused;
    } cases[] = {
        {U32(0x0403) + U32(2), 1, 1, 1},                              // a notice it takes
        {U32(0x0404) + U32(0), 1, 1, 2},                              // one it does not
        {U32(CopyDataServer::kCopyData) + U32('<') + U32(4097), 1, 1, 3},  // over the bound
        {CopyData('=', QByteArray(8, '\1')), 2, 1, 3},
        {CopyData('>', QByteArray(4096, '\2')), 3, 1, 3},                // at the bound
        {CopyData('>', QByteArray(4097, '\3')), 3, 1, 4},                // one past it
    };
    for (const auto& c : cases) {
        SendAndWait(server, c.bytes, seen);
        EXPECT_EQ(seen.copies.size(), c.copies);
        EXPECT_EQ(seen.posted.size(), c.posted);
        EXPECT_EQ(seen.refused.size(), c.refused);
    }
    // The message at the bound arrives whole, its last byte included.
    EXPECT_EQ(seen.copies.back().second, QByteArray(4096, '\2'));
}

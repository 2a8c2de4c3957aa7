#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QVariant>
#include <algorithm>
#include <bit>
#include <deque>
#include <tuple>
#include <unistd.h>

#include "SyncTestSupport.h"
#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "support/FileFaults.h"
#include "sync/CTDTSender.h"
#include "sync/SyncThread.h"
#include "tracking/ZQM_OneRat.h"

namespace {

constexpr uint16_t kTestPort = 22022;

// The receiver on the sender's fixed port of the loopback, alone: without
// asking to share it, so that a program already receiving there (which may
// have asked to share it, as UDP receivers often do) makes the bind fail
// and the failure say so, instead of taking part of the datagrams and
// leaving the test to fail on counts.
testing::AssertionResult BindTheFixedPort(QUdpSocket& receiver)
{
    if (receiver.bind(QHostAddress::LocalHost, kTestPort, QAbstractSocket::DontShareAddress))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "another program already receives on UDP port " << kTestPort
                                       << " of the loopback (" << receiver.errorString().toStdString()
                                       << "): the sender's datagrams go to that port, and this test needs it alone";
}

uint32_t BE32(const QByteArray& b, int off)
{
    const auto* p = reinterpret_cast<const uint8_t*>(b.constData()) + off;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
float BEF(const QByteArray& b, int off) { return std::bit_cast<float>(BE32(b, off)); }

// The next datagram, empty after 3 s without one. A test's datagrams come
// from its one sender: one from another sender is another program's, sent
// to the port the test receives on, and is said as such, not returned.
QByteArray Receive(QUdpSocket& s)
{
    if (!s.hasPendingDatagrams() && !s.waitForReadyRead(3000))
        return {};
    QByteArray d(int(s.pendingDatagramSize()), '\0');
    QHostAddress from;
    quint16 fromPort = 0;
    s.readDatagram(d.data(), d.size(), &from, &fromPort);
    const QVariant sender = s.property("senderPort");
    if (!sender.isValid()) {
        s.setProperty("senderPort", unsigned(fromPort));
    } else if (sender.toUInt() != fromPort) {
        ADD_FAILURE() << "a datagram from another program (" << from.toString().toStdString() << ", port " << fromPort
                      << ") reached UDP port " << s.localPort() << ", where the test receives its sender's (from port "
                      << sender.toUInt() << ")";
        return {};
    }
    return d;
}

// A queue holding frames of two LEDs at fixed places.
void PushLedFrame(SyncQueue& q, int32_t frame, float x)
{
    ZQM_OneRat rat;
    rat.leds[0].active = true;
    rat.leds[0].found = true;
    rat.leds[0].full.x = x;
    rat.leds[0].full.y = 10.0f;
    SyncQueue::FrameStamp stamp;
    stamp.frameHeight = 100;
    stamp.frameNumber = frame;
    q.PushLeds(rat, stamp);
}

TEST(UdpSender, PacketsOfTwoCamerasWithThreeLedsReachALocalReceiver)
{
    synctest::App();
    QUdpSocket receiver;
    ASSERT_TRUE(BindTheFixedPort(receiver));
    CTDTSender sender;
    sender.SetHostName(QStringLiteral("localhost"));
    ASSERT_EQ(sender.Connect(), CTDTSender::kConnected);
    EXPECT_EQ(sender.GetIpAddress(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(Receive(receiver), QByteArray("\x55\xAA\x02\x00", 4));

    UdpLayout layout;
    layout.trackingType = 2;
    layout.cameras = {{0, 3, false, 0}, {1, 3, false, 0}};
    ASSERT_TRUE(sender.PrepareLayout(layout));
    EXPECT_EQ(sender.GetPacketLength(), 56);

    SyncQueue a, b;
    a.Init(2, 3, false, 0);
    b.Init(2, 3, false, 0);
    for (int frame = 1; frame <= 1000; ++frame) {
        PushLedFrame(a, frame, 12.5f);
        PushLedFrame(b, frame, 40.0f);
        {
            platform::CSLock guard(Get3DLock());
            sender.FillPacket({&a, &b}, {});
            sender.SendPending();
            a.Pop();
            b.Pop();
        }
        const QByteArray p = Receive(receiver);
        ASSERT_EQ(p.size(), 56) << frame;
        ASSERT_EQ(p.left(4), QByteArray("\x55\xAA\x00\x0D", 4));
        ASSERT_EQ(BE32(p, 4), uint32_t(frame));
        // Values stay what they are frame after frame (no swap in place).
        ASSERT_EQ(BEF(p, 8), 12.5f);
        ASSERT_EQ(BEF(p, 12), 90.0f);
        ASSERT_EQ(BEF(p, 16), -1.0f);
        ASSERT_EQ(BEF(p, 32), 40.0f);
    }
    sender.Disconnect();
    EXPECT_EQ(Receive(receiver), QByteArray("\x55\xAA\x03\x00", 4));
}

// Another program on the fixed port: one receiving there, on the loopback or
// on every address, with the port shared as UDP receivers often ask, keeps
// the tests' receiver from binding beside it (where it would get only part
// of the datagrams), and one sending there has its datagrams refused; either
// failure names the port.
TEST(UdpSender, AnotherProgramOnTheFixedPortIsNamedInTheFailure)
{
    synctest::App();
    for (const QHostAddress& address : {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::AnyIPv4)}) {
        SCOPED_TRACE(address.toString().toStdString());
        QUdpSocket other;
        ASSERT_TRUE(other.bind(address, kTestPort, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
            << "UDP port " << kTestPort << " is taken already";
        QUdpSocket receiver;
        const testing::AssertionResult bound = BindTheFixedPort(receiver);
        EXPECT_FALSE(bound);
        EXPECT_NE(std::string(bound.message()).find("another program already receives on UDP port 22022"),
                  std::string::npos)
            << bound.message();
    }
    // The port free again, the receiver has it; a datagram another program
    // sends there is said as such, never taken for the sender's.
    QUdpSocket receiver;
    ASSERT_TRUE(BindTheFixedPort(receiver));
    CTDTSender sender;
    sender.SetHostName(QStringLiteral("localhost"));
    ASSERT_EQ(sender.Connect(), CTDTSender::kConnected);
    ASSERT_EQ(Receive(receiver), QByteArray("\x55\xAA\x02\x00", 4));
    QUdpSocket other;
    ASSERT_EQ(other.writeDatagram(QByteArray("\x55\xAA\x00\x01", 4), QHostAddress::LocalHost, kTestPort), 4);
    QByteArray taken;
    EXPECT_NONFATAL_FAILURE(taken = Receive(receiver), "reached UDP port 22022, where the test receives its sender's");
    EXPECT_TRUE(taken.isEmpty());
    sender.Disconnect();
    EXPECT_EQ(Receive(receiver), QByteArray("\x55\xAA\x03\x00", 4));
}

// Whole datagrams against the layout, built field by field: header, frame
// number, every camera's 2-D block, the 3-D triples, the event words and,
// last, the combination-event words (network order after the header).
// The sender thread held up for more than the ring's 100 packets: the
// packets waiting go out whole and in order, the frames that found the ring
// full are left out, and the next frame after the send goes out again.
TEST(UdpSender, AFullRingKeepsItsWaitingPacketsAndDropsTheNewestFrames)
{
    synctest::App();
    QUdpSocket receiver;
    ASSERT_TRUE(BindTheFixedPort(receiver));
    receiver.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1 << 20);
    CTDTSender sender;
    sender.SetHostName(QStringLiteral("localhost"));
    ASSERT_EQ(sender.Connect(), CTDTSender::kConnected);
    ASSERT_EQ(Receive(receiver), QByteArray("\x55\xAA\x02\x00", 4));
    UdpLayout layout;
    layout.trackingType = 2;
    layout.cameras = {{0, 1, false, 0}};
    ASSERT_TRUE(sender.PrepareLayout(layout));

    SyncQueue a;
    a.Init(1, 1, false, 0);
    auto fill = [&](int frame) {
        PushLedFrame(a, frame, float(frame));
        platform::CSLock guard(Get3DLock());
        sender.FillPacket({&a}, {});
        a.Pop();
    };
    int next = 1;
    for (const int waiting : {CTDTSender::kRingSize - 1, CTDTSender::kRingSize, CTDTSender::kRingSize + 1,
                              CTDTSender::kRingSize + 50}) {
        SCOPED_TRACE(waiting);
        const int first = next;
        for (int k = 0; k < waiting; ++k) fill(next++);
        {
            platform::CSLock guard(Get3DLock());
            sender.SendPending();
        }
        const int sent = std::min(waiting, int(CTDTSender::kRingSize));
        for (int k = 0; k < sent; ++k) {
            const QByteArray p = Receive(receiver);
            ASSERT_EQ(p.size(), 16) << k;
            EXPECT_EQ(BE32(p, 4), uint32_t(first + k)) << k;
            EXPECT_EQ(BEF(p, 8), float(first + k)) << k;
        }
        EXPECT_FALSE(receiver.hasPendingDatagrams() || receiver.waitForReadyRead(300));
        // The ring is empty again: the next frame goes out.
        fill(next);
        {
            platform::CSLock guard(Get3DLock());
            sender.SendPending();
        }
        const QByteArray p = Receive(receiver);
        ASSERT_EQ(p.size(), 16);
        EXPECT_EQ(BE32(p, 4), uint32_t(next));
        ++next;
    }
    sender.Disconnect();
}

TEST(UdpSender, DatagramsAreTheLayoutWholeToTheLastField)
{
    synctest::App();
    QUdpSocket receiver;
    ASSERT_TRUE(BindTheFixedPort(receiver));
    struct Expect {
        QByteArray b;
        void U8(uint8_t v) { b.append(char(v)); }
        void U32(uint32_t v) { for (int s = 24; s >= 0; s -= 8) b.append(char(uint8_t(v >> s))); }
        void F32(float v) { U32(std::bit_cast<uint32_t>(v)); }
    };
    struct Camera {
        int32_t slot;
        std::vector<std::pair<float, float>> leds;  // found LEDs at (x, y); y is flipped on a 100-line frame
        std::vector<uint8_t> eventActive;
    };
    const struct Case {
        const char* what;
        std::vector<Camera> cameras;
        int32_t leds;  // per camera in the layout
        std::vector<bool> combinations;
    } cases[] = {
        {"one camera, no events", {{0, {{12.5f, 10.0f}}, {}}}, 1, {}},
        {"events and combinations", {{0, {{12.5f, 10.0f}, {30.0f, 40.0f}}, {0, 1}}}, 2, {false, true}},
        {"a lost LED and three combinations", {{0, {{5.0f, 95.0f}}, {1}}}, 3, {true, false, true}},
        {"two cameras", {{0, {{1.0f, 2.0f}}, {1, 0, 1}}, {2, {{3.0f, 4.0f}}, {1}}}, 1, {true}},
    };
    CTDTSender sender;
    sender.SetHostName(QStringLiteral("localhost"));
    ASSERT_EQ(sender.Connect(), CTDTSender::kConnected);
    ASSERT_EQ(Receive(receiver), QByteArray("\x55\xAA\x02\x00", 4));
    int32_t frame = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UdpLayout layout;
        layout.trackingType = 2;
        for (const Camera& cam : c.cameras)
            layout.cameras.push_back({cam.slot, c.leds, false, int32_t(cam.eventActive.size())});
        layout.combinationEvents = int32_t(c.combinations.size());
        ASSERT_TRUE(sender.PrepareLayout(layout));
        std::vector<std::unique_ptr<SyncQueue>> queues;
        std::vector<const SyncQueue*> order;
        ++frame;
        for (const Camera& cam : c.cameras) {
            auto q = std::make_unique<SyncQueue>();
            q->Init(2, c.leds, false, int32_t(cam.eventActive.size()));
            q->SetSource(cam.slot);
            ZQM_OneRat rat;
            for (size_t k = 0; k < cam.leds.size(); ++k) {
                rat.leds[k].active = rat.leds[k].found = true;
                rat.leds[k].full.x = cam.leds[k].first;
                rat.leds[k].full.y = cam.leds[k].second;
            }
            SyncQueue::FrameStamp stamp;
            stamp.frameHeight = 100;
            stamp.frameNumber = frame;
            stamp.eventActive = cam.eventActive;
            ASSERT_TRUE(q->PushLeds(rat, stamp));
            order.push_back(q.get());
            queues.push_back(std::move(q));
        }
        Expect want;
        int32_t words = 1;
        for (const Camera& cam : c.cameras)
            words += 2 * c.leds + int32_t(cam.eventActive.size());
        words += int32_t(c.combinations.size());
        want.U8(0x55);
        want.U8(0xAA);
        want.U8(0);
        want.U8(uint8_t(words));
        want.U32(uint32_t(frame));
        for (const Camera& cam : c.cameras)
            for (int32_t k = 0; k < c.leds; ++k) {
                const bool found = size_t(k) < cam.leds.size();
                want.F32(found ? cam.leds[size_t(k)].first : -1.0f);
                want.F32(found ? 100.0f - cam.leds[size_t(k)].second : -1.0f);
            }
        for (const Camera& cam : c.cameras)
            for (size_t e = 0; e < cam.eventActive.size(); ++e)
                want.U32(uint32_t(cam.slot + 1) | (uint32_t(e + 1) << 8) | (uint32_t(cam.eventActive[e]) << 16));
        for (size_t e = 0; e < c.combinations.size(); ++e)
            want.U32((uint32_t(c.combinations[e] ? 1 : 0) << 16) | (uint32_t(e + 1) << 8));
        ASSERT_EQ(sender.GetPacketLength(), want.b.size());
        {
            platform::CSLock guard(Get3DLock());
            sender.FillPacket(order, c.combinations);
            sender.SendPending();
        }
        EXPECT_EQ(Receive(receiver).toHex(' '), want.b.toHex(' '));
    }
    sender.Disconnect();
    EXPECT_EQ(Receive(receiver), QByteArray("\x55\xAA\x03\x00", 4));
}

// The layout text file with each step of its writing failing: the file of
// the last layout keeps its bytes, no name.tmp is left, the failure is
// logged, and the layout is made all the same (the packets still go out).
TEST(UdpSender, ALayoutFileThatCannotBeWrittenKeepsTheOldOneAndTheLayout)
{
    synctest::App();
    ZorvLog own;  // the log, unless the program's is installed already
    ZorvLog& log = *g_pZorvLog;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("20241214003_UDPHeader.txt"));
    const std::string local = QFile::encodeName(path).toStdString();
    CTDTSender sender;
    sender.SetLayoutFilePath(path);
    UdpLayout one;
    one.trackingType = 2;
    one.cameras = {{0, 1, false, 0}};
    ASSERT_TRUE(sender.PrepareLayout(one));
    const std::string old = testsupport::ReadBytesOf(local);
    ASSERT_EQ(old.rfind("UDP data header\nCMD_SEND_DATA Command 4 bytes\nFrame_N 4 bytes\n"
                        "LED_Coords: 1 LEDs, 8 bytes total, 4 per coordinate\n", 0),
              0u);
    UdpLayout two = one;
    two.cameras = {{0, 3, false, 2}};
    two.combinationEvents = 1;
    for (testsupport::FileFault f : testsupport::AllFileFaults()) {
        SCOPED_TRACE(testsupport::FileFaultName(f));
        const int before = log.GetLastIndex();
        {
            testsupport::FileFaultScope fault(f, local, 1, 10);
            EXPECT_TRUE(sender.PrepareLayout(two));
            EXPECT_TRUE(fault.Struck());
        }
        EXPECT_EQ(sender.GetPacketLength(), 8 + 24 + 8 + 4);
        EXPECT_EQ(testsupport::ReadBytesOf(local), old);
        EXPECT_TRUE(testsupport::TemporariesIn(dir.path().toStdString()).empty());
        ASSERT_GT(log.GetLastIndex(), before);
        EXPECT_TRUE(log.GetMessage(log.GetLastIndex()).contains(QStringLiteral("cannot be written")));
    }
    ASSERT_TRUE(sender.PrepareLayout(two));
    EXPECT_NE(testsupport::ReadBytesOf(local).find("Combination Events: 1 events, 4 bytes total, 4 per event\n"),
              std::string::npos);
}

TEST(UdpSender, ConnectResultsAndABodyLayoutWithMotion)
{
    synctest::App();
    CTDTSender sender;
    EXPECT_EQ(sender.Connect(), CTDTSender::kSocketFailure);  // empty host name
    sender.SetHostName(QStringLiteral("no-such-host.invalid"));
    EXPECT_EQ(sender.Connect(), CTDTSender::kHostNotFound);
    EXPECT_FALSE(sender.IsConnected());

    // Body with motion on one of two cameras: 4 + 4 + 12 + 8.
    UdpLayout body;
    body.trackingType = 1;
    body.cameras = {{0, 0, true, 0}, {1, 0, false, 0}};
    ASSERT_TRUE(sender.PrepareLayout(body));
    EXPECT_EQ(sender.GetPacketLength(), 28);
}

// Eight cameras of twelve markers with eight events each, twelve triples
// and ten combination events: 8 + 768 + 144 + 256 + 40 = 1,216 bytes, 303
// words after the header, more than its 8-bit count can say. Every packet
// still leaves whole, the count held at 255, and the layout file gives the
// whole length.
TEST(UdpSender, ALayoutBeyondTheHeadersCountIsSentWholeWithTheCountHeld)
{
    synctest::App();
    ZorvLog log;
    QUdpSocket receiver;
    ASSERT_TRUE(receiver.bind(QHostAddress::LocalHost, 0));
    CTDTSender sender;
    sender.SetHostName(QStringLiteral("127.0.0.1"));
    sender.SetPeerPort(receiver.localPort());
    const int connected = sender.Connect();
    if (connected == CTDTSender::kNoNetwork)
        GTEST_SKIP() << "this machine has no network beyond the loopback";
    ASSERT_EQ(connected, CTDTSender::kConnected);
    ASSERT_EQ(Receive(receiver), QByteArray("\x55\xAA\x02\x00", 4));
    const QString layoutFile = QDir::temp().filePath(QStringLiteral("udp-big-%1_UDPHeader.txt").arg(getpid()));
    sender.SetLayoutFilePath(layoutFile);

    UdpLayout big;
    big.trackingType = 3;
    for (int s = 0; s < 8; ++s)
        big.cameras.push_back({s, 12, false, 8});
    big.triples = 12;
    big.combinationEvents = 10;
    const int before = g_pZorvLog->GetLastIndex();
    // The capture log of the run (the program opens it at its start).
    QTemporaryDir logs;
    ASSERT_TRUE(g_CaptureLog.Open(logs.path() + QLatin1Char('/')));
    ASSERT_TRUE(sender.PrepareLayout(big));
    ASSERT_EQ(sender.GetPacketLength(), 1216);
    ASSERT_GT(g_pZorvLog->GetLastIndex(), before);
    EXPECT_EQ(g_pZorvLog->GetCode(g_pZorvLog->GetLastIndex()), QStringLiteral("C219"));
    EXPECT_TRUE(g_pZorvLog->GetMessage(g_pZorvLog->GetLastIndex()).contains(QStringLiteral("1216 bytes")));
    {
        QFile capture(g_CaptureLog.FilePath());
        ASSERT_TRUE(capture.open(QIODevice::ReadOnly));
        const QByteArray lines = capture.readAll();
        EXPECT_TRUE(lines.contains("\tC219\t") && lines.contains("1216 bytes")) << lines.constData();
    }
    g_CaptureLog.Close();

    std::vector<SyncQueue> queues(8);
    std::vector<const SyncQueue*> fronts;
    for (SyncQueue& q : queues) {
        q.Init(3, 12, false, 8);
        ZQM_OneRat rat;
        rat.markers[0].active = rat.markers[0].found = true;
        rat.markers[0].full.x = 5.0f;
        rat.markers[0].full.y = 10.0f;
        SyncQueue::FrameStamp stamp;
        stamp.frameHeight = 100;
        stamp.frameNumber = 77;
        q.PushMarkers(rat, stamp);
        fronts.push_back(&q);
    }
    {
        platform::CSLock guard(Get3DLock());
        sender.FillPacket(fronts, std::vector<bool>(10, true));
        sender.SendPending();
    }
    const QByteArray p = Receive(receiver);
    ASSERT_EQ(p.size(), 1216);
    EXPECT_EQ(p.left(4), QByteArray("\x55\xAA\x00\xFF", 4));
    EXPECT_EQ(BE32(p, 4), 77u);
    EXPECT_EQ(BEF(p, 8), 5.0f);
    EXPECT_EQ(BEF(p, 12), 90.0f);
    // The last camera's first marker, then the last combination word.
    EXPECT_EQ(BEF(p, 8 + 7 * 96), 5.0f);
    EXPECT_EQ(BE32(p, 1212), (1u << 16) | (10u << 8));

    QFile f(layoutFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Packet: 1216 bytes, 303 words after the header")));
    EXPECT_TRUE(text.contains(QStringLiteral("Byte order: big-endian")));
    f.remove();
    sender.Disconnect();
}

// Run only by the test below, inside a network namespace of its own that
// has nothing but a loopback interface.
TEST(UdpSenderInNamespace, DISABLED_ConnectWithOnlyTheLoopback)
{
    synctest::App();
    CTDTSender sender;
    sender.SetHostName(QStringLiteral("127.0.0.1"));
    EXPECT_EQ(sender.Connect(), CTDTSender::kNoNetwork);
    EXPECT_FALSE(sender.IsConnected());
}

TEST(UdpSender, AMachineWithOnlyTheLoopbackGivesCodeTwo)
{
    synctest::App();
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        GTEST_SKIP() << "unshare(1) is not installed: no network namespace can be made";
    QProcess probe;
    probe.start(unshare, {QStringLiteral("-rn"), QStringLiteral("true")});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        GTEST_SKIP() << "this machine does not allow an unprivileged network namespace (unshare -rn): "
                     << probe.readAllStandardError().toStdString();
    QProcess child;
    child.start(unshare, {QStringLiteral("-rn"), QCoreApplication::applicationFilePath(),
                          QStringLiteral("--gtest_also_run_disabled_tests"),
                          QStringLiteral("--gtest_filter=UdpSenderInNamespace.DISABLED_ConnectWithOnlyTheLoopback")});
    ASSERT_TRUE(child.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
}

TEST(UdpSender, TriplesStayWithinTheLayoutAndMarkMissingTriangulations)
{
    CTDTSender sender;
    UdpLayout layout;
    layout.trackingType = 2;
    layout.cameras = {{0, 1, false, 0}, {1, 1, false, 0}};
    layout.triples = 2;
    ASSERT_TRUE(sender.PrepareLayout(layout));
    EXPECT_EQ(sender.GetPacketLength(), 8 + 8 + 8 + 24);
    // Three eligible objects for a layout of two: the third is not written.
    sender.Set3DCoords({{true, true, 1, 2, 3}, {false, true, 7, 7, 7}, {true, false}, {true, true, 9, 9, 9}});
    SyncQueue a, b;
    a.Init(2, 1, false, 0);
    b.Init(2, 1, false, 0);
    PushLedFrame(a, 5, 1.0f);
    PushLedFrame(b, 5, 1.0f);
    platform::CSLock guard(Get3DLock());
    sender.FillPacket({&a, &b}, {});
    EXPECT_EQ(sender.GetWrittenCount(), 1u);
}

// Sources of the matching tests: queues per slot, all recording.
class FakeSources : public SyncSources {
public:
    bool IsCameraMode() const override { return true; }
    std::vector<int32_t> SwitchedOnCameras() const override { return on; }
    SyncQueue* QueueOf(int32_t slot) override { return &queues[size_t(slot)]; }
    bool AreAllCamerasRecording() const override { return recording; }
    int32_t TrackingMode() const override { return 2; }
    std::vector<bool> CombinationStates() override { return {}; }
    std::vector<int32_t> on{0, 1};
    bool recording = true;
    std::array<SyncQueue, 8> queues;
};

std::vector<int32_t> Matched(const std::vector<SyncQueue*>& queues, int64_t* dropped)
{
    std::vector<int32_t> frames;
    MatchQueuedFrames(queues, [&] { frames.push_back(queues[0]->Front().frameNumber); }, dropped);
    return frames;
}

TEST(SyncMatching, FramesLineUpInOrderAndLostFramesNeverStall)
{
    SyncQueue a, b;
    a.Init(2, 1, false, 0);
    b.Init(2, 1, false, 0);
    int64_t dropped = 0;
    PushLedFrame(a, 10, 1);
    PushLedFrame(a, 11, 1);
    PushLedFrame(b, 10, 1);
    PushLedFrame(b, 11, 1);
    EXPECT_EQ(Matched({&a, &b}, &dropped), (std::vector<int32_t>{10, 11}));
    EXPECT_EQ(a.GetLastMatchedFrame(), 11);

    // A at 12, B at 11: B's 11 is dropped, 12 waits for B.
    PushLedFrame(a, 12, 1);
    PushLedFrame(b, 11, 1);
    EXPECT_TRUE(Matched({&a, &b}, &dropped).empty());
    EXPECT_EQ(dropped, 1);
    PushLedFrame(b, 12, 1);
    EXPECT_EQ(Matched({&a, &b}, &dropped), (std::vector<int32_t>{12}));

    // One frame lost every 1,000 by either camera: every other frame goes out.
    dropped = 0;
    int32_t matched = 0;
    for (int32_t f = 13; f < 5013; ++f) {
        if (f % 1000 != 0)
            PushLedFrame(a, f, 1);
        if (f % 1000 != 500)
            PushLedFrame(b, f, 1);
        matched += int32_t(Matched({&a, &b}, &dropped).size());
    }
    EXPECT_EQ(matched, 5000 - 10);
    EXPECT_EQ(dropped, 10);
}

TEST(SyncMatching, OneCameraOfFourSlotsDoesNotWaitForTheOthers)
{
    FakeSources sources;
    sources.on = {2};
    SyncThread thread(sources, nullptr, nullptr);
    thread.ResetSyncEvents();
    std::vector<platform::Event*> all;
    for (int s = 0; s < SyncThread::kSlotCount; ++s)
        all.push_back(&thread.EventOf(s));
    EXPECT_FALSE(platform::Event::WaitAll(all, 10));
    thread.SignalDataReady(2);
    EXPECT_TRUE(platform::Event::WaitAll(all, 1000));
}

// Two LED cameras' queues and a connected external sender whose thread runs,
// with the greeting packet already taken off the receiver.
void PrepareTwoCameraSender(FakeSources& sources, CExtSender& ext, QUdpSocket& receiver)
{
    for (int s : {0, 1})
        sources.queues[size_t(s)].Init(2, 1, false, 0);
    ext.Sender().SetHostName(QStringLiteral("127.0.0.1"));
    ASSERT_EQ(ext.Sender().Connect(), 0);
    Receive(receiver);
    UdpLayout layout;
    layout.trackingType = 2;
    layout.cameras = {{0, 1, false, 0}, {1, 1, false, 0}};
    ASSERT_TRUE(ext.Sender().PrepareLayout(layout));
    ASSERT_TRUE(ext.StartThread());
}

// The receiver on the sender's port, the sources of two LED cameras, the
// connected external sender and the matching thread (not started), taken
// down in turn at the end.
template <class Sources>
struct TwoCameraSync {
    TwoCameraSync()
    {
        synctest::App();
        bound = BindTheFixedPort(receiver);
    }
    ~TwoCameraSync()
    {
        thread.Stop();
        ext.StopThread();
        ext.Sender().Disconnect();
    }
    void Prepare()
    {
        ASSERT_TRUE(bound);
        PrepareTwoCameraSender(sources, ext, receiver);
    }
    std::tuple<QUdpSocket&, Sources&, CExtSender&, SyncThread&> Parts()
    {
        return {receiver, sources, ext, thread};
    }
    QUdpSocket receiver;
    Sources sources;
    CExtSender ext;
    SyncThread thread{sources, nullptr, &ext};
    testing::AssertionResult bound = testing::AssertionFailure();
};

TEST(SyncMatching, TheThreadFillsAndSendsPacketsOfMatchedFrames)
{
    TwoCameraSync<FakeSources> sync;
    ASSERT_NO_FATAL_FAILURE(sync.Prepare());
    auto [receiver, sources, ext, thread] = sync.Parts();
    SetSyncThread(&thread);
    ASSERT_TRUE(thread.Start());
    for (int32_t f = 1; f <= 20; ++f) {
        for (int s : {0, 1}) {
            {
                platform::CSLock guard(Get3DLock());
                PushLedFrame(sources.queues[size_t(s)], f, float(f));
            }
            SignalSyncDataReady(s);
        }
        const QByteArray p = Receive(receiver);
        ASSERT_EQ(p.size(), 24) << f;
        EXPECT_EQ(BE32(p, 4), uint32_t(f));
        EXPECT_EQ(BEF(p, 8), float(f));
    }
    // Shut-down with both threads running: both joined.
    thread.Stop();
    SetSyncThread(nullptr);
}

// Sources whose first camera delivers its next frame while the thread is still sending
// the current one: that frame's signal must not be cleared by the end of the pass.
class FrameDuringPassSources : public FakeSources {
public:
    std::vector<bool> CombinationStates() override
    {
        if (!pushed) {
            pushed = true;
            PushLedFrame(queues[0], 2, 2.0f);
            if (thread)
                thread->SignalDataReady(0);
        }
        return {};
    }
    SyncThread* thread = nullptr;
    bool pushed = false;
};

// Camera `slot` queues frame `frame` and signals it.
void QueueAndSignal(FakeSources& sources, SyncThread& thread, int slot, int32_t frame)
{
    {
        platform::CSLock guard(Get3DLock());
        PushLedFrame(sources.queues[size_t(slot)], frame, float(frame));
    }
    thread.SignalDataReady(slot);
}

// The next datagram is the packet of `frame`.
void ExpectPacketOf(QUdpSocket& receiver, uint32_t frame)
{
    const QByteArray p = Receive(receiver);
    ASSERT_EQ(p.size(), 24);
    EXPECT_EQ(BE32(p, 4), frame);
}

TEST(SyncMatching, AFrameSignalledDuringAPassIsMatchedWhenItsPartnerArrives)
{
    TwoCameraSync<FrameDuringPassSources> sync;
    ASSERT_NO_FATAL_FAILURE(sync.Prepare());
    auto [receiver, sources, ext, thread] = sync.Parts();
    sources.thread = &thread;
    ASSERT_TRUE(thread.Start());
    for (int s : {0, 1})
        QueueAndSignal(sources, thread, s, 1);
    ExpectPacketOf(receiver, 1);
    // Camera 0's frame 2 came during the pass; camera 1's comes now.
    QueueAndSignal(sources, thread, 1, 2);
    ExpectPacketOf(receiver, 2);
    thread.Stop();
}

// Sources whose first camera delivers its next frame just after the thread's
// wait returned, before its pass: the signal is the camera's, and stays.
class FrameAfterWakeSources : public FakeSources {
public:
    std::vector<int32_t> SwitchedOnCameras() const override
    {
        // The first call is the thread's start, the second the re-arming after
        // the first wake-up.
        if (++calls == 2) {
            PushLedFrame(const_cast<SyncQueue&>(queues[0]), 2, 2.0f);
            thread->SignalDataReady(0);
        }
        return on;
    }
    SyncThread* thread = nullptr;
    mutable int calls = 0;
};

// A recording's last frames: camera 0's frame 2 arrives as the thread wakes
// for frame 1, and by the time camera 1's frame 2 arrives both cameras have
// stopped recording. Frame 2 still leaves.
TEST(SyncMatching, ARecordingsLastFrameLeavesAfterItsCamerasStopped)
{
    TwoCameraSync<FrameAfterWakeSources> sync;
    ASSERT_NO_FATAL_FAILURE(sync.Prepare());
    auto [receiver, sources, ext, thread] = sync.Parts();
    sources.thread = &thread;
    ASSERT_TRUE(thread.Start());
    for (int s : {0, 1})
        QueueAndSignal(sources, thread, s, 1);
    ExpectPacketOf(receiver, 1);
    sources.recording = false;
    QueueAndSignal(sources, thread, 1, 2);
    ExpectPacketOf(receiver, 2);
    // Nothing is left to send: no further packet.
    thread.SignalDataReady(0);
    thread.SignalDataReady(1);
    EXPECT_TRUE(Receive(receiver).isEmpty());
    thread.Stop();
}

// A camera queues its last two frames before the thread's pass, the second
// signal falling on the first; the pass sends frame 1. Both cameras stop
// recording, and the other camera's frame 2 arrives: the first camera never
// signals again, and frame 2 still leaves.
TEST(SyncMatching, ALastFrameWhoseSignalFellOnTheOneBeforeLeavesWithItsPartner)
{
    TwoCameraSync<FakeSources> sync;
    ASSERT_NO_FATAL_FAILURE(sync.Prepare());
    auto [receiver, sources, ext, thread] = sync.Parts();
    ASSERT_TRUE(thread.Start());
    // The thread waits for both cameras: the first one's two signals are one.
    QueueAndSignal(sources, thread, 0, 1);
    QueueAndSignal(sources, thread, 0, 2);
    QueueAndSignal(sources, thread, 1, 1);
    ExpectPacketOf(receiver, 1);
    sources.recording = false;
    QueueAndSignal(sources, thread, 1, 2);
    QByteArray p;
    for (int i = 0; i < 4 && p.isEmpty(); ++i)
        p = Receive(receiver);
    ASSERT_EQ(p.size(), 24) << "frame 2 never left";
    EXPECT_EQ(BE32(p, 4), 2u);
    thread.Stop();
}

}  // namespace

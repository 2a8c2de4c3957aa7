// UDP packets to external equipment: eight simulated cameras at 60 fps
// matched by the synchronisation thread and sent by the sender thread to a
// localhost receiver for a long run (10 minutes by default,
// MORVEXA_UDP_SOAK_SECONDS to change it), counting lost packets; and the
// sender's peak packet rate beside raw writeDatagram of the same packets.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QUdpSocket>
#include <QVariant>
#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "BenchCommon.h"
#include "calib3d/SyncQueue.h"
#include "sync/CTDTSender.h"
#include "sync/SyncThread.h"
#include "tracking/ZQM_OneRat.h"

namespace {

// Each benchmark asks a CTDTSender prepared with the eight-camera layout for its packet length,
// then starts a Receiver that counts only datagrams of that length and supplies the port to send
// to. The soak drives the threaded path: LED frames enter the Sources queues under the 3-D lock,
// each camera is signalled to the SyncThread, and a CExtSender does the sending. The peak-rate run
// calls FillPacket and SendPending directly, and the raw run writes one constant buffer.
constexpr int kCameras = 8;
constexpr int kLeds = 3;

// QCoreApplication keeps references to argc and argv, so both are static and outlive this call.
// The object is created on the first call and never deleted.
QCoreApplication* App()
{
    static int argc = 1;
    static char name[] = "bench_udp";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return app;
}

class Sources final : public SyncSources {
public:
    Sources()
    {
        for (auto& q : queues)
            q.Init(2, kLeds, false, 0);
    }
    bool IsCameraMode() const override { return true; }
    // Written out by hand, so it has to change together with kCameras; QueueOf indexes the array
    // with a slot unchecked.
    std::vector<int32_t> SwitchedOnCameras() const override { return {0, 1, 2, 3, 4, 5, 6, 7}; }
    SyncQueue* QueueOf(int32_t slot) override { return &queues[size_t(slot)]; }
    bool AreAllCamerasRecording() const override { return true; }
    int32_t TrackingMode() const override { return 2; }
    std::vector<bool> CombinationStates() override { return {}; }
    std::array<SyncQueue, kCameras> queues;
};

// Takes no lock itself: the soak calls it with the 3-D lock held because the synchronisation
// thread is running. With x = 20 the three LEDs lie at 20, 21 and 22.
void PushFrame(SyncQueue& q, int32_t frame, float x)
{
    ZQM_OneRat rat;
    for (int i = 0; i < kLeds; ++i) {
        rat.leds[i].active = true;
        rat.leds[i].found = true;
        rat.leds[i].full.x = x + float(i);
        rat.leds[i].full.y = 10.0f;
    }
    SyncQueue::FrameStamp stamp;
    stamp.frameHeight = 480;
    stamp.frameNumber = frame;
    q.PushLeds(rat, stamp);
}

UdpLayout EightCameraLayout()
{
    // Type 2 and the LED count repeat what Sources reports and initialises its queues with, so
    // both places must change together.
    UdpLayout layout;
    layout.trackingType = 2;
    for (int s = 0; s < kCameras; ++s)
        layout.cameras.push_back({s, kLeds, false, 0});
    return layout;
}

// A receiver on its own thread counting the datagrams of one length.
class Receiver {
public:
    explicit Receiver(int32_t length) : length_(length)
    {
        std::promise<uint16_t> port;
        auto bound = port.get_future();
        // The socket is created inside the thread so that it belongs to the thread that reads it.
        // Binding to port 0 lets the system choose a free port, and the constructor waits on the
        // future until that number is known.
        thread_ = std::thread([this, &port] {
            QUdpSocket socket;
            socket.bind(QHostAddress::LocalHost, 0);
            socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(4 << 20));
            port.set_value(socket.localPort());
            QByteArray d(65536, '\0');
            while (!stop_.load()) {
                // The wait ends after 50 ms at most, so stop_ is checked again even when no
                // datagram arrives.
                if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(50))
                    continue;
                // Empties the socket before waiting again. A failed read returns -1 and so is not
                // counted.
                while (socket.hasPendingDatagrams())
                    if (socket.readDatagram(d.data(), d.size()) == length_)
                        received_.fetch_add(1);
            }
        });
        port_ = bound.get();
    }
    ~Receiver()
    {
        // The flag must be set before the join, or the loop would never end.
        stop_ = true;
        thread_.join();
    }
    uint16_t Port() const { return port_; }
    int64_t Received() const { return received_.load(); }

private:
    int32_t length_;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> received_{0};
    std::thread thread_;
};

void BM_EightCamerasAt60FpsToLocalhost(benchmark::State& state)
{
    App();
    const char* env = std::getenv("MORVEXA_UDP_SOAK_SECONDS");
    const double seconds = morvexa::bench::IsSmoke() ? 1.0 : (env ? std::atof(env) : 600.0);
    for (auto _ : state) {
        Sources sources;
        CExtSender ext;
        ext.Sender().SetHostName(QStringLiteral("127.0.0.1"));
        const UdpLayout layout = EightCameraLayout();
        // Used only to learn the packet length, which the receiver needs before the real sender
        // has a port to connect to.
        CTDTSender probe;
        probe.PrepareLayout(layout);
        Receiver receiver(probe.GetPacketLength());
        ext.Sender().SetPeerPort(receiver.Port());
        if (ext.Sender().Connect() != CTDTSender::kConnected || !ext.Sender().PrepareLayout(layout) ||
            !ext.StartThread()) {
            state.SkipWithError("the sender could not start");
            return;
        }
        SyncThread sync(sources, nullptr, &ext);
        SetSyncThread(&sync);
        sync.Start();
        // Integer division gives 16666 us, so the default 600 s makes 36000 frames in about 599.98
        // s.
        const auto period = std::chrono::microseconds(1000000 / 60);
        const int32_t frames = int32_t(seconds * 60.0);
        auto next = std::chrono::steady_clock::now();
        for (int32_t f = 1; f <= frames; ++f) {
            for (int s = 0; s < kCameras; ++s) {
                {
                    // The inner scope releases the lock before the camera is signalled.
                    platform::CSLock guard(Get3DLock());
                    PushFrame(sources.queues[size_t(s)], f, float(f % 600));
                }
                SignalSyncDataReady(s);
            }
            // The deadline advances from the previous deadline, not from the current time, so one
            // late wake-up does not shift the later frames.
            next += period;
            std::this_thread::sleep_until(next);
        }
        // Gives the last frames time to be matched and sent before the threads stop; the shorter
        // sleep further down lets the receiver read what is still in its socket buffer.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sync.Stop();
        SetSyncThread(nullptr);
        ext.StopThread();
        ext.Sender().Disconnect();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        state.counters["frames"] = frames;
        state.counters["received"] = double(receiver.Received());
        // Expects one packet per frame number, not per camera, so a frame that was never matched
        // counts as lost too.
        state.counters["lost"] = double(frames - receiver.Received());
        state.counters["dropped_entries"] = double(sync.GetDroppedEntries());
    }
}
// One iteration is the whole run. Real time is used because this thread mostly sleeps, which CPU
// time would not show.
BENCHMARK(BM_EightCamerasAt60FpsToLocalhost)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Peak rate: one packet filled from the eight queues' fronts and sent, as the
// synchronisation and sender threads do for each matched frame.
void BM_SenderPeakRate(benchmark::State& state)
{
    App();
    Sources sources;
    for (int s = 0; s < kCameras; ++s)
        PushFrame(sources.queues[size_t(s)], 1, 20.0f);
    CTDTSender sender;
    sender.SetHostName(QStringLiteral("127.0.0.1"));
    const UdpLayout layout = EightCameraLayout();
    sender.PrepareLayout(layout);
    Receiver receiver(sender.GetPacketLength());
    sender.SetPeerPort(receiver.Port());
    if (sender.Connect() != CTDTSender::kConnected || !sender.PrepareLayout(layout)) {
        state.SkipWithError("the sender could not connect");
        return;
    }
    // The queues are reached through const pointers and nothing is pushed in the loop, so each
    // packet is filled from the same frame 1.
    std::vector<const SyncQueue*> fronts;
    for (auto& q : sources.queues)
        fronts.push_back(&q);
    for (auto _ : state) {
        // Taken inside the loop, so the cost of locking is part of the measured rate.
        platform::CSLock guard(Get3DLock());
        sender.FillPacket(fronts, {});
        sender.SendPending();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["packet_bytes"] = sender.GetPacketLength();
    sender.Disconnect();
}
BENCHMARK(BM_SenderPeakRate)->MinTime(morvexa::bench::IsSmoke() ? 0.001 : 2.0);

// The baseline: writeDatagram of a packet of the same length, nothing else.
void BM_RawWriteDatagram(benchmark::State& state)
{
    App();
    // Never connected; it only supplies the packet length.
    CTDTSender sizer;
    sizer.PrepareLayout(EightCameraLayout());
    Receiver receiver(sizer.GetPacketLength());
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::AnyIPv4), 0);
    const QByteArray packet(sizer.GetPacketLength(), '\x11');
    const QHostAddress to(QHostAddress::LocalHost);
    for (auto _ : state)
        benchmark::DoNotOptimize(socket.writeDatagram(packet, to, receiver.Port()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawWriteDatagram)->MinTime(morvexa::bench::IsSmoke() ? 0.001 : 2.0);

}  // namespace

BENCHMARK_MAIN();

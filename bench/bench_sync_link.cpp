// Event words to the acquisition system: the latency from source 0's hand-over
// (the frame's entry flushed through the link) to the simulated server's
// receipt, and the cost per word of the link beside a direct call of the
// device-client module's entry point, both to the same running server.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "BenchCommon.h"
#include "platform/DynamicLibrary.h"
#include "sync/AcquisitionLink.h"

namespace {

// The server under the control program's name, its reports read from a pipe.
class Server {
public:
    Server()
    {
        program_ = QDir(dir_.path()).filePath(QStringLiteral("ZorvControl"));
        QFile::copy(QStringLiteral(MORVEXA_BIN_DIR "/zorv_acq_sim"), program_);
        QFile::setPermissions(program_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The benchmark's session: its runtime folder, where the server
        // listens and the client looks for it.
        qputenv("XDG_RUNTIME_DIR", dir_.path().toUtf8());
        process_.start(program_, {});
        ok_ = process_.waitForStarted(5000) && WaitLine("ready", 5000);
    }
    ~Server()
    {
        process_.write("quit\n");
        process_.closeWriteChannel();
        if (!process_.waitForFinished(3000))
            process_.kill();
    }
    bool Ok() const { return ok_; }
    // Waits for a report starting with `prefix`, dropping the others.
    bool WaitLine(const char* prefix, int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            while (process_.canReadLine())
                if (process_.readLine().startsWith(prefix))
                    return true;
            process_.waitForReadyRead(5);
        }
        return false;
    }
    // Reads every pending report; the number of word reports among them.
    int DrainWords(int wanted, int ms)
    {
        int words = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (words < wanted && std::chrono::steady_clock::now() < end) {
            while (process_.canReadLine())
                if (process_.readLine().startsWith("word"))
                    ++words;
            if (words < wanted)
                process_.waitForReadyRead(5);
        }
        return words;
    }

private:
    QTemporaryDir dir_;
    QString program_;
    QProcess process_;
    bool ok_ = false;
};

QCoreApplication* App()
{
    static int argc = 1;
    static char name[] = "bench_sync_link";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return app;
}

const QString kModule = QStringLiteral(MORVEXA_BIN_DIR "/Kestrova.so");

void PrepareLink(AcquisitionLink& link)
{
    link.Reset();
    link.LoadDeviceClient(kModule);
    link.timeZero = 1000000;
    link.timeZeroReceived = true;
}

void SendOneEntry(AcquisitionLink& link, uint16_t word, double t)
{
    link.AddWord(word);
    link.SetPacketTime(t);
    link.AdvancePacket();
    link.FlushPacket();
}

// One word at a time: the hand-over, then the wait for its receipt.
void BM_HandOverToReceipt(benchmark::State& state)
{
    App();
    Server server;
    AcquisitionLink& link = GetAcquisitionLink();
    PrepareLink(link);
    if (!server.Ok() || !link.IsDeviceClientLoaded()) {
        state.SkipWithError("no simulated server or module");
        return;
    }
    std::vector<double> us;
    double t = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        SendOneEntry(link, 0x5400, t += 1.0 / 60.0);
        if (server.DrainWords(1, 1000) != 1) {
            state.SkipWithError("a word was not received");
            break;
        }
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    if (!us.empty()) {
        std::sort(us.begin(), us.end());
        state.counters["p50_us"] = us[us.size() / 2];
        state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
        state.counters["max_us"] = us.back();
    }
    link.Reset();
}
BENCHMARK(BM_HandOverToReceipt)->Iterations(morvexa::bench::IsSmoke() ? 20 : 5000)->UseRealTime();

// The cost on the frame thread per word, through the link and straight to the
// module's entry point; the server's receipts are drained after each batch.
constexpr int kBatch = 100;

void BM_WordThroughLink(benchmark::State& state)
{
    App();
    Server server;
    AcquisitionLink& link = GetAcquisitionLink();
    PrepareLink(link);
    if (!server.Ok() || !link.IsDeviceClientLoaded()) {
        state.SkipWithError("no simulated server or module");
        return;
    }
    double t = 0.0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            SendOneEntry(link, uint16_t(0x5400 + i), t += 1.0 / 60.0);
        state.PauseTiming();
        server.DrainWords(kBatch, 2000);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    link.Reset();
}
BENCHMARK(BM_WordThroughLink)->Iterations(morvexa::bench::IsSmoke() ? 2 : 200);

void BM_WordDirectModuleCall(benchmark::State& state)
{
    App();
    Server server;
    platform::DynamicLibrary module;
    using Send = void (*)(const uint16_t*, const uint64_t*, int32_t);
    Send send = module.Load(kModule) ? module.ResolveAs<Send>("SendTimeStampedEventWords") : nullptr;
    if (!server.Ok() || !send) {
        state.SkipWithError("no simulated server or module");
        return;
    }
    uint64_t stamp = 1000000;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            const uint16_t word = uint16_t(0x5400 + i);
            stamp += 667;
            send(&word, &stamp, 1);
        }
        state.PauseTiming();
        server.DrainWords(kBatch, 2000);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_WordDirectModuleCall)->Iterations(morvexa::bench::IsSmoke() ? 2 : 200);

}  // namespace

BENCHMARK_MAIN();

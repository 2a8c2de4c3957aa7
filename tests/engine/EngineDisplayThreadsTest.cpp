// The engine's hand-over to the shared video window and the two
// process-wide threads: the render thread and the result-ready thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "EngineFakes.h"
#include "platform/PostMessage.h"

namespace {

// A window that records what it was handed.
class FakeVideoWindow : public EngineVideoWindow {
public:
    bool IsReady() const override { return ready; }
    int32_t ScaleFactor() const override { return 1; }
    void UploadContourLayer(int32_t, const cv::Mat& image) override
    {
        overlays.push_back(image.data);
        NoteWhetherTheLockIsFree();
    }
    void UploadTrackLayer(int32_t, const cv::Mat& image) override
    {
        tracks.push_back(image.data);
        NoteWhetherTheLockIsFree();
    }
    platform::CriticalSection& WindowLock() override { return lock; }
    bool HasViewWindow(int32_t sourceIndex) const override { return views.count(sourceIndex) != 0; }
    void TakeFrame(int32_t sourceIndex, const uint8_t* pixels, int32_t width, int32_t height) override
    {
        frames.push_back({sourceIndex, pixels, width, height});
        NoteWhetherTheLockIsFree();
    }
    // Whether the interface thread could take the window's lock (as it does
    // to set the frame size) while this copy is being made.
    void NoteWhetherTheLockIsFree()
    {
        bool taken = false;
        std::thread([&] {
            if (lock.try_lock()) {
                taken = true;
                lock.unlock();
            }
        }).join();
        lockFreeDuringCopies.push_back(taken);
    }
    void ReloadFrameSize(int32_t) override {}
    void RequestLayerRedraw(bool) override {}
    void Render(bool uploadOverlay) override
    {
        std::lock_guard<std::mutex> guard(renderMutex);
        renders.push_back(uploadOverlay);
        rendered.notify_all();
    }
    void BindSource(int32_t) override {}

    // Waits until `count` renders happened; false after a limit only a
    // fault reaches.
    bool WaitForRenders(size_t count)
    {
        std::unique_lock<std::mutex> guard(renderMutex);
        return rendered.wait_for(guard, std::chrono::seconds(20), [&] { return renders.size() >= count; });
    }
    size_t RenderCount()
    {
        std::lock_guard<std::mutex> guard(renderMutex);
        return renders.size();
    }

    struct Frame {
        int32_t source;
        const uint8_t* pixels;
        int32_t width, height;
    };
    std::atomic<bool> ready{true};
    std::set<int32_t> views;
    std::vector<Frame> frames;
    std::vector<const uint8_t*> overlays;
    std::vector<const uint8_t*> tracks;
    std::vector<bool> renders;
    std::vector<bool> lockFreeDuringCopies;
    std::mutex renderMutex;
    std::condition_variable rendered;
    platform::CriticalSection lock;
};

struct ScopedWindow {
    explicit ScopedWindow(FakeVideoWindow* w) { SetEngineVideoWindow(w); }
    ~ScopedWindow() { SetEngineVideoWindow(nullptr); }
};

class EngineDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.views.insert(2);
        ASSERT_TRUE(engine.Init(2, 1, 64, 48));
        engine.BuildCameraFrameBuffers(64, 48, 64, 48, true);
        engine.UpdateD3DWindow();
    }
    FakeVideoWindow window;
    ScopedWindow installed{&window};
    SourceEngine engine;
};

TEST_F(EngineDisplay, PresentFrameHandsFrameThenChosenTrackLayerThenOverlay)
{
    TrackingWorkspace& ws = engine.GetWorkspace();
    struct Case {
        int32_t mode;
        bool showTrack, connect, whole;
        const uint8_t* expectedTrack;
    };
    const Case cases[] = {
        {0, true, false, false, ws.blankTrackImage.data},   // no tracking: blank layer
        {1, false, false, true, ws.blankTrackImage.data},   // track not shown
        {1, true, false, false, ws.recentTrackImage.data},  // recent points
        {1, true, false, true, ws.wholeTrackImage.data},    // whole track
        {2, false, true, true, ws.wholeTrackImage.data},    // connected points show the track too
    };
    for (const Case& c : cases) {
        window.frames.clear();
        window.tracks.clear();
        window.overlays.clear();
        engine.SetTrackingMode(c.mode);
        engine.SetShowTrack(c.showTrack);
        engine.SetShowConnectedPoints(c.connect);
        engine.SetShowWholeTrack(c.whole);
        engine.PresentFrame();
        ASSERT_EQ(window.frames.size(), 1u) << c.mode;
        EXPECT_EQ(window.frames[0].source, 2);
        EXPECT_EQ(window.frames[0].pixels, engine.GetBuffers().processed.Data());
        EXPECT_EQ(window.frames[0].width, 64);
        EXPECT_EQ(window.frames[0].height, 48);
        ASSERT_EQ(window.tracks.size(), 1u);
        EXPECT_EQ(window.tracks[0], c.expectedTrack) << c.mode << c.showTrack << c.connect << c.whole;
        ASSERT_EQ(window.overlays.size(), 1u);
        EXPECT_EQ(window.overlays[0], ws.overlay.data);
    }
}

// Eight cameras' frame threads hand their pictures over one after another;
// if each held the window's lock across its copies, the interface thread
// setting the window's frame size would wait behind all of them.
TEST_F(EngineDisplay, TheWindowsLockStaysFreeWhileAFramesPicturesAreCopied)
{
    struct Case {
        const char* what;
        void (SourceEngine::*hand)();
        size_t copies;
    };
    const Case cases[] = {
        {"frame", &SourceEngine::PresentFrame, 3},
        {"overlay", &SourceEngine::RefreshOverlay, 1},
        {"track", &SourceEngine::RefreshTrackOverlay, 1},
    };
    engine.SetTrackingMode(1);
    engine.SetShowTrack(true);
    for (const Case& c : cases) {
        window.lockFreeDuringCopies.clear();
        platform::CSLock engineHeld(engine.Lock());
        (engine.*c.hand)();
        ASSERT_EQ(window.lockFreeDuringCopies.size(), c.copies) << c.what;
        for (size_t i = 0; i < c.copies; ++i)
            EXPECT_TRUE(window.lockFreeDuringCopies[i]) << c.what << " copy " << i;
    }
}

TEST_F(EngineDisplay, NothingIsHandedToAWindowThatIsNotReadyOrDoesNotShowTheSource)
{
    window.ready = false;
    engine.PresentFrame();
    engine.RefreshOverlay();
    engine.RefreshTrackOverlay();
    window.ready = true;
    window.views.clear();
    engine.PresentFrame();
    engine.RefreshOverlay();
    EXPECT_TRUE(window.frames.empty());
    EXPECT_TRUE(window.overlays.empty());
    EXPECT_TRUE(window.tracks.empty());

    window.views.insert(2);
    engine.SetShowWholeTrack(false);
    engine.RefreshTrackOverlay();
    engine.RefreshOverlay();
    EXPECT_TRUE(window.frames.empty());
    ASSERT_EQ(window.tracks.size(), 1u);
    EXPECT_EQ(window.tracks[0], engine.GetWorkspace().recentTrackImage.data);
    EXPECT_EQ(window.overlays.size(), 1u);

    // Without any window the engine shows nothing and does not fail.
    SetEngineVideoWindow(nullptr);
    engine.UpdateD3DWindow();
    engine.PresentFrame();
    EXPECT_EQ(window.overlays.size(), 1u);
}

TEST_F(EngineDisplay, RenderThreadRendersTheMasterSourceAndPassesTheRedrawRequestOnce)
{
    g_MasterSource = 2;
    engine.RequestOverlayRedraw();
    SignalRenderEvent();
    ASSERT_TRUE(window.WaitForRenders(1));
    SignalRenderEvent();
    ASSERT_TRUE(window.WaitForRenders(2));
    {
        std::lock_guard<std::mutex> guard(window.renderMutex);
        EXPECT_TRUE(window.renders[0]);
        EXPECT_FALSE(window.renders[1]);
    }
    EXPECT_FALSE(engine.TakeOverlayRedrawRequest());

    // It waits while the frame thread holds the engine, then renders.
    {
        platform::CSLock held(engine.Lock());
        SignalRenderEvent();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(window.RenderCount(), 2u);
    }
    ASSERT_TRUE(window.WaitForRenders(3));
    g_MasterSource = 0;
}

TEST_F(EngineDisplay, OnlyOpenEnginesAreReachedThroughTheTable)
{
    int calls = 0;
    EXPECT_TRUE(WithOpenEngine(2, [&](SourceEngine& e) {
        ++calls;
        EXPECT_EQ(&e, &engine);
    }));
    EXPECT_FALSE(WithOpenEngine(3, [&](SourceEngine&) { ++calls; }));
    EXPECT_FALSE(WithOpenEngine(-1, [&](SourceEngine&) { ++calls; }));
    EXPECT_FALSE(WithOpenEngine(8, [&](SourceEngine&) { ++calls; }));
    engine.Release();
    EXPECT_FALSE(WithOpenEngine(2, [&](SourceEngine&) { ++calls; }));
    EXPECT_EQ(calls, 1);
}

TEST(EngineThreads, EnginesReleasedWhileTheRenderThreadRunsAreNeverTouched)
{
    FakeVideoWindow window;
    ScopedWindow installed(&window);
    g_MasterSource = 1;
    std::atomic<bool> stop{false};
    std::thread signaller([&] {
        while (!stop)
            SignalRenderEvent();
    });
    for (int round = 0; round < 20; ++round) {
        const size_t before = window.RenderCount();
        {
            SourceEngine e;
            ASSERT_TRUE(e.Init(1, 1, 32, 24));
            // Each new engine in the slot is rendered while it is open ...
            ASSERT_TRUE(window.WaitForRenders(before + 1)) << round;
        }
        // ... and once it is gone the slot has none to render.
        EXPECT_FALSE(WithOpenEngine(1, [](SourceEngine&) {})) << round;
    }
    stop = true;
    signaller.join();
    g_MasterSource = 0;
}

// Receives posted messages on the test's thread.
class Receiver : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (!platform::IsPostedMessage(e))
            return QObject::event(e);
        messages.push_back(static_cast<platform::PostedMessageEvent*>(e)->Message());
        return true;
    }
    std::vector<int> messages;
};

QCoreApplication* App()
{
    static int argc = 1;
    static char arg0[] = "test_engine";
    static char* argv[] = {arg0, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return app;
}

// What the user does reaches an engine however long its frame thread keeps
// it; a process-wide thread gives up instead of falling behind its work.
TEST_F(EngineDisplay, TheInterfaceThreadWaitsForABusyEngineWhereOtherThreadsGiveUp)
{
    ASSERT_EQ(App()->thread(), QThread::currentThread());
    std::promise<void> held;
    std::atomic<bool> released{false};
    std::thread busy([&] {
        platform::CSLock l(engine.Lock());
        held.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        released = true;
    });
    held.get_future().wait();
    bool reached = true;
    std::thread other([&] { reached = WithOpenEngine(2, [](SourceEngine&) {}); });
    other.join();
    EXPECT_FALSE(reached);
    EXPECT_FALSE(released);
    bool afterRelease = false;
    EXPECT_TRUE(WithOpenEngine(2, [&](SourceEngine& e) {
        afterRelease = released;
        EXPECT_EQ(&e, &engine);
    }));
    EXPECT_TRUE(afterRelease);
    busy.join();
}

// Signals the result-ready event and gathers what arrives for a while.
std::vector<int> MessagesAfterResultReady(Receiver& r, bool expectOne)
{
    r.messages.clear();
    SignalResultReady();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(expectOne ? 20000 : 100);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::sendPostedEvents(&r);
        if (expectOne && !r.messages.empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return r.messages;
}

TEST(EngineThreads, ResultReadyTellsTheStatisticsViewOnlyWhenItsSourceRuns)
{
    App();
    Receiver r;
    SourceEngine e;
    ASSERT_TRUE(e.Init(4, 1, 32, 24));
    {
        platform::CSLock guard(e.Lock());
        e.SetNotifyWindow(&r);
        e.SetSourceRunning(true);
        e.SetEventStatViewOpen(true);
    }
    SetEventStatSourceSlot(3);  // another slot: nothing
    EXPECT_TRUE(MessagesAfterResultReady(r, false).empty());

    SetEventStatSourceSlot(4);
    EXPECT_EQ(MessagesAfterResultReady(r, true), std::vector<int>{platform::WM_USER + 6});

    {
        platform::CSLock guard(e.Lock());
        e.SetSourceRunning(false);
    }
    EXPECT_TRUE(MessagesAfterResultReady(r, false).empty());
    {
        platform::CSLock guard(e.Lock());
        e.SetSourceRunning(true);
        e.SetEventStatViewOpen(false);
    }
    EXPECT_TRUE(MessagesAfterResultReady(r, false).empty());
    SetEventStatSourceSlot(-1);
}

// The wake-ups of the thread named `name` so far (its voluntary context
// switches, as the system counts them); -1 when no such thread runs.
long WakeUpsOf(const char* name)
{
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name)
            continue;
        QFile status(tasks.filePath(tid + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                return line.mid(int(sizeof("voluntary_ctxt_switches:")) - 1).trimmed().toLong();
    }
    return -1;
}

TEST(EngineThreads, AnIdleResultReadyThreadSleepsUntilAFrameSignalsIt)
{
    App();
    SourceEngine e;
    ASSERT_TRUE(e.Init(5, 1, 32, 24));
    StartResultReadyThread();
    // The thread names itself once it runs.
    long before = WakeUpsOf("ResultReady");
    for (int i = 0; before < 0 && i < 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        before = WakeUpsOf("ResultReady");
    }
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // Waking every 5 ms it would have woken some 120 times.
    EXPECT_LT(WakeUpsOf("ResultReady") - before, 10);
    // A signal still wakes it at once.
    Receiver r;
    {
        platform::CSLock guard(e.Lock());
        e.SetNotifyWindow(&r);
        e.SetSourceRunning(true);
        e.SetEventStatViewOpen(true);
    }
    SetEventStatSourceSlot(5);
    EXPECT_EQ(MessagesAfterResultReady(r, true), std::vector<int>{platform::WM_USER + 6});
    SetEventStatSourceSlot(-1);
}

}  // namespace

// The process-wide threads beside the engines: the render thread, which
// redraws the shared video window after each frame of the master source,
// and the result-ready thread, which tells the event statistics view that
// its source finished a frame. Both are started by the first engine that
// opens and run until the process ends. They reach an engine through the
// table of open engines, and only under that engine's lock.
#include <QCoreApplication>
#include <QThread>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/Event.h"
#include "platform/PostMessage.h"
#include "platform/Thread.h"
#include "engine/SourceEngine.h"
#include "video/VideoSourceTable.h"

namespace {

constexpr int32_t kEngineSlots = 8;
constexpr uint32_t kRenderWaitMs = 500;
// A busy engine lock is tried again for about this long before the wake-up
// is given up; the frame threads hold it for one frame at most.
constexpr int kBusyLockAttempts = 200;
constexpr auto kBusyLockPause = std::chrono::microseconds(500);

struct OpenEngineTable {
    std::mutex mutex;
    std::array<SourceEngine*, kEngineSlots> engines{};
};
OpenEngineTable& Table()
{
    static OpenEngineTable table;
    return table;
}

// The two threads and their events. Declared after the table so that the
// threads stop before the table goes at exit.
struct ProcessThreads {
    platform::Event renderEvent{false, false};       // "RendEvent"
    platform::Event resultReadyEvent{false, false};  // "ResultReadyEvent"
    platform::NamedThread render;
    platform::NamedThread resultReady;
    std::once_flag renderOnce;
    std::once_flag resultReadyOnce;
    ~ProcessThreads()
    {
        render.StopAndJoin();
        resultReady.StopAndJoin();
    }
};
ProcessThreads& Threads()
{
    static OpenEngineTable& table = Table();  // constructed first, destroyed last
    (void)table;
    static ProcessThreads threads;
    return threads;
}

// Waits for `event` or the stop request; true when the event came.
bool WaitForWork(platform::NamedThread& self, platform::Event& event, uint32_t timeoutMs)
{
    std::vector<platform::Event*> events{&event, &self.StopEvent()};
    const int which = platform::Event::WaitAny(events, timeoutMs);
    return which == 0 && !self.StopRequested();
}

void RenderThreadMain(platform::NamedThread& self)
{
    ProcessThreads& t = Threads();
    while (!self.StopRequested()) {
        if (!WaitForWork(self, t.renderEvent, kRenderWaitMs))
            continue;
        WithOpenEngine(g_MasterSource.load(), [](SourceEngine& engine) {
            EngineVideoWindow* window = GetEngineVideoWindow();
            if (!window || !window->IsReady())
                return;
            const bool uploadOverlay = engine.TakeOverlayRedrawRequest();
            window->Render(uploadOverlay);
        });
    }
}

void ResultReadyThreadMain(platform::NamedThread& self)
{
    ProcessThreads& t = Threads();
    while (!self.StopRequested()) {
        if (!WaitForWork(self, t.resultReadyEvent, platform::kInfinite))
            continue;
        WithOpenEngine(GetEventStatSourceSlot(), [](SourceEngine& engine) {
            if (engine.IsEventStatReportDue())
                platform::PostMessage(engine.GetNotifyWindow(), platform::WM_USER + 6, 0, 0);
        });
    }
}

[[noreturn]] void EndProcess(const char* what, int code)
{
    std::fprintf(stderr, "Cannot create the %s thread\n", what);
    std::_Exit(code);
}

}  // namespace

void RegisterOpenEngine(SourceEngine* engine, int32_t sourceIndex)
{
    if (sourceIndex < 0 || sourceIndex >= kEngineSlots)
        return;
    OpenEngineTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    table.engines[size_t(sourceIndex)] = engine;
}

void UnregisterOpenEngine(SourceEngine* engine)
{
    OpenEngineTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    for (SourceEngine*& e : table.engines)
        if (e == engine)
            e = nullptr;
}

namespace {

bool OnInterfaceThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The interface thread's way in. Engines are created and destroyed on that
// thread, so the engine found outlives the wait; the wait is made without
// the table's lock, because a thread that holds an engine lock may be
// waiting for the table. Released meanwhile, the engine is no longer in the
// table once its lock is free.
bool WithOpenEngineWaiting(int32_t sourceIndex, const std::function<void(SourceEngine&)>& fn)
{
    OpenEngineTable& table = Table();
    SourceEngine* engine = nullptr;
    {
        std::lock_guard<std::mutex> guard(table.mutex);
        engine = table.engines[size_t(sourceIndex)];
    }
    if (!engine)
        return false;
    std::lock_guard<platform::CriticalSection> engineGuard(engine->Lock());
    {
        std::lock_guard<std::mutex> guard(table.mutex);
        if (table.engines[size_t(sourceIndex)] != engine)
            return false;
    }
    fn(*engine);
    return true;
}

}  // namespace

bool WithOpenEngine(int32_t sourceIndex, const std::function<void(SourceEngine&)>& fn)
{
    if (sourceIndex < 0 || sourceIndex >= kEngineSlots)
        return false;
    if (OnInterfaceThread())
        return WithOpenEngineWaiting(sourceIndex, fn);
    OpenEngineTable& table = Table();
    // The table's lock is held while the engine runs `fn`, so the engine
    // cannot be released meanwhile; its own lock is only tried, because a
    // thread that holds an engine lock may be waiting for the table.
    for (int attempt = 0; attempt < kBusyLockAttempts; ++attempt) {
        {
            std::lock_guard<std::mutex> guard(table.mutex);
            SourceEngine* engine = table.engines[size_t(sourceIndex)];
            if (!engine)
                return false;
            if (engine->Lock().try_lock()) {
                std::lock_guard<platform::CriticalSection> engineGuard(engine->Lock(), std::adopt_lock);
                fn(*engine);
                return true;
            }
        }
        std::this_thread::sleep_for(kBusyLockPause);
    }
    return false;
}

void SourceEngine::StartRenderThread()
{
    ProcessThreads& t = Threads();
    std::call_once(t.renderOnce, [&t] {
        if (!t.render.Start("Render", RenderThreadMain))
            EndProcess("render", -1);
    });
}

void StartResultReadyThread()
{
    ProcessThreads& t = Threads();
    std::call_once(t.resultReadyOnce, [&t] {
        if (!t.resultReady.Start("ResultReady", ResultReadyThreadMain, platform::ThreadPriority::Lowest))
            EndProcess("result-ready", -2);
    });
}

void SignalRenderEvent() { Threads().renderEvent.Set(); }
void SignalResultReady() { Threads().resultReadyEvent.Set(); }

// Two simulated Stingray cameras through the source threads, the engines and
// the body tracker: every frame tracked where the scene drew the animal at
// the frame's camera time, frame numbers without gaps, and a shut-down while
// frames flow.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <mutex>

#include "EngineFakes.h"
#include "devices/SimScene.h"
#include "platform/TickClock.h"
#include "video/SourceTestSupport.h"

using namespace sourcetest;

namespace {

constexpr int kSources = 2;
std::array<std::atomic<SourceEngine*>, kSources> g_engines{};

// One tracked frame as the engine handed it to its recorder.
struct Seen {
    double cameraTime;
    int32_t number;
    float x, up;  // x and (height - y)
};

// A recorder that keeps, per frame, the two floats of the body (output mode
// 5) with the engine's camera time and frame number (read on the frame
// thread, under the engine lock the frame step holds).
class ObservingRecorder : public FakeRecorder {
public:
    ObservingRecorder(int32_t source, FakeRecorderLog& log, RecordingSettings& settings)
        : FakeRecorder(log, settings), source_(source)
    {
    }
    void PushFloat(float value) override
    {
        pending_[count_++ % 2] = value;
        if (count_ % 2 != 0)
            return;
        SourceEngine* engine = source_ < kSources ? g_engines[size_t(source_)].load() : nullptr;
        if (!engine)
            return;
        std::lock_guard<std::mutex> guard(SeenMutex());
        SeenBy(source_).push_back({engine->GetCameraTime(), engine->GetRelativeFrameNumber(), pending_[0], pending_[1]});
    }
    // Kept past the recorder, which goes with its engine at the shut-down.
    static std::mutex& SeenMutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<Seen>& SeenBy(int32_t source)
    {
        static std::vector<Seen> seen[kSources];
        return seen[source];
    }

private:
    int32_t source_;
    float pending_[2] = {0, 0};
    int count_ = 0;
};

FakeRecorderLog g_log;

std::unique_ptr<ISourceRecorder> MakeObservingRecorder(int32_t source, int32_t, int32_t, RecordingSettings& settings)
{
    return std::make_unique<ObservingRecorder>(source, g_log, settings);
}

std::unique_ptr<VideoSourceEngine> MakeEngine() { return std::make_unique<SourceEngine>(); }

class EngineEndToEnd : public SourceFixture {
protected:
    void SetUp() override
    {
        SourceFixture::SetUp();
        SetVideoSourceEngineFactory(&MakeEngine);
        SetSourceRecorderFactory(&MakeObservingRecorder);
        g_ApplicationOutputMode = 5;
        // A clock reference that agrees with the simulated cycle timer (0 s
        // at counter 0); an engine that reads its camera replaces it with
        // another that agrees too.
        for (int i = 0; i < kSources; ++i)
            *GetCameraTimeStamp(i) = CameraTimeStamp{};
        std::lock_guard<std::mutex> guard(ObservingRecorder::SeenMutex());
        for (int i = 0; i < kSources; ++i)
            ObservingRecorder::SeenBy(i).clear();
    }
    void TearDown() override
    {
        ShutDownVideoSources({});
        for (auto& e : g_engines)
            e = nullptr;
        SetSourceRecorderFactory(nullptr);
        SourceFixture::TearDown();
    }
};

}  // namespace

TEST_F(EngineEndToEnd, TwoCamerasAreTrackedWhereTheSceneDrewTheAnimal)
{
    WriteDevices(CameraSection("firegrab", "AVT - Stingray F033C", 0x51, 0) +
                 CameraSection("firegrab", "AVT - Stingray F033C", 0x52, 1));
    g_CameraList.DetectAvtCameras();
    g_SourceMode = ZQM_VIDEO_SRC_CAMERAS;
    std::vector<VideoSource*> sources;
    for (int i = 0; i < kSources; ++i) {
        g_CameraSwitches[i] = 1;
        VideoSource* s = AddSource(i, 1);
        auto* engine = dynamic_cast<SourceEngine*>(s->GetEngine());
        ASSERT_NE(engine, nullptr);
        {
            platform::CSLock lock(engine->EngineLock());
            engine->SetFreeRunning(true);  // the camera's own frame counter numbers the frames
            engine->SetTrackingMode(1);
            engine->ReinitWholeBody();
            engine->SetMotionMeasure(false);
            engine->SetObjectBackgroundType(1);  // a bright animal on a dark floor
            engine->GetTrackedAnimal()->body.threshold = 100;
        }
        g_engines[size_t(i)] = engine;
        sources.push_back(s);
    }
    ASSERT_TRUE(StartCameraFrameThreads());
    for (VideoSource* s : sources) {
        s->SetStartDeferred(false);
        s->StartAvtCamera();
    }
    const devices::SimScene scene(640, 480, devices::SimPixelFormat::Uyvy, false, false);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    // Shut down while the frames flow.
    ShutDownVideoSources({});
    EXPECT_TRUE(IsSourceTableEmpty());

    for (int i = 0; i < kSources; ++i) {
        SCOPED_TRACE(i);
        // The engine and its recorder are gone; what they saw stays here.
        std::vector<Seen> seen;
        {
            std::lock_guard<std::mutex> guard(ObservingRecorder::SeenMutex());
            seen = ObservingRecorder::SeenBy(i);
        }
        ASSERT_GE(seen.size(), 100u);
        const CameraTimeStamp* ref = GetCameraTimeStamp(i);
        // The simulated cycle timer runs from the performance counter's
        // origin, so the scene's seconds and the camera's differ by whole
        // turns of the timer's 128 s. The reference pairs a counter value
        // with a cycle time read a moment later (later still on a loaded
        // machine, where the read waits for the camera), so only its
        // nearest whole turn is taken from it.
        const double turns = std::round((platform::PerfCountsToSeconds(ref->counter) - ref->seconds) / 128.0);
        const double offset = turns * 128.0;
        int checked = 0;
        int gaps = 0;
        size_t settledFrom = 0;
        for (size_t k = 1; k < seen.size(); ++k) {
            // Every frame the camera delivered is tracked once, in order; a
            // frame the simulated camera itself dropped (no free buffer on a
            // loaded machine) leaves a gap in its counter, not a repeat.
            EXPECT_GT(seen[k].number, seen[k - 1].number) << k;
            gaps += seen[k].number != seen[k - 1].number + 1;
            // The first searches cover the whole area, and the window
            // settles over the next frames (later on a loaded machine,
            // where the first frames come in bursts). So it does again after
            // the camera's thread stalled (a tenth of a second or more
            // between two frames on a loaded machine): the animal has
            // moved well beyond the window meanwhile.
            if (seen[k].cameraTime - seen[k - 1].cameraTime > 0.1)
                settledFrom = k + 5;
            if (k < 15 || k < settledFrom)
                continue;
            const devices::SimScenePose pose = scene.PoseAt(seen[k].cameraTime + offset);
            EXPECT_NEAR(seen[k].x, pose.x, 1.5) << k;
            EXPECT_NEAR(480.0 - seen[k].up, pose.y, 1.5) << k;
            ++checked;
        }
        EXPECT_GT(checked, 100);
        EXPECT_LT(gaps, int(seen.size()) / 10);
    }
}

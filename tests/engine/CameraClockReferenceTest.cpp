// The camera clock reference an engine takes when it opens on a source with
// a FireWire camera, and the cycle-stamp arithmetic.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "EngineTestAccess.h"
#include "video/SourceTestSupport.h"
#include "devices/CycleTime.h"
#include "platform/TickClock.h"
#include "engine/SourceEngine.h"
#include "devices/firegrab/FGCamera.h"

namespace {

using namespace sourcetest;

TEST(CameraClockReference, CycleStampArithmetic)
{
    struct Case {
        double seconds;
        uint32_t cycles, offset;
        double expected;
    };
    for (const Case c : {Case{3, 4000, 1536, 3.5000625}, Case{0, 0, 0, 0.0}, Case{127, 7999, 3071, 127.0 + (7999 + 3071.0 / 3072) * 0.000125},
                         Case{1.25, 1, 0, 1.250125}}) {
        EXPECT_DOUBLE_EQ(CycleStampToSeconds(c.seconds, c.cycles, c.offset), c.expected)
            << c.seconds << " " << c.cycles << " " << c.offset;
    }
    EXPECT_EQ(GetCameraTimeStamp(-1), nullptr);
    EXPECT_EQ(GetCameraTimeStamp(8), nullptr);
}

class CameraClockSource : public SourceFixture {
protected:
    // A Stingray started as the camera of slot 1.
    VideoSource* StartStingray()
    {
        WriteDevices(CameraSection("firegrab", "AVT - Stingray F033C", 0x11, 0));
        g_CameraList.DetectAvtCameras();
        g_SourceMode = ZQM_VIDEO_SRC_CAMERAS;
        g_CameraSwitches[0] = 1;
        VideoSource* s = AddSource(0, 1);
        s->SetStartDeferred(false);
        s->StartAvtCamera();
        return s;
    }
};

TEST_F(CameraClockSource, OpeningOnAStingrayTakesTheCameraClockReference)
{
    VideoSource* s = StartStingray();
    ASSERT_TRUE(s->HasStingrayCamera());

    *GetCameraTimeStamp(0) = CameraTimeStamp();
    const int64_t before = platform::PerfCounter();
    SourceEngine engine;
    ASSERT_TRUE(engine.Init(0, 1, 640, 480));
    const int64_t after = platform::PerfCounter();

    const CameraTimeStamp& ref = *GetCameraTimeStamp(0);
    ASSERT_GE(ref.counter, before);
    ASSERT_LE(ref.counter, after);
    // The simulated bus clock runs from the same counter: the reference is
    // the cycle time of a moment between the two readings.
    const double low = devices::CycleTimeToSeconds(devices::CycleTimeFromPerf(before));
    const double high = devices::CycleTimeToSeconds(devices::CycleTimeFromPerf(after));
    if (low <= high) {  // not across the 128 s wrap
        EXPECT_GE(ref.seconds, low - 1e-6);
        EXPECT_LE(ref.seconds, high + 1e-6);
    }
}

// A read of the camera's clock held up 60 ms (by the bus, or by the reading
// thread losing the processor) does not shift the engine's camera clock: a
// frame taken 20 ms after a command's stamp has reached it, and one taken
// 20 ms before has not.
TEST_F(CameraClockSource, AHeldUpClockReadLeavesTheCameraClockWhereItIs)
{
    ASSERT_TRUE(StartStingray()->HasStingrayCamera());
    SourceEngine engine;
    ASSERT_TRUE(engine.Init(0, 1, 640, 480));
    engine.CalibrateCameraClock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // The frame thread's once-a-second point, its first read held up.
    ASSERT_TRUE(firegrab::SlowNextCycleTimeReads(0, 1, 60));
    engine.RecalibrateCameraClock();

    const int64_t before = platform::PerfCounter();
    double taken = 0.0;
    ASSERT_TRUE(engine.ReadCameraTimeNow(taken));
    const int64_t after = platform::PerfCounter();
    engine.SetCameraTime(taken);
    const int64_t ms20 = platform::kPerfFrequency / 50;
    engine.SetPauseStamp(before - ms20);
    EXPECT_TRUE(engine.IsPauseTimeReached()) << "a frame 20 ms after the stamp";
    engine.SetPauseStamp(after + ms20);
    EXPECT_FALSE(engine.IsPauseTimeReached()) << "a frame 20 ms before the stamp";
}

// The camera clock's first measurement takes its second point once the two
// are far enough apart for its precision: at once for a camera whose clock
// register answers quickly, after the whole second for one whose reads all
// take milliseconds.
TEST_F(CameraClockSource, TheFirstClockMeasurementWaitsAsLongAsTheCamerasReadsNeed)
{
    ASSERT_TRUE(StartStingray()->HasStingrayCamera());
    struct Case {
        const char* name;
        int slowReads;  // reads held up by 2 ms each
        double atLeast, below;  // seconds between the points
    };
    for (const Case c : {Case{"quick reads", 0, 0.0, 0.5}, Case{"slow reads", 1000, 1.0, 2.0}}) {
        SCOPED_TRACE(c.name);
        SourceEngine engine;
        ASSERT_TRUE(engine.Init(0, 1, 640, 480));
        ASSERT_TRUE(firegrab::SlowNextCycleTimeReads(0, c.slowReads, 2));
        engine.CalibrateCameraClock();
        ASSERT_TRUE(firegrab::SlowNextCycleTimeReads(0, 0, 0));
        const double apart = SourceEngineTestAccess::ClockPointsApart(engine);
        EXPECT_GE(apart, c.atLeast);
        EXPECT_LT(apart, c.below);
    }
}

TEST_F(CameraClockSource, WithoutTheCameraKindNothingIsRecorded)
{
    AddSource(1, 1);  // a source slot without a camera
    CameraTimeStamp& ref = *GetCameraTimeStamp(1);
    ref = CameraTimeStamp{42, 4.2};
    RecordCameraTimeStamp(1);
    RecordFrameTimeStamp(1, 3.0, 4000, 1536);
    RecordCameraTimeStamp(5);  // an empty slot
    RecordFrameTimeStamp(-1, 3.0, 0, 0);
    EXPECT_EQ(ref.counter, 42);
    EXPECT_DOUBLE_EQ(ref.seconds, 4.2);
}

}  // namespace

// Two simulated cameras recording at once for five seconds, each on its own
// frame thread at its frame rate: every frame ffprobe finds in an AVI has its
// DVT record, and the other way round.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "devices/SimScene.h"
#include "imaging/PackedPixelConversion.h"
#include "platform/ByteCodec.h"
#include "recording/RecorderRig.h"

using namespace rectest;

// Arming and starting run on the test thread, then each camera gets a frame thread that renders,
// records and stops. Files are checked only after both threads are joined and each writer is idle.
TEST(SimulatedCameras, FiveSecondsFramesEqualDvtRecords)
{
    constexpr int kW = 320, kH = 240, kFps = 30;
    const QString folder = ScratchFolder("two_cameras");
    struct Camera {
        RecordingSettings settings;
        std::unique_ptr<SourceRecorder> rec;
        std::vector<int> statuses;
        std::mutex m;
    };
    // A Camera holds a mutex and cannot be moved, so the array keeps in place what the observers
    // and threads refer to.
    Camera cams[2];
    for (int i = 0; i < 2; ++i) {
        Camera& c = cams[i];
        c.settings.folder = folder;
        c.settings.compression = i;  // camera 1 MJPEG, camera 2 MPEG-4
        c.settings.outputMode = 5;
        c.settings.objects.objectKind = 3;
        c.settings.objects.activeCount = 1;
        const QString stem = QString::asprintf("20241214001_%d", i + 1);
        c.settings.names.temporaryAviPath = QDir(folder).filePath(stem + ".AVI");
        c.settings.names.temporaryDvtPath = QDir(folder).filePath(stem + ".DVT");
        c.rec = std::make_unique<SourceRecorder>(i, kW, kH, c.settings);
        c.rec->SetStatusObserver([&c](int32_t, int32_t s) {
            std::lock_guard<std::mutex> g(c.m);
            c.statuses.push_back(s);
        });
        c.rec->SetFrameRate(kFps);
        ASSERT_EQ(c.rec->Arm(), SourceRecorder::kOpened);
        ASSERT_EQ(c.rec->Start(), SourceRecorder::kOpened);
    }
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while the threads run.
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            Camera& c = cams[i];
            devices::SimScene scene(kW, kH, devices::SimPixelFormat::Uyvy, false, false);
            std::vector<uint8_t> uyvy(scene.FrameBytes());
            const auto start = std::chrono::steady_clock::now();
            // One pass more than the 150 frames wanted: pass 151 only asks for the stop and lets
            // the recorder act on it.
            for (int k = 1; k <= 5 * kFps + 1; ++k) {
                // Deadlines count from the start, not from the last wake-up, so a late frame does
                // not delay the rest: k = 1 is due at 33333 us, k = 150 at 5000000 us.
                std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(k) * 1000000 / kFps));
                const double t = (k - 1) / double(kFps);
                if (k == 5 * kFps + 1)
                    c.rec->Stop();
                c.rec->BeginFrame();
                c.rec->EndFrameIfStopping();
                c.rec->SetFrameTimeAndNumber(t, k);
                if (!c.rec->IsFrameWriting())
                    continue;
                const devices::SimScenePose pose = scene.PoseAt(t);
                // These two floats are the last 8 bytes of the record; y is flipped to count from
                // the bottom, so 0 becomes 240.
                c.rec->PushFloat(float(pose.x));
                c.rec->PushFloat(float(kH - pose.y));
                c.rec->WriteDvtBinaryRecord(0);
                if (uint8_t* buf = c.rec->GetFrameBuffer16()) {
                    scene.Render(uyvy.data(), t);
                    if (c.rec->GetFrameForm() == 1)
                        std::memcpy(buf, uyvy.data(), uyvy.size());  // U Y0 V Y1 is the MPEG-4 order
                    else
                        SwapBytePairs(uyvy.data(), buf, int32_t(uyvy.size() / 16));
                }
                c.rec->QueueFrame();
            }
        });
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        Camera& c = cams[i];
        // Joining ends only the frame threads; queued frames may still be on their way to the
        // files read below.
        ASSERT_TRUE(c.rec->WaitWriterIdle());
        EXPECT_EQ(c.statuses, (std::vector<int>{1, 10, 0}));
        const std::vector<uint8_t> dvt = ReadBytes(c.settings.names.temporaryDvtPath);
        ASSERT_GE(dvt.size(), 32u);
        const uint32_t records = platform::LoadLE32(dvt.data() + 4);
        // A 32-byte header, then 20 bytes a record: 150 records make 3032 bytes.
        EXPECT_EQ(dvt.size(), 32u + records * (12u + 8u));
        // A slow machine may drop frames, so 147 records with 3 dropped also pass.
        EXPECT_EQ(int(records) + c.rec->GetDroppedFrameCount(), 5 * kFps);
        EXPECT_EQ(FfprobeFrames(c.settings.names.temporaryAviPath), int(records));
    }
}

// Live camera frames through the engine into a real recording, per camera
// and codec, and back: ffprobe counts every frame, ffmpeg shows the first
// one upright at the live levels, and the recording played through a file
// engine gives the live frames within codec error, tracked to the same
// centre.
#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "devices/CycleTime.h"
#include "devices/SimScene.h"
#include "engine/SourceEngine.h"
#include "engine/SourceEnginePlayback.h"
#include "platform/TickClock.h"
#include "recording/RecorderRig.h"

using namespace rectest;

namespace {
constexpr int kW = 640, kH = 480, kFrames = 12;

void TrackBody(SourceEngine& e)
{
    e.SetTrackingMode(1);
    e.ReinitWholeBody();
    e.SetObjectBackgroundType(1);
    e.GetTrackedAnimal()->body.threshold = 100;
}

struct Live {
    cv::Point2f centre;
    std::vector<uint8_t> processed;
};

// Of the live frame's bright pixels (the animal), the share that is bright
// at the same place of the played-back frame: an upside-down or shifted
// recording keeps few of them.
double BrightKept(const uint8_t* live, const uint8_t* played)
{
    int bright = 0, kept = 0;
    for (size_t i = 0; i < size_t(kW) * kH; ++i)
        if (live[4 * i + 1] > 128) {
            ++bright;
            kept += played[4 * i + 1] > 96 ? 1 : 0;
        }
    return bright > 0 ? double(kept) / bright : 0.0;
}

// The mean difference per colour byte of two 4-byte frames.
double MeanError(const uint8_t* a, const uint8_t* b)
{
    double diff = 0;
    for (size_t i = 0; i < size_t(kW) * kH * 4; ++i)
        if (i % 4 != 3)
            diff += std::abs(int(a[i]) - int(b[i]));
    return diff / (double(kW) * kH * 3);
}

// Another player's view of the recording: ffmpeg's decode of the first
// frame as B, G, R, A bytes.
std::vector<uint8_t> FfmpegFirstFrame(const QString& path)
{
    QProcess p;
    p.start("ffmpeg", QStringList{"-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra",
                                  "-"});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    const QByteArray out = p.readAllStandardOutput();
    return std::vector<uint8_t>(out.begin(), out.end());
}

// A camera of the round trip: its model code and the raw form its scene draws.
struct Camera {
    const char* name;
    int32_t model;
    devices::SimPixelFormat format;
};
const Camera kCameras[] = {
    {"Stingray 4:2:2", 2, devices::SimPixelFormat::Uyvy},
    {"Pike Bayer", 4, devices::SimPixelFormat::BayerRggb},
};
}  // namespace

TEST(EngineRoundTrip, RecordedFramesPlayBackAndTrackLikeTheLiveOnes)
{
    SourceRecorderFactory previous = GetSourceRecorderFactory();
    SetSourceRecorderFactory(&MakeSourceRecorder);
    for (const Camera& camera : kCameras)
    for (int kind : {0, 1}) {
        SCOPED_TRACE(camera.name);
        SCOPED_TRACE(kind == 0 ? "MJPEG" : "MPEG-4");
        const QString folder = ScratchFolder(QString("engine_round_trip_%1_%2").arg(camera.model).arg(kind));
        const QString avi = QDir(folder).filePath("trip.AVI");
        const QString dvt = QDir(folder).filePath("trip.DVT");
        devices::SimScene scene{kW, kH, camera.format, false, false};
        std::vector<Live> live;
        {
            CameraTimeStamp* ref = GetCameraTimeStamp(0);
            ref->counter = platform::PerfCounter();
            ref->seconds = 0.0;
            SourceEngine engine;
            ASSERT_TRUE(engine.Init(0, 1, kW, kH));
            engine.SetSourceType(1);
            engine.SetCameraModelCode(camera.model);
            engine.SetCameraFrameRate(30);
            TrackBody(engine);
            engine.SetCompression(kind);
            engine.GetRecordingSettings().folder = folder;
            engine.SetTemporaryFileNames(&avi, "trip.AVI", &dvt, "trip.DVT");
            auto* rec = dynamic_cast<SourceRecorder*>(engine.GetRecorder());
            ASSERT_NE(rec, nullptr);
            std::vector<uint8_t> frame(scene.FrameBytes());
            // The first frame builds the buffers; recording starts after it.
            scene.Render(frame.data(), 1.0);
            {
                platform::CSLock lock(engine.EngineLock());
                engine.ProcessAvtFrame(frame.data(), devices::CycleTimeFromSeconds(1.0), 1);
            }
            // Nothing records yet, so nothing was converted into the ring.
            const uint8_t* slot = rec->GetFrameBuffer16();
            ASSERT_NE(slot, nullptr);
            EXPECT_TRUE(std::all_of(slot, slot + size_t(kW) * kH * 2, [](uint8_t b) { return b == 0; }));
            ASSERT_EQ(rec->Start(), SourceRecorder::kOpened);
            for (int k = 0; k < kFrames; ++k) {
                const double t = 1.0 + (k + 1) / 30.0;
                scene.Render(frame.data(), t);
                platform::CSLock lock(engine.EngineLock());
                engine.ProcessAvtFrame(frame.data(), devices::CycleTimeFromSeconds(t), uint32_t(k + 2));
                const ZQM_WholeBody& body = engine.GetTrackedAnimal()->body;
                ASSERT_TRUE(body.found) << k;
                const uint8_t* p = engine.GetBuffers().processed.Data();
                live.push_back({{body.full.x, body.full.y}, std::vector<uint8_t>(p, p + size_t(kW) * kH * 4)});
            }
            rec->Stop();
            rec->BeginFrame();
            rec->EndFrameIfStopping();
            ASSERT_TRUE(rec->WaitWriterIdle());
            engine.Release();
        }
        ASSERT_EQ(FfprobeFrames(avi), kFrames);
        // Other players show the recording upright and at the live levels.
        const std::vector<uint8_t> ff = FfmpegFirstFrame(avi);
        ASSERT_EQ(ff.size(), size_t(kW) * kH * 4);
        EXPECT_LT(MeanError(ff.data(), live[0].processed.data()), 4.0) << "ffmpeg";
        EXPECT_GT(BrightKept(live[0].processed.data(), ff.data()), 0.9) << "ffmpeg";

        SourceEngine play;
        ASSERT_TRUE(play.Init(1, 1, kW, kH));
        play.SetSourceType(0);
        play.SetVideoFilePath(avi, -1);
        ASSERT_EQ(play.OpenVideoFile(), 0);
        play.AllocateFileFrameBuffers(true);
        if (play.GetVideoFileType() == 1) {
            play.LoadDataStreamRecords();
            play.PrepareDataStreamDecoder();
        }
        ASSERT_EQ(play.GetFileFrameCount(), kFrames);
        TrackBody(play);
        play.SetRetrackAviMode(true);
        for (int k = 0; k < kFrames; ++k) {
            SCOPED_TRACE(k);
            platform::CSLock lock(play.EngineLock());
            play.ProcessFileFrame(k, true);
            const ZQM_WholeBody& body = play.GetTrackedAnimal()->body;
            ASSERT_TRUE(body.found);
            EXPECT_NEAR(body.full.x, live[size_t(k)].centre.x, 1.0);
            EXPECT_NEAR(body.full.y, live[size_t(k)].centre.y, 1.0);
            const uint8_t* p = play.GetBuffers().processed.Data();
            EXPECT_LT(MeanError(p, live[size_t(k)].processed.data()), 4.0) << "mean error per byte";
            EXPECT_GT(BrightKept(live[size_t(k)].processed.data(), p), 0.9);
        }
        play.Release();
    }
    SetSourceRecorderFactory(previous);
}

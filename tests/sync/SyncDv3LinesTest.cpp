// The synchronisation thread and the DV3 lines of a recording: only frames
// matched while every camera records are written; a frame triangulated
// directly (a camera no longer records) is no line of the file.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "calib3d/SyncQueue.h"
#include "sync/SyncThread.h"
#include "tracking/ZQM_OneRat.h"

namespace {

class TwoLedCameras : public SyncSources {
public:
    bool IsCameraMode() const override { return true; }
    std::vector<int32_t> SwitchedOnCameras() const override { return {0, 1}; }
    SyncQueue* QueueOf(int32_t slot) override { return &queues[size_t(slot)]; }
    bool AreAllCamerasRecording() const override { return recording; }
    int32_t TrackingMode() const override { return 2; }
    std::vector<bool> CombinationStates() override { return {}; }
    bool recording = true;
    std::array<SyncQueue, 8> queues;
};

// Keeps, per computed frame, the stamp and whether its line would be written.
class LineLog : public Sync3DReconstruction {
public:
    bool IsReady() const override { return true; }
    bool IsFileOutputOn() const override { return true; }
    void SetFileWriting(bool on) override { writing = on; }
    void SetFrameStamp(int32_t frameNumber, double) override { stamp = frameNumber; }
    void CollectPoints(int32_t, const SyncQueue::FrameRecord&) override {}
    void ComputeFrame() override
    {
        if (writing)
            lines.push_back(stamp);
    }
    std::vector<Udp3DObject> Results() const override { return {}; }
    bool writing = false;
    int32_t stamp = 0;
    std::vector<int32_t> lines;
};

void PushFrame(SyncQueue& q, int32_t frame)
{
    ZQM_OneRat rat;
    rat.leds[0].active = true;
    rat.leds[0].found = true;
    rat.leds[0].full.x = 5.0f;
    rat.leds[0].full.y = 10.0f;
    SyncQueue::FrameStamp stamp;
    stamp.frameHeight = 100;
    stamp.frameNumber = frame;
    q.PushLeds(rat, stamp);
}

TEST(SyncDv3Lines, OnlyFramesMatchedWhileEveryCameraRecordsAreWritten)
{
    TwoLedCameras sources;
    for (int s : {0, 1})
        sources.queues[size_t(s)].Init(2, 1, false, 0);
    LineLog log;
    SyncThread thread(sources, &log, nullptr);
    for (int32_t f = 1; f <= 3; ++f) {
        PushFrame(sources.queues[0], f);
        PushFrame(sources.queues[1], f);
        thread.Pass();
    }
    EXPECT_EQ(log.lines, (std::vector<int32_t>{1, 2, 3}));
    // The first camera has stopped: the passes that follow triangulate the
    // engines' points directly, and the last stamp (3) is not written again.
    sources.recording = false;
    thread.Pass();
    thread.Pass();
    EXPECT_EQ(log.lines, (std::vector<int32_t>{1, 2, 3}));
}

}  // namespace

// The recorder over real files: a whole recording through arm, start, pause
// and stop; the open results; the ring held back by a latched writer; stops
// forced by the volume; and a program close with frames still queued.
#include <algorithm>
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <unistd.h>

#include "platform/ByteCodec.h"
#include "app/ZorvLog.h"
#include "recording/RecorderRig.h"
#include "support/FileFaults.h"

using namespace rectest;

namespace {
constexpr uint16_t kX = 312, kY = 205;
}

// 500 frames, paused for 50 of them while armed for remote control: the
// statuses, the AVI frames as ffprobe counts them, and both DVT forms.
TEST(SourceRecorder, RecordingThroughArmStartPauseStop)
{
    struct Case {
        const char* name;
        int32_t kind;
        int32_t outputMode;
        bool outputDvt;
    };
    const Case cases[] = {
        {"mjpeg_text", 0, 1, true},
        {"mpeg4_binary", 1, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(QString("table_") + c.name);
        rig.settings.compression = c.kind;
        rig.settings.outputMode = c.outputMode;
        rig.settings.outputDvt = c.outputDvt;
        rig.settings.objects.objectKind = 3;
        rig.settings.objects.activeCount = 1;
        rig.settings.objects.activeFlags[0] = 1;
        rig.Name("rec");
        rig.rec->SetRemoteArmed(true);
        ASSERT_EQ(rig.rec->Arm(), SourceRecorder::kOpened);
        EXPECT_TRUE(rig.rec->IsFilesOpen());
        ASSERT_EQ(rig.rec->Start(), SourceRecorder::kOpened);
        int written = 0;
        for (int i = 0; i < 500; ++i) {
            if (i == 200)
                rig.rec->Pause();
            if (i == 250)
                rig.rec->Resume();
            written += rig.Frame(uint32_t(i), {kX, kY}, {float(kX), float(kY)});
            if (i % 40 == 0)
                rig.rec->WaitWriterIdle();  // no faster than the writer here
        }
        EXPECT_EQ(written, 450);
        rig.StopAndFinish();
        EXPECT_FALSE(rig.rec->IsFilesOpen());
        EXPECT_FALSE(rig.rec->IsAviFileOpen());
        EXPECT_FALSE(rig.rec->IsDvtFileOpen());
        const std::vector<int> want = c.outputMode == 5 ? std::vector<int>{1, 10, 0} : std::vector<int>{1, 0};
        EXPECT_EQ(rig.Statuses(), want);
        EXPECT_EQ(FfprobeFrames(rig.Path("rec.AVI")), 450);
        EXPECT_EQ(rig.rec->GetDroppedFrameCount(), 0);
        if (c.outputMode == 5) {
            const std::vector<uint8_t> dvt = ReadBytes(rig.Path("rec.DVT"));
            ASSERT_EQ(dvt.size(), 32u + 450u * (12u + 4u * 2u));
            EXPECT_EQ(platform::LoadLE32(dvt.data() + 4), 450u);
            EXPECT_EQ(dvt[0], 4);
            EXPECT_EQ(platform::LoadLE32(dvt.data() + 8), 3u);
            EXPECT_EQ(dvt[17], 1);
            // Record 17 (0-based 16): its number and time.
            const uint8_t* r = dvt.data() + 32 + 16 * 20;
            EXPECT_EQ(platform::LoadLE32(r), 16u);
            double t;
            uint64_t bits = platform::LoadLE64(r + 4);
            std::memcpy(&t, &bits, 8);
            EXPECT_NEAR(t, 16.0 / 30.0, 1e-9);
        } else {
            const std::vector<std::string> lines = ReadLines(rig.Path("rec.DVT"));
            ASSERT_EQ(lines.size(), 450u);
            EXPECT_EQ(lines[16], "17, 0.533333,312,205\r\n");
            EXPECT_EQ(lines[0], "1, 0.000000,312,205\r\n");
            // The paused frames are missing: after record 200 the time jumps.
            EXPECT_EQ(lines[200], "201, 8.333333,312,205\r\n");
        }
    }
}

TEST(SourceRecorder, LineRulesTimingAndDrops)
{
    Rig rig("rules");
    rig.Name("rules");
    // A start while the pause line is high starts paused.
    rig.rec->UpdateLineA(true);
    EXPECT_TRUE(rig.rec->GetLineEdges().aRising);
    ASSERT_EQ(rig.rec->Start(), SourceRecorder::kOpened);
    EXPECT_TRUE(rig.rec->IsPaused());
    rig.rec->UpdateLineA(false);
    EXPECT_TRUE(rig.rec->GetLineEdges().aFalling);
    rig.rec->Resume();

    // Clock timing: a frame three periods after the previous one advances
    // three nominal periods and counts two dropped frames.
    rig.rec->SetClockTiming(true);
    rig.rec->BeginFrame();
    rig.rec->SetFrameInterval(1, 1, 0.0, 1);
    EXPECT_NEAR(rig.rec->GetFrameTime(), 0.033333, 1e-6);
    rig.rec->BeginFrame();
    rig.rec->SetFrameInterval(2, 2, 0.0, 1);
    rig.rec->BeginFrame();
    rig.rec->SetFrameInterval(5, 3, 0.0, 3);
    EXPECT_NEAR(rig.rec->GetFrameTime(), 5 * 0.033333, 1e-6);
    EXPECT_EQ(rig.rec->GetDroppedFrameCount(), 2);
    // Seconds timing: a gap of three frame periods is two dropped frames.
    rig.rec->SetFrameTimeAndNumber(0.2, 10);
    rig.rec->SetFrameTimeAndNumber(0.2 + 3.0 / 30.0, 11);
    EXPECT_EQ(rig.rec->GetDroppedFrameCount(), 4);
    rig.StopAndFinish();
}

// A camera's frame times run on from its start: the recorded time counts
// from the recording's first frame, without its pauses, whichever moment
// the recording starts or pauses at.
TEST(SourceRecorder, RecordedTimeFromTheFirstFrame)
{
    struct Case {
        const char* name;
        int framesBefore;  // camera frames before the start
        bool pausedAtStart;
        int pauseAt, resumeAt;  // frames of the recording; -1 none
        int frames;
        double recorded;  // seconds after the last frame
    };
    const Case cases[] = {
        {"started at the camera's first frame", 0, false, -1, -1, 31, 1.0},
        {"started 100 s after the camera", 3000, false, -1, -1, 31, 1.0},
        {"paused 1 s of 3", 3000, false, 30, 60, 91, 2.0},
        // A resume counts from the frame before it.
        {"started paused, resumed after 1 s", 3000, true, -1, 30, 61, 31.0 / 30.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig("duration");
        rig.Name("duration");
        for (int i = 0; i < c.framesBefore; ++i)
            rig.Frame(0);
        rig.rec->UpdateLineA(c.pausedAtStart);
        ASSERT_EQ(rig.rec->Start(), SourceRecorder::kOpened);
        EXPECT_DOUBLE_EQ(rig.rec->GetDuration(), 0.0);
        rig.rec->UpdateLineA(false);
        for (int i = 0; i < c.frames; ++i) {
            if (i == c.pauseAt)
                rig.rec->Pause();
            if (i == c.resumeAt)
                rig.rec->Resume();
            rig.Frame(uint32_t(i));
            if (i == 0) {
                EXPECT_NEAR(rig.rec->GetDuration(), 0.0, 1e-9);
            }
        }
        EXPECT_NEAR(rig.rec->GetDuration(), c.recorded, 1e-6);
        rig.StopAndFinish();
    }
}

// A recording started 100 s after its camera: every record carries the time
// since the recording's first frame, which is 0, in the binary and the text
// track file and beside the frames of the MJPEG file.
TEST(SourceRecorder, RecordsCountFromTheRecordingsFirstFrame)
{
    struct Case {
        const char* name;
        int32_t outputMode;
    };
    for (const Case& c : {Case{"binary", 5}, Case{"text", 1}}) {
        SCOPED_TRACE(c.name);
        Rig rig(QString("origin_") + c.name);
        rig.settings.compression = 0;
        rig.settings.outputMode = c.outputMode;
        rig.settings.outputDvt = true;
        rig.settings.objects.objectKind = 3;
        rig.settings.objects.activeCount = 1;
        rig.settings.objects.activeFlags[0] = 1;
        rig.Name("origin");
        for (int i = 0; i < 3000; ++i)
            rig.Frame(0);
        ASSERT_EQ(rig.rec->Start(), SourceRecorder::kOpened);
        EXPECT_EQ(rig.rec->GetRecordingTime(), 0.0);
        for (int i = 0; i < 31; ++i) {
            EXPECT_TRUE(rig.Frame(uint32_t(i), {kX, kY}, {float(kX), float(kY)}));
            EXPECT_NEAR(rig.rec->GetRecordingTime(), i / 30.0, 1e-9);
            EXPECT_NEAR(rig.rec->GetFrameTime(), (3000 + i) / 30.0, 1e-9);  // the events' clock runs on
            rig.rec->WaitWriterIdle();
        }
        rig.StopAndFinish();
        if (c.outputMode == 5) {
            const std::vector<uint8_t> dvt = ReadBytes(rig.Path("origin.DVT"));
            ASSERT_EQ(dvt.size(), 32u + 31u * 20u);
            for (int k : {0, 30}) {
                double t;
                const uint64_t bits = platform::LoadLE64(dvt.data() + 32 + k * 20 + 4);
                std::memcpy(&t, &bits, 8);
                EXPECT_NEAR(t, k / 30.0, 1e-9) << k;
            }
        } else {
            const std::vector<std::string> lines = ReadLines(rig.Path("origin.DVT"));
            ASSERT_EQ(lines.size(), 31u);
            EXPECT_EQ(lines[0], "1, 0.000000,312,205\r\n");
            EXPECT_EQ(lines[30], "31, 1.000000,312,205\r\n");
        }
        MjpegAviReader r;
        MjpegAviInfo info;
        ASSERT_EQ(r.Open(rig.Path("origin.AVI").toStdString(), &info), 0);
        for (uint32_t k : {0u, 30u}) {
            double t = -1;
            ASSERT_EQ(r.ReadFrameTime(k, t), MjpegAviReader::kTimeDone) << k;
            EXPECT_NEAR(t, k / 30.0, 1e-9) << k;
        }
    }
}

// The writer checks the volume first on the 102nd frame written, then every
// 102 frames.
TEST(SourceRecorder, DiskCheckEvery102ndFrame)
{
    Rig rig("diskcheck");
    rig.Name("dc");
    ASSERT_EQ(rig.rec->Start(), SourceRecorder::kOpened);
    const int atOpen = rig.volumeQueries.load();
    auto framesUntilCheck = [&]() {
        const int before = rig.volumeQueries.load();
        for (int n = 1; n < 400; ++n) {
            rig.Frame(uint32_t(n));
            rig.rec->WaitWriterIdle();
            if (rig.volumeQueries.load() != before)
                return n;
        }
        return -1;
    };
    EXPECT_EQ(framesUntilCheck(), 102);
    EXPECT_EQ(rig.volumeQueries.load(), atOpen + 1);
    EXPECT_EQ(framesUntilCheck(), 102);
    rig.StopAndFinish();
}

TEST(SourceRecorder, OpenResults)
{
    struct Case {
        const char* name;
        int32_t expected;
        std::vector<int> statuses;
        bool aviLeft;  // an AVI file stands afterwards
        bool dvtLeft;
    };
    const Case cases[] = {
        {"no AVI path", SourceRecorder::kNoAviPath, {4}, false, false},
        {"nothing selected", SourceRecorder::kNothingSelected, {}, false, false},
        {"volume unavailable", SourceRecorder::kVolumeUnavailable, {3}, false, false},
        {"no room above the reserve", SourceRecorder::kNoRoom, {5}, false, false},
        {"AVI exists", SourceRecorder::kFileExists, {}, true, false},
        {"AVI exists, overwrite confirmed", SourceRecorder::kOpened, {}, true, true},
        {"DVT cannot be created", SourceRecorder::kDvtOpenFailed, {}, false, false},
        {"binary DVT without output DVT", SourceRecorder::kOpened, {}, true, true},
        {"text DVT only", SourceRecorder::kOpened, {}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig("open");
        rig.settings.outputDvt = true;
        rig.settings.outputMode = 1;
        rig.Name("open");
        const std::string n = c.name;
        if (n == "no AVI path")
            rig.settings.names.temporaryAviPath.clear();
        if (n == "nothing selected")
            rig.settings.outputAvi = rig.settings.outputDvt = false;
        if (n == "volume unavailable")
            rig.volume.valid = false;
        if (n == "no room above the reserve")
            rig.volume.freeBytes = 10737418240ULL;
        if (n.rfind("AVI exists", 0) == 0) {
            QFile f(rig.Path("open.AVI"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("keep me");
            f.close();
            rig.settings.names.overwriteConfirmed = n.find("confirmed") != std::string::npos;
        }
        if (n == "DVT cannot be created")
            rig.settings.names.temporaryDvtPath = rig.Path("missing/open.DVT");
        if (n == "binary DVT without output DVT") {
            rig.settings.outputMode = 5;
            rig.settings.outputDvt = false;
        }
        if (n == "text DVT only")
            rig.settings.outputAvi = false;
        EXPECT_EQ(rig.rec->Arm(), c.expected);
        EXPECT_EQ(rig.Statuses(), c.statuses);
        EXPECT_EQ(rig.rec->IsFilesOpen(), c.expected == SourceRecorder::kOpened);
        EXPECT_EQ(QFile::exists(rig.Path("open.AVI")), c.aviLeft);
        EXPECT_EQ(QFile::exists(rig.Path("open.DVT")), c.dvtLeft);
        if (n == "AVI exists") {
            EXPECT_EQ(ReadBytes(rig.Path("open.AVI")).size(), 7u);
        }
        // Arming that opened files and never started leaves nothing behind.
        rig.rec->CloseFiles();
        if (c.expected == SourceRecorder::kOpened && !rig.settings.names.overwriteConfirmed) {
            EXPECT_FALSE(QFile::exists(rig.Path("open.DVT")));
            EXPECT_FALSE(QFile::exists(rig.Path("open.AVI")));
        }
    }
}

// A writer held back: the ring fills, the frames after it are dropped whole
// and counted, and every frame in the file is the one queued, in order.
TEST(SourceRecorder, HeldBackWriterDropsWholeFrames)
{
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        Rig rig(QString("held_%1").arg(kind));
        rig.settings.compression = kind;
        rig.settings.outputMode = 1;
        rig.settings.outputDvt = true;
        rig.Name("held");
        ASSERT_EQ(rig.rec->Start(), SourceRecorder::kOpened);
        rig.rec->HoldWriter(true);
        std::vector<uint32_t> queued;
        for (uint32_t i = 1; i <= 120; ++i)
            if (rig.Frame(i, {1, 2}))
                queued.push_back(i);
        EXPECT_EQ(queued.size(), 80u);
        EXPECT_EQ(rig.rec->GetDroppedFrameCount(), 40);
        EXPECT_EQ(rig.rec->GetSecondDroppedFrameCount(), 40);
        EXPECT_EQ(rig.rec->GetMquCount(), 80);
        EXPECT_EQ(rig.rec->GetFrameBuffer16(), nullptr);
        rig.rec->HoldWriter(false);
        rig.rec->WaitWriterIdle();
        for (uint32_t i = 121; i <= 150; ++i)
            if (rig.Frame(i, {1, 2}))
                queued.push_back(i);
        rig.StopAndFinish();
        EXPECT_EQ(rig.rec->GetMquCount(), 80);  // still there for the stop message
        EXPECT_EQ(queued.size(), 110u);
        EXPECT_EQ(ReadNumbers(rig.Path("held.AVI"), kind, rig.w, rig.h), queued);
        EXPECT_EQ(ReadLines(rig.Path("held.DVT")).size(), queued.size());
        EXPECT_EQ(FfprobeFrames(rig.Path("held.AVI")), 110);
    }
}

// A full ring refilled the moment the writer hands a slot back: every DVT
// record still belongs to its frame (the writer writes it before the slot is
// free again), in both codecs.
TEST(SourceRecorder, RecordsOfARefilledRingStayWithTheirFrames)
{
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        Rig rig(QString("refilled_%1").arg(kind));
        rig.settings.compression = kind;
        rig.settings.outputMode = 1;
        rig.settings.outputDvt = true;
        rig.Name("refilled");
        ASSERT_EQ(rig.rec->Start(), SourceRecorder::kOpened);
        rig.rec->HoldWriter(true);
        // Each frame shows and records the number it gets when it is kept.
        std::vector<uint32_t> queued;
        auto offer = [&] {
            const uint32_t n = uint32_t(queued.size() + 1);
            if (rig.Frame(n, {uint16_t(n), 7}))
                queued.push_back(n);
        };
        while (queued.size() < 80)
            offer();
        rig.rec->HoldWriter(false);
        // No pause between frames: each takes a slot as soon as one is free.
        for (int tries = 0; queued.size() < 200 && tries < 1000000; ++tries)
            offer();
        rig.StopAndFinish();
        std::vector<uint32_t> values;
        for (const std::string& line : ReadLines(rig.Path("refilled.DVT"))) {
            const size_t comma = line.find(',', line.find(',') + 1);
            values.push_back(uint32_t(std::stoul(line.substr(comma + 1))));
        }
        EXPECT_EQ(values, queued);
        EXPECT_EQ(ReadNumbers(rig.Path("refilled.AVI"), kind, rig.w, rig.h), queued);
    }
}

// The engine converts a frame straight into the slot it reserves before the
// recorder's steps of that frame. A frame whose copy found no slot (every one
// with the writer) or none wanted (the files were not open yet) is dropped
// whole and counted when it comes to be queued, even though a slot is free by
// then: that slot holds an older frame. The frames around it are recorded.
TEST(SourceRecorder, FrameWhoseCopyHadNoSlotIsDroppedWhole)
{
    struct Case {
        const char* name;
        bool ringFull;  // else: the recording starts after the conversion
    };
    const Case cases[] = {{"every slot with the writer", true}, {"files opened after the conversion", false}};
    for (const Case& c : cases)
    for (int kind : {0, 1}) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(kind);
        Rig rig(QString("reserve_%1_%2").arg(c.ringFull ? 1 : 0).arg(kind));
        rig.settings.compression = kind;
        rig.settings.outputMode = 1;
        rig.settings.outputDvt = true;
        rig.Name("reserve");
        std::vector<uint32_t> queued;
        // One frame in the engine's order; `between` runs after the
        // conversion and before the recorder's steps.
        auto frame = [&](uint32_t number, const std::function<void()>& between) {
            uint8_t* slot = rig.rec->ReserveFrameBuffer16();
            if (slot)
                DrawNumber(slot, rig.w, rig.h, rig.rec->GetFrameForm(), number);
            if (between)
                between();
            rig.rec->BeginFrame();
            rig.rec->EndFrameIfStopping();
            rig.rec->SetFrameTimeAndNumber(number / 30.0, int32_t(number));
            if (!rig.rec->IsFrameWriting())
                return slot;
            rig.rec->PushWord(uint16_t(number));
            rig.rec->WriteDvtTextRecord(0);
            rig.rec->QueueFrame();
            queued.push_back(number);
            return slot;
        };
        uint32_t n = 1;
        if (c.ringFull) {
            ASSERT_EQ(rig.rec->Start(), SourceRecorder::kOpened);
            rig.rec->HoldWriter(true);
            for (; n <= 80; ++n)
                ASSERT_NE(frame(n, {}), nullptr);
            // The writer finishes its slots between the conversion and the
            // hand-over.
            EXPECT_EQ(frame(n++,
                            [&] {
                                rig.rec->HoldWriter(false);
                                ASSERT_TRUE(rig.rec->WaitWriterIdle());
                                ASSERT_NE(rig.rec->GetFrameBuffer16(), nullptr);
                            }),
                      nullptr);
        } else {
            // Nothing records: no slot, so the engine skips the conversion.
            EXPECT_EQ(frame(n++, {}), nullptr);
            EXPECT_EQ(frame(n++, [&] { ASSERT_EQ(rig.rec->Start(), SourceRecorder::kOpened); }), nullptr);
        }
        EXPECT_EQ(rig.rec->GetDroppedFrameCount(), 1);
        EXPECT_EQ(rig.rec->GetSecondDroppedFrameCount(), c.ringFull ? 1 : 0);
        for (const uint32_t last = n + 5; n < last; ++n)
            ASSERT_NE(frame(n, {}), nullptr);
        rig.StopAndFinish();
        const std::vector<uint32_t> expected = queued;
        ASSERT_EQ(expected.size(), c.ringFull ? 85u : 5u);
        EXPECT_EQ(ReadNumbers(rig.Path("reserve.AVI"), kind, rig.w, rig.h), expected);
        EXPECT_EQ(ReadLines(rig.Path("reserve.DVT")).size(), expected.size());
    }
}

// The volume stops a recording: on FAT at the file limit (-1), elsewhere at
// the reserve (2); the files written so far are closed and readable.
TEST(SourceRecorder, VolumeStops)
{
    struct Case {
        const char* name;
        bool fat;
        int expectedStatus;
    };
    const Case cases[] = {{"fat", true, SourceRecorder::kStatusFatLimit},
                          {"reserve", false, SourceRecorder::kStatusNoSpace}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(QString("volume_") + c.name);
        rig.settings.compression = 0;
        RecordingLimits limits;
        limits.reserve = 1000;
        limits.fatFileLimit = 200000;
        limits.diskCheckInterval = 3;
        rig.rec->SetLimits(limits);
        rig.volume.sizeLimited = c.fat;
        rig.volume.freeBytes = c.fat ? 1ull << 40 : 1000 + 150000;
        rig.Name("vol");
        ASSERT_EQ(rig.rec->Start(), SourceRecorder::kOpened);
        EXPECT_EQ(rig.rec->IsVolumeSizeLimited(), c.fat);
        int frames = 0;
        for (; frames < 2000 && rig.rec->IsStarted(); ++frames) {
            rig.Frame(uint32_t(frames));
            rig.rec->WaitWriterIdle();
            if (!c.fat && rig.rec->GetRing().GetBytesWritten() > 100000) {
                std::lock_guard<std::mutex> g(rig.m);
                rig.volume.freeBytes = 1000;  // down to the reserve
            }
        }
        ASSERT_FALSE(rig.rec->IsStarted());
        EXPECT_FALSE(rig.rec->IsArmed());
        rig.Frame(0);  // carries out the stop
        rig.rec->WaitWriterIdle();
        EXPECT_EQ(rig.Statuses(), (std::vector<int>{1, c.expectedStatus, 0}));
        const int written = int(rig.rec->GetAviWriterCount());
        EXPECT_GT(written, 0);
        EXPECT_EQ(FfprobeFrames(rig.Path("vol.AVI")), written);
        if (c.fat) {
            EXPECT_GE(rig.rec->GetRing().GetBytesWritten(), 200000u);
        }
    }
}

// A stop that the frame thread sends to a busy writer, then the files
// closed before the writer got to it (the program's stop path does both):
// the second close finds the file closed and is no failure; the recording
// ends once, whole, with no "could not be written".
TEST(SourceRecorder, AStopThatClosesTheFilesTwiceReportsNoWriteFailure)
{
    Rig rig("twice");
    rig.Name("twice");
    rig.settings.outputDvt = true;
    ASSERT_EQ(rig.rec->Start(), SourceRecorder::kOpened);
    std::vector<uint32_t> queued;
    for (uint32_t i = 1; i <= 10; ++i)
        if (rig.Frame(i))
            queued.push_back(i);
    rig.rec->WaitWriterIdle();
    rig.rec->HoldWriter(true);
    if (rig.Frame(11))
        queued.push_back(11);
    rig.rec->Stop();
    rig.Frame(0);  // the frame thread's stop: a close queued behind frame 11
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        rig.rec->HoldWriter(false);
    });
    rig.rec->CloseFiles();
    release.join();
    rig.rec->WaitWriterIdle();
    const std::vector<int> st = rig.Statuses();
    EXPECT_EQ(std::count(st.begin(), st.end(), int(SourceRecorder::kStatusWriteFailed)), 0);
    EXPECT_EQ(std::count(st.begin(), st.end(), int(SourceRecorder::kStatusStopped)), 1) << ::testing::PrintToString(st);
    EXPECT_EQ(ReadNumbers(rig.Path("twice.AVI"), 1, rig.w, rig.h), queued);
    EXPECT_EQ(ReadLines(rig.Path("twice.DVT")).size(), queued.size());
}

// Closing the program with frames still in the ring: the recorder writes
// them all and finalises the file before its writer thread ends.
TEST(SourceRecorder, ProgramCloseWritesQueuedFrames)
{
    Rig rig("close");
    rig.Name("close");
    rig.settings.outputDvt = true;
    ASSERT_EQ(rig.rec->Start(), SourceRecorder::kOpened);
    rig.rec->HoldWriter(true);
    std::vector<uint32_t> queued;
    for (uint32_t i = 1; i <= 60; ++i)
        if (rig.Frame(i))
            queued.push_back(i);
    rig.rec.reset();
    EXPECT_EQ(ReadNumbers(rig.Path("close.AVI"), 1, rig.w, rig.h), queued);
    EXPECT_EQ(ReadLines(rig.Path("close.DVT")).size(), 60u);
    EXPECT_EQ(rig.Statuses().back(), SourceRecorder::kStatusStopped);
}

// A recording killed (SIGKILL) mid-way, with the writer still busy: the DVT
// holds a record for every frame ffprobe counts in the AVI, give or take the
// one in flight, in both codecs and both DVT forms. Each recording runs in a
// fresh copy of this program: a child forked (without exec) from a process
// with threads may make only async-signal-safe calls, and this one starts a
// writer thread and encodes.
TEST(SourceRecorder, AKilledRecordingKeepsARecordPerWrittenFrame)
{
    if (const char* child = std::getenv("MORVEXA_KILLED_RECORDING")) {
        int kind = 0, mode = 0;
        if (std::sscanf(child, "%d %d", &kind, &mode) != 2)
            _exit(2);
        Rig rig(QString("killed_%1_%2").arg(kind).arg(mode));
        rig.settings.compression = kind;
        rig.settings.outputMode = mode;
        rig.settings.outputDvt = true;
        rig.Name("killed");
        if (rig.rec->Start() != SourceRecorder::kOpened)
            _exit(3);
        for (uint32_t i = 1; i <= 400; ++i) {
            rig.Frame(i, {kX, kY}, {float(kX), float(kY)});
            if (i == 120)
                raise(SIGKILL);  // frames still queued, one of them being written
            usleep(1000);
        }
        _exit(4);
    }
    const struct {
        int kind, mode;
    } cases[] = {{0, 1}, {1, 1}, {0, 5}, {1, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "codec " << c.kind << ", output mode " << c.mode);
        const QString stem = QString("killed_%1_%2").arg(c.kind).arg(c.mode);
        const QString folder = ScratchFolder(stem);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MORVEXA_KILLED_RECORDING", QString("%1 %2").arg(c.kind).arg(c.mode));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QFile::symLinkTarget("/proc/self/exe"),
                QStringList{"--gtest_filter=SourceRecorder.AKilledRecordingKeepsARecordPerWrittenFrame"});
        ASSERT_TRUE(p.waitForStarted(10000));
        ASSERT_TRUE(p.waitForFinished(300000));
        ASSERT_EQ(p.exitStatus(), QProcess::CrashExit) << "exit code " << p.exitCode();
        ASSERT_EQ(p.exitCode(), SIGKILL);
        const int frames = FfprobeFrames(QDir(folder).filePath("killed.AVI"));
        ASSERT_GT(frames, 10);
        const QString dvt = QDir(folder).filePath("killed.DVT");
        // Binary: the records after the 32-byte header (none without even the header).
        const int64_t recordBytes = std::max<int64_t>(0, int64_t(ReadBytes(dvt).size()) - 32);
        const int records = c.mode == 5 ? int(recordBytes / (12 + 4 * 2)) : int(ReadLines(dvt).size());
        EXPECT_NEAR(records, frames, 1);
    }
}

// A real full volume: a small tmpfs mounted in a private mount namespace
// (unshare -rm). The recorder stops with status 11, closes its files, and the
// AVI written so far stays readable.
TEST(SourceRecorder, DiskFullStopsWithWriteFailure)
{
    const char* inside = std::getenv("MORVEXA_TMPFS_CHILD");
    if (!inside) {
        const QString mount = ScratchFolder("tmpfs_mount");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MORVEXA_TMPFS_CHILD", mount);
        env.insert("MORVEXA_TEST_SCRATCH", mount);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start("unshare", QStringList{"-rm", "sh", "-c",
                                       "mount -t tmpfs -o size=4m none \"$1\" || exit 77; exec \"$2\" "
                                       "--gtest_filter=SourceRecorder.DiskFullStopsWithWriteFailure",
                                       "sh", mount, QFile::symLinkTarget("/proc/self/exe")});
        if (!p.waitForStarted(10000))
            GTEST_SKIP() << "unshare is not available here";
        ASSERT_TRUE(p.waitForFinished(300000));
        const QString out = QString::fromUtf8(p.readAll());
        if (p.exitCode() == 77 || (p.exitCode() != 0 && out.contains("unshare:")))
            GTEST_SKIP() << "no private mount namespace with a tmpfs here: " << out.toStdString();
        EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
        return;
    }
    Rig rig("full");
    rig.rec->SetVolumeQuery(QueryRecordingVolume);  // the real volume
    RecordingLimits limits;
    limits.reserve = 0;
    limits.diskCheckInterval = 1 << 30;  // only the failed write stops it
    rig.rec->SetLimits(limits);
    rig.settings.compression = 0;
    rig.settings.outputDvt = true;
    rig.Name("full");
    ASSERT_EQ(rig.rec->Start(), SourceRecorder::kOpened);
    int frames = 0;
    for (; frames < 5000 && rig.rec->IsStarted(); ++frames) {
        rig.Frame(uint32_t(frames * 2654435761u));  // busy bars: large frames
        rig.rec->WaitWriterIdle();
    }
    ASSERT_FALSE(rig.rec->IsStarted()) << "the volume never filled";
    rig.Frame(0);  // carries out the stop
    ASSERT_TRUE(rig.rec->WaitWriterIdle());
    const std::vector<int> st = rig.Statuses();
    ASSERT_GE(st.size(), 3u);
    EXPECT_EQ(st.front(), SourceRecorder::kStatusStarted);
    EXPECT_EQ(st[1], SourceRecorder::kStatusWriteFailed);
    EXPECT_EQ(st.back(), SourceRecorder::kStatusStopped);
    EXPECT_FALSE(rig.rec->IsAviFileOpen());
    EXPECT_FALSE(rig.rec->IsDvtFileOpen());
    EXPECT_FALSE(rig.rec->IsFilesOpen());
    const int readable = FfprobeFrames(rig.Path("full.AVI"));
    EXPECT_GT(readable, 0);
    EXPECT_LE(readable, rig.rec->GetAviWriterCount());
}

// A recording whose AVI or DVT file meets a failed step: the recorder stops
// with the write failure (C170, once), nothing queued behind the failure
// reaches the file, the files are closed, and the frames written before the
// failure stay readable where the failure left the file whole.
TEST(SourceRecorder, AFailedStepStopsTheRecordingAndNothingQueuedBehindItIsWritten)
{
    using testsupport::FileFault;
    const struct {
        const char* what;
        int32_t compression;
        bool dvt;   // the fault strikes the DVT file, else the AVI
        FileFault fault;
        int nth;
        size_t bytesLeft;
        bool queued = false;  // twenty frames queued behind a held writer first
    } cases[] = {
        {"MJPEG, a write with frames queued behind it", 0, false, FileFault::Write, 12, 0, true},
        {"MPEG-4, a write with frames queued behind it", 1, false, FileFault::Write, 12, 0, true},
        {"MJPEG, a frame's write", 0, false, FileFault::Write, 40, 0},
        {"MPEG-4, a frame's write", 1, false, FileFault::Write, 40, 0},
        {"MJPEG, the volume fills", 0, false, FileFault::FullVolume, 1, 300000},
        {"MPEG-4, the volume fills", 1, false, FileFault::FullVolume, 1, 60000},
        {"MJPEG, the close", 0, false, FileFault::Close, 1, 0},
        {"MPEG-4, a chunk's flush", 1, false, FileFault::Flush, 20, 0},
        {"MJPEG, the file cannot be created", 0, false, FileFault::Create, 1, 0},
        {"MPEG-4, the header's flush", 1, false, FileFault::Flush, 1, 0},
        {"the DVT file cannot be created", 1, true, FileFault::Create, 1, 0},
        {"the DVT file's write", 0, true, FileFault::Write, 10, 0},
        {"the DVT file fills", 1, true, FileFault::FullVolume, 1, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZorvLog own;  // the log, unless the program's is installed already
        ZorvLog& log = *g_pZorvLog;
        const int firstEntry = log.GetLastIndex() + 1;
        Rig rig(QStringLiteral("step_fault"));
        RecordingLimits limits;
        limits.reserve = 0;
        limits.diskCheckInterval = 1 << 30;  // only the failure stops it
        rig.rec->SetLimits(limits);
        rig.settings.compression = c.compression;
        rig.settings.outputDvt = true;
        rig.settings.outputMode = 1;
        rig.Name(QStringLiteral("fault"));
        const std::string file = QFile::encodeName(rig.Path(c.dvt ? "fault.DVT" : "fault.AVI")).toStdString();
        testsupport::FileFaultScope fault(c.fault, file, c.nth, c.bytesLeft);
        const int32_t opened = rig.rec->Start();
        if (c.fault == FileFault::Create || (c.fault == FileFault::Flush && c.nth == 1)) {
            // Refused at the start: no recording, no file left open.
            EXPECT_NE(opened, SourceRecorder::kOpened);
            EXPECT_TRUE(fault.Struck());
            EXPECT_FALSE(rig.rec->IsFilesOpen());
            EXPECT_FALSE(rig.rec->IsStarted());
            continue;
        }
        ASSERT_EQ(opened, SourceRecorder::kOpened);
        int frames = 0;
        if (c.queued) {
            rig.rec->HoldWriter(true);
            for (; frames < 20; ++frames)
                rig.Frame(uint32_t(frames * 2654435761u), {kX, kY});
            rig.rec->HoldWriter(false);
            rig.rec->WaitWriterIdle();
        }
        for (; frames < 150 && rig.rec->IsStarted(); ++frames) {
            rig.Frame(uint32_t(frames * 2654435761u), {kX, kY});
            rig.rec->WaitWriterIdle();
        }
        const bool stoppedByItself = !rig.rec->IsStarted();
        if (stoppedByItself)
            rig.Frame(0);  // carries out the stop
        else
            rig.StopAndFinish();  // the fault is at the close
        ASSERT_TRUE(rig.rec->WaitWriterIdle());
        EXPECT_TRUE(fault.Struck());
        EXPECT_EQ(fault.WritesAfter(), 0) << "written after the failure";
        const std::vector<int> st = rig.Statuses();
        std::string seen;
        for (int v : st)
            seen += std::to_string(v) + " ";
        SCOPED_TRACE("statuses " + seen + ", frames " + std::to_string(frames));
        ASSERT_GE(st.size(), 3u);
        EXPECT_EQ(st.front(), SourceRecorder::kStatusStarted);
        EXPECT_EQ(std::count(st.begin(), st.end(), int(SourceRecorder::kStatusWriteFailed)), 1);
        EXPECT_EQ(st.back(), SourceRecorder::kStatusStopped);
        int c170 = 0;
        for (int i = firstEntry; i <= log.GetLastIndex(); ++i)
            c170 += log.GetCode(i) == QStringLiteral("C170") ? 1 : 0;
        EXPECT_EQ(c170, 1);
        EXPECT_FALSE(rig.rec->IsFilesOpen());
        if (c.fault == FileFault::Write && !c.dvt) {
            EXPECT_TRUE(stoppedByItself);
            EXPECT_LT(frames, 150);
        }
    }
}

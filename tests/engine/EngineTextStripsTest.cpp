// The texts written into frames: their wording, the strips by frame size,
// where they land in the displayed and the recorded frame, clipped to it,
// and the rule that lays a strip over video.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <vector>

#include "EngineFakes.h"
#include "EngineTestAccess.h"
#include "engine/SourceEngine.h"
#include "imaging/ParallelImageOps.h"

namespace {

struct TextRig {
    TextRig(int32_t w, int32_t h, int32_t model = 2, int32_t outputMode = 0)
    {
        EXPECT_TRUE(engine.Init(0, 1, w, h));
        engine.SetOutputMode(outputMode);
        engine.SetSourceType(1);
        engine.SetCameraModelCode(model);
        engine.BuildCameraFrameBuffers(w, h, w, h, true);  // builds the strips too
    }
    // The processed frame filled with one grey, 4 bytes per pixel.
    std::vector<uint8_t> FillProcessed(uint8_t grey)
    {
        const size_t bytes = size_t(engine.GetFrameWidth()) * size_t(engine.GetFrameHeight()) * 4;
        uint8_t* p = SourceEngineTestAccess::Processed(engine);
        std::memset(p, grey, bytes);
        return std::vector<uint8_t>(p, p + bytes);
    }
    // Pixels that differ from `before`, as a bounding box (x0, y0, x1, y1
    // inclusive) and a count.
    struct Changed {
        int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, count = 0;
    };
    Changed Diff(const std::vector<uint8_t>& before)
    {
        Changed c;
        const int w = engine.GetFrameWidth(), h = engine.GetFrameHeight();
        const uint8_t* p = SourceEngineTestAccess::Processed(engine);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 4;
                if (std::memcmp(p + i, before.data() + i, 4) == 0)
                    continue;
                ++c.count;
                c.x0 = std::min(c.x0, x);
                c.y0 = std::min(c.y0, y);
                c.x1 = std::max(c.x1, x);
                c.y1 = std::max(c.y1, y);
            }
        return c;
    }
    ScopedFakeRecorders recorders;
    SourceEngine engine;
};

}  // namespace

TEST(EngineTexts, HoursMinutesSecondsAndTimeCodes)
{
    struct Hms {
        int32_t seconds;
        const char* text;
    } hms[] = {{0, "00:00:00"}, {59, "00:00:59"}, {3725, "01:02:05"}, {36000, "10:00:00"}, {-4, "00:00:00"}};
    for (const Hms& r : hms)
        EXPECT_EQ(FormatHms(r.seconds), r.text) << r.seconds;

    struct Code {
        double time;
        int32_t format;
        const char* suffix;
        const char* text;
    } codes[] = {
        {3725.5, 1, " FN=12", "01:02:05.500  FN=12"},
        {3725.5, 0, " FN=12", "3725.500000 FN=12"},
        {0.0, 1, "", "00:00:00.000 "},
        {59.9999, 1, "", "00:00:59.999 "},  // milliseconds truncated
        {-1.0, 1, "", "00:00:00.000 "},
    };
    for (const Code& r : codes)
        EXPECT_EQ(FormatTimecode(r.time, r.format, r.suffix), r.text) << r.time;
}

TEST(EngineTexts, FrameNumberSuffixBySourceAndOutputMode)
{
    struct Row {
        const char* what;
        int32_t sourceType, outputMode;
        bool triggered, numberVisible;
        const char* text;
    } rows[] = {
        {"camera, mode 0: the frame counter", 1, 0, false, true, "01:02:05.500  FN=12"},
        {"camera, mode 6: the frame counter", 1, 6, false, true, "01:02:05.500  FN=12"},
        {"camera, mode 1, triggered: the displayed number", 1, 1, true, true, "01:02:05.500  FN=40"},
        {"camera, mode 1, free-running: none", 1, 1, false, true, "01:02:05.500 "},
        {"file: the displayed number", 0, 1, false, true, "01:02:05.500  FN=40"},
        {"number hidden", 1, 0, false, false, "01:02:05.500 "},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TextRig rig(640, 480, 2, r.outputMode);
        rig.engine.SetSourceType(r.sourceType);
        rig.engine.SetTimecodeFormat(2);  // 1-based: hours to milliseconds
        rig.engine.SetFrameNumberVisible(r.numberVisible);
        SourceEngineTestAccess::SetTriggered(rig.engine, r.triggered);
        SourceEngineTestAccess::SetFrameNumbers(rig.engine, 12, 40);
        FakeRecorderOf(rig.engine)->frameTime = 3725.5;
        EXPECT_EQ(rig.engine.TimecodeText(), r.text);
    }
}

TEST(EngineTexts, StripSizesFollowTheFrameWidthAndCamera)
{
    struct Row {
        int32_t width, model, outputMode;
        bool small;
        int timecodeW, timecodeH, fileW, fileH, countdownW, countdownH;
    } rows[] = {
        {320, 2, 0, true, 240, 16, 240, 16, 0, 0},
        {321, 2, 0, false, 384, 20, 240, 20, 0, 0},
        {376, 7, 0, true, 240, 16, 240, 16, 0, 0},  // Firefly: small up to 376
        {376, 2, 0, false, 384, 20, 240, 20, 0, 0},
        {377, 6, 0, false, 384, 20, 240, 20, 0, 0},
        {320, 2, 5, true, 240, 16, 240, 16, 320, 160},
        {640, 2, 6, false, 384, 20, 240, 20, 640, 320},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.width << " px, model " << r.model << ", mode " << r.outputMode);
        TextRig rig(r.width, 240, r.model, r.outputMode);
        const EngineTextStrips& s = rig.engine.GetTextStrips();
        EXPECT_EQ(s.smallFrame, r.small);
        EXPECT_EQ(s.timecode.Width(), r.timecodeW);
        EXPECT_EQ(s.timecode.Height(), r.timecodeH);
        EXPECT_EQ(s.filename.Width(), r.fileW);
        EXPECT_EQ(s.filename.Height(), r.fileH);
        EXPECT_EQ(s.countdown.Width(), r.countdownW);
        EXPECT_EQ(s.countdown.Height(), r.countdownH);
    }
}

// The time code lands in its corner of the displayed frame in its own
// colour; a strip wider than the frame (321 px, 384-px strip at the right)
// is clipped to it.
TEST(EngineTexts, TimecodeLandsInItsCornerClippedToTheFrame)
{
    struct Row {
        int32_t width, height, corner;  // corner 1-based
        int x0, y0, x1, y1;             // the strip's box within the frame
    } rows[] = {
        {640, 480, 1, 0, 0, 383, 19},
        {640, 480, 2, 256, 0, 639, 19},
        {640, 480, 3, 256, 460, 639, 479},
        {640, 480, 4, 0, 460, 383, 479},
        {321, 240, 2, 0, 0, 320, 19},
        {321, 240, 3, 0, 220, 320, 239},
        {320, 240, 3, 80, 224, 319, 239},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.width << " x " << r.height << " corner " << r.corner);
        TextRig rig(r.width, r.height);
        rig.engine.SetTimecodeVisible(true);
        rig.engine.SetTimecodeLocation(r.corner);
        rig.engine.SetTimecodeColor(200, 10, 30);
        const std::vector<uint8_t> before = rig.FillProcessed(90);
        FakeRecorderOf(rig.engine)->frameTime = 3725.5;
        rig.engine.DrawTimecode(true);
        const TextRig::Changed c = rig.Diff(before);
        ASSERT_GT(c.count, 40) << "the text is drawn";
        EXPECT_GE(c.x0, r.x0);
        EXPECT_GE(c.y0, r.y0);
        EXPECT_LE(c.x1, r.x1);
        EXPECT_LE(c.y1, r.y1);
        // Text pixels are the colour exactly (B, G, R), the fourth byte kept.
        const uint8_t* p = SourceEngineTestAccess::Processed(rig.engine) +
                           (size_t(c.y0) * size_t(r.width) + size_t(c.x0)) * 4;
        bool found = false;
        for (int i = 0; i < (r.x1 - c.x0) * 4 && !found; i += 4)
            found = p[i] == 30 && p[i + 1] == 10 && p[i + 2] == 200 && p[i + 3] == 90;
        EXPECT_TRUE(found);
    }
}

// The file name goes beside the time code in the same corner, never over it.
TEST(EngineTexts, FileNameBesideTheTimecode)
{
    struct Row {
        int32_t corner;
        bool timecode;
        int x0, x1;  // the file strip's columns
    } rows[] = {{1, false, 0, 239}, {1, true, 384, 623}, {2, true, 16, 255}, {2, false, 400, 639}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "corner " << r.corner << (r.timecode ? " with" : " without"));
        TextRig rig(640, 480);
        rig.engine.SetTimecodeVisible(r.timecode);
        rig.engine.SetTimecodeLocation(r.corner);
        rig.engine.SetFilenameLocation(r.corner);
        rig.engine.SetFinalFileNames(nullptr, QStringLiteral("MWWWWWWWWWWWWWWW.avi"), nullptr,
                                     QStringLiteral("MWWWWWWWWWWWWWWW.dvt"));
        const std::vector<uint8_t> before = rig.FillProcessed(90);
        rig.engine.DrawFileName(true);
        const TextRig::Changed c = rig.Diff(before);
        ASSERT_GT(c.count, 40);
        EXPECT_GE(c.x0, r.x0);
        EXPECT_LE(c.x1, r.x1);
        EXPECT_LE(c.y1, 19);
    }
}

// In the recorded 4:2:2 frame only the text's pixels change: the strip's
// black background leaves the video as it was.
TEST(EngineTexts, RecordedTextChangesOnlyTheTextPixels)
{
    for (int compression : {0, 1}) {
        SCOPED_TRACE(compression);
        TextRig rig(640, 480);
        rig.engine.SetCompression(compression);
        rig.engine.SetTimecodeVisible(true);
        rig.engine.SetTimecodeColor(255, 255, 255);
        FakeRecorder* recorder = FakeRecorderOf(rig.engine);
        recorder->frameTime = 12.25;
        // A grey frame: Y 120, chroma 128, in either byte order.
        recorder->frameBuffer16.assign(size_t(640) * 480 * 2, 0);
        for (size_t i = 0; i < recorder->frameBuffer16.size(); i += 2) {
            const bool yFirst = compression == 0;
            recorder->frameBuffer16[i + (yFirst ? 0 : 1)] = 120;
            recorder->frameBuffer16[i + (yFirst ? 1 : 0)] = 128;
        }
        const std::vector<uint8_t> before = recorder->frameBuffer16;
        rig.engine.DrawTimecode(false);
        int changedY = 0, changedChroma = 0, brightY = 0, maxY = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const size_t i = (size_t(y) * 640 + size_t(x)) * 2;
                const size_t yi = i + (compression == 0 ? 0 : 1), ci = i + (compression == 0 ? 1 : 0);
                if (recorder->frameBuffer16[yi] != before[yi]) {
                    ++changedY;
                    EXPECT_LT(y, 20);
                    brightY += recorder->frameBuffer16[yi] > 200;
                    maxY = std::max(maxY, int(recorder->frameBuffer16[yi]));
                }
                changedChroma += recorder->frameBuffer16[ci] != before[ci];
            }
        EXPECT_GT(changedY, 40) << "the text is recorded";
        EXPECT_GT(brightY, changedY / 2) << "white text has a bright Y";
        EXPECT_LT(changedChroma, 2 * changedY) << "the background left the chroma alone";
        // White in the range of each writer: full for JPEG, studio for MPEG-4.
        EXPECT_EQ(maxY, compression == 0 ? 255 : 235);
    }
}

TEST(EngineTexts, CountdownCentredInTheTimedModes)
{
    TextRig rig(640, 480, 2, 5);
    rig.engine.SetStartCountdownVisible(true);
    rig.engine.SetStartCountdownSeconds(3725);
    rig.engine.SetCountdownTextColor(255, 0, 0);
    const std::vector<uint8_t> before = rig.FillProcessed(40);
    rig.engine.DrawCountdown(true);
    const TextRig::Changed c = rig.Diff(before);
    ASSERT_GT(c.count, 200);
    // Within the centred 640 x 320 strip.
    EXPECT_GE(c.y0, 80);
    EXPECT_LE(c.y1, 399);
}

TEST(EngineTexts, BlendLaysOnlyNonZeroOverlayBytes)
{
    uint8_t dim[16];
    std::memset(dim, 255, sizeof dim);
    struct Row {
        uint8_t frame, overlay, dim, result;
    } rows[] = {
        {77, 0, 255, 77},   // an empty overlay byte keeps the frame
        {77, 255, 0, 255},  // 255 over anything gives 255
        {77, 200, 255, 200},
        {77, 200, 0, 255},  // saturating add
        {77, 30, 50, 57},   // lowered, then added
        {20, 30, 50, 30},   // lowered to 0 first
    };
    for (const Row& r : rows) {
        // 3 blocks of 16 bytes, 2 rows, the frame rows 64 bytes apart: the
        // SIMD body and a row step wider than the overlay.
        std::vector<uint8_t> frame(128, r.frame), overlay(96, r.overlay);
        std::memset(dim, r.dim, sizeof dim);
        BlendOverlayIntoFrame(frame.data(), overlay.data(), 3, 64, 2, dim);
        for (size_t i = 0; i < frame.size(); ++i) {
            const bool inside = i % 64 < 48;
            ASSERT_EQ(frame[i], inside ? r.result : r.frame) << int(r.frame) << "/" << int(r.overlay) << " at " << i;
        }
    }
}

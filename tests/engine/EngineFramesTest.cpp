/*
 * Checks the image side of SourceEngine: frame buffer sizes, pixel work such as flipping and
 * halving, file playback state, and the exposure and noise measurements. The fixture opens its
 * engine at 8 x 5. A test that needs another size builds or allocates buffers first, because the
 * pixel methods take width and height from the engine, not from arguments. Playback rate, period
 * and speed are read back through free functions, so that state is shared and not held by one
 * engine.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "arena/ZQM_Arena.h"
#include "arena/ZQM_Shape.h"
#include "imaging/BayerStripeDemosaicer.h"
#include "engine/SourceEngine.h"
#include "engine/SourceEnginePlayback.h"
#include "EngineTestAccess.h"

namespace {

TEST(EngineTables, BrightnessAndContrastFollowTheirFormulas)
{
    ByteTables bright, contrast;
    BuildBrightnessTables(bright);
    BuildContrastTables(contrast);
    struct Case {
        int table, in, bright, contrast;
    };
    // The expected values fit a factor of (table + 1) / 10. Brightness is in * factor and contrast
    // is (in - 127.5) * factor + 127.5; both drop the fraction and clamp to 0..255. In table 0 an
    // input of 255 gives 25.5, stored as 25, and for contrast 12.75 + 127.5 = 140.25, stored as
    // 140.
    const Case cases[] = {
        {9, 0, 0, 0},       {9, 200, 200, 200},   // factor 1.0 is the identity
        {0, 255, 25, 140},  {0, 0, 0, 114},       // factor 0.1
        {10, 250, 255, 255}, {19, 100, 200, 72},  // factors 1.1 and 2.0
        {50, 128, 255, 130}, {50, 60, 255, 0},    // factor 5.1 saturates
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bright[size_t(c.table)][size_t(c.in)], c.bright) << c.table << "/" << c.in;
        EXPECT_EQ(contrast[size_t(c.table)][size_t(c.in)], c.contrast) << c.table << "/" << c.in;
    }
}

// Opens source 0 with an 8 x 5 frame for each test. The odd height gives the flip test a middle
// row, and the 40 pixels are what the exposure fractions are counted against.
class EngineFrames : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine.Init(0, 1, 8, 5)); }
    SourceEngine engine;
};

TEST_F(EngineFrames, CameraBuffersAreSizedAndAligned)
{
    // The first size is the engine's frame and the second the camera's own image, so camera32 and
    // camera24 follow 80 x 60. The final true also resizes the calibration view; false leaves it
    // as it was.
    engine.BuildCameraFrameBuffers(64, 48, 80, 60, true);
    const EngineFrameBuffers& b = engine.GetBuffers();
    EXPECT_EQ(b.processed.Size(), size_t(64 * 48 * 4));
    EXPECT_EQ(b.work16.Size(), size_t(64 * 48 * 2));
    EXPECT_EQ(b.work32.Size(), size_t(64 * 48 * 4));
    EXPECT_EQ(b.held.Size(), size_t(64 * 48 * 4));
    EXPECT_EQ(b.camera32.Size(), size_t(80 * 60 * 4));
    EXPECT_EQ(b.camera24.Size(), size_t(80 * 60 * 3));
    EXPECT_EQ(b.noise[0].Size(), size_t(64 * 48 * 4 / 16) * sizeof(float));
    EXPECT_TRUE(b.fileRead.Empty());
    for (const AlignedBuffer* p : {&b.processed, &b.work16, &b.camera24})
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p->Data()) % 16, 0u);
    EXPECT_EQ(engine.GetHalfFrame()->width, 32);
    // The scale spreads columns 0 to 63 over 0 to 1023, so it divides by width - 1, not by width.
    EXPECT_FLOAT_EQ(engine.GetXScale1023(), 1023.0f / 63.0f);
    EXPECT_FALSE(engine.IsBufferRebuildRequested());
    EXPECT_EQ(engine.GetOneBarEnds().x2, 48);  // the view was sized to the new frame
}

TEST_F(EngineFrames, DemosaicerOnlyForBayerCameras)
{
    // One engine runs through the codes in turn, so code 7 also shows that the demosaicer present
    // for code 6 is dropped again.
    for (int model = 0; model <= 7; ++model) {
        engine.SetCameraModelCode(model);
        engine.BuildCameraFrameBuffers(32, 24, 32, 24, false);
        EXPECT_EQ(engine.GetDemosaicer() != nullptr, model == 4 || model == 5 || model == 6) << model;
    }
}

TEST_F(EngineFrames, FileBuffersReplaceCameraImages)
{
    engine.BuildCameraFrameBuffers(32, 24, 32, 24, false);
    engine.AllocateFileFrameBuffers(40, 30, false);
    const EngineFrameBuffers& b = engine.GetBuffers();
    EXPECT_TRUE(b.camera32.Empty());
    EXPECT_TRUE(b.work32.Empty());
    EXPECT_EQ(b.fileRead.Size(), size_t(40 * 30 * 3 + 48));
    const ZQM_Frame* f = engine.GetFrame();
    // The block counts round down: 1200 pixels make exactly 75 blocks of 16, but 4 blocks of 256
    // with 176 pixels left over.
    EXPECT_EQ(f->pixelCountDiv16, 1200 / 16);
    EXPECT_EQ(f->pixelCountDiv256, 1200 / 256);
    EXPECT_EQ(f->widthDiv8, 5);
    EXPECT_EQ(engine.GetOneBarEnds().x2, 3 * 8 / 4);  // views not reset
}

TEST_F(EngineFrames, OneColumnFrameHasNoXScale)
{
    // With one column, width - 1 is 0, so the scale becomes 0 instead of the result of a division
    // by zero.
    engine.AllocateFileFrameBuffers(1, 10, false);
    EXPECT_EQ(engine.GetXScale1023(), 0.0f);
}

TEST_F(EngineFrames, FlipSwapsRowsAndKeepsTheMiddleOne)
{
    for (int bpp : {3, 4}) {
        std::vector<uint8_t> img(size_t(8 * 5 * bpp));
        std::iota(img.begin(), img.end(), uint8_t(0));
        const std::vector<uint8_t> original = img;
        engine.FlipImageVertically(img.data(), bpp);
        const size_t row = size_t(8 * bpp);
        // The flip works in place, so the result is held against the copy: row 0 must equal old
        // row 4, row 1 old row 3, and row 2 itself.
        for (size_t k = 0; k < 5; ++k)
            EXPECT_TRUE(std::equal(img.begin() + long(k * row), img.begin() + long((k + 1) * row),
                                   original.begin() + long((4 - k) * row)))
                << "row " << k << " bpp " << bpp;
    }
}

TEST_F(EngineFrames, DecimateTakesEverySecondPixelOfEverySecondRow)
{
    // DecimateHalf gets bare pointers, so the source size of 6 x 4 has to be set in the engine
    // beforehand.
    engine.AllocateFileFrameBuffers(6, 4, false);
    std::vector<uint32_t> src(6 * 4), dst(3 * 2, 0);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 6; ++x)
            src[y * 6 + x] = y * 100 + x;
    engine.DecimateHalf(reinterpret_cast<uint8_t*>(dst.data()), reinterpret_cast<const uint8_t*>(src.data()));
    EXPECT_EQ(dst, (std::vector<uint32_t>{0, 2, 4, 200, 202, 204}));
}

TEST_F(EngineFrames, PixelColourReadsBlueGreenRedAndIgnoresOutsidePixels)
{
    uint8_t r = 7, g = 7, b = 7;
    engine.GetPixelColor(0, 0, r, g, b);  // no frame buffer yet
    EXPECT_EQ(r, 7);
    engine.BuildCameraFrameBuffers(4, 4, 4, 4, false);
    auto* p = const_cast<uint8_t*>(engine.GetBuffers().processed.Data());
    // Row 2, column 1 of a frame 4 pixels wide starts at byte (2 * 4 + 1) * 4 = 36. GetPixelColor
    // takes the row before the column, so the matching call is (2, 1).
    p[(2 * 4 + 1) * 4 + 0] = 10;
    p[(2 * 4 + 1) * 4 + 1] = 20;
    p[(2 * 4 + 1) * 4 + 2] = 30;
    engine.GetPixelColor(2, 1, r, g, b);
    EXPECT_EQ(r, 30);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(b, 10);
    // Row 4 is one past the last and column -1 lies before the first; both calls must leave the
    // earlier colour in place.
    engine.GetPixelColor(4, 0, r, g, b);
    engine.GetPixelColor(0, -1, r, g, b);
    EXPECT_EQ(r, 30);
}

TEST_F(EngineFrames, TrackingAreaIsTheArenaClippedToTheFrame)
{
    engine.AllocateFileFrameBuffers(100, 80, false);
    EngineRect r;
    engine.GetTrackingArea(r);
    EXPECT_EQ(r.right, 99);
    EXPECT_EQ(r.bottom, 79);

    auto* arena = new ZQM_Arena(0, QStringLiteral("Arena"));
    engine.SetArena(arena);
    // The maximum x of 150 lies beyond the last column, 99, so this is the one edge that gets
    // clipped; the other three pass through unchanged.
    arena->boundsMinX = 10;
    arena->boundsMinY = 5;
    arena->boundsMaxX = 150;
    arena->boundsMaxY = 60;
    engine.GetTrackingArea(r);  // no shape yet: the whole frame
    EXPECT_EQ(r.left, 0);
    // The arena needs a shape before its area counts, but the rectangle still comes from the
    // bounds fields: left is 10, not the circle's edge.
    arena->AddShape(std::make_unique<ZQM_CircleShape>(0, 50.f, 40.f, 10.f, 10.f, 0.f, 0, 0, 1));
    engine.GetTrackingArea(r);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 5);
    EXPECT_EQ(r.right, 99);
    EXPECT_EQ(r.bottom, 60);
}

TEST_F(EngineFrames, PlaybackRateFollowsSpeedAndFileRate)
{
    SourceEngine& e = engine;
    struct Case {
        int fileRate, speed;
        double rate;
        uint32_t period;
    };
    // Speeds 0, 1, 2 and 4 multiply the file rate by 2 to the power of the speed, so 25 at speed 4
    // gives 25 * 16 = 400. Speed 5 is a fixed 200, even for a file rate of 0. The period is 1000 /
    // rate in whole milliseconds: 2.5 becomes 2, and a rate of 0 gives 0.
    const Case cases[] = {{25, 0, 25, 40}, {25, 1, 50, 20}, {25, 4, 400, 2}, {25, 5, 200, 5},
                          {30, 5, 200, 5}, {30, 2, 120, 8}, {0, 0, 0, 0},    {0, 5, 200, 5}};
    for (const Case& c : cases) {
        e.SetVideoFilePath(QStringLiteral("/v/a.avi"), -1);
        e.SetVideoFileLoaded(true);
        // The added 0.9 shows that the file rate is cut to a whole number, not rounded: 25.9
        // counts as 25.
        e.SetFileStreamInfo(0, 100, float(c.fileRate) + 0.9f);
        e.ResetFileDisplaySettings();
        e.SetFilePlaySpeed(c.speed);
        e.UpdatePlaybackRate();
        EXPECT_EQ(e.GetFileFrameRate(), c.fileRate);
        EXPECT_DOUBLE_EQ(GetPlaybackRate(), c.rate) << c.fileRate << " speed " << c.speed;
        EXPECT_EQ(GetPlaybackPeriod(), c.period) << c.fileRate << " speed " << c.speed;
    }
}

TEST_F(EngineFrames, BrightnessAndContrastAreClampedAndForceARead)
{
    const std::pair<float, float> cases[] = {{1.0f, 1.0f}, {1.1f, 1.1f}, {0.0f, 0.1f}, {9.0f, 5.0f}, {-2.0f, 0.1f}};
    for (auto [in, stored] : cases) {
        // Each setter must put this index back to -1. It is set to 3 again before the contrast
        // call because the brightness call has just cleared it.
        engine.SetLastFileFrameIndex(3);
        engine.SetFileBrightness(in);
        EXPECT_FLOAT_EQ(engine.GetFileBrightness(), stored);
        EXPECT_EQ(engine.GetLastFileFrameIndex(), -1);
        engine.SetLastFileFrameIndex(3);
        engine.SetFileContrast(in);
        EXPECT_FLOAT_EQ(engine.GetFileContrast(), stored);
        EXPECT_EQ(engine.GetLastFileFrameIndex(), -1);
    }
}

TEST_F(EngineFrames, PlaybackResetsAndClosing)
{
    engine.SetFilePlaySpeed(3);
    engine.SetPlaybackFrame(12);
    engine.SetSequentialFileRead(true);
    engine.SetFilePlaybackState(0);
    engine.ResetFilePlayback();  // no file loaded: positions too
    EXPECT_EQ(GetFilePlaySpeed(), 0);
    EXPECT_EQ(engine.GetPlaybackFrame(), 0);
    EXPECT_FALSE(engine.GetSequentialFileRead());
    EXPECT_EQ(engine.GetFilePlaybackState(), 1);
    EXPECT_EQ(engine.GetLastFileFrameIndex(), -1);

    // At this rate of 100 the position ends 5 frames past the requested frame 40, while the target
    // frame goes back to 0.
    g_RequestedFileFrame = 40;
    GetSharedFilePlayback().playbackRate = 100.0;
    ResetPlaybackPosition();
    EXPECT_DOUBLE_EQ(GetSharedFilePlayback().position, 45.0);
    EXPECT_EQ(g_TargetFileFrame.load(), 0);

    // The second argument is the number of characters to keep: the first 11 are /v/clip.avi.
    engine.SetVideoFilePath(QStringLiteral("/v/clip.avi.extra"), 11);
    EXPECT_EQ(engine.GetVideoFilePath(), QStringLiteral("/v/clip.avi"));
    engine.SetVideoFileLoaded(true);
    engine.SetSessionIndex(2);
    engine.CloseVideoFile(false);
    EXPECT_FALSE(engine.IsVideoFileLoaded());
    EXPECT_TRUE(engine.HasVideoFilePath());
    EXPECT_EQ(engine.GetSessionIndex(), -1);
    engine.SetVideoFileLoaded(true);
    engine.CloseVideoFile(true);
    EXPECT_FALSE(engine.HasVideoFilePath());
    EXPECT_TRUE(engine.GetVideoFilePath().isEmpty());

    engine.SetSequentialFileRead(true);
    engine.RequestFileFrameRefresh();
    EXPECT_FALSE(engine.GetSequentialFileRead());
    EXPECT_EQ(engine.GetLastFileFrameIndex(), -1);
}

}  // namespace

TEST_F(EngineFrames, ExposureCountsBlackAndWhitePixelsAgainstTheLimits)
{
    // 8 x 5 = 40 pixels: 10 black, 2 white (whatever the fourth byte), the
    // rest grey; one near-white pixel counts as neither.
    std::vector<uint8_t> frame(40 * 4, 128);
    for (int i = 0; i < 10; ++i)
        std::fill_n(frame.begin() + i * 4, 3, uint8_t(0));
    for (int i = 10; i < 12; ++i) {
        std::fill_n(frame.begin() + i * 4, 3, uint8_t(255));
        frame[size_t(i) * 4 + 3] = uint8_t(i == 10 ? 0 : 255);
    }
    std::fill_n(frame.begin() + 12 * 4, 3, uint8_t(255));
    frame[12 * 4 + 1] = 254;

    struct Case {
        float darkLimit, brightLimit;
        bool tooDark, tooBright;
    };
    // The fractions stay at 10 / 40 = 0.25 and 2 / 40 = 0.05 while the limits change. The last
    // case sets both limits equal to the fractions and expects no flag, so a limit must be
    // exceeded, not merely reached.
    for (const Case c : {Case{0.5f, 0.02f, false, true}, Case{0.2f, 0.05f, true, false}, Case{0.25f, 0.05f, false, false}}) {
        engine.MeasureExposure(frame.data(), c.darkLimit, c.brightLimit);
        const auto& e = engine.GetExposure();
        EXPECT_FLOAT_EQ(e.darkFraction, 0.25f);
        EXPECT_FLOAT_EQ(e.brightFraction, 0.05f);
        EXPECT_EQ(e.tooDark, c.tooDark) << c.darkLimit;
        EXPECT_EQ(e.tooBright, c.tooBright) << c.brightLimit;
    }
    // A null frame resets the result: the dark fraction of 0.25 left by the last case becomes 0.
    engine.MeasureExposure(nullptr, 0.0f, 0.0f);
    EXPECT_FALSE(engine.GetExposure().tooDark);
    EXPECT_EQ(engine.GetExposure().darkFraction, 0.0f);
}

TEST(EngineBoardStatus, ReasonTellsBrightnessFirstThenWhetherCornersWereSeen)
{
    struct Case {
        bool found;
        int32_t count;
        bool tooBright, tooDark;
        const char* text;
    };
    // A found board wins over both exposure flags and gives null. Otherwise too bright is tested
    // before too dark, and the corner count decides the text when neither flag is set.
    const Case cases[] = {
        {true, 28, true, true, nullptr},           {false, 5, true, true, "Too bright"},
        {false, 0, false, true, "Too dark"},       {false, 5, false, false, "Cannot find all corners"},
        {false, 0, false, false, "Wrong or part board"},
    };
    for (const Case& c : cases) {
        const char* text = BoardStatusText(c.found, c.count, c.tooBright, c.tooDark);
        EXPECT_EQ(text ? std::string(text) : std::string(), c.text ? std::string(c.text) : std::string())
            << c.found << c.count << c.tooBright << c.tooDark;
    }
}

// A black frame: the board's reason is drawn in the calibration bar's colour
// and the exposure says too dark; a found board leaves no text; "Low
// accuracy" is drawn like a reason.
TEST(EngineBoardStatus, BlackFrameIsTooDarkAndAFoundBoardDrawsNoText)
{
    // The fixture's frame has 40 pixels in total, too few for a count above 100, so this test
    // opens a larger engine of its own.
    SourceEngine engine;
    ASSERT_TRUE(engine.Init(0, 1, 320, 240));
    engine.BuildCameraFrameBuffers(320, 240, 320, 240, true);
    ASSERT_FALSE(engine.GetBuffers().processed.Empty());
    engine.SetCalibrationBarColor(250, 90, 30);
    // Counts pixels of exactly the bar's colour. The overlay stores blue first, so the colour set
    // as (250, 90, 30) is matched as 30, 90, 250; the fourth byte is not looked at.
    const auto barPixels = [&] {
        const cv::Mat& overlay = engine.GetWorkspace().overlay;
        int n = 0;
        for (int y = 0; y < overlay.rows; ++y)
            for (int x = 0; x < overlay.cols; ++x) {
                const cv::Vec4b p = overlay.at<cv::Vec4b>(y, x);
                n += p[0] == 30 && p[1] == 90 && p[2] == 250;
            }
        return n;
    };
    ASSERT_FALSE(engine.GetWorkspace().overlay.empty());
    // DrawBoardStatus measures the exposure itself, as this test never calls MeasureExposure.
    engine.DrawBoardStatus(nullptr, 0, false);
    EXPECT_TRUE(engine.GetExposure().tooDark);
    EXPECT_FALSE(engine.GetExposure().tooBright);
    EXPECT_GT(barPixels(), 100);
    engine.DrawBoardStatus(nullptr, 0, true);
    EXPECT_EQ(barPixels(), 0);
    // "Low accuracy" is written the same way, whether or not the found / not
    // found prompt is shown.
    ASSERT_FALSE(engine.IsCalibrationPromptVisible());
    engine.DrawLowAccuracy();
    EXPECT_GT(barPixels(), 100);
}

// The noise level is the mean standard deviation of the sampled colour bytes
// over 32 shown frames: unchanged for 31 frames, published on the 32nd, kept
// while the source is armed, cleared with the measurement.
TEST_F(EngineFrames, NoiseLevelIsPublishedEvery32FramesAndHeldWhileArmed)
{
    engine.BuildCameraFrameBuffers(64, 48, 64, 48, true);
    uint8_t* p = SourceEngineTestAccess::Processed(engine);
    const size_t bytes = size_t(64 * 48 * 4);
    // Every byte alternates 90 and 110: mean 100, standard deviation 10.
    int shown = 0;
    auto frames = [&](int n, uint8_t low, uint8_t high) {
        for (int k = 0; k < n; ++k) {
            std::memset(p, shown++ % 2 ? high : low, bytes);
            engine.MeasureImageNoise();
        }
    };
    frames(31, 90, 110);
    EXPECT_EQ(engine.GetNoiseLevel(), 0.0f);
    // Frame 32 completes 16 frames at 90 and 16 at 110. A level of 10 means the squared deviations
    // are divided by 32; dividing by 31 would give about 10.16.
    frames(1, 90, 110);
    EXPECT_FLOAT_EQ(engine.GetNoiseLevel(), 10.0f);
    // A still picture: no noise.
    frames(32, 50, 50);
    EXPECT_FLOAT_EQ(engine.GetNoiseLevel(), 0.0f);
    frames(32, 80, 120);
    EXPECT_FLOAT_EQ(engine.GetNoiseLevel(), 20.0f);
    engine.SetArmedFlag(true);
    // These 64 frames would fill two groups at level 10, so a level still at 20 shows that arming
    // holds back the new value.
    frames(64, 90, 110);
    EXPECT_FLOAT_EQ(engine.GetNoiseLevel(), 20.0f);
    engine.SetArmedFlag(false);
    engine.ClearImageNoise();
    EXPECT_EQ(engine.GetNoiseLevel(), 0.0f);
}

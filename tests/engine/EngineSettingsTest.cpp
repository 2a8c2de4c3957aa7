/*
 * Sets options of SourceEngine through its public setters, then reads back the stored value and
 * whatever depends on it: sample counts from frame rates, bit rates from a quality, a skip count
 * from a recording rate. The fixture's engine is source 2, so its rows in the shared overlay and
 * sync tables are read at index 2. Fake recorders supply the measured rates and log the calls made
 * to them, while the last test runs an engine that has no recorder. Most conversions are checked
 * as tables of inputs and expected results.
 */
#include <gtest/gtest.h>

#include <array>

#include "EngineFakes.h"
#include "tracking/ZQM_VisualizStruct.h"

namespace {

using Rgb = std::array<int, 3>;

class EngineSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine.SetOutputLines(&lines);
        ASSERT_TRUE(engine.Init(2, 1, 640, 480));
    }
    ScopedFakeRecorders recorders;
    FakeOutputLines lines;
    SourceEngine engine;
};

TEST_F(EngineSettings, SpeedWindowIsAtLeastOneFrameAndTwoSamples)
{
    struct Case {
        int fps;
        double seconds;
        double stored;
        int samples;
    };
    // The window is raised to one frame if shorter, and the samples are rate times window, at
    // least 2. At 30 fps, 0 s is stored as 1/30 s, which is one frame but still 2 samples; at 10
    // fps, 0.25 s gives 2.5 frames and so 3 samples.
    const Case cases[] = {
        {30, 0.0, 1.0 / 30.0, 2}, {30, 1.0, 1.0, 30}, {30, 0.05, 0.05, 2}, {25, 2.0, 2.0, 50},
        {10, 0.25, 0.25, 3},      {1, 0.0, 1.0, 2},
    };
    for (const Case& c : cases) {
        // The rate goes first, because the shortest window allowed is one frame at the rate then
        // in force.
        engine.SetTrackingFrameRate(c.fps);
        engine.SetSpeedWindowSize(c.seconds);
        EXPECT_DOUBLE_EQ(engine.GetSpeedWindowSize(), c.stored) << c.fps << " fps, " << c.seconds << " s";
        EXPECT_EQ(engine.GetSpeedSamples(), c.samples) << c.fps << " fps, " << c.seconds << " s";
    }
}

TEST_F(EngineSettings, ZeroFrameRateNeverDivides)
{
    // With a rate of 0 there is no frame length to compare with, so the window is kept as given
    // and the samples fall to their minimum of 2. The later rate of 20 gives 20 x 0.5 = 10.
    engine.SetCameraFrameRate(0);
    engine.SetSpeedWindowSize(0.5);
    EXPECT_DOUBLE_EQ(engine.GetSpeedWindowSize(), 0.5);
    EXPECT_EQ(engine.GetSpeedSamples(), 2);
    // A later rate applies the kept window again.
    engine.SetTrackingFrameRate(20);
    EXPECT_EQ(engine.GetSpeedSamples(), 10);
}

TEST_F(EngineSettings, CameraRateChangeResetsCounterAndKeepsWindow)
{
    engine.SetTrackingFrameRate(30);
    engine.SetSpeedWindowSize(1.0);
    // The camera rate also becomes the tracking rate. The window stays at 1.0 s, so its samples go
    // from 30 to 60, and the recorder is told the new rate.
    engine.SetCameraFrameRate(60);
    EXPECT_EQ(engine.GetCameraFrameRate(), 60);
    EXPECT_EQ(engine.GetTrackingFrameRate(), 60);
    EXPECT_EQ(engine.GetFrameCounter(), 0);
    EXPECT_EQ(engine.GetSpeedSamples(), 60);
    EXPECT_TRUE(engine.IsTimingChanged());
    EXPECT_EQ(RecorderLog().lastTimingFps, 60);
}

TEST_F(EngineSettings, MpegQualitySetsBitRateUpToTheLimit)
{
    // The bit rate is 500,000 per quality step, capped at 4,000,000: quality 7 gives 3,500,000,
    // and 8 reaches the cap. Qualities 9 and 10 are still stored as given; only their bit rate is
    // held.
    const std::pair<int, int> cases[] = {{1, 500'000}, {4, 2'000'000}, {7, 3'500'000},
                                         {8, 4'000'000}, {9, 4'000'000}, {10, 4'000'000}};
    for (auto [quality, bitRate] : cases) {
        engine.SetMpegQuality(quality);
        EXPECT_EQ(engine.GetMpegQuality(), quality);
        EXPECT_EQ(engine.GetBitRate(), bitRate) << quality;
    }
    // Set to 0 first, so that the 1 read below must come from the defaults. These match quality 4
    // in the table: 4 x 500,000 = 2,000,000.
    engine.SetCompression(0);
    engine.SetDefaultCompression();
    EXPECT_EQ(engine.GetCompression(), 1);
    EXPECT_EQ(engine.GetBitRate(), 2'000'000);
    EXPECT_EQ(engine.GetMpegQuality(), 4);
}

TEST_F(EngineSettings, RecordingFrameRateSetsSkipCount)
{
    // The skip count fits 30 / fps - 1 in whole numbers: 10 fps gives 3 - 1 = 2, so two frames are
    // left out after each one kept. At 60 fps the division gives 0 and the result is -1.
    const std::pair<int, int> cases[] = {{1, 29}, {15, 1}, {30, 0}, {60, -1}, {10, 2}};
    for (auto [fps, skip] : cases) {
        engine.SetRecordingFrameRate(fps);
        EXPECT_EQ(engine.GetRecordingFrameRate(), fps);
        EXPECT_EQ(engine.GetRecordingFrameSkip(), skip) << fps;
        EXPECT_EQ(engine.GetRecordingSettings().aviFrameRate, fps);
    }
    // A rate of 0 would divide: it is not taken.
    engine.SetRecordingFrameRate(0);
    // These values are left from the last table row, 10 fps with a skip of 2, so a new row at the
    // end changes them.
    EXPECT_EQ(engine.GetRecordingFrameRate(), 10);
    EXPECT_EQ(engine.GetRecordingFrameSkip(), 2);
}

TEST_F(EngineSettings, CornersAndFormatsAreOneBasedOutsideZeroBasedInside)
{
    for (int corner = 1; corner <= 4; ++corner) {
        engine.SetTimecodeLocation(corner);
        EXPECT_EQ(engine.GetTimecodeLocation(), corner);
        engine.SetFilenameLocation(corner);
        EXPECT_EQ(engine.GetFilenameLocation(), corner);
    }
    // Both values are moved off 1 before the reset, or the check could pass without it.
    engine.SetTimecodeLocation(3);
    engine.SetTimecodeFormat(2);
    engine.ResetTimecodeDefaults();
    EXPECT_EQ(engine.GetTimecodeLocation(), 1);
    EXPECT_EQ(engine.GetTimecodeFormat(), 1);
}

TEST_F(EngineSettings, TextColoursStoreZeroChannelsAsOne)
{
    struct Case {
        Rgb in, out;
    };
    // Only a channel of exactly 0 is changed, each on its own: {12, 0, 200} becomes {12, 1, 200}.
    // BlendOverlayIntoFrame keeps the frame where an overlay byte is 0, whereas a 1 counts as
    // drawn.
    const Case cases[] = {{{0, 0, 0}, {1, 1, 1}}, {{0, 255, 0}, {1, 255, 1}}, {{12, 0, 200}, {12, 1, 200}},
                          {{255, 255, 255}, {255, 255, 255}}};
    for (const Case& c : cases) {
        engine.SetTimecodeColor(uint8_t(c.in[0]), uint8_t(c.in[1]), uint8_t(c.in[2]));
        engine.SetFilenameColor(uint8_t(c.in[0]), uint8_t(c.in[1]), uint8_t(c.in[2]));
        engine.SetCountdownTextColor(uint8_t(c.in[0]), uint8_t(c.in[1]), uint8_t(c.in[2]));
        uint8_t r, g, b;
        engine.GetTimecodeColor(r, g, b);
        // The outer parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((Rgb{r, g, b}), c.out);
        engine.GetFilenameColor(r, g, b);
        EXPECT_EQ((Rgb{r, g, b}), c.out);
        const TrackColor& cd = engine.GetCountdownTextColor();
        EXPECT_EQ((Rgb{cd.red, cd.green, cd.blue}), c.out);
    }
}

TEST_F(EngineSettings, OverlayDefaultsResetRowAndTexts)
{
    // The row is held by pointer across the reset, so the reset has to write into this same row
    // for the check to pass.
    ZQM_VisualizStruct* row = VisualizRow(2);
    row->showCentGrav = false;
    engine.SetTimecodeVisible(true);
    engine.SetFrameNumberVisible(true);
    engine.SetFilenameVisible(true);
    engine.SetFilenameLocation(4);
    engine.SetDrawResultsInRecordedVideo(true);
    engine.ResetOverlayDefaults();
    EXPECT_TRUE(row->showCentGrav);
    EXPECT_FALSE(engine.GetTimecodeVisible());
    EXPECT_FALSE(engine.GetFrameNumberVisible());
    EXPECT_FALSE(engine.GetFilenameVisible());
    EXPECT_EQ(engine.GetFilenameLocation(), 1);
    EXPECT_FALSE(engine.GetDrawResultsInRecordedVideo());
}

TEST_F(EngineSettings, SyncOutputsReachTheSourcesRow)
{
    engine.SetSyncPulseFrameInterval(25);
    engine.SetOutputSyncPulse(false);
    engine.SetOutputRecordLevel(false);
    EXPECT_EQ(engine.GetSyncPulseFrameInterval(), 25);
    // This is a copy taken now, so the row is fetched again after the defaults are set. The row's
    // frame counter is set to the interval as well, here 25.
    SyncOutputRow row = GetSyncOutputRow(2);
    EXPECT_EQ(row.framesBetweenPulses, 25);
    EXPECT_EQ(row.frameCounter, 25);
    EXPECT_FALSE(row.syncPulse);
    EXPECT_FALSE(row.recordLevel);
    // The defaults touch the engine's values only.
    engine.SetDefaultSyncOutputs();
    EXPECT_TRUE(engine.GetOutputSyncPulse());
    EXPECT_EQ(engine.GetSyncPulseFrameInterval(), 9);
    EXPECT_FALSE(GetSyncOutputRow(2).syncPulse);
}

TEST_F(EngineSettings, FileNamesAreCopiedWithABound)
{
    const QString avi = QStringLiteral("/rec/tmp.avi");
    const QString longName(300, QLatin1Char('n'));
    // A null path reads back as empty, and names are cut to 256 characters. The temporary names
    // fill both the current and the temporary pair.
    engine.SetTemporaryFileNames(&avi, QStringLiteral("tmp.avi"), nullptr, longName);
    EXPECT_EQ(engine.GetTemporaryAviPath(), avi);
    EXPECT_TRUE(engine.GetTemporaryDvtPath().isEmpty());
    EXPECT_EQ(engine.GetAviFileName(), QStringLiteral("tmp.avi"));
    EXPECT_EQ(engine.GetTemporaryAviFileName(), QStringLiteral("tmp.avi"));
    EXPECT_EQ(engine.GetDvtFileName().size(), 256);
    EXPECT_EQ(engine.GetTemporaryDvtFileName().size(), 256);

    const QString dvt = QStringLiteral("/rec/final.dvt");
    // Final names replace only the current pair; the temporary one keeps tmp.avi until the files
    // are closed, which sets all four names back to a placeholder.
    engine.SetFinalFileNames(nullptr, QStringLiteral("final.avi"), &dvt, QStringLiteral("final.dvt"));
    EXPECT_TRUE(engine.GetAviPath().isEmpty());
    EXPECT_EQ(engine.GetDvtPath(), dvt);
    EXPECT_EQ(engine.GetAviFileName(), QStringLiteral("final.avi"));
    EXPECT_EQ(engine.GetTemporaryAviFileName(), QStringLiteral("tmp.avi"));

    engine.CloseRecordingFiles();
    EXPECT_EQ(RecorderLog().closeFiles, 1);
    for (const QString& n : {engine.GetAviFileName(), engine.GetDvtFileName(), engine.GetTemporaryAviFileName(),
                             engine.GetTemporaryDvtFileName()})
        EXPECT_EQ(n, QStringLiteral("filename"));
}

TEST_F(EngineSettings, RecordingFolderTakesTheGivenLength)
{
    // The length is applied to the text: the first 16 characters are exactly "/data/recordings",
    // so "/extra" falls away.
    engine.SetRecordingFolder(QStringLiteral("/data/recordings/extra"), 16);
    EXPECT_EQ(engine.GetRecordingFolder(), QStringLiteral("/data/recordings"));
}

TEST_F(EngineSettings, MeasuredRateFallsBackToNominalUntilMeasured)
{
    FakeRecorder* rec = FakeRecorderOf(engine);
    rec->nominalRate = 30;
    struct Case {
        double measured;
        int state;
        float expected;
    };
    // The measuring state decides on low rates: 0.5 gives way to the nominal 30 in state 1 but is
    // taken in state 2, while 29.5 is taken in state 1 already. A measured 0 falls back as well,
    // but -1 is passed through.
    const Case cases[] = {{0.0, 0, 30.0f}, {0.5, 1, 30.0f}, {0.5, 2, 0.5f}, {29.5, 1, 29.5f}, {-1.0, 0, -1.0f}};
    for (const Case& c : cases) {
        rec->measuredRate = c.measured;
        rec->measuringState = c.state;
        EXPECT_FLOAT_EQ(engine.GetMeasuredFrameRate(), c.expected) << c.measured << " state " << c.state;
        EXPECT_FLOAT_EQ(engine.GetSecondMeasuredFrameRate(), c.expected);
    }
}

// A plain TEST without ScopedFakeRecorders: Init still succeeds but the recorder stays null, so
// each query below must cope with that and return false or zero.
TEST(EngineSettingsNoRecorder, RecorderValuesReadAsNothing)
{
    SourceEngine e;
    ASSERT_TRUE(e.Init(0, 1, 32, 32));
    EXPECT_EQ(e.GetRecorder(), nullptr);
    EXPECT_FALSE(e.IsRecording());
    EXPECT_FALSE(e.IsAviFileOpen());
    EXPECT_FALSE(e.CheckRecordingDrive());
    EXPECT_EQ(e.GetMeasuredFrameRate(), 0.0f);
    EXPECT_EQ(e.GetRecordingDuration(), 0.0);
    // Settings the recorder would read are still kept.
    e.SetOutputDvt(true);
    EXPECT_TRUE(e.GetOutputDvt());
}

}  // namespace

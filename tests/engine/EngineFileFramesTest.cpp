// File sources of the engine on recordings written by the program's own two
// writers: opening by codec, frames read back (upright from the own
// reader's frames, brightness and contrast, the 3 -> 4 byte expansion), a
// corrupted frame, the per-frame data records and the stored positions they
// carry, and closing.
#include <gtest/gtest.h>

#include "app/ZorvLog.h"

#include <QCoreApplication>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "EngineFakes.h"
#include "platform/MessageBox.h"
#include "avi/AviTestFrames.h"
#include "avi/MjpegAviWriter.h"
#include "avi/Mpeg4AviWriter.h"
#include "app/NumericHelpers.h"
#include "settings/AviFrameData.h"
#include "settings/SettingsBlockSet.h"
#include "imaging/ParallelImageOps.h"
#include "engine/SourceEngine.h"
#include "engine/SourceEnginePlayback.h"

using namespace avitest;

namespace {

// A scene whose rows and columns all differ, so that a flipped or shifted
// frame shows.
std::vector<uint8_t> RowScene(int w, int h, int k)
{
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
            p[0] = uint8_t(20 + 9 * y);
            p[1] = uint8_t(30 + 5 * x + 7 * k);
            p[2] = uint8_t(200 - 6 * y);
        }
    return rgb;
}

// An MJPEG recording of odd height and with rows the reader pads (34 x 3
// bytes is not a multiple of 4).
constexpr int kMjpegW = 34, kMjpegH = 23, kMjpegFrames = 4;
std::string WriteMjpegFile(const std::string& name)
{
    const std::string path = ScratchPath(name);
    MjpegAviWriter w;
    MjpegSettings s;
    s.frameRate = 30.0f;
    s.width = kMjpegW;
    s.height = kMjpegH;
    s.quality = 95;
    EXPECT_EQ(w.Open(path, s), 0);
    for (int k = 0; k < kMjpegFrames; ++k)
        EXPECT_TRUE(w.WriteFrame(RgbTo422(RowScene(kMjpegW, kMjpegH, k), kMjpegW, kMjpegH, true, kYuyv).data(),
                                 0.5 + k / 30.0));
    EXPECT_TRUE(w.Close());
    return path;
}

// What an MPEG-4 recording carries besides its frames: the settings blocks,
// the layout of the per-frame records and each frame's points and word.
struct StoredData {
    std::vector<std::unique_ptr<SettingsBlock>> blocks;
    std::vector<FramePoint2D> points;  // the same for every frame
    bool word = false;
    uint16_t wordValue = 0;
};

std::unique_ptr<SettingsBlock> ActiveFlagsBlock(SettingsSectionId id, const std::vector<uint8_t>& flags)
{
    auto b = SettingsBlock::Make(id, int32_t(flags.size()));
    std::copy(flags.begin(), flags.end(), b->Part(0).begin());
    return b;
}

constexpr int kMpegW = 96, kMpegH = 64, kMpegFrames = 6;
std::string WriteMpeg4File(const std::string& name, const StoredData& stored = {})
{
    platform::ByteWriter blocks;
    for (const auto& b : stored.blocks)
        b->Write(blocks);
    AviFrameData layout;
    layout.Reset();
    layout.AddTime();
    layout.AddFrameNumber();
    if (!stored.points.empty())
        layout.Add2DPoints(int(stored.points.size()));
    if (stored.word)
        layout.AddWord();
    layout.MakeBuffers4DynValues();
    const std::vector<uint8_t> header = layout.MakeHeader();

    const std::string path = ScratchPath(name);
    Mpeg4AviWriter w;
    Mpeg4Settings s;
    s.frameRate = 25.0f;
    s.width = kMpegW;
    s.height = kMpegH;
    s.bitRate = 4000000;
    EXPECT_EQ(w.Open(path, s, blocks.Buffer().data(), uint32_t(blocks.Size()), header.data(), uint32_t(header.size()),
                     uint32_t(layout.GetBufferSize())),
              0);
    std::vector<uint8_t> record(size_t(layout.GetBufferSize()));
    for (int k = 0; k < kMpegFrames; ++k) {
        layout.SetTime(k * 0.04);
        layout.SetFrameNumber(k + 1);
        for (size_t i = 0; i < stored.points.size(); ++i)
            layout.Set2DPoint({stored.points[i].x + float(k), stored.points[i].y}, int(i));
        if (stored.word)
            layout.SetWordValue(uint16_t(stored.wordValue + k));
        layout.CopyBufferTo(record.data());
        EXPECT_TRUE(w.WriteFrame(RgbTo422(MakeRgbScene(kMpegW, kMpegH, k), kMpegW, kMpegH, false, kUyvy).data(),
                                 record.data()));
    }
    EXPECT_TRUE(w.Close());
    return path;
}

// Rewrites four bytes of a file at the first chunk tagged `tag`, `offset`
// bytes into its data.
void PatchChunk(const std::string& path, uint32_t tag, int64_t offset, const char* bytes)
{
    std::vector<uint8_t> f = ReadFile(path);
    const auto found = Find(Walk(f), tag);
    ASSERT_FALSE(found.empty());
    std::memcpy(&f[size_t(found.front().pos + 8 + offset)], bytes, 4);
    WriteFile(path, f);
}

// The processed frame as the 3-byte source expanded: every pixel's three
// bytes, then 0.
void ExpectExpanded(const SourceEngine& e, const uint8_t* rgb, int w, int h)
{
    const uint8_t* p = e.GetBuffers().processed.Data();
    ASSERT_NE(p, nullptr);
    int wrong = 0;
    for (int i = 0; i < w * h; ++i)
        wrong += (p[4 * i] != rgb[3 * i] || p[4 * i + 1] != rgb[3 * i + 1] || p[4 * i + 2] != rgb[3 * i + 2] ||
                  p[4 * i + 3] != 0);
    EXPECT_EQ(wrong, 0);
}

// Frame k of an MPEG-4 file as a reader of its own decodes it (R, G, B),
// in the engine's B, G, R order.
std::vector<uint8_t> ReferenceFrame(const std::string& path, int k)
{
    FfmpegAviReader r(path);
    std::vector<uint8_t> rgb(r.GetRgbFrameSize()), record(4096);
    uint32_t size = 0;
    EXPECT_EQ(r.ReadFrameAt(rgb.data(), rgb.size(), record.data(), record.size(), size, uint32_t(k)), 0);
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        std::swap(rgb[i], rgb[i + 2]);
    return rgb;
}

class EngineFileFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.Init(0, 1, 64, 48));
        engine.SetSourceType(0);
        GetSharedFilePlayback().transportState = 1;
    }
    void TearDown() override
    {
        SetCurrentExperimentHasNoSessionsQuery(nullptr);
        GetSharedFilePlayback().transportState = 1;
    }
    // Opens the file and sizes the buffers for it, as the main frame does.
    int32_t Open(const std::string& path, bool prepareDataStream = true)
    {
        engine.SetVideoFilePath(QString::fromStdString(path), -1);
        const int32_t r = engine.OpenVideoFile();
        engine.AllocateFileFrameBuffers(true);
        if (prepareDataStream && engine.GetVideoFileType() == 1) {
            engine.LoadDataStreamRecords();
            engine.PrepareDataStreamDecoder();
        }
        return r;
    }
    ScopedFakeRecorders recorders;
    SourceEngine engine;
};

TEST_F(EngineFileFrames, OwnReaderFramesStayUprightAndAreExpanded)
{
    const std::string path = WriteMjpegFile("engine_mjpeg.avi");
    ASSERT_EQ(Open(path), 0);
    EXPECT_EQ(engine.GetVideoFileType(), 0);
    EXPECT_TRUE(engine.IsVideoFileLoaded());
    EXPECT_TRUE(engine.IsMjpegReaderOpen());
    EXPECT_EQ(engine.GetFfmpegReader(), nullptr);
    EXPECT_EQ(engine.GetFileFrameCount(), kMjpegFrames);
    EXPECT_EQ(engine.GetFileFrameRate(), 30);
    EXPECT_NEAR(engine.GetFileFramePeriod(), 1.0 / 30.0, 1e-4);
    EXPECT_EQ(RecorderLog().lastFrameRate, 30);
    EXPECT_EQ(engine.GetTrackingFrameRate(), 30);
    EXPECT_TRUE(engine.FileHasFrameData());  // the frame times behind the frames
    EXPECT_FALSE(engine.HasSuperIndex());
    EXPECT_FALSE(engine.IsMpeg4FileReadable());
    ASSERT_EQ(engine.GetFrameWidth(), kMjpegW);
    ASSERT_EQ(engine.GetFrameHeight(), kMjpegH);

    MjpegAviReader reader;
    MjpegAviInfo info;
    ASSERT_EQ(reader.Open(path, &info), 0);
    const size_t pitch = info.frameSize / info.height;
    ASSERT_EQ(pitch, 104u);  // 102 bytes of pixels, padded
    std::vector<uint8_t> dib(MjpegAviReader::kDibHeaderSize + info.frameSize);
    for (int k : {2, 0, 3}) {
        SCOPED_TRACE(k);
        engine.ShowFileFrame(k, true);
        ASSERT_EQ(reader.ReadFrame(uint32_t(k), dib.data(), dib.size()), 0);
        // Row y of the engine's frame is the reader's row y, without the
        // reader's pad bytes.
        std::vector<uint8_t> rows(size_t(kMjpegW) * kMjpegH * 3);
        for (int y = 0; y < kMjpegH; ++y)
            std::memcpy(&rows[size_t(y) * kMjpegW * 3], &dib[40 + size_t(y) * pitch], size_t(kMjpegW) * 3);
        ExpectExpanded(engine, rows.data(), kMjpegW, kMjpegH);
        // The recorded top row (blue 200, the reader's first byte) is the
        // engine's top row, the recorded bottom row (blue 68) its bottom row.
        const uint8_t* processed = engine.GetBuffers().processed.Data();
        EXPECT_GT(processed[4 * 5], 190);
        EXPECT_LT(processed[size_t(kMjpegH - 1) * kMjpegW * 4 + 4 * 5], 80);
    }
}

TEST_F(EngineFileFrames, Mpeg4FramesComeFromTheDecoder)
{
    const std::string path = WriteMpeg4File("engine_mpeg4.avi");
    ASSERT_EQ(Open(path), 0);
    EXPECT_EQ(engine.GetVideoFileType(), 1);
    EXPECT_FALSE(engine.IsMjpegReaderOpen());
    ASSERT_NE(engine.GetFfmpegReader(), nullptr);
    EXPECT_TRUE(engine.HasSuperIndex());
    EXPECT_TRUE(engine.IsMpeg4FileReadable());
    EXPECT_TRUE(engine.FileHasFrameData());
    EXPECT_EQ(engine.GetFileFrameCount(), kMpegFrames);
    EXPECT_EQ(engine.GetFileFrameRate(), 25);
    EXPECT_DOUBLE_EQ(engine.GetFileFramePeriod(), 0.04);
    EXPECT_EQ(platform::LoadLE32(engine.GetFileReservedWords().data()), 4u);
    ASSERT_EQ(engine.GetFrameWidth(), kMpegW);

    // Seeks, then (while playing) reads on from the frame it reached.
    GetSharedFilePlayback().transportState = 0;
    engine.ShowFileFrame(3, true);
    EXPECT_TRUE(engine.GetSequentialFileRead());
    ExpectExpanded(engine, ReferenceFrame(path, 3).data(), kMpegW, kMpegH);
    EXPECT_EQ(engine.GetDataStreamDecoder()->GetFrameNumber(), 4);
    engine.ShowFileFrame(4, true);
    ExpectExpanded(engine, ReferenceFrame(path, 4).data(), kMpegW, kMpegH);
    EXPECT_EQ(engine.GetDataStreamDecoder()->GetFrameNumber(), 5);

    // Stopped: every frame is sought; reading without showing seeks and
    // then reads on, and leaves the data record alone.
    GetSharedFilePlayback().transportState = 1;
    engine.SetSequentialFileRead(false);
    engine.ShowFileFrame(1, true);
    EXPECT_FALSE(engine.GetSequentialFileRead());
    ExpectExpanded(engine, ReferenceFrame(path, 1).data(), kMpegW, kMpegH);
    engine.ReadFileFrame(2);
    EXPECT_TRUE(engine.GetSequentialFileRead());
    ExpectExpanded(engine, ReferenceFrame(path, 2).data(), kMpegW, kMpegH);
    EXPECT_EQ(engine.GetDataStreamDecoder()->GetFrameNumber(), 2);
}

TEST_F(EngineFileFrames, BrightnessAndContrastPickTheirTables)
{
    const std::string path = WriteMpeg4File("engine_tables.avi");
    ASSERT_EQ(Open(path), 0);
    const std::vector<uint8_t> plain = ReferenceFrame(path, 1);
    struct Case {
        float brightness, contrast;
        int brightnessTable, contrastTable;  // -1: not applied
    };
    const Case cases[] = {
        {1.0f, 1.0f, -1, -1},  // exactly 1: the frame stays as decoded
        {1.1f, 1.0f, 10, -1},
        {1.25f, 1.0f, 11, -1},
        {1.0f, 0.5f, -1, 4},
        {2.0f, 3.0f, 19, 29},  // brightness first, then contrast
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.brightness << "/" << c.contrast);
        engine.SetFileBrightness(c.brightness);
        engine.SetFileContrast(c.contrast);
        engine.ShowFileFrame(1, true);
        std::vector<uint8_t> want = plain;
        for (uint8_t& b : want) {
            if (c.brightnessTable >= 0)
                b = engine.GetBrightnessTables()[size_t(c.brightnessTable)][b];
            if (c.contrastTable >= 0)
                b = engine.GetContrastTables()[size_t(c.contrastTable)][b];
        }
        ExpectExpanded(engine, want.data(), kMpegW, kMpegH);
    }
}

TEST_F(EngineFileFrames, EveryOfferedStepPicksItsOwnTable)
{
    // The file pane offers 0.1 .. 5.0 in steps of 0.1; each step has its
    // table, though many of them are a float just below the decimal.
    const std::string path = WriteMpeg4File("engine_steps.avi");
    ASSERT_EQ(Open(path), 0);
    std::vector<uint8_t> image(size_t(kMpegW) * kMpegH * 3);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i);
    for (int step = 1; step <= 50; ++step) {
        if (step == 10)
            continue;  // 1.0 is never applied
        const float factor = float(step) / 10.0f;
        engine.SetFileBrightness(factor);
        engine.SetFileContrast(factor);
        std::vector<uint8_t> bright = image, contrast = image;
        engine.ApplyBrightnessTable(bright.data());
        engine.ApplyContrastTable(contrast.data());
        const ByteTable& wantBright = engine.GetBrightnessTables()[size_t(step - 1)];
        const ByteTable& wantContrast = engine.GetContrastTables()[size_t(step - 1)];
        for (size_t i = 0; i < 256; ++i) {
            ASSERT_EQ(bright[i], wantBright[image[i]]) << factor;
            ASSERT_EQ(contrast[i], wantContrast[image[i]]) << factor;
        }
    }
}

TEST_F(EngineFileFrames, OpenResultsByCodecAndIndex)
{
    const std::string other = WriteMjpegFile("engine_other_codec.avi");
    PatchChunk(other, platform::FourCC("strh"), 4, "XVID");
    const std::string noIndexFlag = WriteMjpegFile("engine_no_index_flag.avi");
    PatchChunk(noIndexFlag, platform::FourCC("avih"), 12, "\0\0\0\0");
    const std::string noIndex = WriteMpeg4File("engine_no_index.avi");
    PatchChunk(noIndex, platform::FourCC("indx"), -8, "JUNK");
    struct Case {
        std::string path;
        int32_t result, type;
        bool loaded;
    };
    const Case cases[] = {
        {other, MjpegAviReader::kWrongCodec, -1, false},  // neither MJPEG nor MPEG-4: nothing opens
        {noIndex, 2, 1, true},   // no OpenDML super index
        {noIndexFlag, MjpegAviReader::kNoIndexFlag, -1, false},  // the own reader's refusal
        {ScratchPath("engine_missing.avi"), MjpegAviReader::kCannotOpen, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        engine.SetVideoFilePath(QString::fromStdString(c.path), -1);
        EXPECT_EQ(engine.OpenVideoFile(), c.result);
        EXPECT_EQ(engine.GetVideoFileType(), c.type);
        EXPECT_EQ(engine.IsVideoFileLoaded(), c.loaded);
        EXPECT_EQ(engine.GetFfmpegReader() != nullptr, c.type == 1);
        EXPECT_FALSE(engine.IsMjpegReaderOpen());
        EXPECT_FALSE(engine.HasSuperIndex());
    }
}

TEST_F(EngineFileFrames, OpeningSetsTheFrameRatesByModeAndSessions)
{
    const std::string path = WriteMpeg4File("engine_rates.avi");
    struct Case {
        int32_t outputMode;
        bool hasSessions;
        int32_t tracking, camera;
    };
    const Case cases[] = {
        {1, false, 25, 30}, {1, true, 25, 30}, {5, false, 25, 25}, {6, true, 30, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.outputMode << " " << c.hasSessions);
        engine.SetCameraFrameRate(30);
        engine.SetOutputMode(c.outputMode);
        SetCurrentExperimentHasNoSessionsQuery(c.hasSessions ? +[] { return false; } : nullptr);
        engine.SetVideoFilePath(QString::fromStdString(path), -1);
        ASSERT_EQ(engine.OpenVideoFile(), 0);
        EXPECT_EQ(engine.GetTrackingFrameRate(), c.tracking);
        EXPECT_EQ(engine.GetCameraFrameRate(), c.camera);
        EXPECT_EQ(engine.GetLastFileFrameIndex(), -1);
        EXPECT_EQ(engine.GetPlaybackFrame(), 0);
        EXPECT_TRUE(engine.IsLayerRedrawRequested());
    }
}

// Frame 2's data record claims more bytes than the file's record layout.
std::string WriteCorruptedMpeg4File()
{
    const std::string path = WriteMpeg4File("engine_corrupt.avi", StoredData{{}, {{5, 6}}, false, 0});
    // The record chunks: tag "01jq", then the size of one record (time,
    // frame number and one point).
    std::vector<uint8_t> f = ReadFile(path);
    std::vector<size_t> records;
    for (size_t i = 0; i + 8 <= f.size(); ++i)
        if (platform::LoadLE32(&f[i]) == platform::FourCC("01jq") && platform::LoadLE32(&f[i + 4]) == 36u)
            records.push_back(i);
    EXPECT_EQ(records.size(), size_t(kMpegFrames));
    if (records.size() > 2)
        platform::StoreLE32(&f[records[2] + 4], 4000);
    WriteFile(path, f);
    return path;
}

std::vector<uint8_t> ProcessedFrame(const SourceEngine& e)
{
    const uint8_t* p = e.GetBuffers().processed.Data();
    return std::vector<uint8_t>(p, p + e.GetFrameBytes32());
}

// The application the test binary shares (other engine tests need one too).
QCoreApplication& TestApplication()
{
    static int argc = 1;
    static char name[] = "test_engine";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *app;
}

// Runs one test of this program alone in a fresh process of its own and
// tells whether it passed.
bool PassesInAFreshProcess(const char* fullName)
{
    const std::string filter = std::string("--gtest_filter=") + fullName;
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        char* argv[] = {const_cast<char*>("test_engine"), const_cast<char*>(filter.c_str()), nullptr};
        execv("/proc/self/exe", argv);
        _exit(127);
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(EngineFileFrames, CorruptedFrameShowsTheBoxAndKeepsThePreviousFrame)
{
    // Without an application the box is shown at once. An earlier test of
    // this program may have made one (it lives to the end): then the check
    // runs in a process where none exists.
    if (QCoreApplication::instance()) {
        EXPECT_TRUE(PassesInAFreshProcess("EngineFileFrames.CorruptedFrameShowsTheBoxAndKeepsThePreviousFrame"));
        return;
    }
    ASSERT_EQ(Open(WriteCorruptedMpeg4File()), 0);
    platform::MessageBoxScript boxes;
    engine.ShowFileFrame(1, true);
    const std::vector<uint8_t> before = ProcessedFrame(engine);
    EXPECT_EQ(boxes.Count(), 0);

    engine.ShowFileFrame(2, true);
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Texts().front(), QStringLiteral("Cannot open selected file, since it is corrupted"));
    EXPECT_EQ(boxes.Captions().front(), QStringLiteral("Morvexa"));
    EXPECT_EQ(ProcessedFrame(engine), before);
    engine.ReadFileFrame(2);  // reading without showing reports nothing
    EXPECT_EQ(boxes.Count(), 1);
}

TEST_F(EngineFileFrames, CorruptedFrameBoxWaitsForTheApplication)
{
    // With an application the box is shown from its event loop, outside the
    // engine lock; a second failure meanwhile adds none.
    QCoreApplication& app = TestApplication();
    static ZorvLog log;  // the program's log, when no earlier test made one
    ASSERT_NE(g_pZorvLog, nullptr);
    auto corruptedEntries = [] {
        int n = 0;
        for (int i = 0; i <= g_pZorvLog->GetLastIndex() && i < g_pZorvLog->GetCapacity(); ++i)
            n += g_pZorvLog->GetEntry(i).message.contains(QStringLiteral("corrupted"));
        return n;
    };
    const int logged = corruptedEntries();
    ASSERT_EQ(Open(WriteCorruptedMpeg4File()), 0);
    platform::MessageBoxScript boxes;
    engine.ShowFileFrame(1, true);
    const std::vector<uint8_t> before = ProcessedFrame(engine);
    engine.ShowFileFrame(2, true);
    engine.ShowFileFrame(2, true);
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_EQ(corruptedEntries(), logged + 1) << "logged once, with the one box";
    QCoreApplication::sendPostedEvents(&app);
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Texts().front(), QStringLiteral("Cannot open selected file, since it is corrupted"));
    EXPECT_EQ(ProcessedFrame(engine), before);
    engine.ShowFileFrame(2, true);
    QCoreApplication::sendPostedEvents(&app);
    EXPECT_EQ(boxes.Count(), 2);
}

TEST_F(EngineFileFrames, FramesOfAnotherSizeAreNotRead)
{
    const std::string path = WriteMpeg4File("engine_size.avi");
    engine.SetVideoFilePath(QString::fromStdString(path), -1);
    ASSERT_EQ(engine.OpenVideoFile(), 0);
    engine.LoadDataStreamRecords();
    engine.PrepareDataStreamDecoder();
    platform::MessageBoxScript boxes;
    engine.ShowFileFrame(0, true);  // the buffers are still 64 x 48
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_EQ(engine.GetDataStreamDecoder()->GetFrameNumber(), 0);
    engine.ShowFileFrame(kMpegFrames, true);  // beyond the last frame
    EXPECT_EQ(boxes.Count(), 0);
}

TEST_F(EngineFileFrames, StoredPositionsGoToTheActiveObjects)
{
    const float kUnset = -7.0f;
    struct Case {
        const char* name;
        int32_t mode;
        bool motion;
        std::vector<std::pair<SettingsSectionId, std::vector<uint8_t>>> blocks;
        std::vector<FramePoint2D> points;
        // Expected x of each object (LEDs, markers or the body); kUnset: untouched.
        std::vector<float> x;
        int expectedMotion;
    };
    const std::vector<Case> cases = {
        {"body", 1, true, {}, {{10.4f, 20.6f}}, {11.4f}, 78},
        {"body without motion", 1, false, {}, {{10.4f, 20.6f}}, {11.4f}, 0},
        {"leds", 2, false, {{1016, {1, 0, 1}}}, {{3, 4}, {50, 60}}, {4, kUnset, 51}, 0},
        {"leds of a longer block", 2, false, {{1016, {0, 1, 1, 1, 1}}}, {{3, 4}, {5, 6}, {7, 8}}, {kUnset, 4, 6}, 0},
        {"fewer points than active leds", 2, false, {{1016, {1, 1, 1}}}, {{3, 4}}, {4, kUnset, kUnset}, 0},
        {"two led blocks", 2, false, {{1016, {1, 1, 1}}, {1016, {1, 1, 1}}}, {{3, 4}}, {kUnset, kUnset, kUnset}, 0},
        {"no led block", 2, false, {{1018, {1, 1, 1}}}, {{3, 4}}, {kUnset, kUnset, kUnset}, 0},
        {"markers", 3,
         false,
         {{1018, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}}},
         {{1, 1}, {2, 2}, {3, 3}},
         {2, kUnset, kUnset, kUnset, kUnset, 3, kUnset, kUnset, kUnset, kUnset, kUnset, 4},
         0},
        {"extended markers", 4, false, {{1018, {0, 1}}, {1016, {1}}}, {{9, 9}}, {kUnset, 10}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoredData stored;
        for (const auto& [id, flags] : c.blocks)
            stored.blocks.push_back(ActiveFlagsBlock(id, flags));
        stored.points = c.points;
        stored.word = c.mode == 1;
        stored.wordValue = 77;
        const std::string path = WriteMpeg4File(std::string("engine_stored_") + std::to_string(c.mode) + ".avi", stored);
        ASSERT_EQ(Open(path), 0);
        engine.SetTrackingMode(c.mode);
        engine.SetMotionMeasure(c.motion);
        engine.GetBodyTracker().motionMeasure = 0;
        ZQM_OneRat& rat = *engine.GetTrackedAnimal();
        std::vector<ZQM_TrackObject*> objects;
        if (c.mode == 1)
            objects.push_back(&rat.body);
        for (int i = 0; c.mode == 2 && i < kLedCount; ++i)
            objects.push_back(&rat.leds[i]);
        for (int i = 0; c.mode >= 3 && i < kMarkerCount; ++i)
            objects.push_back(&rat.markers[i]);
        for (ZQM_TrackObject* o : objects)
            o->full.x = o->full.y = kUnset;

        engine.ShowFileFrame(1, true);  // frame 1 stores every point with x + 1
        engine.LoadStoredTrackingData();
        for (size_t i = 0; i < objects.size(); ++i) {
            const float want = i < c.x.size() ? c.x[i] : kUnset;
            EXPECT_FLOAT_EQ(objects[i]->full.x, want) << "object " << i;
            if (want != kUnset) {
                EXPECT_EQ(objects[i]->full.point, uint32_t(PackRoundedPoint(objects[i]->full.x, objects[i]->full.y)));
            }
        }
        if (c.mode == 1) {
            EXPECT_FLOAT_EQ(rat.body.full.y, 20.6f);
            EXPECT_EQ(rat.body.full.point, (21u << 16) | 11u);
            EXPECT_EQ(engine.GetBodyTracker().motionMeasure, c.expectedMotion);
        }
    }
}

TEST_F(EngineFileFrames, DataStreamRecordsAreTheFileSettingsBlocks)
{
    StoredData stored;
    stored.blocks.push_back(ActiveFlagsBlock(1016, {1, 0, 1}));
    stored.blocks.push_back(ActiveFlagsBlock(1018, {1, 1}));
    ASSERT_EQ(Open(WriteMpeg4File("engine_blocks.avi", stored)), 0);
    const SettingsBlockSet* set = engine.GetDataStreamRecords();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->Blocks().size(), 2u);
    ASSERT_EQ(set->GetBlockCount(1016), 1);
    EXPECT_EQ(set->GetBlock(1016, 0)->Part(0), (std::vector<uint8_t>{1, 0, 1}));
    EXPECT_EQ(set->GetBlockCount(1018), 1);
    const AviFrameData* decoder = engine.GetDataStreamDecoder();
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->GetBufferSize(), 16 + 8);  // time and frame number
}

TEST_F(EngineFileFrames, ShownFramesGoToTheRecordingCopy)
{
    ASSERT_EQ(Open(WriteMpeg4File("engine_copy.avi")), 0);
    FakeRecorder& recorder = *FakeRecorderOf(engine);
    const size_t bytes = size_t(kMpegW) * kMpegH * 2;
    struct Case {
        const char* name;
        int32_t compression;
        bool resultsInImage;
        size_t bufferBytes;
        bool copied, swapped;
    };
    const Case cases[] = {
        {"MJPEG", 0, false, bytes, true, false},
        {"MPEG-4", 1, false, bytes, true, true},
        {"results drawn into the recording", 1, true, bytes, false, false},
        {"writer buffer short of a frame", 0, false, bytes - 2, false, false},
        {"no writer buffer", 1, false, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.SetCompression(c.compression);
        engine.SetDrawResultsInRecordedVideo(c.resultsInImage);
        recorder.frameBuffer16.assign(c.bufferBytes, 0xAB);
        engine.ShowFileFrame(2, true);
        const cv::Mat shown = engine.GetFileImage().clone();
        engine.ReadFileFrame(3);  // never copied
        std::vector<uint8_t> want(c.bufferBytes, 0xAB);
        if (c.copied) {
            std::vector<uint8_t> ycrcb(bytes);
            // The MJPEG writer's frames in the full range of a JPEG.
            const auto convert = c.compression == 0 ? ParallelRgbToJpegYCrCb422 : ParallelRgbToYCrCb422;
            ASSERT_EQ(convert(shown.data, kMpegW * 3, ycrcb.data(), kMpegW * 2, kMpegW, kMpegH), 0);
            for (size_t i = 0; i < bytes; ++i)
                want[i] = ycrcb[c.swapped ? i ^ 1 : i];
        }
        EXPECT_TRUE(recorder.frameBuffer16 == want);
    }
}

TEST_F(EngineFileFrames, ClosingLeavesNoReaderOrDecoder)
{
    const std::string mjpeg = WriteMjpegFile("engine_close.avi");
    const std::string mpeg4 = WriteMpeg4File("engine_close.avi4");
    for (const std::string& path : {mjpeg, mpeg4}) {
        for (bool forget : {false, true}) {
            SCOPED_TRACE(path + (forget ? " forgetting the path" : " keeping the path"));
            ASSERT_EQ(Open(path), 0);
            engine.SetSessionIndex(3);
            engine.ShowFileFrame(0, true);
            engine.CloseVideoFile(forget);
            EXPECT_FALSE(engine.IsVideoFileLoaded());
            EXPECT_EQ(engine.GetVideoFileType(), -1);
            EXPECT_EQ(engine.GetSessionIndex(), -1);
            EXPECT_FALSE(engine.IsMjpegReaderOpen());
            EXPECT_EQ(engine.GetFfmpegReader(), nullptr);
            EXPECT_EQ(engine.GetDataStreamDecoder(), nullptr);
            EXPECT_EQ(engine.GetDataStreamRecords(), nullptr);
            EXPECT_TRUE(engine.GetFileImage().empty());
            EXPECT_FALSE(engine.FileHasFrameData());
            EXPECT_EQ(engine.HasVideoFilePath(), !forget);
            // Nothing to read any more; the buffers stay as they were sized.
            engine.ShowFileFrame(0, true);
            engine.LoadStoredTrackingData();
        }
    }
}

}  // namespace

// MPEG-4 playback keeps the colours: the red, green and blue blocks of the
// recorded scene come out as red, green and blue in the engine's B, G, R
// frame (the decoder's R, G, B order swapped once).
TEST_F(EngineFileFrames, Mpeg4PlaybackKeepsRedAndBlue)
{
    ASSERT_EQ(Open(WriteMpeg4File("engine_colours.avi")), 0);
    engine.ShowFileFrame(0, true);
    const std::vector<uint8_t> frame = ProcessedFrame(engine);
    ASSERT_EQ(frame.size(), size_t(kMpegW) * kMpegH * 4);
    struct Block {
        const char* colour;
        int x;
        int blue, green, red;
    } blocks[] = {{"red", 6, 30, 30, 220}, {"green", kMpegW / 4 + 6, 40, 200, 30}, {"blue", kMpegW / 2 + 6, 220, 40, 30}};
    for (const Block& b : blocks) {
        const uint8_t* p = &frame[(size_t(6) * kMpegW + size_t(b.x)) * 4];
        EXPECT_NEAR(p[0], b.blue, 40) << b.colour;
        EXPECT_NEAR(p[1], b.green, 40) << b.colour;
        EXPECT_NEAR(p[2], b.red, 40) << b.colour;
    }
}

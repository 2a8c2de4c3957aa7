// Colours from the engine's recording copy through each writer into the
// file, read back by our own readers and by ffmpeg; and the version words of
// the main AVI header.
#include <gtest/gtest.h>

#include <QProcess>
#include <cstring>

#include "engine/SourceEngine.h"
#include "recording/RecorderRig.h"

namespace recording_colours_test {

using namespace rectest;

namespace {
constexpr int kW = 320, kH = 240;

// Four upright patches, as B, G, R: red, green, blue, white.
const uint8_t kPatches[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};

std::vector<uint8_t> PatchFrame()
{
    std::vector<uint8_t> bgr(size_t(kW) * kH * 3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            std::memcpy(&bgr[(size_t(y) * kW + x) * 3], kPatches[x * 4 / kW], 3);
    return bgr;
}

// Each patch's centre within 40 levels of its colour; `rgb` swaps the order.
void ExpectPatches(const uint8_t* pixels, bool rgb, const char* who)
{
    for (int p = 0; p < 4; ++p) {
        const uint8_t* px = pixels + (size_t(kH / 2) * kW + p * kW / 4 + kW / 8) * 3;
        for (int c = 0; c < 3; ++c) {
            const int want = kPatches[p][rgb ? 2 - c : c];
            EXPECT_NEAR(int(px[c]), want, 40) << who << " patch " << p << " channel " << c;
        }
    }
}

std::vector<uint8_t> FfmpegFirstFrame(const QString& path)
{
    QProcess p;
    p.start("ffmpeg", QStringList{"-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24",
                                  "-"});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    const QByteArray out = p.readAllStandardOutput();
    return std::vector<uint8_t>(out.begin(), out.end());
}

std::vector<uint8_t> OwnReaderFirstFrame(const QString& path, int kind)
{
    std::vector<uint8_t> bgr(size_t(kW) * kH * 3);
    if (kind == 0) {
        MjpegAviReader r;
        MjpegAviInfo info{};
        std::vector<uint8_t> dib;
        if (r.Open(path.toStdString(), &info) != 0)
            return {};
        dib.resize(MjpegAviReader::kDibHeaderSize + r.GetFrameSize());
        if (r.ReadFrame(0, dib.data(), dib.size()) != 0)
            return {};
        std::memcpy(bgr.data(), dib.data() + MjpegAviReader::kDibHeaderSize, bgr.size());
        return bgr;
    }
    FfmpegAviReader r(path.toStdString());
    std::vector<uint8_t> data(4096);
    uint32_t size = 0;
    if (r.GetOpenResult() != FfmpegAviReader::kOpenOk ||
        r.ReadFrameAt(bgr.data(), bgr.size(), data.data(), data.size(), size, 0) != FfmpegAviReader::kRead)
        return {};
    return bgr;
}

// The four reserved words of the main header, as the readers take them.
std::vector<int32_t> AvihReserved(const QString& path)
{
    const std::vector<uint8_t> b = ReadBytes(path);
    for (size_t i = 0; i + 72 <= b.size(); ++i)
        if (std::memcmp(&b[i], "avih", 4) == 0) {
            std::vector<int32_t> r;
            for (int k = 0; k < 4; ++k)
                r.push_back(int32_t(platform::LoadLE32(&b[i + 8 + 40 + 4 * k])));
            return r;
        }
    return {};
}
}  // namespace

TEST(RecordingColours, EngineCopyKeepsColoursThroughEachWriter)
{
    SourceRecorderFactory previous = GetSourceRecorderFactory();
    SetSourceRecorderFactory(&MakeSourceRecorder);
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        const QString folder = ScratchFolder(QString("colours_%1").arg(kind));
        SourceEngine engine;
        ASSERT_TRUE(engine.Init(0, 1, kW, kH));
        engine.AllocateFileFrameBuffers(kW, kH, false);  // the work frames of the copy
        auto* rec = dynamic_cast<SourceRecorder*>(engine.GetRecorder());
        ASSERT_NE(rec, nullptr);
        engine.SetCompression(kind);
        RecordingSettings& s = engine.GetRecordingSettings();
        s.folder = folder;
        const QString avi = QDir(folder).filePath("colours.AVI");
        const QString dvt = QDir(folder).filePath("colours.DVT");
        engine.SetTemporaryFileNames(&avi, "colours.AVI", &dvt, "colours.DVT");
        ASSERT_EQ(rec->Start(), SourceRecorder::kOpened);
        const std::vector<uint8_t> frame = PatchFrame();
        for (int i = 1; i <= 5; ++i) {
            rec->BeginFrame();
            rec->EndFrameIfStopping();
            rec->SetFrameTimeAndNumber((i - 1) / 30.0, i);
            ASSERT_TRUE(rec->IsFrameWriting());
            engine.MakeRecordingCopy(frame.data());
            rec->QueueFrame();
        }
        rec->Stop();
        rec->BeginFrame();
        rec->EndFrameIfStopping();
        ASSERT_TRUE(rec->WaitWriterIdle());

        const std::vector<uint8_t> own = OwnReaderFirstFrame(avi, kind);
        ASSERT_EQ(own.size(), frame.size());
        // The MJPEG reader gives B, G, R like the engine; the FFmpeg reader RGB24.
        ExpectPatches(own.data(), kind == 1, "own reader");
        const std::vector<uint8_t> ff = FfmpegFirstFrame(avi);
        ASSERT_EQ(ff.size(), frame.size());
        ExpectPatches(ff.data(), true, "ffmpeg");
        // The program version 4.0.0.0, read back as four integers.
        EXPECT_EQ(AvihReserved(avi), (std::vector<int32_t>{4, 0, 0, 0}));
        engine.Release();
    }
    SetSourceRecorderFactory(previous);
}

}  // namespace recording_colours_test

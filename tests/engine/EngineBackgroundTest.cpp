// The whole-body tracker's background: its file written and read back, the
// files refused without touching the image, the experiment-version rule,
// setting it from an image, the viewer's bitmap, the backup copies, a
// frame-size change; and the clears of the track and overlay images.
#include <gtest/gtest.h>

#include <QFileInfo>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <opencv2/core.hpp>
#include <cstring>
#include <vector>

#include "EngineFakes.h"
#include "engine/SourceEngine.h"
#include "support/FileFaults.h"

namespace {

constexpr int kW = 64, kH = 48;
// Four bytes a pixel make 64 * 48 * 4 = 12288 bytes. Both sides are even, so the half-size
// background is exactly 32 x 24.
constexpr size_t kBytes = size_t(kW) * kH * 4;

// A background pattern that differs at every pixel and byte.
std::vector<uint8_t> Pattern(int w, int h, int seed)
{
    std::vector<uint8_t> p(size_t(w) * size_t(h) * 4);
    // Byte 100 with seed 1 is 700 + 31 + 1 = 732, kept as 220. The seeds used here lie between 1
    // and 9 and shift each byte by 31 per step, at most 248, so two different seeds never agree at
    // the same index.
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = uint8_t((i * 7 + size_t(seed) * 31 + i / 97) & 0xFF);
    return p;
}

std::vector<uint8_t> Le32(int32_t v)
{
    // The shifts work on the unsigned value and put the low byte first whatever the host's byte
    // order: 64 becomes 64, 0, 0, 0.
    const auto u = uint32_t(v);
    return {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}

// A background file as the program writes it: width, height, pixels.
std::vector<uint8_t> BackgroundFile(int32_t w, int32_t h, const std::vector<uint8_t>& pixels)
{
    // The pixel count is not checked against w and h. The tests rely on that to build files whose
    // header and contents disagree, or a bare 8-byte header from an empty vector.
    std::vector<uint8_t> f = Le32(w);
    const std::vector<uint8_t> hh = Le32(h);
    f.insert(f.end(), hh.begin(), hh.end());
    f.insert(f.end(), pixels.begin(), pixels.end());
    return f;
}

void Write(const QString& path, const std::vector<uint8_t>& bytes)
{
    QFile f(path);
    // A failed ASSERT returns only from this helper, so the calling test runs on with the failure
    // recorded.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())), qint64(bytes.size()));
}

// The background image's pixels, loaded or not.
std::vector<uint8_t> Background(SourceEngine& e)
{
    // Reads the matrix as one unbroken block of total() * elemSize() bytes. The result is a copy,
    // so it stays valid when the engine changes its image later.
    const cv::Mat& bg = e.GetWorkspace().full.background.mat;
    return std::vector<uint8_t>(bg.data, bg.data + bg.total() * bg.elemSize());
}

// An engine open on slot 0 with 64 x 48 buffers, and a temporary folder for its files. Members are
// destroyed in reverse order, so the fake recorders must be declared before the engine to outlast
// it.
struct BackgroundRig {
    BackgroundRig()
    {
        EXPECT_TRUE(engine.Init(0, 1, kW, kH));
        engine.SetSourceType(1);
        engine.BuildCameraFrameBuffers(kW, kH, kW, kH, true);
        engine.SetTrackingMode(1);
        EXPECT_TRUE(dir.isValid());
    }
    void Load(const std::vector<uint8_t>& pixels)
    {
        // Starts false so that the assertion below holds only if the engine itself reports
        // success.
        bool ok = false;
        engine.SetBackgroundFromImage(kW, kH, pixels.data(), pixels.size(), ok);
        ASSERT_TRUE(ok);
    }
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    ScopedFakeRecorders recorders;
    SourceEngine engine;
    QTemporaryDir dir;
};

// The engine takes the version query as a plain function pointer, which can carry no captured
// value, so the answer lives in a global that each row sets before its read.
int32_t g_version = -1;
int32_t Version() { return g_version; }

}  // namespace

TEST(EngineBackground, FileWrittenAndReadBack)
{
    BackgroundRig a;
    const std::vector<uint8_t> pixels = Pattern(kW, kH, 1);
    a.Load(pixels);
    const QString path = a.Path("bg.bin");
    ASSERT_TRUE(a.engine.WriteBackgroundImage(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_EQ(size_t(bytes.size()), 8 + kBytes);
    // A file built without pixels is just the header, so this compares width and height as stored:
    // 64 and 48, low byte first.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8), BackgroundFile(kW, kH, {}));
    EXPECT_EQ(std::memcmp(bytes.constData() + 8, pixels.data(), kBytes), 0);

    // Each reader gets a new rig. Its engine has had no background loaded, so the flag and the
    // pixels checked below can only come from the file.
    for (bool imageReader : {false, true}) {
        SCOPED_TRACE(imageReader ? "ReadBackgroundImage" : "ReadBackgroundFile");
        BackgroundRig b;
        bool ok = false;
        if (imageReader)
            b.engine.ReadBackgroundImage(path, ok);
        else
            b.engine.ReadBackgroundFile(path, ok);
        ASSERT_TRUE(ok);
        EXPECT_TRUE(b.engine.GetBackgroundLoaded());
        EXPECT_EQ(Background(b.engine), pixels);
        // The half-size background: every second pixel of every second row.
        const cv::Mat& half = b.engine.GetWorkspace().half.background.mat;
        ASSERT_EQ(half.cols, kW / 2);
        // Row 3, column 5 of the half image is row 6, column 10 of the full one: pixel 6 * 64 + 10
        // = 394, which starts at byte 1576.
        EXPECT_EQ(std::memcmp(half.ptr<uint8_t>(3) + 5 * 4, &pixels[(size_t(6) * kW + 10) * 4], 4), 0);
    }
}

// A file that is not a background of this frame leaves the image and the
// loaded flag as they were.
TEST(EngineBackground, RefusedFilesChangeNothing)
{
    const std::vector<uint8_t> other = Pattern(kW, kH, 2);
    // Sizes in the header must match the frame unless the experiment version is 0. Then the 66 x
    // 48 header is ignored and 12288 bytes of pixels are enough, though too few bytes still fail.
    // The row of another width carries all the pixels its header promises, so its refusal is due
    // to the size and not to a short file.
    struct Row {
        const char* what;
        std::vector<uint8_t> file;  // empty: no file at all
        int32_t experimentVersion;
        bool ok;
    } rows[] = {
        {"no file", {}, -1, false},
        {"another width", BackgroundFile(kW + 2, kH, Pattern(kW + 2, kH, 2)), -1, false},
        {"another height", BackgroundFile(kW, kH - 1, other), -1, false},
        {"pixels cut short", BackgroundFile(kW, kH, std::vector<uint8_t>(other.begin(), other.end() - 1)), -1, false},
        {"half a header", Le32(kW), -1, false},
        {"another size, experiment 1", BackgroundFile(kW + 2, kH, other), 1, false},
        {"another size, experiment 0: taken", BackgroundFile(kW + 2, kH, other), 0, true},
        {"experiment 0, pixels cut short", BackgroundFile(kW + 2, kH, std::vector<uint8_t>(100, 1)), 0, false},
    };
    for (const Row& r : rows) {
        // Pixels are loaded in both passes and only the flag differs. This shows that a refused
        // read neither sets a cleared flag nor clears a set one.
        for (bool loadedBefore : {false, true}) {
            SCOPED_TRACE(testing::Message() << r.what << (loadedBefore ? ", a background loaded" : ""));
            BackgroundRig rig;
            const std::vector<uint8_t> before = Pattern(kW, kH, 5);
            rig.Load(before);
            rig.engine.SetBackgroundLoaded(loadedBefore);
            const QString path = rig.Path("refused.bin");
            if (!r.file.empty())
                Write(path, r.file);
            g_version = r.experimentVersion;
            SetCurrentExperimentFormatVersionQuery(&Version);
            // Starts as the opposite of the expected result, so a reader that never writes it
            // fails the check.
            bool ok = !r.ok;
            rig.engine.ReadBackgroundImage(path, ok);
            // The query is shared by the whole process, so it is removed before the checks and
            // cannot reach another test.
            SetCurrentExperimentFormatVersionQuery(nullptr);
            EXPECT_EQ(ok, r.ok);
            EXPECT_EQ(rig.engine.GetBackgroundLoaded(), r.ok || loadedBefore);
            EXPECT_EQ(Background(rig.engine), r.ok ? other : before);
            if (r.experimentVersion < 0) {  // the file reader compares sizes always
                // Every row with a negative version expects a refusal, so this starts true and the
                // reader has to turn it false.
                bool fileOk = !r.ok;
                rig.engine.ReadBackgroundFile(path, fileOk);
                EXPECT_FALSE(fileOk);
            }
        }
    }
}

TEST(EngineBackground, WriteToAnUnwritablePathFailsAndKeepsTheOldFile)
{
    BackgroundRig rig;
    rig.Load(Pattern(kW, kH, 3));
    EXPECT_FALSE(rig.engine.WriteBackgroundImage(rig.Path("no/such/folder/bg.bin")));
    // The missing folders must not be created by the attempt either.
    EXPECT_FALSE(QFile::exists(rig.Path("no/such/folder/bg.bin")));
    // Without a background image there is nothing to write: the file that
    // is there stays.
    SourceEngine closed;
    // This engine was never initialised, so it holds no image. Three known bytes stand in for an
    // earlier file, and an open that truncated it would change the size.
    const QString kept = rig.Path("kept.bin");
    Write(kept, {1, 2, 3});
    EXPECT_FALSE(closed.WriteBackgroundImage(kept));
    EXPECT_EQ(QFile(kept).size(), 3);
}

// The background image file with each step of its writing failing in turn:
// the old file keeps its bytes, no name.tmp is left, the write says it failed.
TEST(EngineBackground, AFailedStepKeepsTheOldFile)
{
    BackgroundRig rig;
    rig.Load(Pattern(kW, kH, 5));
    const QString path = rig.Path("kept.tvbg");
    ASSERT_TRUE(rig.engine.WriteBackgroundImage(path));
    const std::string local = QFile::encodeName(path).toStdString();
    const std::string old = testsupport::ReadBytesOf(local);
    // Different pixels are loaded before the faults begin. Otherwise a write that wrongly replaced
    // the file would leave the same bytes and go unnoticed.
    rig.Load(Pattern(kW, kH, 6));
    for (testsupport::FileFault f : testsupport::AllFileFaults()) {
        SCOPED_TRACE(testsupport::FileFaultName(f));
        {
            // The inner block ends the fault before the file is read back, so the checks after it
            // run on a working file system.
            testsupport::FileFaultScope fault(f, local, 1, 100);
            EXPECT_FALSE(rig.engine.WriteBackgroundImage(path));
            // Without this, a write that failed for some other reason would pass for the fault
            // under test.
            EXPECT_TRUE(fault.Struck());
        }
        EXPECT_EQ(testsupport::ReadBytesOf(local), old);
        EXPECT_TRUE(testsupport::TemporariesIn(QFileInfo(path).absolutePath().toStdString()).empty());
    }
    // The same write succeeds once no fault is active, so the failures left nothing behind that
    // blocks it. The changed bytes also prove that the comparisons with the old contents could
    // have failed.
    ASSERT_TRUE(rig.engine.WriteBackgroundImage(path));
    EXPECT_NE(testsupport::ReadBytesOf(local), old);
}

TEST(EngineBackground, SetFromImageBitmapAndCopies)
{
    BackgroundRig rig;
    const std::vector<uint8_t> pixels = Pattern(kW, kH, 4);
    rig.Load(pixels);
    // The viewer's bitmap: 3 bytes per pixel, bottom row first.
    std::vector<uint8_t> bitmap(size_t(kW) * kH * 3);
    ASSERT_TRUE(rig.engine.GetBackgroundBitmap(bitmap.data()));
    // Corners and one inner column are enough to catch a missing flip or a wrong stride. Pixel
    // (17, 0) sits in bitmap row 47, at byte (47 * 64 + 17) * 3 = 9075, and comes from source byte
    // 68; the fourth source byte is dropped.
    for (int y : {0, kH - 1})
        for (int x : {0, 17, kW - 1})
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(bitmap[(size_t(kH - 1 - y) * kW + size_t(x)) * 3 + size_t(c)],
                          pixels[(size_t(y) * kW + size_t(x)) * 4 + size_t(c)]);
    // Copies kept and put back.
    rig.engine.StoreBackgroundCopies();
    // The live image has to change between storing and restoring, or a restore that did nothing
    // would pass.
    rig.Load(Pattern(kW, kH, 9));
    rig.engine.RestoreBackgroundCopies();
    EXPECT_EQ(Background(rig.engine), pixels);
    // An image of another size clears the loaded flag.
    bool ok = true;
    // The buffer is complete for its own 32 x 48 size, so the refusal comes from the mismatch with
    // the frame.
    const std::vector<uint8_t> small = Pattern(kW / 2, kH, 1);
    rig.engine.SetBackgroundFromImage(kW / 2, kH, small.data(), small.size(), ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(rig.engine.GetBackgroundLoaded());
    EXPECT_FALSE(rig.engine.GetBackgroundBitmap(bitmap.data()));
}

TEST(EngineBackground, FollowsAFrameSizeChange)
{
    BackgroundRig rig;
    // A uniform colour stays 77 under any averaging or pixel picking, so the expected values do
    // not depend on how the image is resized.
    std::vector<uint8_t> grey(kBytes, 0);
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = i % 4 == 3 ? 0 : 77;
    rig.Load(grey);
    // The frame shrinks to 32 x 24 while the camera image stays 64 x 48. The background must
    // follow the frame, and its half-size copy becomes 16 x 12.
    rig.engine.BuildCameraFrameBuffers(kW / 2, kH / 2, kW, kH, true);
    ASSERT_TRUE(rig.engine.GetBackgroundLoaded());
    const cv::Mat& bg = rig.engine.GetWorkspace().full.background.mat;
    ASSERT_EQ(bg.cols, kW / 2);
    ASSERT_EQ(bg.rows, kH / 2);
    EXPECT_EQ(bg.at<cv::Vec4b>(5, 7), cv::Vec4b(77, 77, 77, 0));
    EXPECT_EQ(rig.engine.GetWorkspace().half.background.mat.at<cv::Vec4b>(2, 3), cv::Vec4b(77, 77, 77, 0));
}

TEST(EngineTrackImages, EachClearClearsItsImages)
{
    struct Row {
        const char* what;
        int op;
        bool wholeCleared, recentCleared, overlayCleared;
    } rows[] = {
        {"ClearTracks", 0, true, true, false},
        {"ClearTrackImages", 1, false, true, false},
        {"ClearWholeTrackImage", 2, true, false, false},
        {"ClearOverlay", 3, false, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        BackgroundRig rig;
        TrackingWorkspace& ws = rig.engine.GetWorkspace();
        // All three images start non-zero, so one that a clear should leave alone is told apart
        // from one it wiped.
        for (cv::Mat* m : {&ws.wholeTrackImage, &ws.recentTrackImage, &ws.overlay}) {
            ASSERT_FALSE(m->empty());
            m->setTo(cv::Scalar::all(9));
        }
        ZQM_WholeBody& body = rig.engine.GetTrackedAnimal()->body;
        // Set up as if a trajectory had been drawn, so that only a real restart turns the flag
        // back to true.
        body.recentEmpty = false;
        body.recentNewest = 5;
        switch (r.op) {
        case 0:
            rig.engine.ClearTracks(true);  // no window: nothing to hand over
            break;
        case 1:
            rig.engine.ClearTrackImages(false);
            break;
        case 2:
            rig.engine.ClearWholeTrackImage(false);
            break;
        default:
            EXPECT_EQ(rig.engine.ClearOverlay(true), 0);
            break;
        }
        // countNonZero accepts a single channel only. reshape(1) views the channels as extra
        // columns without copying, so zero here means that every byte is clear.
        EXPECT_EQ(cv::countNonZero(ws.wholeTrackImage.reshape(1)) == 0, r.wholeCleared);
        EXPECT_EQ(cv::countNonZero(ws.recentTrackImage.reshape(1)) == 0, r.recentCleared);
        EXPECT_EQ(cv::countNonZero(ws.overlay.reshape(1)) == 0, r.overlayCleared);
        EXPECT_EQ(body.recentEmpty, r.op == 0) << "the drawn trajectory restarts with ClearTracks";
    }
}

/*
 * Checks the text files that carry tracking data: DVT files with the 2D positions of one source,
 * and DV3 files with reconstructed 3D points. The small tests feed hand-written text to the path
 * helper and the readers, with lines that must stop the reading. The last test goes the whole way:
 * known points are projected into two cameras, written as DVT text, reconstructed and compared
 * with the start. A shared fixture installs the host, calibration and reconstructor as
 * process-wide objects first.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <cmath>
#include <opencv2/calib3d.hpp>

#include "BoardScene.h"
#include "calib3d/CMetr3D.h"
#include "calib3d/CZyrema.h"

using namespace calibtest;

namespace {

// ASSERT_TRUE leaves this helper alone, not the test that called it. The file is closed when f
// goes out of scope, so a reader can open the path right after the call.
void WriteText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Files : ::testing::Test {
    void SetUp() override
    {
        App();
        ASSERT_TRUE(dir.isValid());
        host.cameraMode = false;
        host.fileOpen = {true, true};
        SetCalib3DHost(&host);
        SetZyrema(&zy);
        SetMetr3D(&metr);
    }
    // The members are destroyed after TearDown, so the global pointers are cleared here first and
    // none is left pointing at a dead object.
    void TearDown() override
    {
        SetMetr3D(nullptr);
        SetZyrema(nullptr);
        SetCalib3DHost(nullptr);
    }
    QTemporaryDir dir;
    SceneHost host{2};
    CZyrema zy{kW, kH, false};
    CMetr3D metr;
};

}  // namespace

TEST_F(Files, DvtPathsTable)
{
    // With this file on disk, MakeDvtPath must return its name as spelled there; without one,
    // rat1_1.avi gives the lower-case .dvt. An .avi ending is replaced, while .mpeg is kept and
    // .dvt added to it.
    WriteText(dir.filePath("rat2_1.DVT"), "1, 0.0\r\n");
    struct Case {
        QString video, dvt;
    } cases[] = {
        {dir.filePath("rat1_1.avi"), dir.filePath("rat1_1.dvt")},
        {dir.filePath("rat1_1.mpeg"), dir.filePath("rat1_1.mpeg.dvt")},
        {dir.filePath("rat2_1.avi"), dir.filePath("rat2_1.DVT")},  // the recorder's own case
        {QStringLiteral("noext"), QStringLiteral("noext.dvt")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMetr3D::MakeDvtPath(c.video), c.dvt) << c.video.toStdString();
}

TEST_F(Files, DvtLinesBackToPixels)
{
    // Words are scaled back by (w - 1) / 1023 on both axes, so y uses the width too: at 640 x 480,
    // word 512 becomes about 319.8. The 480 x 480 row takes its numbers as pixels already. Frame
    // numbers start at 1 in the text and at 0 in memory, so 5 becomes 4.
    struct Case {
        int w, h;
        const char* line;
        int frame;
        float x, y;
    } cases[] = {
        {640, 480, "5, 0.166667,1023,512", 4, 639.0f, 512.0f * 639.0f / 1023.0f},
        {480, 480, "7, 0.2,400,300", 6, 400.0f, 300.0f},
        {1280, 960, "1, 0.0,1023,0", 0, 1279.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CMetr3D m;
        m.SetTargetCount(3);
        m.SetTargetEnabled(0, 0, true);  // source 0 tracks target 0 only
        m.UpdateFrameCount();
        QString text = QString::fromLatin1(c.line) + QStringLiteral("\r\n");
        QTextStream in(&text);
        // UpdateFrameCount found no usable sources: every line is read.
        m.Load2DFromDvt(in, 0, c.w, c.h);
        ASSERT_GE(m.Frames2D(0).size(), 1u);
        const Frame2D& f = m.Frames2D(0)[0];
        EXPECT_EQ(f.frameNumber, c.frame);
        ASSERT_EQ(f.points.size(), 3u);
        EXPECT_NEAR(f.points[0].x, c.x, 1e-3);
        EXPECT_NEAR(f.points[0].y, c.y, 1e-3);
        // Target 1 is neither enabled nor in the line, yet keeps its slot, so index and target
        // number stay the same.
        EXPECT_EQ(f.points[1], cv::Point2f(0, 0));
    }
}

TEST_F(Files, ADamagedDvtLineEndsTheReading)
{
    // One kind of damage per line: a frame number that would overflow 32 bits when lowered by one,
    // a number that is not one, missing fields, and a bad time.
    const char* damaged[] = {"-2147483648, 0.1,5,6", "x, 0.1,5,6", "3", "4, y,5,6"};
    for (const char* line : damaged) {
        SCOPED_TRACE(line);
        CMetr3D m;
        m.SetTargetCount(1);
        m.SetTargetEnabled(0, 0, true);
        m.UpdateFrameCount();
        // The second line is good, so an empty result shows that the reader stops at the damage
        // instead of skipping it.
        QString text = QString::fromLatin1(line) + QStringLiteral("\r\n2, 0.1,10,20\r\n");
        QTextStream in(&text);
        m.Load2DFromDvt(in, 0, 480, 480);
        EXPECT_TRUE(m.Frames2D(0).empty());
    }
}

TEST_F(Files, Dv3ReadBackByEnabledTargetsAndRefusedLines)
{
    const QString p = dir.filePath("a.dv3");
    WriteText(p,
              "1,0.000000,1.000000,2.000000,3.000000,1,4.000000,5.000000,6.000000,1,"
              "-10000.000000,-10000.000000,-10000.000000,0\r\n"
              "2,0.033333,7.000000,8.000000,9.000000,1,10.000000,11.000000,12.000000,0,"
              "13.000000,14.000000,15.000000,1\r\n");
    // The same three targets enabled: 12-point frames.
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < 3; ++t)
            metr.SetTargetEnabled(c, t, true);
    Dv3LoadResult r = metr.LoadFile(p);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(metr.GetStoredFrames().size(), 2u);
    const Frame3D& f = metr.GetStoredFrames()[1];
    ASSERT_EQ(f.points.size(), 12u);
    EXPECT_EQ(f.frameNumber, 2);
    EXPECT_EQ(f.points[2].z, 15.0f);
    EXPECT_EQ(f.points[1].valid, 0);
    // Slots past the file's three points hold the not-seen coordinate.
    EXPECT_EQ(f.points[5].x, -10000.0f);
    EXPECT_TRUE(metr.IsDataLoaded());
    float b[6];
    // Points with flag 0 must not count, or the -10000 of the first line would be the minimum. The
    // valid x values are 1, 4, 7 and 13.
    metr.GetBounds(b);
    EXPECT_EQ(b[0], 1.0f);  // x min over valid points
    EXPECT_EQ(b[1], 13.0f);

    // Two targets enabled: 3-point frames, and targets 0 to 2 enabled.
    for (int c = 0; c < 2; ++c)
        metr.SetTargetEnabled(c, 2, false);
    r = metr.LoadFile(p);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(metr.GetStoredFrames()[0].points.size(), 3u);
    EXPECT_TRUE(metr.IsTargetEnabled(2));

    // A malformed line stops the reading and is named; what came before stays.
    struct Bad {
        const char* text;
        int line;
        int frames;
    } bad[] = {
        {"1,0.0,1,2,3,1\r\n2,0.1,1,2\r\n", 2, 1},
        {"1,0.0,1,2,3,1\r\nx,0.1,1,2,3,1\r\n", 2, 1},
        {"1,0.0,1,2\r\n", 1, 0},
        {"1,0.0,1,2,3,zz\r\n", 1, 0},
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.text);
        WriteText(p, c.text);
        r = metr.LoadFile(p);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.badLine, c.line);
        EXPECT_TRUE(r.error.contains(QString::number(c.line)));
        // Each load starts from nothing: the third row expects 0 frames although the second left
        // one stored.
        EXPECT_EQ(int(metr.GetStoredFrames().size()), c.frames);
    }
    // More points than a frame holds: the first 12 are read.
    QByteArray wide = "1,0.0";
    for (int t = 0; t < 14; ++t)
        wide += ",1.0,2.0,3.0,1";
    WriteText(p, wide + "\r\n");
    r = metr.LoadFile(p);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(metr.GetStoredFrames()[0].points.size(), 12u);
    EXPECT_FALSE(metr.LoadFile(dir.filePath("missing.dv3")).ok);
}

TEST_F(Files, OfflineReconstructionFromDvtTextWithinThreeMillimetres)
{
    // Two cameras with exact poses; their recordings' DVT words of a moving
    // LED, reconstructed offline.
    std::vector<Camera> cams(2);
    cams[0].worldToCamera = Pose({0, 0.15, 0}, {-30, -40, 600});
    cams[1].worldToCamera = Pose({0, -0.25, 0.05}, {60, -30, 620});
    SetExactCalibration(zy, cams);
    const int frames = 20;
    std::vector<cv::Point3f> truth;
    for (int f = 0; f < frames; ++f)
        truth.emplace_back(float(20 + 3 * f), float(40 + 2 * f), float(5 * std::sin(0.3 * f)));
    host.videos = {dir.filePath("rat1_1.avi"), dir.filePath("rat1_2.avi")};
    host.frameCount = frames;
    for (int c = 0; c < 2; ++c) {
        QByteArray text;
        const std::vector<cv::Point2f> px = Project(cams[size_t(c)], truth);
        for (int f = 0; f < frames; ++f) {
            // The engine's words: x (w - 1) / 1023 scale, y from the bottom.
            const int wx = int(px[size_t(f)].x * 1023.0 / (kW - 1));
            const int wy = int((kH - px[size_t(f)].y) * 1023.0 / (kW - 1));
            text += QStringLiteral("%1, %2,%3,%4\r\n").arg(f + 1).arg(f / 30.0, 0, 'f', 6).arg(wx).arg(wy).toLatin1();
        }
        WriteText(CMetr3D::MakeDvtPath(host.videos[size_t(c)]), text);
        metr.SetTargetEnabled(c, 0, true);
    }
    metr.SetDataFromDvt(true);
    zy.SetCalibrated(true);
    zy.PreparePoses();
    ASSERT_TRUE(metr.AreTrackingDataAvailable());
    int progressCalls = 0;
    const QString out = dir.filePath("off.dv3");
    ASSERT_TRUE(metr.ReconstructFromFiles(out, [&](int32_t, int32_t total) {
        EXPECT_EQ(total, frames);
        ++progressCalls;
        return true;
    }));
    EXPECT_EQ(progressCalls, frames);
    ASSERT_EQ(metr.GetStoredFrames().size(), size_t(frames));
    for (int f = 0; f < frames; ++f) {
        const Point3D& p = metr.GetStoredFrames()[size_t(f)].points[0];
        ASSERT_EQ(p.valid, 1) << f;
        // The output's x is the board's y and its y the board's x: the first position (20, 40, 0)
        // is expected back near (40, 20, 0).
        EXPECT_NEAR(p.x, truth[size_t(f)].y, 3.0);
        EXPECT_NEAR(p.y, truth[size_t(f)].x, 3.0);
        EXPECT_NEAR(p.z, truth[size_t(f)].z, 3.0);
    }
    const QList<QByteArray> lines = ReadAll(out).split('\n');
    EXPECT_TRUE(lines[0].startsWith("1,0.000000,"));
    // A stop keeps the frames written so far and reports it.
    EXPECT_FALSE(metr.ReconstructFromFiles(out, [](int32_t done, int32_t) { return done < 5; }));
    EXPECT_EQ(metr.GetStoredFrames().size(), 5u);
    // An output that cannot be created is reported.
    EXPECT_FALSE(metr.ReconstructFromFiles(dir.filePath("no/such/dir/x.dv3")));
    // Frames whose numbers differ between the files are neither written nor kept.
    WriteText(CMetr3D::MakeDvtPath(host.videos[1]), "1, 0.0,100,100\r\n3, 0.1,100,100\r\n");
    // Source 0 still begins with frames 1 and 2, source 1 now has 1 and 3. Frame 1 agrees and is
    // stored, the pair of 2 and 3 is passed over, and the run still reports success.
    host.frameCount = 2;
    ASSERT_TRUE(metr.ReconstructFromFiles(out));
    EXPECT_EQ(metr.GetStoredFrames().size(), 1u);
}

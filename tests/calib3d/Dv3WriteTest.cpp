// The DV3 coordinate files as written: every line compared whole with the
// file's layout (frame number, seconds with six decimals, x, y, z with six
// decimals and the valid flag per point, CR LF), and every step of both
// writers made to fail in turn. A recording's file keeps its whole lines and
// takes nothing after a failure, which is logged once; a file made from the
// recordings replaces the file at its name only when it was written whole.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <optional>

#include "BoardScene.h"
#include "app/ZorvLog.h"
#include "calib3d/CMetr3D.h"
#include "calib3d/CZyrema.h"
#include "calib3d/Dv3File.h"
#include "support/FileFaults.h"

using namespace calibtest;
using testsupport::FileFault;

namespace dv3test {

QByteArray BytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void PutText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

std::string Local(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The layout, made here by other means than the writer's: six decimals
// rounded, integers in decimal.
QByteArray Fixed6(double v) { return QByteArray::number(v, 'f', 6); }

QByteArray Layout(int32_t frame, std::optional<double> time, const std::vector<Point3D>& points)
{
    QByteArray line = QByteArray::number(frame) + ',';
    if (time)
        line += Fixed6(*time);
    for (const Point3D& p : points)
        line += ',' + Fixed6(p.x) + ',' + Fixed6(p.y) + ',' + Fixed6(p.z) + ',' + (p.valid ? '1' : '0');
    return line + "\r\n";
}

// The codes logged since it was made.
struct Logged {
    Logged() : first(g_pZorvLog->GetLastIndex() + 1) {}
    QStringList Messages(const QString& code) const
    {
        QStringList out;
        for (int i = first; i <= g_pZorvLog->GetLastIndex(); ++i)
            if (g_pZorvLog->GetCode(i) == code)
                out << g_pZorvLog->GetMessage(i);
        return out;
    }
    int first;
};

ZorvLog& TestLog()
{
    static ZorvLog log;
    return log;
}

}  // namespace dv3test

using namespace dv3test;

TEST(Dv3Lines, EveryFieldIsWrittenAsTheLayoutGives)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<Point3D> twelve;
    for (int t = 0; t < 12; ++t)
        twelve.push_back({float(t) * 10.5f - 40.0f, float(t + 1) * -3.25f, 1000.0f + float(t), uint8_t(t % 2)});
    twelve.back().valid = 1;  // the line's last field
    struct Case {
        const char* name;
        int32_t frame;
        std::optional<double> time;
        std::vector<Point3D> points;
        QByteArray written;  // as the layout's own example gives it, where given
    } cases[] = {
        {"the layout's example: a result and a target not seen",
         12,
         0.4,
         {{103.25f, -20.125f, 55.0f, 1}, {kNotSeen3D, kNotSeen3D, kNotSeen3D, 0}},
         "12,0.400000,103.250000,-20.125000,55.000000,1,-10000.000000,-10000.000000,-10000.000000,0\r\n"},
        {"no pair agreed: the last flag 0", 7, 1.5, {{kNoPairAgrees3D, kNoPairAgrees3D, kNoPairAgrees3D, 0}},
         "7,1.500000,-11000.000000,-11000.000000,-11000.000000,0\r\n"},
        {"the last point valid", 3, 0.1, {{0, 0, 0, 0}, {1.0f, 2.0f, 3.0f, 1}},
         "3,0.100000,0.000000,0.000000,0.000000,0,1.000000,2.000000,3.000000,1\r\n"},
        {"no target: frame and time only", 1, 0.0, {}, "1,0.000000\r\n"},
        {"six decimals, rounded", 2, 0.1234567, {{0.0000004f, -0.0000006f, 123456.5f, 1}},
         "2,0.123457,0.000000,-0.000001,123456.500000,1\r\n"},
        {"the largest frame number", 2147483647, 71582788.233333, {{1, 1, 1, 1}}, {}},
        {"twelve markers", 100, 3.333333, twelve, {}},
        {"offline with no file source on: no time", 5, std::nullopt, {{1, 2, 3, 1}},
         "5,,1.000000,2.000000,3.000000,1\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray expected = c.written.isEmpty() ? Layout(c.frame, c.time, c.points) : c.written;
        if (!c.written.isEmpty()) {
            EXPECT_EQ(Layout(c.frame, c.time, c.points), c.written);  // the test's own layout agrees
        }
        for (Dv3File::Mode mode : {Dv3File::Mode::Direct, Dv3File::Mode::Replacing}) {
            const QString path = dir.filePath(QStringLiteral("line.dv3"));
            QFile::remove(path);
            Dv3File file;
            ASSERT_TRUE(file.Open(Local(path), mode));
            // Two lines: each one whole, one after the other.
            for (int twice = 0; twice < 2; ++twice) {
                const double time = c.time.value_or(0.0);
                file.BeginLine(c.frame, c.time ? &time : nullptr);
                for (const Point3D& p : c.points)
                    file.AddPoint(p.x, p.y, p.z, p.valid != 0);
                ASSERT_TRUE(file.EndLine());
            }
            EXPECT_EQ(file.LinesWritten(), 2);
            ASSERT_TRUE(file.Close());
            EXPECT_EQ(BytesOf(path), expected + expected);
        }
    }
}

// Each step of a file failing in turn, lines offered on after the failure:
// none of them reaches the file, which keeps its whole lines (a replacing
// file: none at all, and no .tmp).
TEST(Dv3Lines, NothingIsWrittenAfterAFailedStep)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("steps.dv3"));
    const auto line = [](int32_t n) {
        return Layout(n, n * 0.5, {{float(n), 2.0f, 3.0f, 1}, {kNotSeen3D, kNotSeen3D, kNotSeen3D, 0}});
    };
    for (Dv3File::Mode mode : {Dv3File::Mode::Direct, Dv3File::Mode::Replacing}) {
        for (FileFault f : testsupport::AllFileFaults()) {
            const bool replacing = mode == Dv3File::Mode::Replacing;
            if (f == FileFault::Rename && !replacing)
                continue;  // a recording's file is renamed by the recording
            SCOPED_TRACE(std::string(testsupport::FileFaultName(f)) + (replacing ? ", replacing" : ""));
            QFile::remove(path);
            const int nth = f == FileFault::Write || f == FileFault::Flush ? 3 : 1;
            // The volume fills in the middle of the second line.
            testsupport::FileFaultScope fault(f, Local(path), nth, size_t(line(1).size()) + 9);
            Dv3File file;
            const bool opened = file.Open(Local(path), mode);
            EXPECT_EQ(opened, f != FileFault::Create);
            int whole = 0;
            bool failed = false;
            for (int32_t n = 1; n <= 6; ++n) {
                const double time = n * 0.5;
                file.BeginLine(n, &time);
                file.AddPoint(float(n), 2.0f, 3.0f, true);
                file.AddPoint(kNotSeen3D, kNotSeen3D, kNotSeen3D, false);
                const bool written = file.EndLine();
                // Once a line failed, no later one is taken.
                EXPECT_FALSE(written && failed) << n;
                failed = failed || !written;
                whole += written ? 1 : 0;
            }
            EXPECT_FALSE(file.Close());
            EXPECT_TRUE(fault.Struck());
            EXPECT_EQ(fault.WritesAfter(), 0);
            const int expectedWhole = f == FileFault::Create ? 0
                                      : f == FileFault::FullVolume ? 1
                                      : f == FileFault::Close || f == FileFault::Rename ? 6
                                                                                       : nth - 1;
            EXPECT_EQ(whole, expectedWhole);
            EXPECT_EQ(file.LinesWritten(), expectedWhole);
            QByteArray kept;
            for (int32_t n = 1; n <= expectedWhole; ++n)
                kept += line(n);
            if (replacing || f == FileFault::Create) {
                EXPECT_FALSE(QFileInfo::exists(path));
            } else {
                EXPECT_EQ(BytesOf(path), kept);
            }
            EXPECT_TRUE(testsupport::TemporariesIn(dir.path().toStdString()).empty());
        }
    }
}

namespace dv3test {

struct Dv3Live : ::testing::Test {
    void SetUp() override
    {
        App();
        TestLog();
        ASSERT_TRUE(dir.isValid());
        SetCalib3DHost(&host);
        SetZyrema(&zy);
        SetMetr3D(&metr);
        path = dir.filePath(QStringLiteral("20260101001.DV3"));
        metr.SetFileName(path);
    }
    void TearDown() override
    {
        metr.CloseFile();
        SetMetr3D(nullptr);
        SetZyrema(nullptr);
        SetCalib3DHost(nullptr);
    }
    // Both cameras track the targets given: each is enabled, and with no
    // point found in this frame each gives the not-seen coordinates.
    void Track(const std::vector<int>& targets)
    {
        for (int c = 0; c < 2; ++c)
            for (int t = 0; t < kMaxTargets3D; ++t)
                metr.SetTargetEnabled(c, t, false);
        for (int t : targets)
            for (int c = 0; c < 2; ++c)
                metr.SetTargetEnabled(c, t, true);
    }
    // A frame as the synchronisation thread computes it.
    void Frame(int32_t number)
    {
        platform::CSLock hold(metr.Lock());
        metr.SetFrameStamp(number, number / 30.0);
        metr.ComputeFrame();
    }
    QByteArray NotSeenLine(int32_t number, size_t targets) const
    {
        return Layout(number, number / 30.0,
                      std::vector<Point3D>(targets, Point3D{kNotSeen3D, kNotSeen3D, kNotSeen3D, 0}));
    }
    QTemporaryDir dir;
    SceneHost host{2};
    CZyrema zy{kW, kH, false};
    CMetr3D metr;
    QString path;
};

}  // namespace dv3test

TEST_F(Dv3Live, ALineCarriesEveryEnabledTargetOfTheTrackingModeInOrder)
{
    struct Case {
        const char* name;
        int32_t mode;
        std::vector<int> tracked;
        size_t written;  // points per line
    } cases[] = {
        {"LEDs, all three", 2, {0, 1, 2}, 3},
        {"LEDs, the first and the last", 2, {0, 2}, 2},
        {"LEDs: markers beyond the three are not written", 2, {1, 5}, 1},
        {"markers, up to the twelfth", 3, {0, 5, 11}, 3},
        {"markers, all twelve", 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 12},
        {"body tracking: no target", 1, {0, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.trackingMode = c.mode;
        Track(c.tracked);
        QFile::remove(path);
        ASSERT_TRUE(metr.OpenFile());
        Frame(41);  // writing is off until the synchronisation thread turns it on
        metr.SetFileWriting(true);
        Frame(42);
        Frame(43);
        metr.CloseFile();
        Frame(44);  // closed: nothing more
        EXPECT_EQ(BytesOf(path), NotSeenLine(42, c.written) + NotSeenLine(43, c.written));
    }
}

TEST_F(Dv3Live, ARecordingsFileStopsWholeAtItsFirstFailedStepAndSaysSoOnce)
{
    host.trackingMode = 2;
    Track({0, 1, 2});
    const QByteArray line1 = NotSeenLine(1, 3);
    struct Case {
        FileFault fault;
        int nth;
        size_t bytesLeft;
        int whole;  // whole lines the file keeps
    } cases[] = {
        {FileFault::Create, 1, 0, -1},
        {FileFault::Write, 3, 0, 2},
        {FileFault::Flush, 3, 0, 2},
        // The second line is cut in its middle: the file ends at the first.
        {FileFault::FullVolume, 1, size_t(line1.size()) + 20, 1},
        {FileFault::Close, 1, 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testsupport::FileFaultName(c.fault));
        QFile::remove(path);
        const Logged log;
        testsupport::FileFaultScope fault(c.fault, Local(path), c.nth, c.bytesLeft);
        if (c.whole < 0) {
            EXPECT_FALSE(metr.OpenFile());
            EXPECT_FALSE(metr.IsFileOpen());
            EXPECT_FALSE(QFileInfo::exists(path));
            EXPECT_TRUE(fault.Struck());
            continue;
        }
        ASSERT_TRUE(metr.OpenFile());
        metr.SetFileWriting(true);
        for (int32_t n = 1; n <= 6; ++n)
            Frame(n);
        // Said while the recording runs, not only once it ends.
        EXPECT_EQ(log.Messages(QStringLiteral("C169")).size(), c.fault == FileFault::Close ? 0 : 1);
        metr.CloseFile();
        EXPECT_TRUE(fault.Struck());
        EXPECT_EQ(fault.WritesAfter(), 0);
        QByteArray expected;
        for (int32_t n = 1; n <= c.whole; ++n)
            expected += NotSeenLine(n, 3);
        EXPECT_EQ(BytesOf(path), expected);
        const QStringList said = log.Messages(QStringLiteral("C169"));
        ASSERT_EQ(said.size(), 1);
        EXPECT_TRUE(said[0].contains(QFileInfo(path).fileName())) << said[0].toStdString();
        EXPECT_TRUE(said[0].contains(QStringLiteral("after %1 frame(s)").arg(c.whole))) << said[0].toStdString();
    }
    // The next recording's file is written again, and a fault of the last
    // one is not said again for it.
    QFile::remove(path);
    const Logged log;
    ASSERT_TRUE(metr.OpenFile());
    metr.SetFileWriting(true);
    Frame(1);
    metr.CloseFile();
    EXPECT_EQ(BytesOf(path), line1);
    EXPECT_TRUE(log.Messages(QStringLiteral("C169")).isEmpty());
}

namespace dv3test {

// Two file sources with exact poses; their DVT text files hold a moving LED
// and a second target neither finds.
struct Dv3Offline : ::testing::Test {
    void SetUp() override
    {
        App();
        ASSERT_TRUE(dir.isValid());
        host.cameraMode = false;
        host.fileOpen = {true, true};
        host.trackingMode = 2;
        SetCalib3DHost(&host);
        SetZyrema(&zy);
        SetMetr3D(&metr);
        std::vector<Camera> cams(2);
        cams[0].worldToCamera = Pose({0, 0.15, 0}, {-30, -40, 600});
        cams[1].worldToCamera = Pose({0, -0.25, 0.05}, {60, -30, 620});
        SetExactCalibration(zy, cams);
        std::vector<cv::Point3f> truth;
        for (int f = 0; f < kFrames; ++f)
            truth.emplace_back(float(20 + 3 * f), float(40 + 2 * f), float(5 * std::sin(0.3 * f)));
        host.videos = {dir.filePath("rat1_1.avi"), dir.filePath("rat1_2.avi")};
        host.frameCount = kFrames;
        for (int c = 0; c < 2; ++c) {
            QByteArray text;
            const std::vector<cv::Point2f> px = Project(cams[size_t(c)], truth);
            for (int f = 0; f < kFrames; ++f) {
                const int wx = int(px[size_t(f)].x * 1023.0 / (kW - 1));
                const int wy = int((kH - px[size_t(f)].y) * 1023.0 / (kW - 1));
                text += QStringLiteral("%1, %2,%3,%4,0,0\r\n").arg(f + 1).arg(f / 30.0, 0, 'f', 6).arg(wx).arg(wy).toLatin1();
            }
            PutText(CMetr3D::MakeDvtPath(host.videos[size_t(c)]), text);
            metr.SetTargetEnabled(c, 0, true);
            metr.SetTargetEnabled(c, 1, true);
        }
        metr.SetDataFromDvt(true);
        zy.SetCalibrated(true);
        zy.PreparePoses();
    }
    void TearDown() override
    {
        SetMetr3D(nullptr);
        SetZyrema(nullptr);
        SetCalib3DHost(nullptr);
    }
    static constexpr int kFrames = 10;
    QTemporaryDir dir;
    SceneHost host{2};
    CZyrema zy{kW, kH, false};
    CMetr3D metr;
};

}  // namespace dv3test

TEST_F(Dv3Offline, EveryLineIsTheStoredFrameAsTheLayoutGives)
{
    const QString out = dir.filePath(QStringLiteral("off.dv3"));
    ASSERT_TRUE(metr.ReconstructFromFiles(out));
    const std::vector<Frame3D>& frames = metr.GetStoredFrames();
    ASSERT_EQ(frames.size(), size_t(kFrames));
    QByteArray expected;
    for (int f = 0; f < kFrames; ++f) {
        const Frame3D& frame = frames[size_t(f)];
        ASSERT_EQ(frame.points.size(), 3u);
        EXPECT_EQ(frame.points[0].valid, 1) << f;
        // The second target is tracked by both sources and found by neither.
        EXPECT_EQ(frame.points[1].valid, 0) << f;
        EXPECT_EQ(frame.points[1].x, kNotSeen3D) << f;
        // First frame 1; the time of the first file source's frame.
        expected += Layout(f + 1, f / 30.0, {frame.points[0], frame.points[1]});
    }
    EXPECT_EQ(BytesOf(out), expected);
    EXPECT_TRUE(testsupport::TemporariesIn(dir.path().toStdString()).empty());
}

TEST_F(Dv3Offline, AFileIsPutInPlaceOnlyWholeAndAnOlderOneStaysOtherwise)
{
    const QString out = dir.filePath(QStringLiteral("rat1.dv3"));
    const QByteArray older = "1,0.000000,1.000000,2.000000,3.000000,1\r\n";
    QByteArray whole;
    {
        // The file a run without a fault writes.
        ASSERT_TRUE(metr.ReconstructFromFiles(out));
        whole = BytesOf(out);
        ASSERT_EQ(whole.count('\n'), kFrames);
    }
    for (FileFault f : testsupport::AllFileFaults()) {
        for (bool olderThere : {true, false}) {
            SCOPED_TRACE(std::string(testsupport::FileFaultName(f)) + (olderThere ? ", over an older file" : ""));
            QFile::remove(out);
            if (olderThere)
                PutText(out, older);
            const int nth = f == FileFault::Write || f == FileFault::Flush ? 4 : 1;
            testsupport::FileFaultScope fault(f, Local(out), nth, 150);
            int progressCalls = 0;
            EXPECT_FALSE(metr.ReconstructFromFiles(out, [&](int32_t, int32_t) { return ++progressCalls > 0; }));
            // The run ends at the line that failed; a failed close or
            // rename comes after the last frame.
            const int frames = f == FileFault::Create ? 0
                               : f == FileFault::FullVolume ? 1
                               : f == FileFault::Close || f == FileFault::Rename ? kFrames
                                                                                 : nth - 1;
            EXPECT_EQ(progressCalls, frames);
            EXPECT_TRUE(fault.Struck());
            EXPECT_EQ(fault.WritesAfter(), 0);
            if (olderThere) {
                EXPECT_EQ(BytesOf(out), older);
            } else {
                EXPECT_FALSE(QFileInfo::exists(out));
            }
            EXPECT_TRUE(testsupport::TemporariesIn(dir.path().toStdString()).empty());
        }
    }
    // Without a fault the older file is replaced whole.
    PutText(out, older);
    ASSERT_TRUE(metr.ReconstructFromFiles(out));
    EXPECT_EQ(BytesOf(out), whole);
    // A .tmp an earlier crash left is no obstacle.
    PutText(out + QStringLiteral(".tmp"), "left by a crash");
    ASSERT_TRUE(metr.ReconstructFromFiles(out));
    EXPECT_EQ(BytesOf(out), whole);
    EXPECT_TRUE(testsupport::TemporariesIn(dir.path().toStdString()).empty());
}

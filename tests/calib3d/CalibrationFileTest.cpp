/*
 * Exercises saving and loading of the 3D calibration file in its binary and text forms. The tests
 * fill a CZyrema with known values, save it or write the bytes by hand, often damage them, then
 * load the result into a second manager and compare its state. A load returns 1 on success, 0 when
 * the file is refused and 2 when it calibrates fewer cameras than are active. The host and the
 * current manager are shared through SetCalib3DHost and SetZyrema, and the camera count that
 * matters to a load is that of the host installed at that moment, not at the save.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstring>

#include "BoardScene.h"
#include "calib3d/CMetr3D.h"
#include "calib3d/CZyrema.h"
#include "platform/MessageBox.h"
#include "support/FileFaults.h"

using namespace calibtest;

namespace {

// gtest builds a new fixture for each test, so every test starts with its own directory, a
// two-camera host and a manager without calibration. A test that needs another camera count
// installs a local host over this one.
struct CalibrationFile : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SetCalib3DHost(&host);
        SetZyrema(&zy);
    }
    void TearDown() override
    {
        // The fixture's host and manager are destroyed after TearDown, so the shared pointers are
        // cleared while both still exist.
        SetZyrema(nullptr);
        SetCalib3DHost(nullptr);
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
    // A calibrated manager of `cameras` cameras with snapshotCount views
    // plus the reference.
    void Fill(CZyrema& z, int cameras, int count)
    {
        z.SetSnapshotCount(count);
        for (int c = 0; c < cameras; ++c) {
            z.SetCameraMatrix(c, cv::Matx33d(800 + c, 0, 320, 0, 801, 240, 0, 0, 1));
            z.SetDistortion(c, cv::Vec4d(-0.1, 0.01 * c, 0.001, -0.002));
            // The rows have to exist before the loop writes into them through Extrinsics(c). Each
            // element gets a value of its own, so a swap of cameras, rows or columns shows up in a
            // comparison: camera 1, row 2, column 3 holds 0.02 + 3 + 10 = 13.02.
            z.CreateExtrinsics(c, count + 1);
            for (int r = 0; r < count + 1; ++r)
                for (int k = 0; k < 6; ++k)
                    z.Extrinsics(c).at<double>(r, k) = 0.01 * r + k + 10 * c;
            z.SetSide(c, c % 2);
            z.SetAverageError(c, 0.25 + 0.5 * c);
        }
        z.CreatePairMatrices();
        // Only pair 0 gets a matrix. The save test relies on this when it expects pair 1 to be
        // invalid after loading.
        z.SetPairMatrix(0, cv::Matx33d(1, 2, 3, 4, 5, 6, 7, 8, 9));
        z.SetPairwiseCalibrated(true);
        z.SetCalibrated(true);
    }
    // Gives an empty array when the file cannot be opened, so a missing file and an empty one look
    // the same to the caller. Callers compare against content that is known not to be empty, or
    // check the size first.
    QByteArray Bytes(const QString& p)
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A failed ASSERT in here leaves only this helper, not the test that called it; the failure is
    // still recorded.
    void Write(const QString& p, const QByteArray& b)
    {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(b);
    }
    QTemporaryDir dir;
    SceneHost host{2};
    CZyrema zy{kW, kH, false};
};

// Appends v with the lowest byte first, the byte order of the binary file: 1067 becomes 2B 04 00
// 00. The cast to unsigned makes the shifts well defined for negative values; -5 becomes FB FF FF
// FF.
void PutI32(QByteArray& b, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((uint32_t(v) >> (8 * i)) & 0xFF));
}

}  // namespace

TEST_F(CalibrationFile, SaveWritesRecordsOfTheirSizesAndLoadsBack)
{
    Fill(zy, 2, 10);
    const QString p = Path("a.kcf");
    ASSERT_TRUE(zy.SaveCalibration(p));
    const QByteArray b = Bytes(p);
    ASSERT_GE(b.size(), 26);
    EXPECT_EQ(b.left(26), QByteArray("Zorvan calibration file 3D"));
    // header, 1070 (4 + 31), 1067 (4 + 4), 1068 (4 + 5), two cameras of
    // 1056 (4 + 108), 1057 (4 + 4 + 11 x 48), 1058 (4 + 20), 1059 (4 + 76),
    // 1064 (4 + 4 + 2)
    const int cam = (4 + 108) + (4 + 4 + 11 * 48) + (4 + 20);
    // With 11 rows a camera takes 112 + 536 + 24 = 672 bytes, so the file has 78 + 1344 + 80 + 10
    // = 1512. A change to any record's layout breaks this sum and also the byte offsets used by
    // the tests below.
    EXPECT_EQ(b.size(), 26 + 35 + 8 + 9 + 2 * cam + 80 + 10);

    CZyrema back(kW, kH, false);
    SetZyrema(&back);
    ASSERT_EQ(back.LoadCalibrationFile(p), 1);
    EXPECT_TRUE(back.IsCalibrated());
    EXPECT_TRUE(back.IsPairwiseCalibrated());
    for (int c = 0; c < 2; ++c) {
        // Values are compared for exact equality because the binary form keeps them as eight-byte
        // doubles, with no rounding through text.
        EXPECT_EQ(back.GetCameraMatrix(c), zy.GetCameraMatrix(c));
        EXPECT_EQ(back.GetDistortion(c), zy.GetDistortion(c));
        EXPECT_EQ(cv::norm(back.GetExtrinsics(c), zy.GetExtrinsics(c), cv::NORM_INF), 0.0);
        EXPECT_EQ(back.GetSide(c), c % 2);
        EXPECT_EQ(back.GetAverageError(c), zy.GetAverageError(c));
    }
    EXPECT_EQ(back.GetPairMatrix(0), zy.GetPairMatrix(0));
    EXPECT_FALSE(back.IsPairValid(1));
    // A later "Snapshots Required" does not change what the saved rows mean.
    zy.SetSnapshotCount(4);
    // The matrices still have the 11 rows made for a count of 10. A load that worked from the new
    // count would expect 4 + 1 = 5 rows and misread the records that follow.
    ASSERT_TRUE(zy.SaveCalibration(Path("b.kcf")));
    CZyrema again(kW, kH, false);
    SetZyrema(&again);
    ASSERT_EQ(again.LoadCalibrationFile(Path("b.kcf")), 1);
    EXPECT_EQ(again.GetExtrinsics(1).rows, 11);
    EXPECT_EQ(cv::norm(again.GetExtrinsics(1), zy.GetExtrinsics(1), cv::NORM_INF), 0.0);
}

// Saving a calibration over one saved before, with each step failing in
// turn: the save says it failed, the old file keeps its bytes and no name.tmp
// is left; the next save goes through.
TEST_F(CalibrationFile, AFailedStepOfASaveKeepsTheOldFile)
{
    Fill(zy, 2, 3);
    const QString path = Path("kept.kcf");
    ASSERT_TRUE(zy.SaveCalibration(path));
    const QByteArray old = Bytes(path);
    const std::string local = QFile::encodeName(path).toStdString();
    for (testsupport::FileFault f : testsupport::AllFileFaults()) {
        SCOPED_TRACE(testsupport::FileFaultName(f));
        {
            const int nth = f == testsupport::FileFault::Write || f == testsupport::FileFault::Flush ? 2 : 1;
            // The fault is in place for this block only. The checks of the old file and the
            // repeated save below run after it has ended.
            testsupport::FileFaultScope fault(f, local, nth, 40);
            EXPECT_FALSE(zy.SaveCalibration(path));
            EXPECT_TRUE(fault.Struck());
            EXPECT_EQ(fault.WritesAfter(), 0);
        }
        EXPECT_EQ(Bytes(path), old);
        EXPECT_TRUE(testsupport::TemporariesIn(dir.path().toStdString()).empty());
        ASSERT_TRUE(zy.SaveCalibration(path));
        // The manager's values have not changed since the first save, so a successful repeat has
        // to produce the very same bytes.
        EXPECT_EQ(Bytes(path), old);
    }
}

TEST_F(CalibrationFile, MalformedFilesAreRefusedAndChangeNothing)
{
    Fill(zy, 2, 3);
    const QString good = Path("good.kcf");
    ASSERT_TRUE(zy.SaveCalibration(good));
    const QByteArray b = Bytes(good);
    QByteArray hugeChain = b.left(26);
    // A chain record that announces 0x10000000 entries with no byte behind it. The count has to be
    // checked against what is left in the file before it is used as a size.
    PutI32(hugeChain, 1069);
    PutI32(hugeChain, 0x10000000);
    // The bad record follows a complete good file, so every valid record has been read by the time
    // the fault is met. The target must still end up unchanged, which rules out filling the
    // manager while reading.
    QByteArray negativeSides = b;
    PutI32(negativeSides, 1064);
    PutI32(negativeSides, -5);
    negativeSides.append(char(1));
    // The options record's snapshot count (at 26 + 16) sets how many views
    // an errors record stands for; no extrinsics record holds that many.
    auto errorsForViews = [&](int32_t count) {
        QByteArray r = b.left(26 + 35);
        QByteArray n;
        PutI32(n, count);
        r.replace(26 + 16, 4, n);
        // An errors record for camera 0 with two doubles, all zero. Its length stays the same
        // while the count in the options record claims far more views.
        PutI32(r, 1058);
        PutI32(r, 0);
        r.append(QByteArray(16, '\0'));
        return r;
    };
    // The whole good file with one value of its options record replaced.
    auto withOption = [&](int at, int32_t value) {
        // Offsets count from the start of the options record, tag included: 4 is the board's
        // width, 8 its height and 16 the snapshot count.
        QByteArray r = b;
        QByteArray n;
        PutI32(n, value);
        r.replace(26 + at, 4, n);
        return r;
    };
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"truncated in the last record", b.left(b.size() - 3)},
        {"truncated extrinsics", b.left(26 + 35 + 8 + 9 + 112 + 8 + 40)},
        // Each record one value short: 13 values of intrinsics, 4 x 6 of
        // extrinsics.
        {"intrinsics one value short", b.left(26 + 35 + 8 + 9 + 8 + 12 * 8)},
        {"extrinsics one value short", b.left(26 + 35 + 8 + 9 + 112 + 8 + 4 * 48 - 8)},
        {"chain count beyond the bytes", hugeChain},
        {"side count negative, bytes after it", negativeSides},
        {"tag cut short", b + QByteArray("\x46\x04", 2)},
        {"errors of more views than a file holds", errorsForViews(2000000)},
        {"errors of the largest count", errorsForViews(0x7fffffff)},
        {"negative snapshot count", errorsForViews(-3).left(26 + 35)},
        {"board of the smallest width", withOption(4, INT32_MIN)},
        {"board of no squares high", withOption(8, 0)},
    };
    platform::MessageBoxScript boxes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString p = Path(QString::fromLatin1(c.name) + ".kcf");
        Write(p, c.bytes);
        CZyrema target(kW, kH, false);
        SetZyrema(&target);
        // The good file carries a count of 3, so 7 is a marker: if it survives the load, the
        // options record was not applied.
        target.SetSnapshotCount(7);
        EXPECT_EQ(target.LoadCalibrationFile(p), 0);
        EXPECT_FALSE(target.IsCalibrated());
        EXPECT_EQ(target.GetSnapshotCount(), 7);
        EXPECT_TRUE(target.GetExtrinsics(0).empty());
    }
    // Not a calibration file at all.
    Write(Path("x.kcf"), "hello\n");
    CZyrema target(kW, kH, false);
    EXPECT_EQ(target.LoadCalibrationFile(Path("x.kcf")), 0);
    // The box count covers the whole test. One box in total means the damaged binary files above
    // were refused silently, and only the file without the right header brought up a message.
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Texts().last(), QStringLiteral("Not a Zorvan 3D calibration file"));
    // An empty file loads nothing and succeeds.
    Write(Path("empty.kcf"), QByteArray());
    EXPECT_EQ(target.LoadCalibrationFile(Path("empty.kcf")), 1);
}

// Tags this reader does not know stand by themselves: the records around
// them load as if they were not there, wherever they stand.
TEST_F(CalibrationFile, UnknownTagsArePassedOver)
{
    Fill(zy, 2, 3);
    const QString good = Path("good.kcf");
    ASSERT_TRUE(zy.SaveCalibration(good));
    const QByteArray b = Bytes(good);
    // Record starts: after the header, after 1070 and 1067, at the end.
    const struct {
        const char* name;
        int at;
    } places[] = {{"first", 26}, {"between records", 26 + 35 + 8}, {"last", int(b.size())}};
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        QByteArray tag;
        // The tag goes in as four bare bytes with no payload, since the reader has no length by
        // which it could skip one. For this file the places are 26, 69 and 840, the last being its
        // end.
        PutI32(tag, 4242);
        QByteArray bytes = b;
        bytes.insert(place.at, tag);
        const QString p = Path(QString::fromLatin1(place.name) + ".kcf");
        Write(p, bytes);
        CZyrema target(kW, kH, false);
        SetZyrema(&target);
        ASSERT_EQ(target.LoadCalibrationFile(p), 1);
        EXPECT_TRUE(target.IsCalibrated());
        EXPECT_EQ(target.GetSnapshotCount(), 3);
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(target.GetCameraMatrix(c), zy.GetCameraMatrix(c));
            EXPECT_EQ(cv::norm(target.GetExtrinsics(c), zy.GetExtrinsics(c), cv::NORM_INF), 0.0);
        }
        EXPECT_EQ(target.GetPairMatrix(0), zy.GetPairMatrix(0));
    }
}

// A text file's snapshot count gives the number of views of every camera
// block; one below zero or beyond what the file can hold is refused
// before anything is read into the manager.
TEST_F(CalibrationFile, TextCountsTheFileCannotHoldAreRefused)
{
    // Builds a text file whose two camera blocks hold 2 views each: 12 extrinsic values in rows of
    // six, two errors per camera and then the average. Only a count of 1 agrees with that, as
    // views are count + 1.
    auto text = [](const char* count) {
        QString t = QStringLiteral("Zorvan calibration file 3D\n8x5\n24.88\n%1\n3\n3\n1\n0\nCamera calib param\n")
                        .arg(QString::fromLatin1(count));
        for (int c = 1; c <= 2; ++c) {
            t += QStringLiteral("%1 Camera\n810\t0\t321\t0\t811\t241\t0\t0\t1\n-0.1\t0\t0\t0\n").arg(c);
            t += QStringLiteral("1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\n0.2\t0.3\n0.25\n");
        }
        return t.toLatin1();
    };
    // The values cover both signs and the ends of the int range; for 2147483647, adding 1 for the
    // reference view would overflow an int. 1000000 is harmless as a number but far beyond the
    // bytes present.
    const char* counts[] = {"-1", "-2147483647", "2147483647", "2000000000", "1000000"};
    platform::MessageBoxScript boxes;
    for (const char* count : counts) {
        SCOPED_TRACE(count);
        const QString p = Path(QStringLiteral("count%1.kcf").arg(QString::fromLatin1(count)));
        Write(p, text(count));
        CZyrema target(kW, kH, false);
        SetZyrema(&target);
        target.SetSnapshotCount(7);
        EXPECT_EQ(target.LoadCalibrationFile(p), 0);
        EXPECT_FALSE(target.IsCalibrated());
        EXPECT_EQ(target.GetSnapshotCount(), 7);
        EXPECT_TRUE(target.GetExtrinsics(0).empty());
        EXPECT_EQ(target.GetCameraMatrix(0)(0, 0), 0.0);
        // The refused text stays as it was.
        EXPECT_EQ(Bytes(p), text(count));
    }
    // The same file with a count it holds loads.
    Write(Path("count1.kcf"), text("1"));
    CZyrema target(kW, kH, false);
    SetZyrema(&target);
    ASSERT_EQ(target.LoadCalibrationFile(Path("count1.kcf")), 1);
    EXPECT_EQ(target.GetExtrinsics(0).rows, 2);
    EXPECT_EQ(boxes.Count(), 0);
}

TEST_F(CalibrationFile, RowCountsCameraCountsAndTypes)
{
    // A file of 4 cameras on a system of 2: cameras 2 and 3 skipped whole.
    SceneHost four(4);
    SetCalib3DHost(&four);
    Fill(zy, 4, 2);
    ASSERT_TRUE(zy.SaveCalibration(Path("four.kcf")));
    // The save ran with four cameras; the load now runs with two.
    SetCalib3DHost(&host);
    CZyrema two(kW, kH, false);
    SetZyrema(&two);
    ASSERT_EQ(two.LoadCalibrationFile(Path("four.kcf")), 1);
    EXPECT_TRUE(two.GetExtrinsics(2).empty());
    EXPECT_EQ(two.GetExtrinsics(1).rows, 3);
    // Fewer calibrated cameras than active sources: 2, uncalibrated.
    SceneHost three(3);
    SetCalib3DHost(&three);
    CZyrema two3(kW, kH, false);
    Fill(two3, 2, 2);
    ASSERT_TRUE(two3.SaveCalibration(Path("two.kcf")));
    CZyrema more(kW, kH, false);
    EXPECT_EQ(more.LoadCalibrationFile(Path("two.kcf")), 2);
    EXPECT_FALSE(more.IsCalibrated());

    // Multi-reference chain of 3: the middle camera holds count + 2 rows.
    SetCalib3DHost(&three);
    CZyrema chain(kW, kH, false);
    SetZyrema(&chain);
    chain.SetCalibrationType(1);
    chain.SetSnapshotCount(2);
    for (int c = 0; c < 3; ++c) {
        // Positions follow the camera index, so camera 1 is in the middle and gets 2 + 2 = 4 rows,
        // the ends 2 + 1 = 3. The loader has to find the differing row counts again for each
        // camera.
        chain.CreateExtrinsics(c, c == 1 ? 4 : 3);
        chain.SetReferenceCamera(c, c);
        chain.SetReferenceIndex(c, c);
    }
    chain.SetCalibrated(true);
    ASSERT_TRUE(chain.SaveCalibration(Path("chain.kcf")));
    CZyrema loaded(kW, kH, false);
    SetZyrema(&loaded);
    ASSERT_EQ(loaded.LoadCalibrationFile(Path("chain.kcf")), 1);
    EXPECT_EQ(loaded.GetCalibrationType(), 1);
    EXPECT_EQ(loaded.GetExtrinsics(0).rows, 3);
    EXPECT_EQ(loaded.GetExtrinsics(1).rows, 4);
    EXPECT_EQ(loaded.GetExtrinsics(2).rows, 3);

    // A type record of 5 keeps the type set before loading.
    QByteArray b = Bytes(Path("two.kcf"));
    // These bytes are tag 1067, lowest byte first, and its value follows at at + 4. Overwriting
    // the low byte alone turns the value into 5, because the upper three bytes of a small type are
    // zero.
    const int at = b.indexOf(QByteArray("\x2b\x04\x00\x00", 4));
    ASSERT_GT(at, 0);
    b[at + 4] = 5;
    Write(Path("type5.kcf"), b);
    // The file holds two cameras, so the two-camera host has to be back in place; with three
    // active cameras the load would return 2.
    SetCalib3DHost(&host);
    // Both starting types are tried, so that a loader falling back to a fixed type would fail one
    // of the two rounds.
    for (int32_t before : {0, 1}) {
        CZyrema keep(kW, kH, false);
        SetZyrema(&keep);
        keep.SetCalibrationType(before);
        ASSERT_EQ(keep.LoadCalibrationFile(Path("type5.kcf")), 1);
        EXPECT_EQ(keep.GetCalibrationType(), before);
    }
}

TEST_F(CalibrationFile, TextFormIsReplacedByItsBinaryForm)
{
    QString text = QStringLiteral("Zorvan calibration file 3D\n8x5\n24.88\n1\n3\n3\n1\n0\nCamera calib param\n");
    for (int c = 1; c <= 2; ++c) {
        text += QStringLiteral("%1 Camera\n").arg(c);
        text += QStringLiteral("810\t0\t321\t0\t811\t241\t0\t0\t1\n-0.1\t0\t0\t0\n");
        text += QStringLiteral("1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\n0.2\t0.3\n0.25\n");
    }
    text += QStringLiteral("1 ZQM_1059\n1\t0\t0\t0\t1\t0\t0\t0\t1\nZQM_1064\n2\n0\t1\n");
    const QString p = Path("text.kcf");
    Write(p, text.toLatin1());
    ASSERT_EQ(zy.LoadCalibrationFile(p), 1);
    EXPECT_TRUE(zy.IsCalibrated());
    EXPECT_EQ(zy.GetCameraMatrix(1)(0, 0), 810.0);
    EXPECT_EQ(zy.GetExtrinsics(0).rows, 2);
    // The twelve numbers fill the matrix row by row, so the last of them, 12, lands in row 1,
    // column 5.
    EXPECT_EQ(zy.GetExtrinsics(0).at<double>(1, 5), 12.0);
    EXPECT_EQ(zy.GetSide(1), 1);
    EXPECT_TRUE(zy.IsPairValid(0));
    const QByteArray written = Bytes(p);
    EXPECT_EQ(written.left(26), QByteArray("Zorvan calibration file 3D"));
    // In the text form a line break follows the 26 header characters. In the binary form the first
    // record tag stands there, which tells the two apart.
    EXPECT_NE(written.at(26), '\n');
    CZyrema again(kW, kH, false);
    SetZyrema(&again);
    EXPECT_EQ(again.LoadCalibrationFile(p), 1);
    EXPECT_EQ(again.GetCameraMatrix(1)(0, 0), 810.0);
}

TEST_F(CalibrationFile, StoppedOrFailedWritesKeepTheOlderFile)
{
    const QString p = Path("keep.kcf");
    Write(p, "older");
    // The file has to be created before StartCalibration, which refuses to start without one. The
    // older file keeps its content through all of this.
    ASSERT_TRUE(zy.CreateCalibrationFile(p));
    ASSERT_TRUE(zy.StartCalibration());
    zy.StopCalibration();
    zy.TimerStep();  // closes and drops the partly written file
    EXPECT_EQ(host.interrupted, 1);
    EXPECT_EQ(Bytes(p), QByteArray("older"));
    EXPECT_FALSE(QFile::exists(p + ".tmp"));
    // A file that cannot be created refuses the start.
    CZyrema other(kW, kH, false);
    EXPECT_FALSE(other.CreateCalibrationFile(Path("no/such/dir/x.kcf")));
    EXPECT_FALSE(other.StartCalibration());
    EXPECT_FALSE(other.IsCalibrating());
}

// The journal of recordings in progress: what one run lists is what the next
// run inspects; only files found unfinished are named, with what can be read
// of them, and each is named once.
#include <gtest/gtest.h>

#include <cerrno>

#include <QDir>
#include <QFile>

#include "RecorderRig.h"
#include "avi/Mpeg4AviWriter.h"
#include "platform/ByteCodec.h"
#include "platform/FileSteps.h"
#include "recording/RecordingJournal.h"
#include "recording/TrackFileHeader.h"

// The units of a test program are compiled together: these helpers keep to
// their own namespace.
namespace recording_journal_test {

namespace {

void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An MPEG-4 recording of `frames` frames: as a killed program leaves it
// (a copy taken while its writer is open) or finished.
void Mpeg4Recording(const QString& path, int frames, bool finished)
{
    const QString live = path + QStringLiteral(".live");
    Mpeg4AviWriter w;
    Mpeg4Settings s;
    s.width = 64;
    s.height = 48;
    ASSERT_EQ(w.Open(live.toStdString(), s, nullptr, 0, nullptr, 0, 8), 0);
    const std::vector<uint8_t> frame(64 * 48 * 2, 120), record(8, 1);
    for (int k = 0; k < frames; ++k)
        ASSERT_TRUE(w.WriteFrame(frame.data(), record.data()));
    if (!finished)
        Write(path, Read(live));
    ASSERT_TRUE(w.Close());
    if (finished)
        Write(path, Read(live));
    QFile::remove(live);
}

// A whole-body track file of `records` records; `count` in its header.
void TrackFile(const QString& path, uint32_t records, uint32_t count, int extraBytes = 0)
{
    TrackFileHeader h;
    h.recordCount = count;
    h.objectKind = 3;
    h.objectCount = 1;
    h.present[0] = 1;
    uint8_t head[TrackFileHeader::kSize];
    h.Encode(head);
    QByteArray bytes(reinterpret_cast<const char*>(head), sizeof head);
    for (uint32_t i = 0; i < records; ++i) {
        platform::ByteWriter r;
        r.PutU32(i);
        r.PutF64(i / 30.0);
        r.PutF32(10.0f);
        r.PutF32(20.0f);
        bytes.append(reinterpret_cast<const char*>(r.Buffer().data()), qsizetype(r.Size()));
    }
    bytes.append(QByteArray(extraBytes, '\x33'));
    Write(path, bytes);
}

}  // namespace

TEST(RecordingJournal, TheNextRunNamesOnlyTheFilesLeftUnfinished)
{
    const QString d = rectest::ScratchFolder(QStringLiteral("journal")) + QLatin1Char('/');
    const QString journal = d + QStringLiteral("journal.txt");
    Mpeg4Recording(d + QStringLiteral("killed_1.AVI"), 12, false);
    Mpeg4Recording(d + QStringLiteral("done_1.AVI"), 12, true);
    TrackFile(d + QStringLiteral("killed_1.tvtk"), 12, 0, 10);
    TrackFile(d + QStringLiteral("done_1.tvtk"), 12, 12);
    TrackFile(d + QStringLiteral("empty_1.tvtk"), 0, 0);
    Write(d + QStringLiteral("killed_1.DVT"), "1, 0.000000,10,20\r\n");

    {
        // One run: two recordings start; one of them ends.
        RecordingJournal run;
        run.SetFile(journal);
        run.Started(0, {d + QStringLiteral("killed_1.AVI"), d + QStringLiteral("killed_1.tvtk")});
        run.Started(1, {d + QStringLiteral("done_1.AVI"), d + QStringLiteral("done_1.tvtk"), QString()});
        run.Started(2, {d + QStringLiteral("gone_1.AVI"), d + QStringLiteral("empty_1.tvtk"),
                        d + QStringLiteral("killed_1.DVT")});
        run.Ended(1);
        // The run is killed here: the journal stays as it is.
    }
    RecordingJournal next;
    next.SetFile(journal);
    const std::vector<RecordingJournal::CutShort> found = next.TakeCutShort();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].path, d + QStringLiteral("killed_1.AVI"));
    EXPECT_TRUE(found[0].video);
    EXPECT_EQ(found[0].count, 12u);
    EXPECT_EQ(found[1].path, d + QStringLiteral("killed_1.tvtk"));
    EXPECT_FALSE(found[1].video);
    EXPECT_EQ(found[1].count, 12u);
    // Named once: the run after that finds nothing.
    RecordingJournal third;
    third.SetFile(journal);
    EXPECT_TRUE(third.TakeCutShort().empty());

    // A finished file listed by mistake (a run that closed without its end
    // reported) is inspected and not named.
    {
        RecordingJournal run;
        run.SetFile(journal);
        run.Started(0, {d + QStringLiteral("done_1.AVI"), d + QStringLiteral("done_1.tvtk")});
    }
    RecordingJournal after;
    after.SetFile(journal);
    EXPECT_TRUE(after.TakeCutShort().empty());
}

// What the journal finds is finished as its writers would have: the AVI
// with its counts and indexes, the track file with the count of its whole
// records and its torn last record cut off; a finished file is left alone.
TEST(RecordingJournal, FinishMakesEachFileWhole)
{
    const QString d = rectest::ScratchFolder(QStringLiteral("journal_finish")) + QLatin1Char('/');
    Mpeg4Recording(d + QStringLiteral("killed_1.AVI"), 12, false);
    TrackFile(d + QStringLiteral("killed_1.tvtk"), 12, 0, 10);
    TrackFile(d + QStringLiteral("done_1.tvtk"), 12, 12);
    const QByteArray torn = Read(d + QStringLiteral("killed_1.tvtk"));
    const QByteArray done = Read(d + QStringLiteral("done_1.tvtk"));

    RecordingJournal::CutShort video;
    ASSERT_TRUE(RecordingJournal::InspectFile(d + QStringLiteral("killed_1.AVI"), video));
    RecordingJournal::Finish(video);
    EXPECT_TRUE(video.finished) << video.problem.toStdString();
    EXPECT_EQ(video.count, 12u);
    EXPECT_NEAR(video.seconds, 12 / 25.0, 1e-3);
    RecordingJournal::CutShort again;
    EXPECT_FALSE(RecordingJournal::InspectFile(d + QStringLiteral("killed_1.AVI"), again)) << "finished";

    RecordingJournal::CutShort track;
    ASSERT_TRUE(RecordingJournal::InspectFile(d + QStringLiteral("killed_1.tvtk"), track));
    RecordingJournal::Finish(track);
    EXPECT_TRUE(track.finished) << track.problem.toStdString();
    EXPECT_EQ(track.count, 12u);
    const QByteArray finished = Read(d + QStringLiteral("killed_1.tvtk"));
    ASSERT_EQ(finished.size(), 32 + 12 * 20);
    EXPECT_EQ(platform::LoadLE32(reinterpret_cast<const uint8_t*>(finished.constData()) + 4), 12u);
    EXPECT_EQ(finished.mid(8), torn.mid(8, 32 - 8 + 12 * 20)) << "the records as they were";
    EXPECT_EQ(finished.mid(0, 4), torn.mid(0, 4));
    EXPECT_EQ(finished, done) << "as the recorder closes one";
    EXPECT_FALSE(QFile::exists(d + QStringLiteral("killed_1.tvtk.tmp")));
    EXPECT_FALSE(RecordingJournal::InspectFile(d + QStringLiteral("killed_1.tvtk"), again));

    // A finished track file is not one left open: untouched.
    EXPECT_EQ(FinishCutShortTrackFile((d + QStringLiteral("done_1.tvtk")).toStdString(), track.count),
              TrackFileFinish::kNotCutShort);
    EXPECT_EQ(Read(d + QStringLiteral("done_1.tvtk")), done);

    // One whose copy cannot be put in place stays as the kill left it.
    TrackFile(d + QStringLiteral("killed_2.tvtk"), 12, 0, 10);
    const QString target = d + QStringLiteral("killed_2.tvtk");
    platform::SetFileFaultPlanForTesting([&target](platform::FileStep step, const std::string& p, size_t&) {
        return step == platform::FileStep::Rename && p == target.toStdString() ? EACCES : 0;
    });
    RecordingJournal::CutShort refused;
    ASSERT_TRUE(RecordingJournal::InspectFile(target, refused));
    RecordingJournal::Finish(refused);
    platform::SetFileFaultPlanForTesting(nullptr);
    EXPECT_FALSE(refused.finished);
    EXPECT_FALSE(refused.problem.isEmpty());
    EXPECT_EQ(Read(target), torn);
    EXPECT_FALSE(QFile::exists(target + QStringLiteral(".tmp")));
}

TEST(RecordingJournal, RecordsOfATrackFileCutShort)
{
    struct Row {
        const char* what;
        uint32_t count;
        uint64_t fileSize;
        uint64_t records;
    };
    // Whole body without motion: 20-byte records after the 32-byte header.
    const Row rows[] = {
        {"finished", 5, 32 + 5 * 20, 5},
        {"count above the file", 9, 32 + 5 * 20, 5},
        {"cut short", 0, 32 + 5 * 20, 5},
        {"cut short, torn record", 0, 32 + 5 * 20 + 7, 5},
        {"cut short, header only", 0, 32, 0},
        {"cut short, header torn", 0, 20, 0},
    };
    TrackFileHeader h;
    h.objectKind = 3;
    h.objectCount = 1;
    for (const Row& r : rows) {
        h.recordCount = r.count;
        EXPECT_EQ(h.RecordsIn(int64_t(r.fileSize)), r.records) << r.what;
    }
    h.objectKind = 7;
    h.recordCount = 0;
    EXPECT_EQ(h.RecordsIn(32 + 100), 0u) << "an unknown kind has no record size";
}

}  // namespace recording_journal_test

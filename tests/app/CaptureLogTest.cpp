/*
 * Checks the capture log's choice and shifting of its three files, the text of its lines, a report
 * that reaches both logs, and the counting of repeated reports. The file tests each work in a
 * scratch folder of their own, let the log write, and compare the bytes read back with Read. The
 * report test uses the two global logs, so it opens and closes g_CaptureLog itself. The repeat
 * test needs no file or clock: it passes the times in as milliseconds.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <set>

#include "app/CaptureLog.h"
#include "app/ZorvLog.h"

namespace {

QString Name(int n) { return QStringLiteral("ZQMCaptureLog%1.txt").arg(n); }

// A file that cannot be opened gives a marker text, so it is not mistaken for the empty file that
// a new run leaves.
QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

}  // namespace

TEST(CaptureLog, RotationKeepsTheLastThreeRuns) {
  // A run takes the number after the highest one present. If file 3 exists, file 1 is dropped, 2
  // and 3 move down one and the run writes 3. With 1 and 3 present, "was 3" ends in file 2 and
  // file 1 is absent, since there was no file 2 to move.
  struct Case {
    std::set<int> before;  // files present, each holding "was N"
    int chosen;            // the file this run writes
    const char* after[3];  // contents of files 1..3 afterwards ("" = new, null = absent)
  };
  const Case cases[] = {
      {{}, 1, {"", nullptr, nullptr}},
      {{1}, 2, {"was 1", "", nullptr}},
      {{1, 2}, 3, {"was 1", "was 2", ""}},
      {{1, 2, 3}, 3, {"was 2", "was 3", ""}},
      {{1, 3}, 3, {nullptr, "was 3", ""}},
      {{2}, 3, {nullptr, "was 2", ""}},
      {{3}, 3, {nullptr, "was 3", ""}},
  };
  for (const Case& c : cases) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    std::string label;
    for (int n : c.before) {
      label += std::to_string(n);
      QFile f(folder + Name(n));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("was " + QByteArray::number(n));
    }
    SCOPED_TRACE("files before: " + label);
    CaptureLog log;
    ASSERT_TRUE(log.Open(folder));
    EXPECT_EQ(log.FilePath(), folder + Name(c.chosen));
    // Closed before the files are compared. The chosen file is expected to be empty, so opening by
    // itself writes nothing.
    log.Close();
    for (int n = 1; n <= 3; ++n) {
      if (c.after[n - 1])
        EXPECT_EQ(Read(folder + Name(n)), QByteArray(c.after[n - 1])) << n;
      else
        EXPECT_FALSE(QFile::exists(folder + Name(n))) << n;
    }
  }
}

TEST(CaptureLog, FourRunsInAnEmptyFolder) {
  QTemporaryDir dir;
  const QString folder = dir.path() + QLatin1Char('/');
  for (int run = 1; run <= 4; ++run) {
    // The log lives for one turn of the loop, so each run starts with a new object, as a new
    // program start would.
    CaptureLog log;
    ASSERT_TRUE(log.Open(folder));
    log.Print("C100", "run %d", run);
  }
  // Run 1's file is gone; 2 and 3 moved down; run 4 wrote file 3.
  EXPECT_TRUE(Read(folder + Name(1)).contains("\trun 2\r\n"));
  EXPECT_TRUE(Read(folder + Name(2)).contains("\trun 3\r\n"));
  EXPECT_TRUE(Read(folder + Name(3)).contains("\trun 4\r\n"));
}

TEST(CaptureLog, LineFormat) {
  QTemporaryDir dir;
  const QString folder = dir.path() + QLatin1Char('/');
  CaptureLog log;
  log.Print("C100", "before open");  // nothing to write to: nothing happens
  ASSERT_TRUE(log.Open(folder));
  log.Print("C100", "Morvexa version %s Starting...", "1.2.3");
  log.Print("C900", "%s", "");  // an empty message writes no line
  // Both fields have a limit: the code is cut to 7 characters, giving C123456, and the message to
  // 1023.
  log.Print("C123456789", "%s", std::string(1500, 'x').c_str());
  // The log is still open, so the lines must reach the file without waiting for Close.
  const QList<QByteArray> lines = Read(log.FilePath()).split('\n');
  ASSERT_EQ(lines.size(), 3);  // two lines and the empty rest
  const QRegularExpression first(QStringLiteral("^\\d\\d:\\d\\d:\\d{1,2}\\.\\d\\d\tC100\tMorvexa version 1.2.3 Starting...\r$"));
  EXPECT_TRUE(first.match(QString::fromLatin1(lines[0])).hasMatch()) << lines[0].toStdString();
  const QList<QByteArray> fields = lines[1].split('\t');
  ASSERT_EQ(fields.size(), 3);
  EXPECT_EQ(fields[1], "C123456");
  EXPECT_EQ(fields[2], QByteArray(1023, 'x') + "\r");
  EXPECT_EQ(lines[2], "");

  // Hours and minutes are padded to two digits but seconds are not, and the fraction is in
  // hundredths: 250 ms gives 25.
  EXPECT_EQ(CaptureLog::TimeText(14, 3, 5, 250), QStringLiteral("14:03:5.25"));
  EXPECT_EQ(CaptureLog::TimeText(9, 5, 17, 250), QStringLiteral("09:05:17.25"));
}

TEST(CaptureLog, ReportGoesToBothLogsWithTheCallersLocation) {
  QTemporaryDir dir;
  ZorvLog log;  // the first live log is the global one
  ASSERT_EQ(g_pZorvLog, &log);
  class LastCall : public ZorvLogSubscriber {
   public:
    std::string file;
    unsigned line = 0;
    void OnLogMessage(int, const char* fileName, unsigned l, const platform::SystemTime&, const char*, int,
                      int) override {
      file = fileName;
      line = l;
    }
  } last;
  log.AddSubscriber(&last);
  ASSERT_TRUE(g_CaptureLog.Open(dir.path() + QLatin1Char('/')));
  // The report must stay on the line directly after this one; a line put between them makes the
  // expected number wrong.
  const unsigned line = __LINE__ + 1;
  ZQM_REPORT("C201", "camera %d reset", 3);
  g_CaptureLog.Close();
  // last is declared after log and so is destroyed first; it is taken off the list before that
  // happens.
  log.RemoveSubscriber(&last);
  EXPECT_EQ(log.GetCode(0), QStringLiteral("C201"));
  EXPECT_EQ(log.GetMessage(0), QStringLiteral("camera 3 reset"));
  EXPECT_EQ(last.file, __FILE__);
  EXPECT_EQ(last.line, line);
  EXPECT_TRUE(Read(dir.filePath(Name(1))).endsWith("\tC201\tcamera 3 reset\r\n"));
}

// Repeats of one kind within a second: the first written, the others
// counted and summed up once that second is over; another kind is its own.
TEST(RepeatedReports, TheFirstOfASecondIsWrittenTheRestCountedAndSummedUp) {
  RepeatedReports r;
  struct Step {
    const char* kind;
    int64_t ms;
    bool written;
  };
  // For "a", the texts at 10 and 999 are counted against the one written at 0. The text at 1000
  // opens a new second, and the one at 1500 is counted against it.
  const Step steps[] = {
      {"a", 0, true},     {"a", 10, false}, {"b", 20, true}, {"a", 999, false},
      {"a", 1000, true},  // a new second: the last one's two are summed up
      {"a", 1500, false},
  };
  for (const Step& s : steps)
    EXPECT_EQ(r.Admit(s.kind, std::string("text ") + s.kind + std::to_string(s.ms), s.ms), s.written) << s.kind << s.ms;
  EXPECT_TRUE(r.HasCounts());
  // At 1999 only the first second of "a" is over; the one begun at 1000 ends at 2000. The summary
  // repeats the text that was written, not a counted one.
  const std::vector<RepeatedReports::Summary> early = r.TakeDue(1999);
  ASSERT_EQ(early.size(), 1u);
  EXPECT_EQ(RepeatedReports::SummaryText(early[0]), "text a0 ... and 2 more in the last second");
  const std::vector<RepeatedReports::Summary> late = r.TakeDue(2000);
  ASSERT_EQ(late.size(), 1u);  // "b" counted nothing
  EXPECT_EQ(RepeatedReports::SummaryText(late[0]), "text a1000 ... and 1 more in the last second");
  EXPECT_FALSE(r.HasCounts());
  EXPECT_TRUE(r.Admit("a", "again", 2001));
}

// The messages pane: the virtual list over the log, pausing, debug entries
// and the saved text.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "FrameTestUtil.h"
#include "framelib/MessagesPane.h"
#include "platform/MessageBox.h"

using namespace test;

namespace {

// These tests share one global log, so it is emptied before and after each of them. Threshold 0
// keeps out the level 1 debug entries until a test asks for them.
struct MessagesFixture : ::testing::Test {
  void SetUp() override {
    g_pZorvLog->Clear();
    g_pZorvLog->SetThreshold(0);
  }
  void TearDown() override {
    g_pZorvLog->Clear();
    g_pZorvLog->SetThreshold(0);
    Pump();
  }
  // There is no frame here to show the pane, so its window is created by hand; the tests need it
  // before they ask for the list. The caller owns the pane.
  std::unique_ptr<CMessagesPane> MakePane(bool code) {
    auto pane = std::make_unique<CMessagesPane>(code);
    pane->CreatePaneWindow();
    return pane;
  }
};

TEST_F(MessagesFixture, ShowsCodedAndUncodedEntriesWithTheirTimeTexts) {
  auto pane = MakePane(true);
  CLogMessagesCtl* list = pane->GetList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->ItemCount(), 0);
  ZORV_LOG("C100", "Started %d", 7);
  g_pZorvLog->SetLocation(__FILE__, __LINE__, 0);
  g_pZorvLog->LogText("plain line");
  // The tests let events run after logging and before they read the list, as the list need not
  // follow the log within the same call.
  Pump();
  ASSERT_EQ(list->ItemCount(), 2);
  // Coded: seconds with two rounded decimals, not padded; uncoded: hh:mm:ss.hh.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d{1,2}\\.\\d\\d$")).match(list->ItemText(0, 0)).hasMatch())
      << list->ItemText(0, 0).toStdString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d$")).match(list->ItemText(1, 0)).hasMatch());
  // Column 0 is the time, 1 the code and 2 the text. This pane was made with codes, so an entry
  // without one shows an empty string in column 1 and keeps its three columns.
  EXPECT_EQ(list->ItemText(0, 1), QStringLiteral("C100"));
  EXPECT_EQ(list->ItemText(0, 2), QStringLiteral("Started 7"));
  EXPECT_EQ(list->ItemText(1, 1), QString());
  EXPECT_EQ(list->model()->columnCount(), 3);
  EXPECT_EQ(list->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Code"));
}

TEST_F(MessagesFixture, SavedTextHasTwoOrThreeFieldsAndMarksDebugEntries) {
  struct Case {
    bool code;
    QString first, second, third;
  };
  ZORV_LOG("C200", "coded");
  g_pZorvLog->SetLocation(__FILE__, __LINE__, 0);
  g_pZorvLog->LogText("uncoded");
  // The threshold has to rise before the level 1 entry is logged, otherwise the entry would be
  // dropped and there would be no third line.
  g_pZorvLog->SetThreshold(1);
  g_pZorvLog->Log(__FILE__, __LINE__, 1, "C201", "debugging");
  // The times are taken from the log itself, so the saved text can be compared exactly and not by
  // pattern.
  const QString t0 = g_pZorvLog->GetTimeText(0), t1 = g_pZorvLog->GetTimeText(1), t2 = g_pZorvLog->GetTimeText(2);
  // With codes shown, an uncoded entry keeps its empty field, which leaves two spaces between time
  // and text. Without codes there is a single space.
  const Case cases[] = {
      {true, t0 + " C200 coded", t1 + "  uncoded", t2 + " C201 *DEBUG* debugging"},
      {false, t0 + " coded", t1 + " uncoded", t2 + " *DEBUG* debugging"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    auto pane = MakePane(c.code);
    const QString text = pane->GetList()->BuildLogText();
    EXPECT_EQ(text, c.first + "\n" + c.second + "\n" + c.third + "\n");
    // Scratch empties the folder in each round, so the second case can't read the first one's
    // file.
    const QString path = Scratch(QStringLiteral("log")) + QStringLiteral("/Zorvan.log");
    ASSERT_TRUE(CLogMessagesCtl::SaveLogText(path, text));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), text);
  }
  platform::MessageBoxScript boxes;
  EXPECT_FALSE(CLogMessagesCtl::SaveLogText(QStringLiteral("/no/such/folder/x.log"), QStringLiteral("x")));
  // Comparing the whole list also proves that just one box was shown.
  EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("Cannot open output file!")});
}

TEST_F(MessagesFixture, LogTextHoldsExactlyTheLastThousandEntries) {
  // Entries m0 to m1004 are 1005 in number. Dropping the oldest five leaves 1000, from m5 to
  // m1004.
  for (int i = 0; i < 1005; ++i) ZORV_LOG("C1", "m%d", i);
  auto pane = MakePane(false);
  const QStringList lines = pane->GetList()->BuildLogText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 1000);
  EXPECT_TRUE(lines.front().endsWith(QStringLiteral(" m5")));
  EXPECT_TRUE(lines.back().endsWith(QStringLiteral(" m1004")));
}

TEST_F(MessagesFixture, SpaceBarPausesAndResumesTheList) {
  auto pane = MakePane(true);
  CLogMessagesCtl* list = pane->GetList();
  ZORV_LOG("C1", "one");
  Pump();
  // The list holds "one" and the pause line, so the count stays at 2 while the next entry waits.
  list->TogglePause();  // logs the pause line, which is still shown
  ZORV_LOG("C1", "while paused");
  Pump();
  EXPECT_TRUE(list->IsPaused());
  ASSERT_EQ(list->ItemCount(), 2);
  EXPECT_EQ(list->ItemText(1, 2), QStringLiteral("****** Log is Paused, press space bar to resume"));
  list->TogglePause();
  Pump();
  EXPECT_FALSE(list->IsPaused());
  // Resuming brings in the entry that was held back and then the resume line: 2 + 2 = 4, in the
  // order in which they were logged.
  ASSERT_EQ(list->ItemCount(), 4);
  EXPECT_EQ(list->ItemText(2, 2), QStringLiteral("while paused"));
  EXPECT_EQ(list->ItemText(3, 2), QStringLiteral("****** Log Resuming"));
}

TEST_F(MessagesFixture, DebugEntriesFollowTheThresholdAndEraseEmptiesTheList) {
  auto pane = MakePane(true);
  CLogMessagesCtl* list = pane->GetList();
  // Logged below the threshold, this entry is dropped for good. The list has 1 item and not 2
  // after debug entries are switched on.
  g_pZorvLog->Log(__FILE__, __LINE__, 1, "C9", "hidden");
  Pump();
  EXPECT_EQ(list->ItemCount(), 0);
  CZorvCmdUI ui;
  list->OnCommand(ZorvMsgCmd::kShowDebug);
  list->OnUpdateCommand(ZorvMsgCmd::kShowDebug, ui);
  EXPECT_TRUE(ui.checked);
  g_pZorvLog->Log(__FILE__, __LINE__, 1, "C9", "shown");
  Pump();
  ASSERT_EQ(list->ItemCount(), 1);
  EXPECT_EQ(list->ItemText(0, 2), QStringLiteral("*DEBUG* shown"));
  list->OnCommand(ZorvMsgCmd::kErase);
  // Checked without letting events run, so the erase command has to empty the list by itself.
  EXPECT_EQ(list->ItemCount(), 0);
  ZORV_LOG("C1", "after erase");
  Pump();
  ASSERT_EQ(list->ItemCount(), 1);
  EXPECT_EQ(list->ItemText(0, 2), QStringLiteral("after erase"));
}

TEST_F(MessagesFixture, PaneIsTheMessagesPaneOfTheViewMenu) {
  // The second pane is built without an argument to show that codes are off by default.
  CMessagesPane withCode(true), plain;
  EXPECT_EQ(withCode.GetPaneId(), 46063u);
  EXPECT_EQ(withCode.GetTitle(), QStringLiteral("Messages"));
  EXPECT_EQ(withCode.GetDefaultSize(), QSize(500, 200));
  EXPECT_TRUE(withCode.ShowsCode());
  EXPECT_FALSE(plain.ShowsCode());
}

}  // namespace

// "Mail Log" hands the mail client a file of its own in the temporary
// folder, a new one each time, holding the log's text; a file or link of
// the older fixed name there is never written through.
TEST_F(MessagesFixture, MailLogAttachesAFileOfItsOwnEachTime) {
  QTemporaryDir bin, temp, other;
  const QString record = other.filePath(QStringLiteral("attached.txt"));
  {
    // A shell script takes the place of the mail client. It uses just what the shell has built in,
    // because PATH will hold this one folder and no other programs.
    QFile client(bin.filePath(QStringLiteral("xdg-email")));
    ASSERT_TRUE(client.open(QIODevice::WriteOnly));
    // Appends the attachment's path, one line a mail.
    client.write("#!/bin/sh\nwhile [ $# -gt 0 ]; do if [ \"$1\" = --attach ]; then printf '%s\\n' \"$2\" >> '" +
                 QFile::encodeName(record) + "'; fi; shift; done\n");
    client.close();
    // Without the execute permission the script could not be started as a program.
    client.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  const QString victim = other.filePath(QStringLiteral("victim.txt"));
  {
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("keep me");
  }
  // Both links lead to the victim file, so writing to either of the fixed names would change its
  // text.
  ASSERT_TRUE(QFile::link(victim, temp.filePath(QStringLiteral("Zorvan.log"))));
  ASSERT_TRUE(QFile::link(victim, temp.filePath(QStringLiteral("Zorvan.log.tmp"))));
  const QByteArray oldPath = qgetenv("PATH"), oldTmp = qgetenv("TMPDIR");
  qputenv("PATH", QFile::encodeName(bin.path()));
  // QDir::tempPath() reads TMPDIR on Unix, so the attachments should land in this test's own
  // folder.
  qputenv("TMPDIR", QFile::encodeName(temp.path()));
  auto pane = MakePane(true);
  CLogMessagesCtl* list = pane->GetList();
  ASSERT_NE(list, nullptr);
  ZORV_LOG("C100", "mailed entry");
  Pump();
  // The client runs as a separate process and may write late, so the record is read anew on each
  // call. A record that does not exist yet counts as an empty list.
  auto attached = [&] {
    QFile f(record);
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                       : QStringList();
  };
  // Each mail waits for its own line, one after the first and two after the second, so the
  // record's order is that of the mails. After 30 seconds the wait ends, and the count below
  // reports the missing line.
  for (int mail = 1; mail <= 2; ++mail) {
    list->OnCommand(ZorvMsgCmd::kMailLog);
    QElapsedTimer waited;
    waited.start();
    while (attached().size() < mail && waited.elapsed() < 30000) QThread::msleep(10);
  }
  // Put back before the ASSERT lines below, which leave the function on failure and would pass the
  // changed environment on to later tests.
  qputenv("PATH", oldPath);
  if (oldTmp.isEmpty())
    qunsetenv("TMPDIR");
  else
    qputenv("TMPDIR", oldTmp);
  const QStringList files = attached();
  ASSERT_EQ(files.size(), 2);
  // Two different names show that the second mail did not reuse the first one's file.
  EXPECT_NE(files[0], files[1]);
  for (const QString& path : files) {
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(temp.path()).absoluteFilePath()) << path.toStdString();
    EXPECT_TRUE(path.endsWith(QStringLiteral(".log"))) << path.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    EXPECT_TRUE(f.readAll().contains("mailed entry"));
  }
  // Read last, after both mails, so a write through either link at any point would show here.
  QFile v(victim);
  ASSERT_TRUE(v.open(QIODevice::ReadOnly));
  EXPECT_EQ(v.readAll(), QByteArray("keep me"));
}


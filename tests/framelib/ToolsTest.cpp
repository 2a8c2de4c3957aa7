// External tools: the text form, argument placeholders and the menu control.
#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <gtest/gtest.h>

#include "framelib/ZorvCommands.h"
#include "framelib/ZorvTools.h"
#include "platform/MessageBox.h"

namespace {

// The tool list g_toolsList is global, so it is emptied after each test. The menu and customize
// page tests append to it without clearing it first and count on finding it empty.
struct ToolsFixture : ::testing::Test {
  void TearDown() override { g_toolsList.clear(); }
};

TEST_F(ToolsFixture, TextFormRoundTrips) {
  CToolRec notepad(QStringLiteral("Notepad"), QStringLiteral("notepad.exe"));
  notepad.m_strArguments = QStringLiteral("%1");
  CToolRec calc(QStringLiteral("Calc"), QStringLiteral("calc.exe"));
  calc.m_strInitialDirectory = QStringLiteral("/tmp");
  g_toolsList = CToolsList();
  g_toolsList.append(notepad);
  g_toolsList.append(calc);
  const QString text = g_toolsList.GetText();
  // The text starts with the number of tools and " : ", then holds one group in parentheses per
  // tool, each followed by a space. Inside a group the arguments come before the command, unlike
  // the constructor, which takes title and command.
  EXPECT_EQ(text, QStringLiteral("2 : (Notepad,%1,notepad.exe,) (Calc,,calc.exe,/tmp) "));
  CToolsList back;
  ASSERT_TRUE(back.SetText(text));
  ASSERT_EQ(back.size(), 2);
  EXPECT_EQ(back[0], notepad);
  EXPECT_EQ(back[1], calc);
  CToolsList empty;
  EXPECT_EQ(empty.GetText(), QStringLiteral("0 : "));
}

TEST_F(ToolsFixture, ParsesTheTextFormsTheFileMayHold) {
  struct Case {
    const char* text;
    bool result;
    QStringList titles;      // per tool
    QStringList arguments;
    QStringList commands;
    QStringList folders;
  };
  // An input that is refused still expects empty lists, because SetText drops the earlier contents
  // even when it returns false. A group with fewer than four fields leaves the rest empty, as
  // "(Solo)" shows.
  const Case cases[] = {
      {"0 : ", true, {}, {}, {}, {}},
      {"x : (A,,a,)", true, {}, {}, {}, {}},       // the count is no number
      {"", false, {}, {}, {}, {}},
      {"1: (A,,a,)", false, {}, {}, {}, {}},       // ":" at position 1
      {"2 : (Notepad,%1,notepad.exe,) (Calc,,calc.exe,) ", true, {"Notepad", "Calc"}, {"%1", ""},
       {"notepad.exe", "calc.exe"}, {"", ""}},
      {"1 : (T,-v -q,tool,/srv/x)", true, {"T"}, {"-v -q"}, {"tool"}, {"/srv/x"}},
      {"3 : (A,,a,) (B,,b,)", true, {"A", "B"}, {"", ""}, {"a", "b"}, {"", ""}},  // groups end early
      {"1 : (Solo)", true, {"Solo"}, {""}, {""}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CToolsList list;
    // This record must be gone after SetText in each case, which shows that the text replaces the
    // list and is not added to it.
    list.append(CToolRec(QStringLiteral("old"), QStringLiteral("old")));
    EXPECT_EQ(list.SetText(QString::fromUtf8(c.text)), c.result);
    // The loop below indexes the expected lists by position, so a wrong size has to stop the test
    // here.
    ASSERT_EQ(list.size(), c.titles.size());
    for (int i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].m_strTitle, c.titles[i]);
      EXPECT_EQ(list[i].m_strArguments, c.arguments[i]);
      EXPECT_EQ(list[i].m_strCommand, c.commands[i]);
      EXPECT_EQ(list[i].m_strInitialDirectory, c.folders[i]);
      // The text form has no field for an icon, so a parsed tool keeps icon id 0.
      EXPECT_EQ(list[i].m_nIconId, 0);
    }
  }
}

TEST_F(ToolsFixture, ArgumentPlaceholdersExpand) {
  const QString folder = QDir::tempPath();  // an existing folder
  struct Case {
    QString arguments;
    QString path;
    QString expected;
  };
  // For a file, %1 is the whole path and %2 its folder with the closing slash. For an existing
  // folder, %1 is empty and %2 is the folder itself, and the space between them stays. With an
  // empty path the result is trimmed: " %2 -g %1 " gives "-g". A doubled percent sign yields one,
  // and the 1 after it is then plain text.
  const Case cases[] = {
      {"%1 %2", "/data/a.avi", "/data/a.avi /data/"},
      {"%1 %2", folder, " " + folder},
      {"%%1", "/data/a.avi", "%1"},
      {"%x", "/data/a.avi", "%x"},
      {"end %", "/data/a.avi", "end %"},
      {"-f %1", "", "-f"},
      {" %2 -g %1 ", "", "-g"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.toStdString() + " / " + c.path.toStdString());
    EXPECT_EQ(ExpandToolArguments(c.arguments, c.path), c.expected);
  }
}

TEST_F(ToolsFixture, AToolThatCannotStartIsReported) {
  platform::MessageBoxScript boxes;
  CToolRec rec(QStringLiteral("Ghost"), QStringLiteral("no-such-program-zq"));
  rec.m_strArguments = QStringLiteral("-x %1");
  rec.m_strInitialDirectory = QStringLiteral("/nowhere");
  // With an empty path "-x %1" expands to "-x", and the message shows these expanded arguments,
  // not the stored ones.
  EXPECT_FALSE(RunTool(rec, QString()));
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Texts()[0], QStringLiteral("Unable to run tool\nTitle : Ghost\nCommand : no-such-program-zq\n"
                                             "Arguments : -x\nDirectory : /nowhere"));
}

TEST_F(ToolsFixture, MenuControlExpandsWithoutDuplicates) {
  QMenu menu;
  QAction* placeholder = menu.addAction(QStringLiteral("Tools..."));
  QAction* customize = menu.addAction(QStringLiteral("Customize..."));
  std::vector<int> runs;
  // The callback receives the tool's index in g_toolsList. It captures runs by reference, so runs
  // is declared before the control.
  CCustomToolsMenu control(&menu, placeholder, [&](int i) { runs.push_back(i); });
  EXPECT_TRUE(placeholder->isVisible());
  EXPECT_FALSE(placeholder->isEnabled());  // empty list: shown disabled
  g_toolsList.append(CToolRec(QStringLiteral("A"), QStringLiteral("a")));
  g_toolsList.append(CToolRec(QStringLiteral("B"), QStringLiteral("b")));
  // Repeated expansion replaces the earlier tool actions: two tools still give two actions after
  // three calls, not six.
  for (int i = 0; i < 3; ++i) control.Expand();
  const QList<QAction*> tools = control.ToolActions();
  ASSERT_EQ(tools.size(), 2);
  EXPECT_EQ(tools[0]->text(), QStringLiteral("A"));
  EXPECT_EQ(tools[1]->text(), QStringLiteral("B"));
  EXPECT_FALSE(placeholder->isVisible());
  // The tools are inserted at the placeholder's place, so the entry after it remains last.
  EXPECT_EQ(menu.actions().last(), customize);
  tools[1]->trigger();
  EXPECT_EQ(runs, std::vector<int>{1});
  // In customize mode the two tools stay in the list but get no actions, and the placeholder
  // becomes enabled.
  control.SetCustomizeMode(true);
  control.Expand();
  EXPECT_TRUE(control.ToolActions().isEmpty());
  EXPECT_TRUE(placeholder->isEnabled());
}

TEST_F(ToolsFixture, CustomizePageRefusesDelimitersAndAppliesOnce) {
  g_toolsList.append(CToolRec(QStringLiteral("Old"), QStringLiteral("old")));
  platform::MessageBoxScript boxes;
  {
    // The page picks up its records when it is built, so the old tool has to be in the list before
    // this point.
    CCustomizeToolsPage page;
    ASSERT_EQ(page.Count(), 1);
    EXPECT_TRUE(page.CommandEdit()->isEnabled());
    EXPECT_FALSE(page.AddItem(QStringLiteral("Bad,Name")));
    EXPECT_TRUE(page.AddItem(QStringLiteral("New")));
    EXPECT_FALSE(page.SetFields(QStringLiteral("cmd(1)"), QString(), QString()));
    EXPECT_TRUE(page.SetFields(QStringLiteral("cmd"), QStringLiteral("-a"), QStringLiteral("/d")));
    // The placeholder is appended to the present arguments without a space, so "-a" becomes
    // "-a%2".
    page.InsertArgument(ZorvCmd::kToolArgFileFolder);
    EXPECT_EQ(page.Record(1).m_strArguments, QStringLiteral("-a%2"));
    EXPECT_FALSE(page.RenameItem(1, QStringLiteral("x)y")));
    EXPECT_EQ(page.Record(1).m_strTitle, QStringLiteral("New"));
    // The new tool moves from index 1 to 0, and this order is what the list must show later.
    page.MoveItemUp(1);
    // The page is destroyed at the end of this block, so the checks on g_toolsList below see the
    // applied records.
    page.SetApplyOnClose(true);
  }
  // One message for each refusal, in call order: adding, setting the fields, renaming. The
  // accepted calls add none.
  EXPECT_EQ(boxes.Texts(), (QStringList{QStringLiteral("The tool name may not contain commas or parentheses"),
                                        QStringLiteral("The tool parameters may not contain commas or parentheses"),
                                        QStringLiteral("The tool name may not contain commas or parentheses")}));
  ASSERT_EQ(g_toolsList.size(), 2);
  EXPECT_EQ(g_toolsList[0].m_strTitle, QStringLiteral("New"));
  EXPECT_EQ(g_toolsList[0].m_strCommand, QStringLiteral("cmd"));
  EXPECT_EQ(g_toolsList[1].m_strTitle, QStringLiteral("Old"));
}

}  // namespace

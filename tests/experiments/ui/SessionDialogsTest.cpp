// The session-values, grouping and comment dialogs as a user fills them.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>

#include "experiments/ExperimentSessionNaming.h"
#include "experiments/ui/CAddNewExperDlg.h"
#include "experiments/ui/CEditCommentDialog.h"
#include "experiments/ui/CEnterTrialDescrValuesDialog.h"
#include "experiments/ui/ExperBrowserFixtures.h"
#include "framelib/ZQMEdits.h"

using platform::MessageBoxScript;

namespace {

// Builds an experiment whose variables keep the given order, which is also their row order in the
// dialog's grid. Each type is recorded in sessionVariableTypes, but a comment descriptor goes to
// the comment list rather than the values. "Session Comment 1" is appended to the comments without
// a type entry, so even an empty list of definitions leaves one comment to fill in.
std::unique_ptr<ZQM_Experiment> WithVariables(std::initializer_list<std::pair<const char*, int32_t>> defs) {
  auto e = std::make_unique<ZQM_Experiment>();
  for (const auto& [name, type] : defs) {
    auto d = ZQM_BasicDescr::Make(type);
    d->SetName(name);
    e->sessionVariableTypes.push_back(type);
    (type == kDescrComment ? e->sessionCommentVariables : e->sessionVariables).push_back(std::move(d));
  }
  auto c = std::make_unique<ZQM_CommentDescr>();
  c->SetName("Session Comment 1");
  e->sessionCommentVariables.push_back(std::move(c));
  return e;
}

// A key pressed in the widget, with its text for a printable one.
void Press(QWidget* w, int key, const QString& text = QString()) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  // sendEvent delivers before it returns, so the caller can check the widget at once and the event
  // may live on the stack.
  QCoreApplication::sendEvent(w, &press);
}
// Sends one key press per character, so the field's key filter judges each against the text so
// far; setText raises no key events. The character code doubles as key code, which matches Qt's
// codes for digits, the point and capitals, but not for small letters.
void Type(QWidget* w, const QString& text) {
  for (QChar c : text) Press(w, c.unicode(), QString(c));
}

}  // namespace

TEST(SessionValuesDialog, ValuesAndTheCommentReachTheWorkingSession) {
  bx::GuiApp();
  {
    // Without variables: the grid is off and OK passes at once.
    auto e = WithVariables({});
    CEnterTrialDescrValuesDialog d(e.get());
    d.show();
    EXPECT_FALSE(d.Grid()->isEnabled());
    d.CommentEdit()->setPlainText(QStringLiteral("calm animal"));
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // The helper's "Session Comment 1" is the only comment variable here, so the dialog's comment
    // box fills commentValues[0].
    EXPECT_STREQ(static_cast<ZQM_CommentDescr&>(*d.WorkingSession().commentValues[0]).GetComment(), "calm animal");
  }
  auto e = WithVariables({{"Group", kDescrString}, {"Count", kDescrInt}, {"Dose", kDescrFloat}});
  CEnterTrialDescrValuesDialog d(e.get());
  d.SetCaptionText(QStringLiteral("Enter Variable Values for Session from File 2"));
  d.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(d.Grid()->IsEditing()) << "the first value opens for typing";
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Enter Variable Values for Session from File 2"));
  // Cancels the editor that opened by itself, which leaves all three values undefined for the
  // refused OK below.
  d.Grid()->EndEdit(true);
  d.CommentEdit()->setPlainText(QStringLiteral("typed first"));
  // Collects the message boxes raised while it is in scope, so the refusal can be read as text.
  MessageBoxScript boxes;
  d.accept();
  EXPECT_NE(d.result(), QDialog::Accepted);
  EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("There are descriptors with undefined value. Please enter the vaule(s).")});
  // OK stores the comment even when undefined values keep the dialog open.
  EXPECT_STREQ(static_cast<ZQM_CommentDescr&>(*d.WorkingSession().commentValues[0]).GetComment(), "typed first");
  const struct {
    int row;
    const char* typed;
  } values[] = {{0, "  Wistar  "}, {1, "42"}, {2, "2.5"}};
  for (const auto& v : values) {
    // Column 1 holds the values and column 0 the variable names; the row is the variable's index.
    d.Grid()->StartEdit(1, v.row, 0);
    d.Grid()->GetEditCtrl()->setText(QString::fromLatin1(v.typed));
    d.Grid()->EndEdit(false);
  }
  d.accept();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  const ZQM_Trial& s = d.WorkingSession();
  EXPECT_STREQ(static_cast<ZQM_StringDescr&>(*s.values[0]).GetValue(), "  Wistar") << "trailing blanks go, leading stay";
  EXPECT_EQ(static_cast<ZQM_IntDescr&>(*s.values[1]).GetValue(), 42);
  EXPECT_FLOAT_EQ(static_cast<ZQM_FloatDescr&>(*s.values[2]).GetValue(), 2.5f);
}

// Typed as a new user does at the start of a recording: each value opened
// for typing is typed over the value shown.
TEST(SessionValuesDialog, TypedValuesReplaceTheValuesShown) {
  bx::GuiApp();
  auto e = WithVariables({{"Weight", kDescrFloat}, {"Count", kDescrInt}});
  CEnterTrialDescrValuesDialog d(e.get());
  d.show();
  QCoreApplication::processEvents();
  ASSERT_TRUE(d.Grid()->IsEditing());
  // Nothing is cleared or selected first. The result is 25 only if the first key replaces the
  // value shown rather than adding to it.
  Type(d.Grid()->GetEditCtrl(), QStringLiteral("25"));
  Press(d.Grid()->GetEditCtrl(), Qt::Key_Return);
  d.Grid()->EditValueAt(1);  // as Tab opens the next one
  ASSERT_TRUE(d.Grid()->IsEditing());
  Type(d.Grid()->GetEditCtrl(), QStringLiteral("7"));
  Press(d.Grid()->GetEditCtrl(), Qt::Key_Return);
  d.accept();
  ASSERT_EQ(d.result(), QDialog::Accepted);
  // Both values are read from the working session after OK, converted to their variables' types:
  // "25" to 25.0 and "7" to 7.
  const ZQM_Trial& s = d.WorkingSession();
  EXPECT_FLOAT_EQ(static_cast<ZQM_FloatDescr&>(*s.values[0]).GetValue(), 25.0f);
  EXPECT_EQ(static_cast<ZQM_IntDescr&>(*s.values[1]).GetValue(), 7);
}

TEST(SessionValuesDialog, KeyFilterKeepsValuesWithinTheirFields) {
  // The cases sit on both sides of each limit. Tag 1 takes a digit at length 9 and refuses it at
  // 10; tag 2 stops at 6, tag 3 at 30, tag 4 at 200 and tag 0 at 40. Tag 1 refuses a minus sign
  // even in an empty field, and tag 2 refuses a second point. Key 8 and Delete pass in a full
  // field, since neither adds text. The length is its own argument, so the text may be empty where
  // only the length matters.
  const struct {
    int tag, length;
    const char* text;
    int key;
    bool accepted;
  } cases[] = {
      {1, 0, "", '-', false},  {1, 9, "123456789", '0', true}, {1, 10, "1234567890", '1', false},
      {1, 10, "1234567890", 8, true}, {2, 2, "1.", '.', false},  {2, 5, "12.34", '5', true},
      {2, 6, "12.345", '6', false}, {2, 6, "12.345", Qt::Key_Delete, true}, {3, 29, "", 'x', true},
      {3, 30, "", 'x', false},       {4, 199, "", 'x', true},     {4, 200, "", 'x', false},
      {0, 40, "", 'x', false},       {0, 39, "", '?', true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExperCellKeyAccepted(c.tag, c.length, QString::fromLatin1(c.text), c.key), c.accepted)
        << c.tag << " " << c.text << " " << c.key;
}

// A key typed over selected text replaces it: the field's limits count
// the text that stays (a full "30.003" selected and typed over was
// refused, and so was a point typed over the selected point).
TEST(SessionValuesDialog, KeysTypedOverASelectionCountTheTextThatStays) {
  bx::GuiApp();
  // Cases pair a selection with none. With all of "30.003" selected nothing stays, so "32.5" fits;
  // without a selection the six characters are full and "7" is refused. Selecting "1." in "1.5"
  // removes the only point, so a new one gives ".5". Replacing the tenth digit of "1234567890"
  // with 5 keeps the length at ten. The letters and digits of the last case make 30 characters,
  // the limit for text.
  const struct {
    int tag;
    const char* text;
    int selFrom, selLength;  // selLength 0: no selection, the cursor at the end
    const char* typed;
    const char* result;
  } cases[] = {
      {2, "30.003", 0, 6, "32.5", "32.5"},   {2, "30.003", 0, 0, "7", "30.003"},
      {2, "1.5", 0, 2, ".", ".5"},           {2, "1.5", 0, 0, ".", "1.5"},
      {1, "1234567890", 9, 1, "5", "1234567895"}, {1, "1234567890", 0, 0, "5", "1234567890"},
      {3, "abcdefghijklmnopqrstuvwxyz0123", 0, 30, "WT", "WT"},
  };
  auto e = WithVariables({{"Weight", kDescrFloat}, {"Count", kDescrInt}, {"Strain", kDescrString}});
  CEnterTrialDescrValuesDialog d(e.get());
  d.show();
  QCoreApplication::processEvents();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const int row = c.tag == 2 ? 0 : c.tag == 1 ? 1 : 2;  // the rows: Weight (float), Count (int), Strain (text)
    // An editor may still be open, at first the one the dialog opened and later the previous
    // case's. Cancelling it keeps the test text out of the grid.
    if (d.Grid()->IsEditing()) d.Grid()->EndEdit(true);
    d.Grid()->StartEdit(1, row, 0);
    ASSERT_TRUE(d.Grid()->IsEditing());
    CUGEdit* edit = d.Grid()->GetEditCtrl();
    // Set directly rather than typed, so the starting text does not depend on the key filter under
    // test.
    edit->setText(QString::fromLatin1(c.text));
    if (c.selLength > 0)
      edit->setSelection(c.selFrom, c.selLength);
    else
      edit->end(false);
    Type(edit, QString::fromLatin1(c.typed));
    EXPECT_EQ(edit->text(), QString::fromLatin1(c.result));
  }
  d.Grid()->EndEdit(true);
}

// The value opened for typing at the start of a recording sits beside the
// variable's name: the grid shows every column without scrolling.
TEST(SessionValuesDialog, TheVariablesNameShowsBesideTheValueBeingTyped) {
  bx::GuiApp();
  auto e = WithVariables({{"Weight", kDescrFloat}});
  CEnterTrialDescrValuesDialog d(e.get());
  d.show();
  QCoreApplication::processEvents();
  ASSERT_TRUE(d.Grid()->IsEditing());
  EXPECT_EQ(d.Grid()->horizontalScrollBar()->value(), 0);
  // A maximum of 0 means there is nothing to scroll to, so all columns fit. A value of 0 alone
  // would also hold for a grid that is too wide but not scrolled yet.
  EXPECT_EQ(d.Grid()->horizontalScrollBar()->maximum(), 0);
  EXPECT_GE(d.Grid()->columnViewportPosition(0), 0);
  EXPECT_EQ(d.Grid()->QuickGetText(0, 0), QStringLiteral("Weight"));
  d.Grid()->EndEdit(true);
}

// AskSessionValues works on the program-wide experiment list, so the test puts its own experiment
// there and clears the list before and after.
TEST(SessionValuesDialog, TheRecordingsDialogFillsTheNamingsRecord) {
  bx::GuiApp();
  MainExperimentList().ClearExperiments();
  MainExperimentList().experiments.push_back(WithVariables({{"Count", kDescrInt}}));
  MainExperimentList().SetCurrentExperimentIndex(0);
  // The hook stands in for the dialog's modal run: it fills in the dialog, accepts it and returns
  // the result. Without it the call would wait for a user.
  SetSessionValuesExecForTesting([](CEnterTrialDescrValuesDialog& d) {
    // The value and the cell's text are set separately: first variable 0 itself, then the text in
    // its value cell.
    d.SetValueFromText(QStringLiteral("7"), 0);
    d.Grid()->QuickSetText(1, 0, QStringLiteral("7"));
    d.CommentEdit()->setPlainText(QStringLiteral("n"));
    d.accept();
    return d.result();
  });
  EXPECT_TRUE(AskSessionValues(1, QStringLiteral("c"), nullptr));
  const ZQM_Trial& r = ProgramSessionNaming().DialogRecord();
  ASSERT_EQ(r.values.size(), 1u);
  EXPECT_EQ(static_cast<ZQM_IntDescr&>(*r.values[0]).GetValue(), 7);
  // A rejected dialog makes AskSessionValues return false, which tells the caller that the values
  // were not confirmed.
  SetSessionValuesExecForTesting([](CEnterTrialDescrValuesDialog&) { return int(QDialog::Rejected); });
  EXPECT_FALSE(AskSessionValues(1, QStringLiteral("c"), nullptr));
  // The hook outlives this test, so it is removed for whatever runs next.
  SetSessionValuesExecForTesting(nullptr);
  MainExperimentList().ClearExperiments();
}

// Item 0 of the box is "No Grouping", which shifts the variables by one: variable 2 shows as item
// 3, and item 1 returns variable 0. Item 0 itself returns -1.
TEST(GroupingDialog, ShowsAndReturnsTheChosenVariable) {
  bx::GuiApp();
  auto e = WithVariables({{"A", kDescrInt}, {"B", kDescrInt}, {"C", kDescrString}});
  CSelectDescrForGroupDlg d(e.get(), 2);
  EXPECT_EQ(d.Combo()->currentIndex(), 3);
  EXPECT_EQ(d.Combo()->itemText(0), QStringLiteral("No Grouping"));
  d.Combo()->setCurrentIndex(0);
  d.accept();
  EXPECT_EQ(d.Chosen(), -1);
  d.Combo()->setCurrentIndex(1);
  d.accept();
  EXPECT_EQ(d.Chosen(), 0);
  d.Combo()->setEditText(QStringLiteral("typed"));
  d.accept();
  // Text that matches no item gives -2, kept apart from the -1 of a deliberate "No Grouping".
  EXPECT_EQ(d.Chosen(), -2);
}

TEST(CommentDialog, ExperimentModeShowsTheExperimentsComment) {
  bx::GuiApp();
  ZQM_ExperimentList list;
  auto e = std::make_unique<ZQM_Experiment>();
  auto c = std::make_unique<ZQM_CommentDescr>();
  c->SetComment("about it");
  e->commentDescriptors.push_back(std::move(c));
  list.experiments.push_back(std::move(e));
  // The dialog is given only the list, so the current index is what leads it to this experiment's
  // comment.
  list.SetCurrentExperimentIndex(0);
  CEditCommentDialog d(nullptr, &list);
  // Title, label and text are checked after Prepare without showing the dialog.
  d.Prepare();
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Experiment Comment"));
  EXPECT_EQ(d.Label()->text(), QStringLiteral("Experiment Comment (optional)"));
  EXPECT_EQ(d.Edit()->toPlainText(), QStringLiteral("about it"));
  EXPECT_EQ(d.Edit()->GetBackgroundColor(), QColor(255, 255, 240));
}

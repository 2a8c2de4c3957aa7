// The bounded decimal row: what it makes of typed texts, in any locale, and
// what reaches the owner when a text is typed into the grid's editor.
#include <QLocale>
#include <clocale>
#include <gtest/gtest.h>

#include "GridTestUtil.h"
#include "panes/ZQMCustomGridItem.h"

namespace {

struct EditCase {
  const char* typed;
  double minimum, maximum;
  int length;
  bool accepted;
  const char* result;  // the text after validation (accepted rows)
};

const EditCase kCases[] = {
    {"12", 0, 100, 8, true, "12"},
    {"12.5", 0, 100, 8, true, "12.5"},
    {"12.50", 0, 100, 8, true, "12.50"},
    {"1.234", 0, 100, 8, true, "1.23"},
    {"0.129", 0, 100, 8, true, "0.13"},
    {"150", 0, 100, 8, true, "100.00"},
    {"-3", 0, 100, 8, true, "0.00"},
    {"100", 0, 100, 8, true, "100"},
    {"1.2.3", 0, 100, 8, false, ""},
    {"1-2", 0, 100, 8, false, ""},
    {"--1", 0, 100, 8, false, ""},
    {"1e3", 0, 100, 8, false, ""},
    {"abc", 0, 100, 8, false, ""},
    {" 1", 0, 100, 8, false, ""},
    {"", 0, 100, 8, false, ""},
    {"-", 0, 100, 8, false, ""},
    {".", 0, 100, 8, false, ""},
    {"-.", 0, 100, 8, false, ""},
    {"12.345", 0, 100, 4, true, "12.3"},
    {"-.5", -1, 100, 8, true, "-.5"},
    {"2.005", 0, 100, 8, true, "2.01"},  // halves away from zero
    {"-1.999", -5, 5, 8, true, "-2.00"},
};

void CheckAll() {
  for (const EditCase& c : kCases) {
    CZQMCustomEditFloatGridItem item(QStringLiteral("Value"), c.minimum, c.maximum, c.length);
    QString text = QString::fromLatin1(c.typed);
    EXPECT_EQ(item.ValidateEditedText(text), c.accepted) << "typed '" << c.typed << "'";
    if (c.accepted) {
      EXPECT_EQ(text.toStdString(), c.result) << "typed '" << c.typed << "'";
    }
  }
}

TEST(FloatEditItemTest, ValidatesTypedTextsAsTheTableSays) { CheckAll(); }

TEST(FloatEditItemTest, CommaDecimalLocaleChangesNothing) {
  const QLocale before;
  const std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // when the system has it
  CheckAll();
  std::setlocale(LC_NUMERIC, numeric.c_str());
  QLocale::setDefault(before);
}

// Typing into the grid's editor: a changed text notifies once with the
// rewritten value already stored; an equal or a rejected text notifies nothing.
TEST(FloatEditItemTest, TypedTextReachesTheOwnerOnlyWhenItChangesTheValue) {
  struct Typing {
    const char* typed;
    int notes;
    const char* value;
  };
  const Typing rows[] = {
      {"1.234", 1, "1.23"},
      {"50", 0, "50"},   // equal to the current text
      {"abc", 0, "50"},  // rejected: unchanged
      {"", 0, "50"},
      {"150", 1, "100.00"},
  };
  for (const Typing& row : rows) {
    test::ShownGrid g;
    auto* item = g.Add(new CZQMCustomEditFloatGridItem(QStringLiteral("Gain"), 0, 100, 8), 7);
    item->SetValue(QStringLiteral("50"));
    g.owner.probe = [item] { return item->GetValue(); };
    item->Select();
    CZQMPropertyGridInplaceEdit* edit = g.grid->GetInplaceEdit();
    ASSERT_TRUE(edit->isVisible());
    ASSERT_EQ(edit->GetItem(), item);
    edit->selectAll();
    QTest::keyClicks(edit, QString::fromLatin1(row.typed));
    if (QString::fromLatin1(row.typed).isEmpty()) edit->clear();
    g.owner.notes.clear();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(g.owner.Count(ZQMGridNotify::kValueChanged), row.notes) << row.typed;
    if (row.notes) {
      EXPECT_EQ(g.owner.Seen(ZQMGridNotify::kValueChanged)[0].toStdString(), row.value);
    }
    EXPECT_EQ(item->GetValue().toStdString(), row.value) << row.typed;
    EXPECT_EQ(edit->text().toStdString(), row.value) << "the editor shows the stored text";
  }
}

// Every keystroke into the editor is code 4 with the editor as parameter;
// a read-only row opens no editor.
TEST(FloatEditItemTest, EditorTextChangesAreCodeFourAndReadOnlyRowsOpenNoEditor) {
  test::ShownGrid g;
  auto* item = g.Add(new CZQMCustomEditFloatGridItem(QStringLiteral("Gain"), 0, 100, 8), 7);
  auto* locked = g.Add(new CZQMCustomEditFloatGridItem(QStringLiteral("Fixed"), 0, 100, 8), 8);
  locked->SetEnabled(false);
  EXPECT_TRUE(locked->GetReadOnly());
  item->Select();
  g.owner.notes.clear();
  QTest::keyClicks(g.grid->GetInplaceEdit(), QStringLiteral("42"));
  ASSERT_EQ(g.owner.Count(ZQMGridNotify::kEditChanged), 2);
  EXPECT_EQ(g.owner.notes.back().lParam, reinterpret_cast<intptr_t>(g.grid->GetInplaceEdit()));
  EXPECT_EQ(g.grid->GetInplaceEdit()->GetItem(), item);
  locked->Select();
  EXPECT_FALSE(g.grid->GetInplaceEdit()->isVisible());
  locked->SetEnabled(true);
  EXPECT_FALSE(locked->GetReadOnly());
}

}  // namespace

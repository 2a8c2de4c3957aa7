// Status-bar panes, edits, the file-name dialog, the report list and the
// about box.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include "FrameTestUtil.h"
#include "app/ZorvPaths.h"
#include "framelib/ZQMAboutDlg.h"
#include "framelib/ZQMDialogs.h"
#include "framelib/ZQMEdits.h"
#include "framelib/ZQMListCtrlEx.h"
#include "framelib/ZQMStatusPanes.h"
#include "platform/MessageBox.h"

namespace {

// Draws a widget over a known colour. Only DrawChildren is passed, without DrawWindowBackground,
// so a pixel the pane does not paint itself keeps (10, 20, 30) and can be told from a painted one.
QImage Render(QWidget& w, QSize size) {
  w.resize(size);
  QImage img(size, QImage::Format_RGB32);
  img.fill(QColor(10, 20, 30));  // the status bar's own background
  w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  return img;
}

// Checks the bar column by column. At 50 percent columns 1 to 49 are green and 50 to 98 yellow; at
// 0 the inside is all yellow and at 100 all green.
TEST(StatusPanes, ProgressBarFillsItsPercentInGreenOverTheStateColour) {
  struct Case {
    int percent;
    int greenUpTo;  // first column not green
  };
  const Case cases[] = {{0, 0}, {50, 50}, {100, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    ZQMRecordingProgressPane pane;
    pane.ShowProgress(true);
    pane.UseYellowState();
    pane.SetPercent(c.percent);
    // With a width of 101 the bevel lines fall on columns 0 and 99, so one percent matches one
    // column and the loop covers the inside, 1 to 98.
    const QImage img = Render(pane, QSize(101, 20));
    const int y = 5;  // clear of the bevel and of the (empty) text
    for (int x = 1; x < 99; ++x) {
      const QColor expected = x < c.greenUpTo ? ZQMRecordingProgressPane::kGreen : ZQMRecordingProgressPane::kYellow;
      ASSERT_EQ(img.pixelColor(x, y), expected) << "x=" << x;
    }
    EXPECT_EQ(img.pixelColor(0, y), ZQMRecordingProgressPane::kBevelDark);
    EXPECT_EQ(img.pixelColor(99, y), ZQMRecordingProgressPane::kBevelLight);
  }
  ZQMRecordingProgressPane hidden;  // no progress: only the background
  hidden.SetBackgroundColor(QColor(1, 2, 3));
  EXPECT_EQ(Render(hidden, QSize(50, 20)).pixelColor(25, 10), QColor(1, 2, 3));
}

TEST(StatusPanes, TextPaneFillsItsBackgroundOnlyWhenNotPlain) {
  ZQMStatusTextPane pane;
  pane.SetText(QStringLiteral("Initialising cameras"));
  pane.SetBackgroundColor(QColor(255, 255, 0));
  pane.SetPlain(false);
  QImage img = Render(pane, QSize(200, 20));
  EXPECT_EQ(img.pixelColor(2, 2), QColor(255, 255, 0));
  EXPECT_EQ(img.pixelColor(0, 0), QColor(10, 20, 30));  // the one-pixel margin
  bool dark = false;  // the black text is drawn
  for (int x = 0; x < 200; ++x) dark |= img.pixelColor(x, 10).value() < 80;
  EXPECT_TRUE(dark);
  // The background colour set earlier is still there, but a plain pane must leave the pixel at (2,
  // 2) as the status bar drew it.
  pane.SetPlain(true);
  img = Render(pane, QSize(200, 20));
  EXPECT_EQ(img.pixelColor(2, 2), QColor(10, 20, 30));
}

TEST(StatusPanes, BitmapPaneCentresItsBitmapAndDrawsNothingWithout) {
  ZQMStatusBitmapPane pane;
  QImage none = Render(pane, QSize(40, 20));
  EXPECT_EQ(none.pixelColor(20, 10), QColor(10, 20, 30));
  // An id without a registered bitmap is reported by the return value.
  EXPECT_FALSE(pane.SetBitmap(424242u));
  QPixmap red(10, 6);
  red.fill(Qt::red);
  RegisterStatusBitmap(4711u, red);
  ASSERT_TRUE(pane.SetBitmap(4711u));
  EXPECT_EQ(pane.BitmapWidth(), 10);
  const QImage img = Render(pane, QSize(40, 20));
  // A 10 by 6 bitmap in a 40 by 20 pane starts at (40 - 10) / 2 = 15 and (20 - 6) / 2 = 7, and so
  // ends at column 24 and row 12.
  EXPECT_EQ(img.pixelColor(15, 7), QColor(Qt::red));   // x from 15, y from 7
  EXPECT_EQ(img.pixelColor(24, 12), QColor(Qt::red));
  // Columns 14 and 25 are the direct neighbours of the bitmap, so a shift by one pixel either way
  // would be noticed.
  EXPECT_EQ(img.pixelColor(14, 7), QColor(10, 20, 30));
  EXPECT_EQ(img.pixelColor(25, 12), QColor(10, 20, 30));
}

// Typing and pasting follow different rules: typed keys are dropped one by one, while a paste
// holding a bad character is refused as a whole.
TEST(Edits, FiltersTypedKeysAndRefusesPastedBadValues) {
  struct Case {
    const char* kind;
    const char* typed;
    const char* afterTyping;
    const char* goodPaste;
    const char* badPaste;
  };
  const Case cases[] = {
      {"digits", "12a3-.", "123", "45", "4x5"},
      {"name", "Rat 1: day/2", "Rat 1 day2", " (a),b'", "a/b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Held through the base class so that both kinds of edit run through the same steps.
    std::unique_ptr<QLineEdit> edit;
    if (QString::fromLatin1(c.kind) == QLatin1String("digits"))
      edit = std::make_unique<CZQMEditCheck>();
    else
      edit = std::make_unique<CZQMExperNameEditCheck>();
    edit->show();
    QTest::keyClicks(edit.get(), QString::fromUtf8(c.typed));
    EXPECT_EQ(edit->text(), QString::fromUtf8(c.afterTyping));
    // Backspace is a key press too and must get past the filter that drops unwanted characters.
    QTest::keyClick(edit.get(), Qt::Key_Backspace);
    const QString afterBackspace = QString::fromUtf8(c.afterTyping).chopped(1);
    EXPECT_EQ(edit->text(), afterBackspace);
    QApplication::clipboard()->setText(QString::fromUtf8(c.badPaste));
    edit->paste();
    // The text is unchanged, so "4x5" was not reduced to "45" and inserted.
    EXPECT_EQ(edit->text(), afterBackspace);
    QApplication::clipboard()->setText(QString::fromUtf8(c.goodPaste));
    edit->paste();
    // The cursor is still at the end, so the good text is appended: "12" and "45" give "1245".
    EXPECT_EQ(edit->text(), afterBackspace + QString::fromUtf8(c.goodPaste));
  }
}

TEST(Edits, NameEditNeverHoldsADotNameAsAcceptable) {
  // "." and ".." are the special folder names. Names that merely begin with or consist of more
  // dots, such as "..." or ".hidden", are allowed below.
  for (const char* text : {".", "..", "", "a/b", "x:y"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(CZQMNameValidator::IsAcceptableName(QString::fromLatin1(text)));
  }
  for (const char* text : {"...", ".hidden", "Rat 1", "a.b"}) EXPECT_TRUE(CZQMNameValidator::IsAcceptableName(QString::fromLatin1(text)));
  CZQMExperNameEditCheck edit;
  // The dots can be typed, since a valid name may start with them. The name is judged by the
  // acceptability queries, so a caller has to ask before using the text.
  QTest::keyClicks(&edit, QStringLiteral(".."));
  EXPECT_EQ(edit.text(), QStringLiteral(".."));
  EXPECT_FALSE(edit.HasAcceptableName());
  EXPECT_FALSE(edit.hasAcceptableInput());
}

TEST(Edits, CommentEditTakesItsBackgroundColour) {
  CZQMCommentEdit edit;
  EXPECT_FALSE(edit.HasBackgroundColor());
  edit.SetBackgroundColor(QColor(255, 255, 240));
  // The second colour replaces the first, which is what the palette check relies on.
  edit.SetBackgroundColor(QColor(238, 255, 238));
  EXPECT_EQ(edit.palette().color(QPalette::Base), QColor(238, 255, 238));
}

TEST(FileNameDialog, CompletesTheExtensionAndAsksBeforeOverwriting) {
  const QString folder = test::Scratch(QStringLiteral("names")) + QLatin1Char('/');
  // The extension is written in the upper case that the dialog appends, so "taken" completes to
  // exactly this name also where file names are case-sensitive.
  QFile(folder + QStringLiteral("taken.AVI")).open(QIODevice::WriteOnly);
  QDir().mkpath(folder + QStringLiteral("dir.DVT"));
  struct Case {
    bool video;
    const char* typed;
    const char* name;     // the name after OK
    bool asked;
    int answer;
    bool accepted;
  };
  const Case cases[] = {
      {true, "run5", "run5.AVI", false, 0, true},
      {true, "run5.avi", "run5.avi", false, 0, true},
      {true, "run5.Avi", "run5.Avi", false, 0, true},
      {true, "take.avi.old", "take.avi.old.AVI", false, 0, true},  // the name must end with it
      {false, "run5", "run5.DVT", false, 0, true},
      {true, "taken", "taken.AVI", true, platform::IDYES, true},
      {true, "taken", "proposed", true, platform::IDNO, false},
      {false, "dir", "proposed", true, platform::IDNO, false},  // a folder counts as existing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    platform::MessageBoxScript boxes;
    // An answer is queued only where a question is expected.
    if (c.asked) boxes.Answer(c.answer);
    CFileNameDialog dlg;
    dlg.SetFolder(folder);
    dlg.SetFileName(QStringLiteral("proposed"));
    dlg.SetVideoMode(c.video);
    dlg.NameEdit()->setText(QString::fromLatin1(c.typed));
    dlg.accept();
    // The dialog closes with Accepted even when overwriting was declined. Only IsAccepted tells
    // the two outcomes apart, so callers must not go by result().
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
    EXPECT_EQ(dlg.IsAccepted(), c.accepted);
    // After a No the typed name is discarded and the name set beforehand, "proposed", remains.
    EXPECT_EQ(dlg.GetFileName(), QString::fromLatin1(c.name));
    EXPECT_EQ(boxes.Count(), c.asked ? 1 : 0);
    if (c.asked) {
      EXPECT_TRUE(boxes.Texts()[0].endsWith(QStringLiteral("already exists.\nDo you want to overwrite this file?")));
    }
  }
  CFileNameDialog dlg;  // a typed separator never reaches the name
  // The slash is dropped as it is typed, which turns "../x" into "..x", a plain name within the
  // folder.
  QTest::keyClicks(dlg.NameEdit(), QStringLiteral("../x"));
  EXPECT_EQ(dlg.NameEdit()->text(), QStringLiteral("..x"));
}

TEST(ReportList, RowsCarryValuesAndDeletionLeavesThemAlone) {
  ZQMListCtrlEx list;
  EXPECT_EQ(list.InsertColumn(0, QStringLiteral("Available Data"), Qt::AlignCenter, 120), 0);
  EXPECT_EQ(list.InsertColumn(1, QStringLiteral("Kind")), 1);
  EXPECT_EQ(list.InsertRow(0, QStringLiteral("a"), {QStringLiteral("x")}), 0);
  EXPECT_EQ(list.InsertRow(1, QStringLiteral("b")), 1);
  // Row 1 was inserted without further texts, so its second column reads as empty.
  EXPECT_EQ(list.GetItemText(1, 1), QString());
  EXPECT_EQ(list.GetItemData(0), 0);
  int owned = 5;
  // The row's value is a plain integer, here carrying the address of a local variable.
  EXPECT_TRUE(list.SetItemData(0, reinterpret_cast<intptr_t>(&owned)));
  EXPECT_FALSE(list.SetItemData(7, 1));
  // A row out of range reads as 0, the same as a row without a value, so 0 alone does not prove
  // that the row exists.
  EXPECT_EQ(list.GetItemData(7), 0);
  // Greying is decided from a row's value and not its index, so row 0 matches and row 1, whose
  // value is still 0, does not.
  list.SetGreyedTest([&](intptr_t v) { return v == reinterpret_cast<intptr_t>(&owned); });
  EXPECT_TRUE(list.IsRowGreyed(0));
  EXPECT_FALSE(list.IsRowGreyed(1));
  EXPECT_FALSE(list.DeleteItem(5));
  EXPECT_EQ(list.GetItemCount(), 2);
  EXPECT_TRUE(list.DeleteItem(0));
  // Deleting the row leaves the object behind its value untouched, so ownership stays with the
  // caller.
  EXPECT_EQ(owned, 5);
  EXPECT_EQ(list.GetItemText(0, 0), QStringLiteral("b"));
  // Index -1 appends. With "b" left over this makes five rows, the number DeleteAllItems returns.
  for (int i = 0; i < 4; ++i) list.InsertRow(-1, QStringLiteral("r%1").arg(i));
  EXPECT_EQ(list.DeleteAllItems(), 5);
  EXPECT_EQ(list.GetItemCount(), 0);
}

TEST(ReportList, DragImageHoldsOnlyVisibleSelectedRows) {
  ZQMListCtrlEx list;
  list.InsertColumn(0, QStringLiteral("Data"));
  for (int i = 0; i < 50; ++i) list.InsertRow(-1, QStringLiteral("row %1").arg(i));
  // At this height the 50 rows don't all fit, which keeps row 45 out of view.
  list.resize(200, 150);
  list.show();
  // Nothing is selected yet, so there is no image to drag.
  EXPECT_TRUE(list.CreateMultiDragImage().isNull());
  list.topLevelItem(1)->setSelected(true);
  const QPixmap one = list.CreateMultiDragImage();
  ASSERT_FALSE(one.isNull());
  const int rowHeight = list.visualItemRect(list.topLevelItem(1)).height();
  EXPECT_EQ(one.height(), rowHeight);
  list.topLevelItem(3)->setSelected(true);
  list.topLevelItem(45)->setSelected(true);  // scrolled out of view
  QPoint hot;
  const QPixmap two = list.CreateMultiDragImage(&hot);
  // The image spans from the first to the last visible selected row, with the unselected row 2 as
  // a gap between them. Row 45 is selected but adds no height.
  EXPECT_EQ(two.height(), 3 * rowHeight);  // rows 1 to 3
  EXPECT_TRUE(list.SelectAll());
  EXPECT_EQ(list.selectedItems().size(), 50);
  EXPECT_TRUE(list.UnselectAll());
  EXPECT_TRUE(list.selectedItems().isEmpty());
}

TEST(AboutBox, ShowsVersionBuildAndAgreementPaths) {
  CModuleVersionInfo info;
  CModuleVersionInfo::Resource r = CModuleVersionInfo::BuiltInResource();
  // Each version number packs two 16-bit parts, the higher one first. 4 and 0 here and 12 in the
  // next value give "4.0.12"; the last part, 0, is not shown.
  r.productVersionMS = (4u << 16) | 0u;
  r.productVersionLS = 12u << 16;
  // The flag is set both in the mask, which says which flags are valid, and in the flags
  // themselves. The special build text then appears in brackets.
  r.fileFlagsMask = r.fileFlags = CModuleVersionInfo::kFlagSpecialBuild;
  r.strings[CModuleVersionInfo::kSpecialBuild] = QStringLiteral("Beta");
  info.LoadResource(QStringLiteral("/x/morvexa"), r);
  CZQMAboutDlg dlg;
  dlg.SetVersionInfo(info);
  dlg.SetBuildText(QStringLiteral("Nov  4 2016"));
  dlg.SetAgreementPath(QStringLiteral("/A/B/bin/"));
  // Called after the setters, since the lines and targets checked below depend on the values they
  // passed in.
  dlg.InitDialog();
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("About Morvexa"));
  EXPECT_EQ(dlg.ProductLine(), QStringLiteral("Morvexa Version 4.0.12 (Beta)"));
  EXPECT_EQ(dlg.BuildLine(), QStringLiteral("Built on Nov  4 2016"));
  // The last folder of the given path is replaced: "/A/B/bin/" leads to the Manual folder beside
  // bin.
  EXPECT_EQ(dlg.AgreementTarget(), QStringLiteral("/A/B/Manual/eula.pdf"));
  EXPECT_EQ(dlg.SupportTarget(), QStringLiteral("mailto:support@zorvan.com"));
  EXPECT_FALSE(dlg.LegalLine().isEmpty());
}

}  // namespace

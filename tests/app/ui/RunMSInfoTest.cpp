/*
 * Drives the system report dialog without a user: a test builds the dialog on the stack, sets a
 * choice and calls accept() directly, so no event loop has to run. The outcome is read from the
 * dialog result, the scripted message boxes and the application's visible top-level windows. Those
 * windows are shared by all tests in the process, so a test that opens a report must close it
 * again, or the check that saving opens none would fail.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTemporaryDir>

#include "app/ui/RunMSInfo.h"
#include "platform/MessageBox.h"
#include "platform/SystemInfo.h"

namespace {

// Widgets need a QApplication first, so each test calls this before building one; the static
// pointer makes later calls return the same object, which is never deleted.
QApplication* App() {
  // QApplication keeps references to argc and argv, so both must live as long as it does.
  static int argc = 1;
  static char arg0[] = "test_app_ui";
  static char* argv[] = {arg0, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

// Returns null when no report is open; a closed view that still exists is skipped because it is no
// longer visible.
QWidget* FindReportView() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("SystemReportView") && w->isVisible()) return w;
  return nullptr;
}

}  // namespace

TEST(CRunMSInfo, ChoicesAsTheDialogOpens) {
  App();
  CRunMSInfo dlg;
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("System Report"));
  ASSERT_NE(dlg.Choice(CRunMSInfo::IDC_RUN_DISPLAY), nullptr);
  EXPECT_TRUE(dlg.Choice(CRunMSInfo::IDC_RUN_DISPLAY)->isChecked());
  EXPECT_EQ(dlg.Choice(CRunMSInfo::IDC_RUN_SAVE)->text(),
            QStringLiteral("Run a System Report and save the results in a file"));
  QRadioButton* mail = dlg.Choice(CRunMSInfo::IDC_RUN_MAIL);
  EXPECT_FALSE(mail->isEnabled());
  EXPECT_TRUE(mail->isHidden());
  EXPECT_EQ(dlg.Choice(1), nullptr);
}

TEST(CRunMSInfo, DisplayShowsTheReport) {
  App();
  QWidget parent;
  CRunMSInfo dlg(&parent);
  dlg.accept();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  QWidget* view = FindReportView();
  ASSERT_NE(view, nullptr);
  auto* edit = view->findChild<QPlainTextEdit*>();
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->toPlainText().contains(QStringLiteral("Kernel: ") + platform::KernelText()));
  view->close();
}

TEST(CRunMSInfo, SaveWritesTheChosenFileOrSaysWhyNot) {
  App();
  QTemporaryDir dir;
  platform::MessageBoxScript boxes;
  struct Case {
    QString path;  // what the user chooses ("" = cancel)
    bool written;
    int boxes;
  };
  // The third path lies in a folder that does not exist, so the file cannot be created and one box
  // is expected; cancelling is silent.
  const Case cases[] = {
      {dir.filePath(QStringLiteral("report.txt")), true, 0},
      {QString(), false, 0},
      {dir.filePath(QStringLiteral("missing/report.txt")), false, 1},
  };
  for (const Case& c : cases) {
    boxes.Clear();
    CRunMSInfo dlg;
    dlg.Choice(CRunMSInfo::IDC_RUN_SAVE)->setChecked(true);
    int asked = 0;
    dlg.SetSavePathPrompt([&](QWidget* parent) {
      ++asked;
      EXPECT_EQ(parent, &dlg);
      return c.path;
    });
    dlg.accept();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(!c.path.isEmpty() && QFile::exists(c.path), c.written) << c.path.toStdString();
    EXPECT_EQ(boxes.Count(), c.boxes);
    if (c.boxes) {
      EXPECT_TRUE(boxes.Texts().value(0).startsWith(QStringLiteral("Cannot generate the report: ")));
    }
    EXPECT_EQ(FindReportView(), nullptr);
  }
}

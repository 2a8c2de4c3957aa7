/*
 * Runs the experiment options dialog through its modal Edit call and also builds it directly to
 * check its opening state. Edit blocks until the dialog closes, so the click and button press are
 * queued beforehand. One shared application object serves both tests.
 */
#include <gtest/gtest.h>

#include "support/ControlsByCaption.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>

#include "experiments/ui/CExperOptionsDialog.h"

namespace {

QApplication* App()
{
    // QApplication keeps a reference to argc and uses argv throughout its life, so both are
    // static.
    static int argc = 1;
    static char name[] = "test_experiments_ui";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// Flips the check box of the open dialog, then presses the named button.
void AnswerWith(bool ok)
{
    // The zero timer fires inside the dialog's own event loop, when it is the active modal widget;
    // queued after Edit, it would come too late.
    QTimer::singleShot(0, [ok] {
        auto* d = dynamic_cast<CExperOptionsDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->findChild<QCheckBox*>()->click();
        testsupport::ButtonCaptioned(d, ok ? QStringLiteral("OK") : QStringLiteral("Cancel"))->click();
    });
}

}  // namespace

TEST(ExperOptionsDialog, OkStoresTheOptionAndCancelKeepsIt)
{
    App();
    struct Case {
        bool before, ok, after, result;
    } cases[] = {{false, true, true, true}, {true, true, false, true}, {false, false, false, false},
                 {true, false, true, false}};
    for (const Case& c : cases) {
        bool option = c.before;
        AnswerWith(c.ok);
        EXPECT_EQ(CExperOptionsDialog::Edit(option), c.result) << c.before << c.ok;
        EXPECT_EQ(option, c.after) << c.before << c.ok;
    }
}

TEST(ExperOptionsDialog, ShowsTheOptionWhenItOpens)
{
    App();
    CExperOptionsDialog on(true), off(false);
    EXPECT_TRUE(on.IsChecked());
    EXPECT_FALSE(off.IsChecked());
    EXPECT_EQ(on.windowTitle(), QStringLiteral("Experiment Options"));
    EXPECT_TRUE(testsupport::ButtonCaptioned<QPushButton>(&on, QStringLiteral("OK"))->isDefault());
}

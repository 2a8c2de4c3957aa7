// The application shell: the processor test, the single instance and the
// start-up into a shown main frame.
#include <QMdiArea>
#include <QTest>
#include <gtest/gtest.h>

#include "FrameTestUtil.h"
#include "app/CaptureLog.h"
#include "app/ui/SarnelApp.h"
#include "framelib/MessagesPane.h"
#include "mainframe/MainFrm.h"
#include "platform/MessageBox.h"
#include "platform/SingleInstance.h"

namespace {

TEST(ProcessorCheck, CountsCoresFirstThenTheFeatures) {
  platform::ProcessorFeatures all;
  all.mmx = all.sse = all.sse2 = all.sse3 = all.ssse3 = true;
  struct Case {
    int cores;
    bool platform::ProcessorFeatures::*missing;
    int result;
  };
  const Case cases[] = {
      {1, nullptr, 1},
      {1, &platform::ProcessorFeatures::ssse3, 1},  // the cores come first
      {2, nullptr, 0},
      {8, nullptr, 0},
      {4, &platform::ProcessorFeatures::mmx, 3},
      {4, &platform::ProcessorFeatures::sse, 3},
      {4, &platform::ProcessorFeatures::sse2, 3},
      {4, &platform::ProcessorFeatures::sse3, 3},
      {4, &platform::ProcessorFeatures::ssse3, 3},
  };
  for (const Case& c : cases) {
    platform::ProcessorFeatures f = all;
    if (c.missing) f.*c.missing = false;
    EXPECT_EQ(CheckProcessorWith(c.cores, f), c.result) << c.cores;
  }
  EXPECT_EQ(ProcessorMessage(1), QStringLiteral("Morvexa requires minimum two Intel Core 2 Duo processors (or later) to run."));
  EXPECT_EQ(ProcessorMessage(3), QStringLiteral("Morvexa can run only on Intel Core 2 Duo processors or later."));
  EXPECT_EQ(CheckProcessor(), 0);  // this machine passes
}

TEST(Application, SecondInstanceIsRefusedThenStartsOnceTheFirstHasGone) {
  int argc = 1;
  char name[] = "morvexa";
  char* argv[] = {name, nullptr};
  platform::MessageBoxScript boxes;
  {
    platform::SingleInstance first;
    ASSERT_TRUE(first.Acquire());
    CSarnelApp second(argc, argv);
    EXPECT_FALSE(second.InitInstance());
    EXPECT_EQ(boxes.Texts(), QStringList{QString::fromLatin1(kAlreadyRunningMessage)});
    EXPECT_EQ(boxes.Captions(), QStringList{QStringLiteral("Morvexa")});
    EXPECT_EQ(g_pMainFrame, nullptr);
    EXPECT_FALSE(g_CaptureLog.IsOpen());  // the running instance's capture logs stay as they are
  }
  boxes.Clear();
  CSarnelApp app(argc, argv);
  ASSERT_TRUE(app.InitInstance(ZorvShow::kShowNormal));
  EXPECT_EQ(boxes.Count(), 0) << boxes.Texts().join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(g_CaptureLog.IsOpen());
  ASSERT_NE(g_pMainFrame, nullptr);
  EXPECT_TRUE(g_pMainFrame->isVisible());
  // No devices file: File mode with the default layout of its sources.
  EXPECT_NE(g_pMainFrame->FindPane(PaneId::kExperiments), nullptr);
  g_pMainFrame->OnCommand(ZorvCmd::kViewMessages);
  EXPECT_NE(g_pMainFrame->FindPane(CMessagesPane::kPaneId), nullptr);
  EXPECT_EQ(g_pMainFrame->GetMdiArea()->subWindowList().size(), 0);
  EXPECT_TRUE(g_pMainFrame->GetProgramFolder().endsWith(QLatin1Char('/')));
  // Commands the frame does not handle reach the application.
  g_pMainFrame->OnCommand(ZorvCmd::kFileNew);
  EXPECT_EQ(g_pMainFrame->GetMdiArea()->subWindowList().size(), 1);
  // View > Messages with the pane present shows that pane; after closing it, makes one as the pane factory does
  // (with the code column).
  g_pMainFrame->FindPane(CMessagesPane::kPaneId)->close();
  test::Pump();
  g_pMainFrame->OnCommand(ZorvCmd::kViewMessages);
  auto* messages = static_cast<CMessagesPane*>(g_pMainFrame->FindPane(CMessagesPane::kPaneId));
  ASSERT_NE(messages, nullptr);
  EXPECT_TRUE(messages->ShowsCode());
  app.CloseInOrder();
  test::Pump();
}

}  // namespace

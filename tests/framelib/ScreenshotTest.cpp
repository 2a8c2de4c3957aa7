// A screenshot of the running main frame on a real X display: it is written
// under the build folder and its size and a few pixels are checked.
#include <QDir>
#include <QImage>
#include <QMenuBar>
#include <QPixmap>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

#include "FrameTestUtil.h"
#include "framelib/MessagesPane.h"
#include "mainframe/MainFrm.h"

namespace {

TEST(Screenshot, MainFrameShowsMenuToolbarMessagesAndStatusBar) {
  ZORV_LOG("C100", "Morvexa screenshot test");
  CMainFrame frame;
  frame.m_bLoadGUIStateOnCreate = false;
  frame.m_bSaveGUIStateOnExit = false;
  ASSERT_TRUE(frame.Create());
  frame.CreatePanes(true);
  frame.PresentPane(CMessagesPane::kPaneId);
  frame.resize(800, 600);
  frame.ShowWithSavedPlacement(ZorvShow::kShowNormal);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  test::Pump();

  const QPixmap shot = frame.grab();
  const QString path = QStringLiteral(MORVEXA_TEST_BINARY_DIR) + QStringLiteral("/mainframe.png");
  ASSERT_TRUE(shot.save(path));
  const QImage img = shot.toImage();
  EXPECT_EQ(img.size(), frame.size() * shot.devicePixelRatio());

  // The status bar carries the logo text in its colour.
  const QRect status = frame.statusBar()->geometry();
  bool logo = false;
  for (int y = status.top(); y <= status.bottom() && !logo; ++y)
    for (int x = status.left(); x < status.left() + 150 && !logo; ++x) {
      const QColor c = img.pixelColor(x, y);
      logo = std::abs(c.red() - 54) < 40 && std::abs(c.green() - 95) < 40 && std::abs(c.blue() - 145) < 40;
    }
  EXPECT_TRUE(logo);
  // The window background is the blue theme's, and the messages pane's list
  // is white.
  const QColor window = img.pixelColor(frame.menuBar()->geometry().right() - 5, frame.menuBar()->geometry().center().y());
  EXPECT_GT(window.blue(), window.red());
  CZorvPane* messages = frame.FindPane(CMessagesPane::kPaneId);
  ASSERT_NE(messages, nullptr);
  auto* list = static_cast<CMessagesPane*>(messages)->GetList();
  ASSERT_NE(list, nullptr);
  const QPoint inList = list->viewport()->mapTo(&frame, QPoint(list->viewport()->width() - 10, list->viewport()->height() - 5));
  EXPECT_EQ(img.pixelColor(inList), QColor(Qt::white));
}

}  // namespace

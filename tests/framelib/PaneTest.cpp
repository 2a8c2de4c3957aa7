// The pane base outside a frame: options exchange, toolbar placement, keys
// and commands reaching the content, the folder picker.
#include <QFileDialog>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "FrameTestUtil.h"
#include "framelib/ZQMDialogs.h"
#include "framelib/ZorvPropExchange.h"

using namespace test;

namespace {

// A content control that records what reaches it.
class RecordingView : public QWidget, public CZorvCommandTarget {
 public:
  using QWidget::QWidget;
  // Returning true marks the command as handled, and the pane passes that answer on to its caller.
  bool OnCommand(unsigned id) override {
    commands.push_back(id);
    return true;
  }
  std::vector<unsigned> commands;
  QString typed;

 protected:
  void keyPressEvent(QKeyEvent* e) override { typed += e->text(); }
};

// A pane whose content is made known through SetView, which the key and command test depends on.
// The view belongs to its parent widget, and the pointer is null until the pane's window is
// created.
class ViewPane : public TestPane {
 public:
  ViewPane() : TestPane(kToolPaneId, QStringLiteral("View"), false) {}
  QWidget* CreateClientWnd(QWidget* parent) override {
    view = new RecordingView(parent);
    SetView(view);
    return view;
  }
  RecordingView* view = nullptr;
};

TEST(Pane, OptionsRoundTripAndAPositionOfFourOrMoreMeansTop) {
  // No TestFrame is built here, so nothing else would register the toolbar that the pane names.
  RegisterTestResources();
  struct Case {
    int storedPosition;
    int appliedPosition;
  };
  // Positions 1 to 3 are kept, while 4 and 9 fall back to 0, the top.
  for (const Case& c : {Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{4, 0}, Case{9, 0}}) {
    SCOPED_TRACE(c.storedPosition);
    TestPane pane(kToolPaneId, QStringLiteral("T"), true);
    const QByteArray xml = QStringLiteral("<S m_bShowToolbar=\"true\" m_eToolbarPos=\"%1\" m_bShowTextBelowIcons=\"true\" "
                                          "m_bShowLargeIcons=\"true\"/>")
                               .arg(c.storedPosition)
                               .toLatin1();
    auto px = CZorvPropExchange::CreateLoading(xml, QStringLiteral("S"));
    pane.ExchangeOptions(px.get());  // before the window: applied on creation
    EXPECT_EQ(pane.GetToolBar(), nullptr);
    ASSERT_TRUE(pane.CreatePaneWindow());
    EXPECT_TRUE(pane.IsToolBarVisible());
    EXPECT_EQ(pane.GetToolBarPosition(), c.appliedPosition);
    EXPECT_TRUE(pane.IsTextBelowIcons());
    EXPECT_TRUE(pane.IsLargeIcons());
    // The options are stored again from the finished pane, so a position of 9 goes out as 0 and
    // the bad value does not survive a round trip.
    auto out = CZorvPropExchange::CreateStoring(QStringLiteral("S"));
    pane.ExchangeOptions(out.get());
    EXPECT_TRUE(out->ToXml().contains(QStringLiteral("m_eToolbarPos=\"%1\"").arg(c.appliedPosition).toLatin1()));
  }
}

TEST(Pane, WithoutAToolbarEveryOptionIsStoredAsZeroAndToolbarCommandsDoNothing) {
  RegisterTestResources();  // the toolbar pane below needs its resource, also when run alone
  TestPane pane(kPlainPaneId, QStringLiteral("P"), false);
  // Both options are set to nonzero values directly, so the false and 0 stored below can't be mere
  // defaults.
  pane.GetOptions()->m_bShowToolbar = true;
  pane.GetOptions()->m_eToolbarPos = 2;
  ASSERT_TRUE(pane.CreatePaneWindow());
  pane.ToggleToolBar();
  pane.OnCommand(ZorvCmd::kPaneLargeIcons);
  EXPECT_FALSE(pane.IsLargeIcons());
  EXPECT_FALSE(pane.IsToolBarVisible());
  auto out = CZorvPropExchange::CreateStoring(QStringLiteral("S"));
  pane.ExchangeOptions(out.get());
  const QByteArray xml = out->ToXml();
  EXPECT_TRUE(xml.contains("m_bShowToolbar=\"false\"")) << xml.constData();
  EXPECT_TRUE(xml.contains("m_eToolbarPos=\"0\""));
  // A missing section leaves the toolbar of a toolbar pane hidden.
  TestPane tools(kToolPaneId, QStringLiteral("T"), true);
  // A section with none of the keys in it, as left by a state that never held this pane's options.
  auto none = CZorvPropExchange::CreateLoading("<S/>", QStringLiteral("S"));
  tools.ExchangeOptions(none.get());
  ASSERT_TRUE(tools.CreatePaneWindow());
  ASSERT_NE(tools.GetToolBar(), nullptr);  // built, only not shown
  EXPECT_FALSE(tools.IsToolBarVisible());
}

TEST(Pane, UnknownToolbarResourceFailsTheWindow) {
  class Broken : public TestPane {
   public:
    // The base class is told to set no toolbar, and this constructor then names a resource that
    // was not registered. The failure shows up when the window is created, and no half-built
    // window may remain.
    Broken() : TestPane(1, QStringLiteral("B"), false) { SetToolBar(999999, QStringLiteral("none")); }
  } pane;
  EXPECT_FALSE(pane.CreatePaneWindow());
  EXPECT_FALSE(pane.HasWindow());
}

TEST(Pane, KeysAndUnhandledCommandsReachTheContent) {
  ViewPane pane;
  ASSERT_TRUE(pane.CreatePaneWindow());
  ASSERT_NE(pane.view, nullptr);
  pane.show();
  // The keys are sent to the pane and not to the view, so the text can get there just by being
  // passed on.
  QTest::keyClicks(&pane, QStringLiteral("ab"));
  EXPECT_EQ(pane.view->typed, QStringLiteral("ab"));
  EXPECT_TRUE(pane.OnCommand(6002));
  EXPECT_TRUE(pane.OnCommand(ZorvCmd::kPaneHideToolbar));  // the pane's own
  // One entry in the list proves that the pane kept its own command to itself and passed on the
  // other.
  EXPECT_EQ(pane.view->commands, std::vector<unsigned>{6002});
}

TEST(FolderDialog, SelectsTheInitialFolderOnlyWhenGiven) {
  const QString start = Scratch(QStringLiteral("folders"));
  for (const QString& initial : {QString(), start}) {
    SCOPED_TRACE(initial.toStdString());
    CFolderDialog dlg(QStringLiteral("Select folder with experiments:"), initial);
    // Noted before the dialog runs: with no initial folder the picker must stay where it was.
    const QString before = dlg.Picker()->directory().absolutePath();
    // The timer fires inside the event loop of DoModal() and so has to be set before that call.
    // Rejecting gives the result 2 and leaves the folder path empty.
    QTimer::singleShot(0, dlg.Picker(), [&dlg] { dlg.Picker()->reject(); });
    EXPECT_EQ(dlg.DoModal(), 2);
    EXPECT_EQ(dlg.Picker()->directory().absolutePath(), initial.isEmpty() ? before : start);
    EXPECT_TRUE(dlg.GetFolderPath().isEmpty());
  }
  CFolderDialog dlg(QStringLiteral("Pick"), start);
  QTimer::singleShot(0, dlg.Picker(), [&dlg, start] {
    dlg.Picker()->selectFile(start);
    // accept() is protected in QFileDialog but public in QDialog. Calling it through the base
    // class still runs the file dialog's own version, as the method is virtual.
    static_cast<QDialog*>(dlg.Picker())->accept();
  });
  EXPECT_EQ(dlg.DoModal(), 1);
  EXPECT_EQ(dlg.GetFolderPath(), QDir(start).absolutePath());
}

}  // namespace

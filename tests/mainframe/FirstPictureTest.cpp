// What a new user sees first, through the real frame as the application
// shows it: the window inside the screen's available area (also when the
// stored placement lies off every screen), the default layout with the video
// views the largest panes on 1600 x 1000 and 1920 x 1080 screens, the
// Experiments pane's toolbar whole, Enter in the new experiment's name
// creating it, and the demo cameras tracked by the factory settings.
//
// A screen of another size than the test server's comes from an X server of
// its own: the test starts Xvfb on a free display and runs this program's
// FirstPictureOnOwnScreen tests there.
#include <gtest/gtest.h>

#include <QApplication>
#include <cmath>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "DvrRig.h"
#include "support/OwnScreen.h"
#include "display/ui/CVideoPane.h"
#include "display/ui/CVideoView.h"
#include "display/ZQD3DSurface.h"
#include "experiments/ZQM_ExperimentList.h"
#include "experiments/ui/CAddNewExperDlg.h"
#include "experiments/ui/CExperView.h"
#include "framelib/ZQMEdits.h"
#include "framelib/ZorvCommands.h"
#include "framelib/ZorvThemeIcons.h"
#include "mainframe/MainFrmModeIds.h"
#include "tracking/TrackingModeState.h"
#include "tracking/ZQM_OneRat.h"
#include "video/VideoSourceTable.h"

using namespace dvrtest;

namespace {


std::vector<CVideoPane*> VideoPanes(CMainFrame& frame) {
  std::vector<CVideoPane*> out;
  for (unsigned id : PaneId::kVideo)
    if (auto* p = dynamic_cast<CVideoPane*>(frame.FindPane(id))) out.push_back(p);
  return out;
}

QSize Picture(CVideoPane* pane) {
  ZQD3DSurface* s = pane->Surface();
  return s ? s->size() : QSize();
}

// The Experiments pane's toolbar: every command's button shown, no overflow.
void ExpectWholeToolBar(CMainFrame& frame) {
  CZorvPane* pane = frame.FindPane(PaneId::kExperiments);
  ASSERT_NE(pane, nullptr);
  pane->raise();
  Pump();
  QToolBar* bar = pane->GetToolBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(bar->isVisible());
  for (QToolButton* b : bar->findChildren<QToolButton*>())
    if (b->objectName() == QLatin1String("qt_toolbar_ext_button")) {
      EXPECT_FALSE(b->isVisible()) << "overflow";
    }
  int shown = 0;
  for (QAction* a : bar->actions()) {
    // The commands the pane hides in this state (the overlays' and the
    // conversion's in Cameras mode) take no room.
    if (a->isSeparator() || !a->isVisible()) continue;
    ++shown;
    QWidget* w = bar->widgetForAction(a);
    ASSERT_NE(w, nullptr) << a->text().toStdString();
    EXPECT_TRUE(w->isVisible()) << a->text().toStdString();
    EXPECT_TRUE(bar->rect().contains(w->geometry())) << a->text().toStdString();
  }
  EXPECT_GE(shown, 5);
}

}  // namespace

// Runs only on the screen the test below starts for it.
TEST(FirstPictureOnOwnScreen, DefaultLayoutFitsTheScreenWithTheVideoViewsLargest) {
  const QString screenSize = OwnScreenSize();
  if (screenSize.isEmpty()) GTEST_SKIP() << "runs on a screen of its own";
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_EQ(QStringLiteral("%1x%2").arg(QGuiApplication::primaryScreen()->geometry().width())
                .arg(QGuiApplication::primaryScreen()->geometry().height()),
            screenSize);
  struct Case {
    int cameras;
    QSize picture;  // each video view's picture at least
  };
  for (const Case& c : {Case{1, QSize(500, 375)}, Case{2, QSize(320, 240)}, Case{4, QSize(240, 180)}}) {
    SCOPED_TRACE(c.cameras);
    Rig rig(QStringLiteral("FirstPicture%1_%2").arg(screenSize).arg(c.cameras));
    CMainFrame& frame = StartAsTheApplication(rig, c.cameras);
    EXPECT_TRUE(available.contains(frame.frameGeometry()))
        << frame.frameGeometry().x() << "," << frame.frameGeometry().y() << " " << frame.frameGeometry().width() << "x"
        << frame.frameGeometry().height();
    const std::vector<CVideoPane*> videos = VideoPanes(frame);
    std::string switches;
    for (int i = 0; i < 8; ++i) switches += char('0' + g_CameraSwitches[i].load());
    EXPECT_EQ(int(videos.size()), c.cameras) << "mode " << g_SourceMode.load() << " cameras " << switches;
    int smallest = std::numeric_limits<int>::max();
    for (CVideoPane* v : videos) {
      const QSize p = Picture(v);
      EXPECT_GE(p.width(), c.picture.width()) << v->GetTitle().toStdString();
      EXPECT_GE(p.height(), c.picture.height()) << v->GetTitle().toStdString();
      smallest = std::min(smallest, v->width() * v->height());
    }
    // Every other pane in sight is smaller than the smallest video pane.
    if (c.cameras <= 2)
      for (CZorvPane* p : frame.Panes()) {
        if (dynamic_cast<CVideoPane*>(p) || !p->isVisible() || p->visibleRegion().isEmpty()) continue;
        EXPECT_LT(p->width() * p->height(), smallest)
            << p->GetTitle().toStdString() << " " << p->width() << "x" << p->height();
      }
    if (c.cameras == 2) ExpectWholeToolBar(frame);
    if (HasFailure()) {
      for (CZorvPane* p : frame.Panes())
        if (p->isVisible() && !p->visibleRegion().isEmpty())
          ADD_FAILURE() << p->GetTitle().toStdString() << " at " << p->x() << "," << p->y() << " " << p->width() << "x"
                        << p->height();
    }
    rig.CloseFrame();
  }
}

TEST(FirstPicture, DefaultLayoutOn1600x1000And1920x1080Screens) {
  for (const char* size : {"1600x1000", "1920x1080"})
    ExpectPassesOnOwnScreen(QStringLiteral("FirstPictureOnOwnScreen.DefaultLayoutFitsTheScreenWithTheVideoViewsLargest"),
                            QString::fromLatin1(size));
}

// A stored placement off every screen opens on the primary screen; one on a
// screen opens where it was.
TEST(FirstPicture, StoredPlacementOffEveryScreenOpensOnThePrimaryScreen) {
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  struct Case {
    const char* name;
    QRect stored;
    bool kept;
  };
  const Case cases[] = {
      {"on the screen", QRect(available.x() + 40, available.y() + 30, 900, 700), true},
      {"right of every screen", QRect(available.right() + 3000, available.y() + 100, 900, 700), false},
      {"above and left of every screen", QRect(-5000, -4000, 900, 700), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(QStringLiteral("StoredPlacement"));
    {
      CMainFrame& first = StartAsTheApplication(rig, 1);
      first.showNormal();
      first.setGeometry(c.stored);
      PumpFor(200);
      first.m_bSaveGUIStateOnExit = true;  // as every orderly end of the program
      rig.CloseFrame();
    }
    CMainFrame& second = StartAsTheApplication(rig, 1);
    EXPECT_TRUE(available.contains(second.frameGeometry()))
        << second.frameGeometry().x() << "," << second.frameGeometry().y();
    if (c.kept) {
      EXPECT_EQ(second.geometry(), c.stored);
    }
    rig.CloseFrame();
  }
}

// The demo devices of the source tree, as scripts/run starts the program.
TEST(FirstPicture, DemoCamerasTrackedByTheFactoryObjectContourWithinASecond) {
  Rig rig(QStringLiteral("DemoTracking"));
  qputenv("MORVEXA_DEVICES", QByteArray(MORVEXA_DEMO_DEVICES));
  aiowdm::sim::Install(devices::LoadSimDeviceConfig().ioCard);
  CMainFrame& frame = StartAsTheApplication(rig, 0);
  ASSERT_TRUE(WaitForFrames());
  // Tracking asks for an experiment first.
  MainExperimentList().ClearExperiments();
  AddCurrentExperiment(rig.folder, "Demo");
  ASSERT_NO_FATAL_FAILURE(ChooseWhenEnabled(frame, ModeCmd::kObjectContour));
  ASSERT_EQ(frame.GetTrackingState()->GetTrackingMode(), 1) << rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  // 30 frames a second: within the next 30 frames the animal is found, an
  // object of the animal's size (not the floor around it) that moves along
  // its path in the second after.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    struct Seen {
      bool found = false;
      float x = -1, y = -1;
      int32_t area = 0;
    };
    auto look = [i] {
      std::lock_guard<platform::CriticalSection> guard(Engine(i)->EngineLock());
      const ZQM_WholeBody& body = Engine(i)->GetTrackedAnimal()->body;
      return Seen{body.found, body.full.x, body.full.y, body.full.objectArea};
    };
    const int32_t from = FramesOf(Engine(i));
    Seen first;
    PumpUntil([&] { return (first = look()).found || FramesOf(Engine(i)) > from + 30; }, 5000);
    ASSERT_TRUE(first.found);
    const int32_t then = FramesOf(Engine(i));
    ASSERT_TRUE(PumpUntil([&] { return FramesOf(Engine(i)) > then + 30; }, 5000));
    const Seen later = look();
    EXPECT_TRUE(later.found);
    // The body is an ellipse of about 34 by 15 pixels' half axes.
    EXPECT_GT(first.area, 600);
    EXPECT_LT(first.area, 4000);
    // The path slows at its corners: a second's move there is under 9
  // pixels (7.9 in 0.9 s), never under 5; a tracker stuck on the floor
  // moves none.
  EXPECT_GT(std::hypot(later.x - first.x, later.y - first.y), 5.0);
    // Inside the arena, away from its rim.
    EXPECT_GT(first.x, 80);
    EXPECT_LT(first.x, 560);
    EXPECT_GT(first.y, 20);
    EXPECT_LT(first.y, 460);
  }
  rig.CloseFrame();
  MainExperimentList().ClearExperiments();
  MainExperimentList().SetCurrentExperimentIndex(-1);
  aiowdm::sim::Install(devices::SimIoCardDesc());
}

// The user adds an experiment from the Experiments pane's toolbar, types its
// name and presses Enter: the dialog, centred on the frame, creates it.
TEST(FirstPicture, EnterInTheNewExperimentsNameCreatesIt) {
  Rig rig(QStringLiteral("EnterCreates"));
  CMainFrame& frame = StartAsTheApplication(rig, 2);
  MainExperimentList().ClearExperiments();
  MainExperimentList().ReadFolder(frame.GetRecordingFolder().toStdString());
  frame.PresentPane(PaneId::kExperiments);
  Pump();
  CZorvPane* pane = frame.FindPane(PaneId::kExperiments);
  ASSERT_NE(pane, nullptr);
  QToolBar* bar = pane->GetToolBar();
  ASSERT_NE(bar, nullptr);
  QToolButton* add = nullptr;
  for (QAction* a : bar->actions())
    if (a->data().toUInt() == ExperCmd::kAdd) add = qobject_cast<QToolButton*>(bar->widgetForAction(a));
  ASSERT_NE(add, nullptr);
  QPoint offCentre(9999, 9999);
  size_t descriptors = 99;
  QTimer::singleShot(0, [&] {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
      auto* d = dynamic_cast<CAddNewExperDlg*>(QApplication::activeModalWidget());
      if (!d) return;
      timer->stop();
      timer->deleteLater();
      offCentre = d->frameGeometry().center() - frame.frameGeometry().center();
      QTest::keyClicks(d->NameEdit(), QStringLiteral("Trial 1"));
      descriptors = d->descriptors.size();
      QTest::keyClick(d->NameEdit(), Qt::Key_Return);
      if (d->isVisible()) {
        descriptors = d->descriptors.size();
        d->reject();
      }
    });
    timer->start(10);
  });
  QTest::mouseClick(add, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([] { return MainExperimentList().GetCurrentExperimentIndex() == 0; }, 10000))
      << rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(descriptors, 0u);
  // Centred on the frame (as far as the dialog's own size settles).
  EXPECT_LE(std::abs(offCentre.x()), 50);
  EXPECT_LE(std::abs(offCentre.y()), 50);
  ASSERT_EQ(MainExperimentList().experiments.size(), 1u);
  EXPECT_EQ(MainExperimentList().experiments[0]->name, "Trial 1");
  EXPECT_TRUE(MainExperimentList().experiments[0]->descriptors.empty());
  MainExperimentList().ClearExperiments();
  MainExperimentList().SetCurrentExperimentIndex(-1);
  rig.CloseFrame();
}

// Every command a menu or toolbar holds shows an image of the icon theme; with
// the theme missing the frame still starts and its buttons show their text.
TEST(FirstPicture, EveryRegisteredCommandHasAThemeImage) {
  Rig rig(QStringLiteral("Icons"));
  CMainFrame& frame = StartAsTheApplication(rig, 2);
  // The panes register their toolbars when they are first made.
  for (unsigned id : {PaneId::kExperiments, PaneId::kSessions, PaneId::kAnalysisParameters, PaneId::kScene[0],
                      PaneId::kTrackEvents[0], PaneId::kZoneSequences[0], PaneId::kCombEvents[0],
                      PaneId::kCombinationEvents, PaneId::kInputEvents, PaneId::kBehaviorDefinitions,
                      PaneId::kBehaviorOccurrences, PaneId::kMessages})
    frame.PresentPane(id);
  Pump();
  const std::vector<unsigned> ids = zorvcmd::RegisteredCommandIds();
  EXPECT_GT(ids.size(), 200u);
  for (unsigned id : ids) {
    const QIcon icon = zorvcmd::CommandIcon(id);
    const zorvcmd::CommandInfo* info = zorvcmd::FindCommand(id);
    const std::string what = std::to_string(id) + " " + (info ? info->text.toStdString() : std::string("?"));
    EXPECT_FALSE(icon.isNull()) << what;
    EXPECT_FALSE(icon.pixmap(16, 16).isNull()) << what;
    EXPECT_FALSE(icon.pixmap(24, 24).isNull()) << what;
  }
  // The DVR toolbar's Record button shows its image.
  QToolBar* dvr = frame.FindToolBar(QStringLiteral("DVR"));
  ASSERT_NE(dvr, nullptr);
  EXPECT_FALSE(frame.Actions().Find(32813)->icon().isNull());
  rig.CloseFrame();

  // Without the theme: the same frame, its buttons in text.
  const QStringList paths = QIcon::themeSearchPaths();
  QIcon::setThemeSearchPaths({rig.folder + QStringLiteral("/no-icons")});
  {
    Rig bare(QStringLiteral("NoIcons"));
    CMainFrame& f = StartAsTheApplication(bare, 2);
    QToolBar* bar = f.FindToolBar(QStringLiteral("DVR"));
    ASSERT_NE(bar, nullptr);
    QAction* record = f.Actions().Find(32813);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->icon().isNull());
    QWidget* button = bar->widgetForAction(record);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    // A text button is wider than an icon's.
    EXPECT_GT(button->width(), QFontMetrics(button->font()).horizontalAdvance(QStringLiteral("Record")));
    bare.CloseFrame();
  }
  QIcon::setThemeSearchPaths(paths);
}

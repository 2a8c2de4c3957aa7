// The 3D View pane in the running frame: opened from the View menu with the
// axes of camera mode, turned and zoomed as a user would, and fed live 3-D
// frames at 60 a second while the interface stays responsive.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <atomic>
#include <thread>

#include "MainFrameRig.h"
#include "display/View3DRig.h"
#include "calib3d/CMetr3D.h"
#include "display/CGLView.h"
#include "display/ui/C3DViewPane.h"
#include "platform/PostMessage.h"
#include "support/EventWait.h"

using namespace mftest;

namespace {

// A frame without devices, switched to camera mode with one camera on, as
// the View menu sees it when a camera runs.
struct PaneRig : Rig {
  explicit PaneRig(const QString& name) : Rig(name) {
    Devices none;
    none.cameras = 0;
    none.card = false;
    Start(none);
    frame->resize(900, 650);
    EXPECT_TRUE(frame->Create());
    frame->show();
    (void)QTest::qWaitForWindowExposed(frame.get());
    g_SourceMode = ZQM_VIDEO_SRC_CAMERAS;
    g_CameraSwitches[0] = 1;
  }
  CGLView* Open() {
    frame->OnCommand(PaneId::k3DView);
    Pump();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return GetGLView();
  }
};

int CountNear(const QImage& img, int r, int g, int b) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      n += std::abs(c.red() - r) <= 3 && std::abs(c.green() - g) <= 3 && std::abs(c.blue() - b) <= 3 ? 1 : 0;
    }
  return n;
}

void Wait(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) testsupport::ProcessEventsOrWait(int(std::min<qint64>(5, ms - t.elapsed())));
}

}  // namespace

TEST(View3DPane, TheViewMenuOpensItWithTheAxesAndItTurnsAndZooms) {
  PaneRig rig(QStringLiteral("view3d-pane"));
  ASSERT_NE(GetMetr3D(), nullptr);
  CGLView* view = rig.Open();
  ASSERT_NE(view, nullptr);
  CZorvPane* pane = rig.frame->FindPane(PaneId::k3DView);
  ASSERT_NE(pane, nullptr);
  EXPECT_NE(dynamic_cast<CGLPane*>(pane), nullptr);
  EXPECT_EQ(pane->GetTitle(), QStringLiteral("3D View"));
  EXPECT_EQ(pane->windowTitle(), QStringLiteral("3D View"));
  EXPECT_EQ(pane->GetDefaultSize(), QSize(500, 420));
  Wait(100);
  ASSERT_TRUE(view->isVisible());
  EXPECT_TRUE(view->AreAxesBuilt());
  EXPECT_FLOAT_EQ(view->GetAxisLength(), 1.0f);
  const QImage start = view->grabFramebuffer();
  EXPECT_GT(CountNear(start, 255, 128, 128), 50);  // the X axis
  EXPECT_GT(CountNear(start, 128, 255, 128), 50);  // Y
  EXPECT_GT(CountNear(start, 128, 128, 255), 50);  // Z

  // Turned by a drag and zoomed in by two notches.
  const QPointF c(view->width() / 2.0, view->height() / 2.0), to(view->width() * 0.8, view->height() * 0.3);
  QMouseEvent press(QEvent::MouseButtonPress, c, view->mapToGlobal(c), Qt::LeftButton, Qt::LeftButton, {});
  QCoreApplication::sendEvent(view, &press);
  QMouseEvent move(QEvent::MouseMove, to, view->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
  QCoreApplication::sendEvent(view, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, to, view->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, {});
  QCoreApplication::sendEvent(view, &release);
  const float zoomBefore = CGLView::GetCurrentZoom();
  for (int i = 0; i < 2; ++i) {
    QWheelEvent wheel(c, view->mapToGlobal(c), {}, {0, 120}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &wheel);
  }
  EXPECT_NEAR(view->GetZoomMatrix()[0], zoomBefore + 0.2f, 1e-5);
  Wait(100);
  const QImage turned = view->grabFramebuffer();
  int differing = 0;
  for (int y = 0; y < turned.height(); ++y)
    for (int x = 0; x < turned.width(); ++x) differing += turned.pixel(x, y) != start.pixel(x, y) ? 1 : 0;
  EXPECT_GT(differing, 200);
  // A screenshot of the program with the pane, for whoever looks at the build.
  Wait(100);
  const QString shot = QStringLiteral(MORVEXA_TEST_BINARY_DIR) + QStringLiteral("/view3d-pane.png");
  EXPECT_TRUE(pane->grab().save(shot));
  EXPECT_TRUE(rig.frame->grab().save(QStringLiteral(MORVEXA_TEST_BINARY_DIR) + QStringLiteral("/view3d-frame.png")));
  CGLView::SetCurrentZoom(1.0f);
}

TEST(View3DPane, LiveFramesFromAnotherThreadReachTheViewThroughTheFrame) {
  PaneRig rig(QStringLiteral("view3d-live"));
  CMetr3D* metr = GetMetr3D();
  ASSERT_NE(metr, nullptr);
  CGLView* view = rig.Open();
  ASSERT_NE(view, nullptr);
  metr->SetTargetEnabledFlag(0, true);
  metr->SetPointColor(0, 255, 0, 0);
  view->SetPointRadius(0.06f);
  Wait(50);
  EXPECT_FALSE(view->IsShowingLive());

  // As the synchronisation thread does, at 60 frames a second: a frame
  // under the 3-D lock, then the notice. The target circles the origin and
  // ends on the +Y side; the responsiveness under this load is measured by
  // bench_view3d.
  std::atomic<int> posted{0};
  std::thread producer([&] {
    const auto period = std::chrono::microseconds(1000000 / 60);
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i <= 60; ++i) {
      {
        platform::CSLock hold(metr->Lock());
        const float a = float(i) * float(M_PI) / 120.0f;
        metr->SetOutputPoint(0, Point3D{700.0f * std::cos(a), 700.0f * std::sin(a), 0.0f, 1});
      }
      platform::PostMessage(rig.frame.get(), kFrame3DDoneMessage, 0, 0);
      ++posted;
      next += period;
      std::this_thread::sleep_until(next);
    }
  });
  QElapsedTimer clock;
  clock.start();
  while (posted < 61 && clock.elapsed() < 15000) testsupport::ProcessEventsOrWait();
  producer.join();
  Wait(200);
  EXPECT_TRUE(view->IsShowingLive());
  // The red sphere is where the last frame put it: the picture's red lies
  // on the side of the +Y axis's end, not of the +X axis's end.
  const QImage img = view->grabFramebuffer();
  double rx = 0, ry = 0;
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 40 && c.blue() < 40) rx += x, ry += y, ++n;
    }
  ASSERT_GT(n, 10);
  rx /= n, ry /= n;
  // Y's end lies up and to the right of the centre, X's end down and to the right.
  EXPECT_LT(ry, img.height() / 2.0);
  CGLView::SetCurrentZoom(1.0f);
}

TEST(View3DPane, ThePlaybackPositionAndASourceModeSwitchReachTheView) {
  PaneRig rig(QStringLiteral("view3d-playback"));
  CMetr3D* metr = GetMetr3D();
  ASSERT_NE(metr, nullptr);
  CGLView* view = rig.Open();
  ASSERT_NE(view, nullptr);
  // Ten stored frames of one file source.
  Calib3DHost* installed = GetCalib3DHost();
  v3d::FileHost host(10);
  SetCalib3DHost(&host);
  const QString dv3 = v3d::WriteDv3(rig.folder + QStringLiteral("/walk.dv3"), 10,
                                    {{[](int i) { return v3d::Vec{-300.0 + 60 * i, 100, 50}; }, [](int) { return true; }}});
  ASSERT_TRUE(metr->LoadFile(dv3).ok);
  view->SetShowStored(true);
  view->RebuildScene();
  const int64_t savedPosition = g_RequestedFileFrame.load();
  g_RequestedFileFrame = 7;
  rig.frame->OnPlaybackPositionChanged();
  EXPECT_EQ(view->GetCurrentFrame(), 7);
  g_RequestedFileFrame = 12;  // past the stored frames
  rig.frame->OnPlaybackPositionChanged();
  EXPECT_EQ(view->GetCurrentFrame(), 7);
  g_RequestedFileFrame = savedPosition;
  SetCalib3DHost(installed);

  view->SetShowLive(true);
  EXPECT_TRUE(view->IsShowingStored());
  rig.frame->ApplyVideoSourceMode();
  EXPECT_FALSE(view->IsShowingStored());
  EXPECT_FALSE(view->IsShowingLive());
  EXPECT_TRUE(metr->GetStoredFrames().empty());
}

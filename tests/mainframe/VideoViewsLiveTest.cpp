// The video views in the running program: simulated cameras delivering and
// tracking, a circle drawn with the mouse in one pane appears in every
// source's arena and tracking mask; under four cameras at 60 fps a long
// scripted drag and a mirrored delete run while the frame threads read the
// shapes and masks.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <opencv2/core/mat.hpp>

#include "MainFrameRig.h"
#include "arena/ZQM_Arena.h"
#include "display/ui/CVideoPane.h"
#include "display/ui/CVideoView.h"
#include "display/ui/ShapeEdits.h"
#include "engine/SourceEngine.h"
#include "recording/SourceRecorder.h"
#include "tracking/TrackingWorkspace.h"

using namespace mftest;

namespace {

// `count` simulated Stingray cameras at `fps` with the card and its clock.
void InstallCameras(const QString& folder, int count, int fps) {
  QString text;
  for (int i = 0; i < count; ++i)
    text += QStringLiteral(
                "[camera%1]\nfamily=firegrab\nmodel=AVT - Stingray F033C\nserial=0x%2\ncard=%4\nfps=%3\nscene=plain\n\n")
                .arg(i + 1)
                .arg(0x10 + i, 0, 16)
                .arg(fps)
                .arg(i);
  text += QStringLiteral("[iocard]\nid=0x0E52\nclock=1000000\n");
  const QString path = folder + QStringLiteral("/devices.ini");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text.toLatin1());
  f.close();
  qputenv("MORVEXA_DEVICES", path.toLocal8Bit());
  aiowdm::sim::Install(devices::LoadSimDeviceConfig().ioCard);
}

struct LiveProgram {
  Rig rig;
  CMainFrame* frame = nullptr;
  int cameras;
  LiveProgram(const char* name, int count, int fps) : rig(QString::fromLatin1(name)), cameras(count) {
    InstallCameras(rig.folder, count, fps);
    // Earlier tests of this process may leave the frame threads held.
    for (auto& row : g_HoldFlags)
      for (auto& flag : row) flag.store(0);
    // As the application object does: engines with their recorders.
    SetSourceRecorderFactory(&MakeSourceRecorder);
    InstallSourceEngineFactory();
    rig.frame = std::make_unique<CMainFrame>();
    frame = rig.frame.get();
    EXPECT_TRUE(frame->Create());
    frame->UseStateFolder(rig.folder);
    frame->m_bSaveGUIStateOnExit = false;
    frame->resize(1600, 1000);
    frame->show();
    (void)QTest::qWaitForWindowExposed(frame);
    frame->OnActivate();
  }
  ~LiveProgram() {
    rig.frame.reset();
    Pump();
    // The factories go with this program; other tests install their own.
    SetSourceRecorderFactory(nullptr);
    SetVideoSourceEngineFactory(nullptr);
  }
  // Every camera delivered frames and every view has its arena.
  bool Running(int frames) {
    for (int i = 0; i < cameras; ++i) {
      SourceEngine* e = EngineOf(i);
      CVideoView* v = View(i);
      if (!e || !v || !v->Arena() || FramesOf(e) < frames || v->DisplayWidth() <= 0) return false;
    }
    return !frame->IsInitializingCameras();
  }
  std::string Describe() {
    std::string out;
    for (int i = 0; i < cameras; ++i) {
      SourceEngine* e = EngineOf(i);
      CVideoView* v = View(i);
      out += "source " + std::to_string(i) + (e ? "" : " no engine") + (v ? "" : " no view") +
             (v && v->Arena() ? "" : " no arena") + " frames " + std::to_string(FramesOf(e)) +
             " width " + std::to_string(v ? v->DisplayWidth() : -1) + "; ";
    }
    return out + (frame->IsInitializingCameras() ? "initialising" : "");
  }
  CVideoView* View(int i) {
    auto* pane = dynamic_cast<CVideoPane*>(frame->FindPane(PaneId::kVideo[i]));
    return pane ? pane->View() : nullptr;
  }
  // Window point of frame point p in view i.
  QPoint At(int i, QPoint p) { return QPoint(int(p.x() * View(i)->ScaleX()) + 1, int(p.y() * View(i)->ScaleY()) + 1); }
};


bool MaskAt(SourceEngine& e, int x, int y) {
  std::lock_guard<platform::CriticalSection> guard(e.EngineLock());
  const cv::Mat& m = e.GetWorkspace().full.arenaMask.mat;
  return !m.empty() && m.at<uint8_t>(y, x) != 0;
}

TEST(VideoViewsLive, ACircleDrawnInOnePaneAppearsInBothAndBoundsTheTracking) {
  LiveProgram live("video-live-two", 2, 30);
  ASSERT_TRUE(WaitFor([&] { return live.Running(5); }, 30000)) << live.Describe();
  CVideoView& view = *live.View(0);
  view.Edit().tool = VideoEditState::kCircle;
  view.Edit().arenaMode = true;
  const QPoint centre = live.At(0, {320, 240}), edge = live.At(0, {400, 240});
  QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, centre);
  QTest::mouseMove(&view, edge);
  QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, edge);
  for (int i = 0; i < 2; ++i) {
    ZQM_Arena& a = *EngineOf(i)->GetArena();
    ASSERT_EQ(a.ShapeCount(), 1) << i;
    EXPECT_EQ(a.Shape(0)->type, kArenaObjectCircle) << i;
    EXPECT_NEAR(a.Shape(0)->halfWidth, 40, 2) << i;
    // Tracking looks inside the circle only.
    EXPECT_TRUE(MaskAt(*EngineOf(i), int(a.Shape(0)->centreX), int(a.Shape(0)->centreY))) << i;
    EXPECT_FALSE(MaskAt(*EngineOf(i), 20, 20)) << i;
  }
  // The frames keep coming with the new arena.
  const int before = FramesOf(EngineOf(1));
  ASSERT_TRUE(WaitFor([&] { return FramesOf(EngineOf(1)) > before + 3; }, 10000));
}

TEST(VideoViewsLive, ALongDragAndAMirroredDeleteWhileFourCamerasTrack) {
  LiveProgram live("video-live-four", 4, testsupport::LiveCameraRate(60));
  ASSERT_TRUE(WaitFor([&] { return live.Running(5); }, 40000)) << live.Describe();
  for (int i = 0; i < 4; ++i) {
    SourceEngine* e = EngineOf(i);
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    e->SetTrackingMode(1);
  }
  CVideoView& view = *live.View(1);
  view.Edit().tool = VideoEditState::kRectangle;
  view.Edit().arenaMode = true;
  QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, live.At(1, {200, 200}));
  QTest::mouseMove(&view, live.At(1, {300, 260}));
  QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, live.At(1, {300, 260}));
  ASSERT_EQ(EngineOf(3)->GetArena()->ShapeCount(), 1);
  // 200 moves of the rectangle, each a frame pixel or two.
  QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, live.At(1, {250, 230}));
  for (int k = 1; k <= 200; ++k) {
    QTest::mouseMove(&view, live.At(1, {250 + k % 40, 230 + (k / 40) * 2}));
    if (k % 20 == 0) QCoreApplication::processEvents();
  }
  QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, live.At(1, {250 + 200 % 40, 230 + 10}));
  const int before = FramesOf(EngineOf(0));
  DeleteArenaShape(1, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(EngineOf(i)->GetArena()->ShapeCount(), 0) << i;
  ASSERT_TRUE(WaitFor([&] { return FramesOf(EngineOf(0)) > before + 5; }, 10000));
}

}  // namespace

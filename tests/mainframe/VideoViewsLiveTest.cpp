// The video views in the running program: simulated cameras delivering and
// tracking, a circle drawn with the mouse in one pane appears in every
// source's arena and tracking mask; under four cameras at 60 fps a long
// scripted drag and a mirrored delete run while the frame threads read the
// shapes and masks; a tracked camera's pane shows its picture with the
// animal's contour and track over it, and the time code in its corner.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <cmath>
#include <opencv2/core/mat.hpp>

#include <QGuiApplication>
#include <QScreen>
#include <array>

#include "support/OwnScreen.h"
#include "MainFrameRig.h"
#include "analysis/AnalysisFixtures.h"
#include "arena/ZQM_Arena.h"
#include "display/LayerTiles.h"
#include "display/PreviousPresentation.h"
#include "display/ZQD3DSurface.h"
#include "display/ZQD3DWnd.h"
#include "display/ui/CVideoPane.h"
#include "display/ui/CVideoView.h"
#include "display/ui/ShapeEdits.h"
#include "display/ZQD3DSurface.h"
#include "engine/SourceEngine.h"
#include "experiments/ZQM_ExperimentList.h"
#include "mainframe/MainFrmModeIds.h"
#include "recording/SourceRecorder.h"
#include "tracking/TrackingModeState.h"
#include "tracking/ZQM_OneRat.h"
#include "tracking/TrackingWorkspace.h"

using namespace mftest;

namespace {

// `count` simulated Stingray cameras at `fps` showing `scene`, with the card
// and its clock.
void InstallCameras(const QString& folder, int count, int fps, const char* scene = "plain") {
  QString text;
  for (int i = 0; i < count; ++i)
    text += QStringLiteral(
                "[camera%1]\nfamily=firegrab\nmodel=AVT - Stingray F033C\nserial=0x%2\ncard=%4\nfps=%3\nscene=%5\n\n")
                .arg(i + 1)
                .arg(0x10 + i, 0, 16)
                .arg(fps)
                .arg(i)
                .arg(QLatin1String(scene));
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
  LiveProgram(const char* name, int count, int fps, const char* scene = "plain")
      : rig(QString::fromLatin1(name)), cameras(count) {
    InstallCameras(rig.folder, count, fps, scene);
    // Earlier tests of this process may leave the frame threads held.
    for (auto& row : g_HoldFlags)
      for (auto& flag : row) flag.store(0);
    // As the application object does: engines with their recorders.
    SetSourceRecorderFactory(&MakeSourceRecorder);
    InstallSourceEngineFactory();
    rig.frame = std::make_unique<CMainFrame>();
    frame = rig.frame.get();
    // The layouts of the rig's own folder: the process's configuration
    // folder holds what earlier frames of the process left there.
    frame->UseStateFolder(rig.folder);
    frame->m_bSaveGUIStateOnExit = false;
    EXPECT_TRUE(frame->Create());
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


// A current experiment, then the Tracker menu's Object Contour as the user
// chooses it.
void SwitchObjectContourOn(LiveProgram& live, const char* experiment) {
  MainExperimentList().ClearExperiments();
  AddCurrentExperiment(live.rig.folder, experiment);
  QAction* contour = live.frame->Actions().Find(ModeCmd::kObjectContour);
  ASSERT_NE(contour, nullptr);
  ASSERT_TRUE(WaitFor([&] { return contour->isEnabled(); }, 5000));
  contour->trigger();
  Pump();
  ASSERT_EQ(live.frame->GetTrackingState()->GetTrackingMode(), 1);
}

// Pixels of `img` within r of p (picture pixels) that show colour `c` over
// the `floor`: the pane scales the frame smoothly, so a line one frame pixel
// wide shows partly mixed with the floor. A pixel counts when it differs from
// the floor toward `c` (its difference within about 25 degrees of the
// direction from the floor to `c`) by at least a third of the way. The dark
// animal and its grey edges differ from a bright floor toward black and do
// not count.
int ColourNear(const QImage& img, QPointF p, int r, QColor floor, QColor c) {
  const double tx = c.red() - floor.red(), ty = c.green() - floor.green(), tz = c.blue() - floor.blue();
  const double toward = std::sqrt(tx * tx + ty * ty + tz * tz);
  if (toward < 1) return 0;
  int n = 0;
  for (int y = std::max(0, int(p.y()) - r); y < std::min(img.height(), int(p.y()) + r); ++y)
    for (int x = std::max(0, int(p.x()) - r); x < std::min(img.width(), int(p.x()) + r); ++x) {
      const QColor v = img.pixelColor(x, y);
      const double dx = v.red() - floor.red(), dy = v.green() - floor.green(), dz = v.blue() - floor.blue();
      const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
      if (length < toward / 3) continue;
      n += (dx * tx + dy * ty + dz * tz) / (length * toward) > 0.9;
    }
  return n;
}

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

// The user switches the tracker on for a camera showing a dark animal on a
// bright floor: the camera's pane shows the floor and the animal where the
// tracker finds it, the contour in its colour around the animal and the
// track in its colour behind it.
TEST(VideoViewsLive, TheVideoPaneShowsTheCameraWithItsContourAndTrack) {
  LiveProgram live("video-pane-picture", 1, 30, "dark");
  ASSERT_TRUE(WaitFor([&] { return live.Running(5); }, 30000)) << live.Describe();
  SwitchObjectContourOn(live, "Picture");
  if (HasFatalFailure()) return;
  SourceEngine* e = EngineOf(0);
  auto found = [e] {
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    return e->GetTrackedAnimal()->body.found;
  };
  ASSERT_TRUE(WaitFor(found, 5000));
  // A second of track behind the animal.
  const int32_t from = FramesOf(e);
  ASSERT_TRUE(WaitFor([&] { return FramesOf(e) > from + 30; }, 10000));
  QColor contourColour, trackColour;
  int32_t frameWidth;
  {
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    uint8_t r, g, b;
    e->GetBodyContourColor(r, g, b);
    contourColour = QColor(r, g, b);
    e->GetBodyTrackColor(r, g, b);
    trackColour = QColor(r, g, b);
    frameWidth = e->GetFrameWidth();
  }
  ZQD3DSurface* surface = live.View(0)->Surface();
  ASSERT_NE(surface, nullptr);
  ASSERT_NE(GetSharedVideoWindow(), nullptr);
  // What the pane shows at one moment: the floor is bright; the animal is
  // the dark blob, about 34 by 15 frame pixels' half axes (scaled to the
  // pane); the marks show over the floor with the layers' transparencies of
  // the source's settings.
  struct Seen {
    int width = 0, height = 0, bright = 0, contour = 0, track = 0;
    double dark = 0, animalArea = 0;
    std::string Describe() const {
      return std::to_string(width) + "x" + std::to_string(height) + ", floor " + std::to_string(bright) +
             ", animal " + std::to_string(int(dark)) + " of about " + std::to_string(int(animalArea)) +
             ", contour " + std::to_string(contour) + ", track " + std::to_string(track);
    }
    bool Shows() const {
      return bright > width * height / 2 && dark > animalArea / 2 && dark < animalArea * 2 && contour > 10 &&
             track > 10;
    }
  };
  const auto look = [&] {
    Pump();
    const QImage picture = surface->grabFramebuffer();
    Seen s;
    if (picture.isNull()) return s;
    s.width = picture.width();
    s.height = picture.height();
    const double scale = double(picture.width()) / frameWidth;
    double dx = 0, dy = 0, floorR = 0, floorG = 0, floorB = 0;
    for (int py = 0; py < picture.height(); ++py)
      for (int px = 0; px < picture.width(); ++px) {
        const QColor c = picture.pixelColor(px, py);
        const int low = std::min({c.red(), c.green(), c.blue()}), high = std::max({c.red(), c.green(), c.blue()});
        if (low > 150) {
          ++s.bright;
          floorR += c.red();
          floorG += c.green();
          floorB += c.blue();
        }
        if (high < 70 && high - low < 30) {
          dx += px;
          dy += py;
          ++s.dark;
        }
      }
    s.animalArea = 3.14159 * 34 * 15 * scale * scale;
    if (s.dark <= 0 || s.bright <= 0) return s;
    const QPointF animal(dx / s.dark, dy / s.dark);
    const QColor floor(int(floorR / s.bright), int(floorG / s.bright), int(floorB / s.bright));
    auto over = [&floor](QColor c, float k) {
      return QColor(int(floor.red() * k + c.red() * (1 - k)), int(floor.green() * k + c.green() * (1 - k)),
                    int(floor.blue() * k + c.blue() * (1 - k)));
    };
    const QColor contourSeen = over(contourColour, GetSharedVideoWindow()->GetContourCoefficient());
    const QColor trackSeen = over(trackColour, GetSharedVideoWindow()->GetTrackCoefficient());
    s.contour = ColourNear(picture, animal, int(50 * scale), floor, contourSeen);
    s.track = ColourNear(picture, animal, int(200 * scale), floor, trackSeen);
    return s;
  };
  // A busy machine may show a frame whose animal the tracker lost for a
  // moment: the pane is looked at again a few times.
  Seen seen = look();
  for (int i = 0; i < 5 && !seen.Shows(); ++i) {
    QTest::qWait(200);
    seen = look();
  }
  EXPECT_TRUE(seen.Shows()) << seen.Describe();
  MainExperimentList().ClearExperiments();
  MainExperimentList().SetCurrentExperimentIndex(-1);
}

}  // namespace

// The time code switched on for a camera shows in its corner of the video
// pane, in its own colour, over the dark arena the camera sees.
TEST(VideoViewsLive, TheTimeCodeShowsInItsCornerOfTheVideoPane) {
  LiveProgram live("video-live-timecode", 1, 30);
  ASSERT_TRUE(WaitFor([&] { return live.Running(5); }, 30000)) << live.Describe();
  SourceEngine& e = *EngineOf(0);
  // Text pixels near the time code's colour in each half of the picture's
  // top and bottom bands.
  struct Bands {
    int topLeft = 0, topRight = 0, bottom = 0;
  };
  auto count = [&] {
    ZQD3DSurface* s = live.View(0)->Surface();
    s->update();
    Pump();
    const QImage img = s->grabFramebuffer();
    Bands b;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const QColor c = img.pixelColor(x, y);
        if (c.red() < 150 || c.green() > 110 || c.blue() < 150) continue;
        if (y < img.height() / 10)
          (x < img.width() / 2 ? b.topLeft : b.topRight)++;
        else if (y > img.height() * 9 / 10)
          b.bottom++;
      }
    return b;
  };
  const Bands off = count();
  EXPECT_EQ(off.topLeft + off.topRight + off.bottom, 0);
  {
    std::lock_guard<platform::CriticalSection> guard(e.EngineLock());
    e.SetTimecodeColor(250, 20, 250);
    e.SetTimecodeLocation(1);
    e.SetTimecodeVisible(true);
  }
  const int from = FramesOf(&e);
  ASSERT_TRUE(WaitFor([&] { return FramesOf(&e) > from + 10; }, 10000));
  Bands on;
  ASSERT_TRUE(WaitFor([&] { return (on = count()).topLeft > 20; }, 5000))
      << on.topLeft << " text pixels at the top left";
  EXPECT_EQ(on.bottom, 0);
  EXPECT_LT(on.topRight, on.topLeft);
  live.View(0)->Surface()->grabFramebuffer().save(QStringLiteral(MORVEXA_TEST_BINARY_DIR "/video-pane-timecode.png"));
}

namespace {

// Pixels of a layer's tile that hold a present overlay pixel.
int PresentIn(const QImage& layer, QRect tile) {
  int n = 0;
  for (int y = tile.top(); y <= tile.bottom(); ++y)
    for (int x = tile.left(); x <= tile.right(); ++x) n += (layer.pixel(x, y) & 0x00FFFFFFu) != 0;
  return n;
}

}  // namespace

// The demo's two cameras with the tracker on, an arena drawn with the mouse
// and a zone on each camera, one of them filled: the composite is the
// previous blend of the same layers, and what the screen shows in each pane
// is what the previous OpenGL view drew from it, pixel for pixel.
// Runs only on the screen of its own the test after it starts for it: it
// looks at the screen, where another test's window could lie over its panes.
TEST(VideoViewsLiveOnOwnScreen, ThePanesShowTheCamerasPixelForPixelAsBefore) {
  if (OwnScreenSize().isEmpty()) GTEST_SKIP() << "runs on a screen of its own";
  LiveProgram live("video-live-previous", 2, 30, "dark");
  ASSERT_TRUE(WaitFor([&] { return live.Running(5); }, 30000)) << live.Describe();
  SwitchObjectContourOn(live, "Previous");
  if (HasFatalFailure()) return;
  CVideoView& view = *live.View(0);
  view.Edit().tool = VideoEditState::kCircle;
  view.Edit().arenaMode = true;
  const QPoint centre = live.At(0, {320, 240}), edge = live.At(0, {320 + 220, 240});
  QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, centre);
  QTest::mouseMove(&view, edge);
  QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, edge);
  view.Edit().arenaMode = false;
  view.Edit().tool = VideoEditState::kPick;
  for (int i = 0; i < 2; ++i) {
    SourceEngine& e = *EngineOf(i);
    {
      std::lock_guard<platform::CriticalSection> guard(e.EngineLock());
      afx::AddZone(e, QStringLiteral("Corner"), 150, 130, 60, 0);
      e.GetArena()->Zone(0)->fillOn = i == 1;
    }
    live.View(i)->Redraw();
  }
  auto found = [](int i) {
    SourceEngine* e = EngineOf(i);
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    return e->GetTrackedAnimal()->body.found;
  };
  ASSERT_TRUE(WaitFor([&] { return found(0) && found(1); }, 10000));
  ZQD3DWnd* window = GetSharedVideoWindow();
  ASSERT_NE(window, nullptr);
  auto tileOf = [&](int v) {
    const display::TileRect r = display::TileRectOf(v, window->GetRows(), window->GetTileWidth(), window->GetTileHeight());
    return QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom));
  };
  // Each camera's track has grown to a few pixels: on a loaded machine the
  // frames that draw it come when they come.
  ASSERT_TRUE(WaitFor(
      [&] {
        std::lock_guard<platform::CriticalSection> hold0(EngineOf(0)->EngineLock());
        std::lock_guard<platform::CriticalSection> hold1(EngineOf(1)->EngineLock());
        window->RenderAndPresent(true);
        const QImage track = window->ReadLayer(1);
        return PresentIn(track, tileOf(0)) > 5 && PresentIn(track, tileOf(1)) > 5;
      },
      30000));

  // The cameras wait while the picture is looked at: their frame threads
  // hand their layers over under their engines' locks.
  std::lock_guard<platform::CriticalSection> hold0(EngineOf(0)->EngineLock());
  std::lock_guard<platform::CriticalSection> hold1(EngineOf(1)->EngineLock());
  window->RenderAndPresent(true);
  Pump();
  std::array<QImage, 4> layers;
  for (int i = 0; i < 4; ++i) layers[size_t(i)] = window->ReadLayer(i);
  for (int v = 0; v < 2; ++v) {
    const QRect tile = tileOf(v);
    EXPECT_GT(PresentIn(layers[1], tile), 5) << "the track of camera " << v + 1;
    EXPECT_GT(PresentIn(layers[2], tile), 200) << "the arena and the zone of camera " << v + 1;
    EXPECT_GT(PresentIn(layers[3], tile), 20) << "the contour of camera " << v + 1;
  }
  const QImage composite = window->ReadComposite();
  EXPECT_EQ(previous::CountDifferent(composite, previous::Blend(layers, window->GetContourCoefficient(),
                                                      window->GetTrackCoefficient(), window->GetArenaCoefficient())),
            0)
      << "the composite against the previous blend";

  for (int v = 0; v < 2; ++v) {
    SCOPED_TRACE(v);
    ZQD3DSurface* surface = live.View(v)->Surface();
    ASSERT_GT(surface->width(), 100);
    const QImage shown = previous::ShownOnScreen(surface, [surface] { return surface->grabFramebuffer(); });
    // The previous view over the pane, drawing the same composite.
    previous::ViewWidget before(window->CompositeTexture(), v, window->GetRows(), window->GetTileWidth(),
                                window->GetTileHeight());
    before.setWindowFlag(Qt::FramelessWindowHint);
    before.setGeometry(QRect(surface->mapToGlobal(QPoint(0, 0)), surface->size()));
    before.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&before));
    ASSERT_EQ(before.mapToGlobal(QPoint(0, 0)), surface->mapToGlobal(QPoint(0, 0)));
    EXPECT_EQ(previous::CountDifferent(shown, previous::ShownOnScreen(&before, [&] { return before.grabFramebuffer(); })), 0)
        << "the pane against the previous view";
  }
}

TEST(VideoViewsLive, ThePanesShowTheCamerasPixelForPixelAsBefore) {
  ExpectPassesOnOwnScreen(QStringLiteral("VideoViewsLiveOnOwnScreen.ThePanesShowTheCamerasPixelForPixelAsBefore"));
}

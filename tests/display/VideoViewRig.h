// Real engines with arenas in the source table, each shown by a real
// CVideoView on the shared video window in one host widget; message boxes
// answered by a script and the view's host hooks recorded.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <memory>
#include <tuple>
#include <vector>

#include "DisplayTestUtil.h"
#include "arena/ZQM_Arena.h"
#include "display/SharedVideoWindow.h"
#include "display/ZQD3DSurface.h"
#include "display/ui/CVideoView.h"
#include "display/ui/ShapeEdits.h"
#include "display/ui/VideoViewHost.h"
#include "engine/SourceEngine.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace vtest {

struct Requests {
  std::vector<std::tuple<int, int, int>> updates;  // kind, zone, shape
  int wholeSaves = 0;
  std::vector<int> newArenaSections;
  std::vector<std::tuple<int, int, int, int>> sections;  // tag, a, b, c
  std::vector<std::pair<int, bool>> recordingStarts;
};

struct ViewRig {
  platform::MessageBoxScript boxes;
  std::vector<std::unique_ptr<VideoSource>> sources;
  std::unique_ptr<QWidget> host;
  std::vector<CVideoView*> views;
  Requests requests;
  bool blocked = false, backgroundUpdate = false, analysis = false;

  // `count` sources of w x h frames, each view vw x vh.
  explicit ViewRig(int count, int w = 640, int h = 480, int vw = 320, int vh = 240) {
    ZQMD3D::ResetFatalErrorForTest();
    InstallSourceEngineFactory();
    g_NumSourceSlots = count;
    g_SourceMode.store(ZQM_VIDEO_SRC_CAMERAS);
    for (int i = 0; i < kMaxSourceSlots; ++i) {
      g_CameraSwitches[i].store(i < count ? 1 : 0);
      g_FileSwitches[i].store(0);
    }
    InstallHost();
    host = std::make_unique<QWidget>();
    host->resize(count * (vw + 4), vh);
    for (int i = 0; i < count; ++i) {
      auto s = std::make_unique<VideoSource>();
      s->CreateEngine(nullptr, nullptr, w, h, i);
      g_pVideoSources[i].store(s.get());
      Engine(i).CreateArena();
      sources.push_back(std::move(s));
      auto* v = new CVideoView(host.get());
      v->SetSourceIndex(i);
      v->setGeometry(i * (vw + 4), 0, vw, vh);
      v->OnInitialUpdate();
      views.push_back(v);
    }
    // As the main frame does: the window reaches the engines under their
    // locks and they reload their copies of it.
    display::EngineAccess access;
    access.withEveryEngineLocked = [this](const std::function<void()>& fn) {
      std::vector<std::unique_lock<platform::CriticalSection>> held;
      for (auto& src : sources) held.emplace_back(src->GetEngine()->EngineLock());
      fn();
    };
    access.reloadWindow = [this] {
      for (auto& src : sources) dynamic_cast<SourceEngine*>(src->GetEngine())->UpdateD3DWindow();
    };
    display::SetEngineAccess(access);
    host->show();
    (void)QTest::qWaitForWindowExposed(host.get());
    dtest::Pump(20);
    const display::DisplayGrid grid = display::ComputeDisplayGrid(count, w, h, 1920, 1080);
    for (int i = 0; i < count; ++i) {
      display::AttachVideoView(views[size_t(i)]->Surface(), count, grid, w, h);
      {
        std::lock_guard<platform::CriticalSection> guard(Engine(i).EngineLock());
        sources[size_t(i)]->AttachView(host.get(), views[size_t(i)]->Surface());
        Engine(i).SetDisplayEnabled(true);
      }
    }
    for (auto* v : views) v->UpdateLayout(vw, vh);
    dtest::Pump(10);
  }
  ~ViewRig() {
    for (size_t i = 0; i < sources.size(); ++i) {
      std::lock_guard<platform::CriticalSection> guard(Engine(int(i)).EngineLock());
      sources[i]->DetachView();
    }
    display::DeleteSharedVideoWindow();
    host.reset();
    display::SetEngineAccess({});
    for (auto& slot : g_pVideoSources) slot.store(nullptr);
    sources.clear();
    SetVideoViewHost({});
    CVideoView::SetMenuRunner(nullptr);
  }

  void InstallHost() {
    VideoViewHost h;
    h.isArmedOrRecording = [this] { return blocked; };
    h.isBackgroundUpdateRunning = [this] { return backgroundUpdate; };
    h.isAnalysisRunning = [this] { return analysis; };
    h.startExperimentUpdate = [this](int k, int z, int s) { requests.updates.emplace_back(k, z, s); };
    h.saveExperimentSettings = [this] { ++requests.wholeSaves; };
    h.saveNewArenaShapeSections = [this](int s) { requests.newArenaSections.push_back(s); };
    h.updateExperimentSettingsSection = [this](int t, int a, int b, int c) { requests.sections.emplace_back(t, a, b, c); };
    h.startSourceRecording = [this](int s, bool now) {
      requests.recordingStarts.emplace_back(s, now);
      return true;
    };
    SetVideoViewHost(std::move(h));
  }

  SourceEngine& Engine(int i) { return *EngineOf(i); }
  ZQM_Arena& Arena(int i) { return *Engine(i).GetArena(); }
  CVideoView& View(int i) { return *views[size_t(i)]; }
  ZQD3DWnd& Window() { return *GetSharedVideoWindow(); }

  // A static zone appended to source i's arena (no shapes).
  ZQM_BasicZOI& AddZone(int i) {
    auto zone = std::make_unique<ZQM_BasicZOI>(i);
    zone->zoneNumber = Arena(i).ZoneCount();
    zone->code = QStringLiteral("ZS%1.%2").arg(i + 1).arg(zone->zoneNumber + 1);
    const int z = Arena(i).AddZone(std::move(zone));
    Engine(i).ResizeEventZoneTables();
    return *Arena(i).Zone(z);
  }

  // Mouse events in window pixels of view i.
  void Press(int i, int x, int y, Qt::MouseButton b = Qt::LeftButton) {
    held |= b;
    QTest::mousePress(views[size_t(i)], b, Qt::NoModifier, QPoint(x, y));
  }
  void Release(int i, int x, int y, Qt::MouseButton b = Qt::LeftButton) {
    held &= ~Qt::MouseButtons(b);
    QTest::mouseRelease(views[size_t(i)], b, Qt::NoModifier, QPoint(x, y));
  }
  // Sent to the view at once: QTest's move goes through the window system,
  // which a loaded X server may deliver late or fold into the next event.
  void Move(int i, int x, int y) {
    QWidget* w = views[size_t(i)];
    const QPointF p(x, y);
    QMouseEvent e(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
  Qt::MouseButtons held = Qt::NoButton;
  void Drag(int i, QPoint from, QPoint to) {
    Press(i, from.x(), from.y());
    Move(i, to.x(), to.y());
    Release(i, to.x(), to.y());
  }
  // Arena mode with a tool, as the arena pane's commands set them.
  void UseTool(int i, int tool, bool arena = true, int zone = -1) {
    VideoEditState& e = View(i).Edit();
    e.tool = tool;
    e.arenaMode = arena;
    e.zoneMode = !arena;
    if (!arena) View(i).SetSelectedZone(zone);
  }
};

}  // namespace vtest

// CMainFrame: the video views of the simulated or real FireWire cameras
// found at start-up, one pane per camera, all shown through the shared
// video window; and their shut-down in order (window uninstalled under the
// engine locks, then the threads, then the sources).
#include <QCoreApplication>
#include <QTimer>
#include <mutex>

#include "app/ZorvLog.h"
#include "display/SharedVideoWindow.h"
#include "display/ZQD3DSurface.h"
#include "engine/SourceEngine.h"
#include "framelib/ZorvPane.h"
#include "mainframe/MainFrm.h"
#include "sync/IoBoard.h"
#include "video/CameraList.h"
#include "video/SourceThreads.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {

// The pane ids of the eight video panes.
constexpr unsigned kVideoPaneIds[kMaxSourceSlots] = {903, 904, 922, 923, 924, 925, 926, 927};
constexpr int kDefaultFrameWidth = 640, kDefaultFrameHeight = 480;

// A video pane: the surface of one source's view.
class CVideoSurfacePane : public CZorvPane {
 public:
  explicit CVideoSurfacePane(int slot) : CZorvPane(kVideoPaneIds[slot]), m_slot(slot) {}
  QString GetTitle() const override { return QStringLiteral("View %1").arg(m_slot + 1); }
  QSize GetDefaultSize() const override { return QSize(kDefaultFrameWidth, kDefaultFrameHeight); }
  QWidget* CreateClientWnd(QWidget* parent) override {
    m_surface = new ZQD3DSurface(m_slot, parent);
    m_surface->setMinimumSize(160, 120);
    return m_surface;
  }
  ZQD3DSurface* Surface() const { return m_surface; }

 private:
  int m_slot;
  ZQD3DSurface* m_surface = nullptr;
};

// Every engine of the table, locked in ascending slot order.
void WithEveryEngineLocked(const std::function<void()>& fn) {
  std::vector<std::unique_lock<platform::CriticalSection>> held;
  for (auto& slot : g_pVideoSources)
    if (VideoSource* s = slot.load(); s && s->GetEngine()) held.emplace_back(s->GetEngine()->EngineLock());
  fn();
}

void ReloadEngineWindows() {
  for (auto& slot : g_pVideoSources)
    if (VideoSource* s = slot.load(); s && s->GetEngine() && s->HasView()) s->GetEngine()->SetVideoWindowAttached(true);
}

}  // namespace

int CMainFrame::StartVideoViews() {
  g_CameraList.DetectAvtCameras();
  const int cameras = std::min(g_CameraList.GetAvtCameraCount(), kMaxSourceSlots);
  if (cameras <= 0) return 0;
  display::SetEngineAccess({&WithEveryEngineLocked, &ReloadEngineWindows});
  display::SetRendererStartFailureHandler([this] {
    // The normal close, then the program ends with exit code 1.
    QTimer::singleShot(0, this, [this] {
      close();
      QCoreApplication::exit(1);
    });
  });
  g_SourceMode = ZQM_VIDEO_SRC_CAMERAS;
  const display::DisplayGrid grid =
      display::ComputeDisplayGridOnScreen(cameras, kDefaultFrameWidth, kDefaultFrameHeight);
  g_DisplayScaleDivisor = grid.step;
  std::vector<VideoSource*> sources;
  for (int i = 0; i < cameras; ++i) {
    auto* source = new VideoSource;
    if (!source->CreateEngine(this, nullptr, kDefaultFrameWidth, kDefaultFrameHeight, i)) {
      delete source;
      break;
    }
    source->SetSourceType(1);
    g_CameraSwitches[i] = 1;
    SetSyncOutputSourceOn(i, true);
    g_pVideoSources[i] = source;
    sources.push_back(source);
  }
  g_ActiveCameraCount = int(sources.size());
  for (size_t i = 0; i < sources.size(); ++i) {
    auto* pane = new CVideoSurfacePane(int(i));
    AddPane(pane, i % 2 ? ZorvDock::kRight : ZorvDock::kLeft);
    ShowPane(pane);
    pane->CreatePaneWindow();
    ZQD3DSurface* surface = pane->Surface();
    if (!surface) continue;
    m_videoSurfaces.push_back(surface);
    // The view attaches: the first one starts the renderer.
    if (display::AttachVideoView(surface, int(sources.size()), grid, kDefaultFrameWidth, kDefaultFrameHeight))
      return 0;
    std::lock_guard<platform::CriticalSection> guard(sources[i]->GetEngine()->EngineLock());
    sources[i]->AttachView(this, surface);
    // The engine hands its frames to the view only while its display is on.
    if (auto* engine = dynamic_cast<SourceEngine*>(sources[i]->GetEngine())) engine->SetDisplayEnabled(true);
  }
  if (!StartCameraFrameThreads()) ZORV_LOG("C110", "Camera frame threads could not all be started");
  for (VideoSource* s : sources) {
    s->SetStartDeferred(false);
    s->StartAvtCamera();
  }
  return int(sources.size());
}

void CMainFrame::StopVideoViews() {
  if (m_videoSurfaces.empty() && !GetSharedVideoWindow()) return;
  display::DeleteSharedVideoWindow();
  m_videoSurfaces.clear();
  display::SetEngineAccess({});
  display::SetRendererStartFailureHandler(nullptr);
  ShutDownVideoSources({});
}

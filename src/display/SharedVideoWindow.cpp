/*
 * Holds the one window pointer and routes its creation, deletion and replacement through a single
 * locked sequence. Attaching a view creates the window on demand, registers the surface, then
 * starts the renderer or sizes the view; detaching the last view deletes the window again.
 * Replacement swaps the window first and then sends the views through the same attach path.
 */
#include "display/SharedVideoWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

#include "display/ZQD3DSurface.h"

namespace {
ZQD3DWnd* g_window = nullptr;  // interface thread only
display::EngineAccess g_access;
std::function<void()> g_startFailure;

// Runs `change` with every engine locked, the window uninstalled around it.
void WithEnginesLocked(const std::function<void()>& change) {
  // The null goes out first so that the engines drop their copies before the change can delete the
  // window. The second round reads g_window afresh, so it hands out whatever the change left
  // there: a new window, or null after a deletion.
  auto body = [&] {
    SetEngineVideoWindow(nullptr);
    if (g_access.reloadWindow) g_access.reloadWindow();
    change();
    SetEngineVideoWindow(g_window);
    if (g_access.reloadWindow) g_access.reloadWindow();
  };
  if (g_access.withEveryEngineLocked)
    g_access.withEveryEngineLocked(body);
  else
    body();
}
}  // namespace

ZQD3DWnd* GetSharedVideoWindow() { return g_window; }

namespace display {

// Five sources of 1920 x 1080 on a 1920 x 1080 screen need 3 rows; steps 1 and 2 are too wide (3 *
// 960 = 2880), step 4 fits (3 * 480 = 1440, 3 * 270 = 810), so tiles are 480 x 270.
DisplayGrid ComputeDisplayGrid(int sourceCount, int frameWidth, int frameHeight, int screenWidth, int screenHeight) {
  DisplayGrid g;
  g.rows = std::max(1, int(std::ceil(std::sqrt(double(std::max(sourceCount, 1))))));
  g.step = 1;
  while (g.step < 1024 && (screenWidth < g.rows * (frameWidth / g.step) || screenHeight < g.rows * (frameHeight / g.step)))
    g.step *= 2;
  g.tileWidth = frameWidth / g.step;
  g.tileHeight = frameHeight / g.step;
  return g;
}

DisplayGrid ComputeDisplayGridOnScreen(int sourceCount, int frameWidth, int frameHeight) {
  // The screen reports its size in logical pixels, so the ratio turns it into device pixels.
  QScreen* screen = QGuiApplication::primaryScreen();
  const QSize size = screen ? screen->size() * screen->devicePixelRatio() : QSize(frameWidth, frameHeight);
  return ComputeDisplayGrid(sourceCount, frameWidth, frameHeight, size.width(), size.height());
}

void SetEngineAccess(EngineAccess access) { g_access = std::move(access); }
void SetRendererStartFailureHandler(std::function<void()> handler) { g_startFailure = std::move(handler); }

ZQD3DWnd* EnsureSharedVideoWindow(int sourceCount, const DisplayGrid& grid, int frameWidth, int frameHeight) {
  // An existing window is returned as it is, even when the grid differs.
  if (g_window) return g_window;
  WithEnginesLocked([&] {
    g_window = new ZQD3DWnd(sourceCount, grid.rows);
    g_window->SetTileSize(grid.tileWidth, grid.tileHeight);
    g_window->SetDisplayStep(grid.step);
    g_window->SetFrameSize(frameWidth, frameHeight);
  });
  return g_window;
}

void DeleteSharedVideoWindow() {
  if (!g_window) return;
  WithEnginesLocked([] {
    delete g_window;
    g_window = nullptr;
  });
}

HRESULT AttachVideoView(ZQD3DSurface* surface, int sourceCount, const DisplayGrid& grid, int frameWidth,
                        int frameHeight) {
  if (!surface) return 0;
  ZQD3DWnd* window = EnsureSharedVideoWindow(sourceCount, grid, frameWidth, frameHeight);
  window->SetFrameSize(frameWidth, frameHeight);
  const int v = surface->ViewIndex();
  if (v < 0 || v >= window->GetViewCount()) return 0;
  HRESULT hr = 0;
  if (window->GetViewWindow(v) != surface) {
    window->SetViewWindow(v, surface);
    window->SetViewEnabled(v, true);
    // The surface is registered before this point because InitRenderer collects the rectangles of
    // the registered surfaces.
    if (window->IsReady()) {
      hr = window->MoveViewWindow(v, surface->x(), surface->y(), surface->width(), surface->height());
    } else {
      hr = window->InitRenderer(v);
      if (hr) {
        if (g_startFailure) g_startFailure();
        return hr;
      }
    }
  }
  window->RenderAndPresent(true);
  return hr;
}

void DetachVideoView(ZQD3DSurface* surface) {
  if (!surface || !g_window) return;
  if (g_window->GetViewWindow(surface->ViewIndex()) == surface) {
    // The guard ends with this block, before the deletion below can destroy the window whose
    // device lock it holds.
    std::lock_guard<platform::CriticalSection> guard(g_window->DeviceLock());
    g_window->SetViewWindow(surface->ViewIndex(), nullptr);
  }
  if (g_window->CountViewWindows() == 0) DeleteSharedVideoWindow();
}

HRESULT ReplaceSharedVideoWindow(int sourceCount, const DisplayGrid& grid, int frameWidth, int frameHeight,
                                 const std::vector<ZQD3DSurface*>& views) {
  WithEnginesLocked([&] {
    delete g_window;
    g_window = new ZQD3DWnd(sourceCount, grid.rows);
    g_window->SetTileSize(grid.tileWidth, grid.tileHeight);
    g_window->SetDisplayStep(grid.step);
    g_window->SetFrameSize(frameWidth, frameHeight);
  });
  HRESULT result = 0;
  // The old window's destructor made its surfaces forget it, so each view registers anew. The
  // first failure ends the loop and leaves later views unattached.
  for (ZQD3DSurface* view : views)
    if (HRESULT hr = AttachVideoView(view, sourceCount, grid, frameWidth, frameHeight)) {
      result = hr;
      break;
    }
  return result;
}

}  // namespace display

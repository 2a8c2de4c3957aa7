// The program-wide shared video window: the display grid it is made for,
// its creation, the protocol by which a view attaches to it and detaches from
// it, and its replacement after a change of frame resolution. The engines
// keep copies of the window pointer, so it is replaced or deleted only with
// every engine's lock held, after it was uninstalled.
#pragma once

#include <functional>

#include "display/ZQD3DWnd.h"

class ZQD3DSurface;

namespace display {

struct DisplayGrid {
  int rows = 1;  // R rows and R columns
  int step = 1;  // the display step that reduces frames to tiles
  int tileWidth = 0, tileHeight = 0;
};
// R = ceil(sqrt(sources)); the smallest step 1, 2, 4, ... for which R tiles
// fit across and down the screen; tile = frame / step.
DisplayGrid ComputeDisplayGrid(int sourceCount, int frameWidth, int frameHeight, int screenWidth, int screenHeight);
// The same on the primary screen.
DisplayGrid ComputeDisplayGridOnScreen(int sourceCount, int frameWidth, int frameHeight);

// How the window reaches the engines: `withEveryEngineLocked` runs its
// argument holding every engine's lock (ascending source index);
// `reloadWindow` makes every engine reload its copy of the window pointer
// (called while those locks are held). Installed by whoever owns the engines;
// without it the window has no engine to tell.
struct EngineAccess {
  std::function<void(const std::function<void()>&)> withEveryEngineLocked;
  std::function<void()> reloadWindow;
};
void SetEngineAccess(EngineAccess access);

// What ends the program when the renderer cannot start (the main frame's
// normal close with exit code 1). Without one nothing more happens.
void SetRendererStartFailureHandler(std::function<void()> handler);

// Makes the window for the grid when none exists and installs it.
ZQD3DWnd* EnsureSharedVideoWindow(int sourceCount, const DisplayGrid& grid, int frameWidth, int frameHeight);
// Uninstalls and deletes the window (engines told under their locks).
void DeleteSharedVideoWindow();

// A view attaches: the window is made if needed, the frame size set, the
// surface registered and enabled, then the renderer started (first view) or
// the surface sized (later views); then a display cycle with the arena. A
// failed start calls the failure handler. Returns the start's result.
HRESULT AttachVideoView(ZQD3DSurface* surface, int sourceCount, const DisplayGrid& grid, int frameWidth,
                        int frameHeight);
// A view goes: it is forgotten; the last one deletes the window.
void DetachVideoView(ZQD3DSurface* surface);

// After a change of frame resolution: a new window for the new grid, made
// with every engine lock held, then every view attached again.
HRESULT ReplaceSharedVideoWindow(int sourceCount, const DisplayGrid& grid, int frameWidth, int frameHeight,
                                 const std::vector<ZQD3DSurface*>& views);

}  // namespace display

// Helpers of the display tests: a host window with view surfaces, a started
// shared window, pictures filled by code and pixel reads.
#pragma once

#include <algorithm>
#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "display/ZQD3DSurface.h"
#include "display/ZQD3DWnd.h"
#include "platform/MessageBox.h"
#include "support/EventWait.h"

namespace dtest {

inline void Pump(int ms = 0) {
  QElapsedTimer t;
  t.start();
  QApplication::processEvents(QEventLoop::AllEvents, 10);
  while (t.elapsed() < ms) testsupport::ProcessEventsOrWait(int(std::min<qint64>(5, ms - t.elapsed())));
}

// B, G, R, A bytes of one pixel as the layers hold it.
inline uint32_t Bgra(int r, int g, int b) { return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | 0xFF000000u; }

// A picture of w x h pixels of one colour, 16-byte aligned rows.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  Picture(int w, int h, uint32_t fill = 0) : width(w), height(h), pixels(size_t(w) * size_t(h), fill) {}
  uint32_t& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(pixels.data()); }
  void Fill(int x0, int y0, int x1, int y1, uint32_t c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) at(x, y) = c;
  }
};

inline QColor At(const QImage& img, int x, int y) { return img.pixelColor(x, y); }

// A top-level host with one surface per view, each w x h, side by side.
struct Host {
  QWidget widget;
  std::vector<ZQD3DSurface*> surfaces;
  Host(int views, int w, int h) {
    for (int i = 0; i < views; ++i) {
      auto* s = new ZQD3DSurface(i, &widget);
      s->setGeometry(i * (w + 4), 0, w, h);
      surfaces.push_back(s);
    }
    widget.resize(views * (w + 4), h);
    widget.show();
    (void)QTest::qWaitForWindowExposed(&widget);
    Pump(20);
  }
};

// A started window over a host: tiles W x H, R rows, frames of the tile
// size unless given. The first composed frame (which clears every tile) has
// run.
struct Started {
  platform::MessageBoxScript boxes;
  std::unique_ptr<Host> host;
  std::unique_ptr<ZQD3DWnd> window;
  HRESULT start = -1;
  Started(int views, int rows, int w, int h, int viewW = -1, int viewH = -1) {
    ZQMD3D::ResetFatalErrorForTest();
    host = std::make_unique<Host>(views, viewW > 0 ? viewW : w, viewH > 0 ? viewH : h);
    window = std::make_unique<ZQD3DWnd>(views, rows);
    window->SetTileSize(w, h);
    window->SetFrameSize(w, h);
    for (int i = 0; i < views; ++i) {
      window->SetViewWindow(i, host->surfaces[size_t(i)]);
      window->SetViewEnabled(i, true);
    }
    start = window->InitRenderer(0);
    window->RenderAndPresent(true);
  }
  ~Started() {
    window.reset();
    host.reset();
  }
  // One display cycle with the arena and the views repainted.
  void Cycle(bool arena = true) {
    window->RenderAndPresent(arena);
    Pump(5);
  }
  QImage View(int i) { return host->surfaces[size_t(i)]->grabFramebuffer(); }
};

}  // namespace dtest

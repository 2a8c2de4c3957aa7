#include "display/ZQD3DWnd.h"

#include <algorithm>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <cmath>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <cstring>
#include <mutex>
#include <new>
#include <opencv2/core/mat.hpp>

#include "display/LayerTiles.h"
#include "display/ZQD3DSurface.h"
#include "platform/MessageBox.h"
#include "platform/PostMessage.h"

namespace {

const QEvent::Type kDisplayCycleEvent = QEvent::Type(QEvent::registerEventType());

constexpr const char* kQuadVertexShader = R"(#version 120
attribute vec2 position;
void main() {
  gl_Position = vec4(position, 0.0, 1.0);
})";

// The overlays lie over the video one after the other, arena, track, then
// contour, each as below * k + layer * (1 - k); an overlay pixel whose
// colour is all 0 is empty. The video itself is never tested. Every
// composite pixel reads exactly its own texel of each layer (the composite
// and the layers have the same size and rows).
constexpr const char* kBlendShader = R"(#version 130
uniform sampler2D m_pStageTexture;
uniform sampler2D m_pTrTexture;
uniform sampler2D m_pArenaTexture;
uniform sampler2D m_pContTexture;
uniform float m_fCoeffCont;
uniform float m_fCoeffAr;
uniform float m_fCoeffTr;
bool Present(vec4 c) { return any(notEqual(c.rgb, vec3(0.0))); }
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  vec4 s = texelFetch(m_pStageTexture, p, 0);
  vec4 t = texelFetch(m_pTrTexture, p, 0);
  vec4 a = texelFetch(m_pArenaTexture, p, 0);
  vec4 c = texelFetch(m_pContTexture, p, 0);
  vec4 o = s;
  if (Present(a)) o = o * m_fCoeffAr + a * (1.0 - m_fCoeffAr);
  if (Present(t)) o = o * m_fCoeffTr + t * (1.0 - m_fCoeffTr);
  if (Present(c)) o = o * m_fCoeffCont + c * (1.0 - m_fCoeffCont);
  gl_FragColor = o;
})";

// A view's tile of the composite, scaled to the view's back buffer. The
// composite keeps the layers' byte order (blue, green, red, alpha), and so
// does the back buffer: read back as it is, it is the view's picture.
constexpr const char* kPresentVertexShader = R"(#version 120
attribute vec2 position;
attribute vec2 texCoord;
varying vec2 uv;
void main() {
  uv = texCoord;
  gl_Position = vec4(position, 0.0, 1.0);
})";
constexpr const char* kPresentFragmentShader = R"(#version 120
uniform sampler2D composite;
varying vec2 uv;
void main() {
  vec4 t = texture2D(composite, uv);
  gl_FragColor = vec4(t.rgb, 1.0);
})";

std::atomic<const char*> g_testFragmentShader{nullptr};

// Message boxes of the shader set-up: no owner and no caption of their own.
void ShowPlainBox(const QString& text) {
  platform::ShowMessageBox(text, platform::MB_OK, QStringLiteral("Error"));
}

}  // namespace

ZQD3DWnd::ZQD3DWnd(int viewCount, int rows, QObject* parent)
    : QObject(parent),
      ZQMD3D(viewCount, rows),
      m_viewWidths(size_t(GetViewCount()), 0),
      m_viewHeights(size_t(GetViewCount()), 0),
      m_tileGenerations(size_t(GetViewCount()), 0),
      m_backBuffers(size_t(GetViewCount())),
      m_cycleTimer(new QTimer(this)) {
  m_cycleTimer->setSingleShot(true);
  m_cycleTimer->setTimerType(Qt::PreciseTimer);
  connect(m_cycleTimer, &QTimer::timeout, this, [this] { RunPostedCycle(); });
}

ZQD3DWnd::~ZQD3DWnd() {
  m_ready = false;
  for (int i = 0; i < GetViewCount(); ++i)
    if (ZQD3DSurface* view = m_viewWindows[size_t(i)]) {
      view->SetWindow(nullptr);
      view->update();
    }
  CloseDevice();
  ReleaseLastingObjects();
}

void ZQD3DWnd::SetFragmentShaderForTest(const char* source) { g_testFragmentShader = source; }
const char* ZQD3DWnd::BlendShaderSource() { return kBlendShader; }

void ZQD3DWnd::SetTileSize(int width, int height) {
  m_tileWidth = width;
  m_tileHeight = height;
  m_compositeWidth = width * GetRows();
  m_compositeHeight = height * GetRows();
}

void ZQD3DWnd::SetFrameSize(int width, int height) {
  // The frame-sized tile writes read the pair under this lock.
  std::lock_guard<platform::CriticalSection> guard(m_windowLock);
  m_frameWidth = width;
  m_frameHeight = height;
}

void ZQD3DWnd::SetDisplayStep(int step) { m_displayStep = step >= 1 ? step : 1; }

void ZQD3DWnd::SetViewWindow(int viewIndex, ZQD3DSurface* surface) {
  if (viewIndex < 0 || viewIndex >= GetViewCount() || !OnInterfaceThread()) return;
  ZQD3DSurface*& slot = m_viewWindows[size_t(viewIndex)];
  if (slot && slot != surface) slot->SetWindow(nullptr);
  slot = surface;
  m_hasViewWindow[size_t(viewIndex)] = surface != nullptr;
  if (surface) surface->SetWindow(this);
}

ZQD3DSurface* ZQD3DWnd::GetViewWindow(int viewIndex) const {
  return viewIndex >= 0 && viewIndex < GetViewCount() ? m_viewWindows[size_t(viewIndex)] : nullptr;
}

int ZQD3DWnd::CountViewWindows() const {
  int n = 0;
  for (ZQD3DSurface* s : m_viewWindows) n += s != nullptr;
  return n;
}

bool ZQD3DWnd::HasViewWindow(int32_t sourceIndex) const {
  return sourceIndex >= 0 && sourceIndex < GetViewCount() && m_hasViewWindow[size_t(sourceIndex)];
}

HRESULT ZQD3DWnd::InitRenderer(int viewIndex) {
  // Only screens at least as large as the composite are usable; no depth.
  m_catalog.minFullscreenWidth = uint32_t(std::max(m_compositeWidth, 0));
  m_catalog.minFullscreenHeight = uint32_t(std::max(m_compositeHeight, 0));
  m_catalog.usesDepthBuffer = false;
  for (int i = 0; i < GetViewCount(); ++i)
    if (ZQD3DSurface* view = m_viewWindows[size_t(i)]) {
      m_windowRects[size_t(i)] = QRect(view->mapToGlobal(QPoint(0, 0)), view->size());
      m_clientRects[size_t(i)] = view->rect();
    }
  const HRESULT hr = StartDevice(viewIndex);
  m_ready = hr == 0;
  return hr;
}

HRESULT ZQD3DWnd::MoveViewWindow(int viewIndex, int x, int y, int width, int height) {
  if (viewIndex < 0 || viewIndex >= GetViewCount()) return 0;
  std::lock_guard<platform::CriticalSection> guard(DeviceLock());
  m_viewWidths[size_t(viewIndex)] = width;
  m_viewHeights[size_t(viewIndex)] = height;
  if (ZQD3DSurface* view = m_viewWindows[size_t(viewIndex)]) {
    view->setGeometry(x, y, width, height);
    view->update();
  }
  return HandleViewResize();
}

// --- Layer writes (any thread, under the layer's lock) ---

int ZQD3DWnd::UploadTile(LayerId id, int viewIndex, const uint8_t* pixels, int width, int height, size_t stride) {
  Layer& layer = m_layers[size_t(id)];
  std::lock_guard<platform::CriticalSection> guard(layer.lock);
  if (layer.pixels.empty()) return kNoLayer;
  if (m_tileWidth <= 0 || m_tileHeight <= 0 || viewIndex < 0 || viewIndex >= GetViewCount()) return kNoTile;
  const int step = m_displayStep;
  if (step >= 2 && (width <= 0 || height <= 0)) return kNoTile;
  const display::TileRect r = display::TileRectOf(viewIndex, GetRows(), m_tileWidth, m_tileHeight);
  uint8_t* tile = layer.pixels.data() + size_t(r.top) * Pitch() + size_t(r.left) * 4;
  display::CopyPictureToTile(tile, Pitch(), m_tileWidth, m_tileHeight, pixels, stride, width, height, step);
  if (KeepsWrittenBlocks(id)) {
    // Found while the tile is fresh in the cache, on the frame thread.
    if (layer.writtenBlocks.size() != size_t(CellCount())) layer.writtenBlocks.assign(size_t(CellCount()), {});
    display::FindOverlayBlocks(tile, Pitch(), m_tileWidth, m_tileHeight, layer.writtenBlocks[size_t(viewIndex)]);
  }
  layer.dirtyTiles |= TileBit(viewIndex);
  return kLayerDone;
}

int ZQD3DWnd::UploadVideoTile(int viewIndex, const uint8_t* pixels) {
  return UploadTile(kVideo, viewIndex, pixels, m_frameWidth, m_frameHeight, size_t(std::max(m_frameWidth.load(), 0)) * 4);
}
int ZQD3DWnd::UploadTrackTile(int viewIndex, const uint8_t* pixels) {
  return UploadTile(kTrack, viewIndex, pixels, m_frameWidth, m_frameHeight, size_t(std::max(m_frameWidth.load(), 0)) * 4);
}
int ZQD3DWnd::UploadContourTile(int viewIndex, const uint8_t* pixels) {
  return UploadTile(kContour, viewIndex, pixels, m_frameWidth, m_frameHeight,
                    size_t(std::max(m_frameWidth.load(), 0)) * 4);
}

int ZQD3DWnd::ClearLayerTile(LayerId id, int viewIndex) {
  Layer& layer = m_layers[size_t(id)];
  std::lock_guard<platform::CriticalSection> guard(layer.lock);
  if (layer.pixels.empty()) return kNoLayer;
  if (m_tileWidth <= 0 || m_tileHeight <= 0 || viewIndex < 0 || viewIndex >= GetViewCount()) return kNoTile;
  const display::TileRect r = display::TileRectOf(viewIndex, GetRows(), m_tileWidth, m_tileHeight);
  display::ClearTile(layer.pixels.data() + size_t(r.top) * Pitch() + size_t(r.left) * 4, Pitch(), m_tileWidth,
                     m_tileHeight);
  if (KeepsWrittenBlocks(id)) {
    if (layer.writtenBlocks.size() != size_t(CellCount())) layer.writtenBlocks.assign(size_t(CellCount()), {});
    layer.writtenBlocks[size_t(viewIndex)].assign(
        size_t(display::OverlayBlockColumns(m_tileWidth)) * size_t(display::OverlayBlockRows(m_tileHeight)), 0);
  }
  layer.dirtyTiles |= TileBit(viewIndex);
  return kLayerDone;
}

int ZQD3DWnd::LockArenaTile(int viewIndex, uint8_t** bits, int* pitch) {
  const int status = ClearLayerTile(kArena, viewIndex);
  if (status != kLayerDone) return status;
  const display::TileRect r = display::TileRectOf(viewIndex, GetRows(), m_tileWidth, m_tileHeight);
  if (bits) *bits = m_layers[kArena].pixels.data() + size_t(r.top) * Pitch() + size_t(r.left) * 4;
  if (pitch) *pitch = int(Pitch());
  return kLayerDone;
}

int ZQD3DWnd::UnlockArenaLayer() {
  std::lock_guard<platform::CriticalSection> guard(m_layers[kArena].lock);
  return m_layers[kArena].pixels.empty() ? kNoLayer : kLayerDone;
}

void ZQD3DWnd::ClearViewLayers(int v) {
  for (LayerId id : {kArena, kVideo, kTrack, kContour}) ClearLayerTile(id, v);
}
void ZQD3DWnd::ClearViewOverlays(int v) {
  for (LayerId id : {kArena, kTrack, kContour}) ClearLayerTile(id, v);
}
void ZQD3DWnd::ClearViewExceptArena(int v) {
  for (LayerId id : {kVideo, kTrack, kContour}) ClearLayerTile(id, v);
}
void ZQD3DWnd::ClearViewArena(int v) { ClearLayerTile(kArena, v); }
void ZQD3DWnd::ClearViewVideo(int v) { ClearLayerTile(kVideo, v); }
void ZQD3DWnd::ClearAllViews() {
  for (int v = 0; v < GetViewCount(); ++v) ClearViewLayers(v);
}

// --- What the engines call ---

// The engines' pictures are copied by their own size and row length: a
// source whose frame size changed before the main frame rebuilt the window
// shows what fits its tile, and a change of the window's frame size while a
// frame thread copies can never make it read past the picture. These copies
// take no lock but the layer's.
void ZQD3DWnd::TakeFrame(int32_t sourceIndex, const uint8_t* pixels, int32_t width, int32_t height) {
  UploadTile(kVideo, sourceIndex, pixels, width, height, size_t(std::max(width, 0)) * 4);
}

void ZQD3DWnd::UploadContourLayer(int32_t sourceIndex, const cv::Mat& image) {
  if (image.empty() || image.type() != CV_8UC4) return;
  UploadTile(kContour, sourceIndex, image.data, image.cols, image.rows, image.step[0]);
}

void ZQD3DWnd::UploadTrackLayer(int32_t sourceIndex, const cv::Mat& image) {
  if (image.empty() || image.type() != CV_8UC4) return;
  UploadTile(kTrack, sourceIndex, image.data, image.cols, image.rows, image.step[0]);
}

void ZQD3DWnd::ReloadFrameSize(int32_t sourceIndex) { ClearViewExceptArena(sourceIndex); }

void ZQD3DWnd::RequestLayerRedraw(bool redraw) {
  if (redraw) MarkAllLayersForUpload();
}

void ZQD3DWnd::Render(bool uploadOverlay) { RequestDisplayCycle(uploadOverlay); }

void ZQD3DWnd::BindSource(int32_t sourceIndex) {
  if (HasViewWindow(sourceIndex)) SetViewEnabled(sourceIndex, true);
  RequestDisplayCycle(true);
}

void ZQD3DWnd::MarkAllLayersForUpload() {
  for (Layer& layer : m_layers) layer.dirtyTiles = kAllTiles;
  m_recomposeAll = true;
  m_pendingArena = true;
}

void ZQD3DWnd::PostDisplayCycle() { platform::PostEvent(this, new QEvent(kDisplayCycleEvent)); }

bool ZQD3DWnd::event(QEvent* e) {
  // The render thread posts the display cycle.
  platform::SyncWithPosters();
  if (e->type() == kDisplayCycleEvent) {
    // No faster than the screen shows: a request that comes sooner waits
    // for the screen's next picture, still posted, so later ones join it.
    QScreen* screen = QGuiApplication::primaryScreen();
    const double refresh = screen && screen->refreshRate() > 1.0 ? screen->refreshRate() : 60.0;
    const double wait = m_lastPostedCycle + 1.0 / refresh - ClockSeconds();
    if (wait > 0) {
      if (!m_cycleTimer->isActive()) m_cycleTimer->start(int(std::ceil(wait * 1000.0)));
      return true;
    }
    RunPostedCycle();
    return true;
  }
  return QObject::event(e);
}

void ZQD3DWnd::RunPostedCycle() {
  m_cyclePosted = false;
  m_lastPostedCycle = ClockSeconds();
  RenderAndPresent(false);
}

// --- Device objects (interface thread) ---

HRESULT ZQD3DWnd::CreateLastingObjects() {
  const size_t bytes = size_t(std::max(m_compositeWidth, 0)) * size_t(std::max(m_compositeHeight, 0)) * 4;
  for (Layer& layer : m_layers) {
    std::lock_guard<platform::CriticalSection> guard(layer.lock);
    try {
      layer.pixels.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
      layer.pixels.clear();  // the writes then report the layer missing
    }
    layer.dirtyTiles = kAllTiles;
  }
  m_coeffContour = 0.0f;
  m_coeffTrack = 0.0f;
  m_coeffArena = 0.5f;
  return 0;
}

HRESULT ZQD3DWnd::ReleaseLastingObjects() {
  for (Layer& layer : m_layers) {
    std::lock_guard<platform::CriticalSection> guard(layer.lock);
    std::vector<uint8_t>().swap(layer.pixels);
  }
  return 0;
}

HRESULT ZQD3DWnd::CreateResetObjects(int) {
  if (!MakeDeviceCurrent()) return kErrInitDevice;
  std::lock_guard<platform::CriticalSection> guard(DeviceLock());
  QOpenGLFunctions* f = DeviceContext()->functions();
  const int wc = m_compositeWidth, hc = m_compositeHeight;
  if (wc > 0 && hc > 0) {
    for (Layer& layer : m_layers) {
      f->glGenTextures(1, &layer.texture);
      f->glBindTexture(GL_TEXTURE_2D, layer.texture);
      // Nearest texels: every composite pixel samples exactly its own texel.
      f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, wc, hc, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    f->glBindTexture(GL_TEXTURE_2D, 0);
    m_composite = std::make_unique<QOpenGLFramebufferObject>(wc, hc, QOpenGLFramebufferObject::NoAttachment,
                                                             GL_TEXTURE_2D, GL_RGBA8);
    // A new composite holds nothing until its tiles are blended.
    std::fill(m_tileGenerations.begin(), m_tileGenerations.end(), 0);
    if (!m_composite->isValid()) {
      m_composite.reset();
    } else {
      // The views scale their tile with linear filtering.
      f->glBindTexture(GL_TEXTURE_2D, m_composite->texture());
      f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      f->glBindTexture(GL_TEXTURE_2D, 0);
    }
  }

  auto program = std::make_unique<QOpenGLShaderProgram>();
  const char* fragment = g_testFragmentShader.load() ? g_testFragmentShader.load() : kBlendShader;
  const bool compiled = program->addShaderFromSourceCode(QOpenGLShader::Vertex, kQuadVertexShader) &&
                        program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragment);
  if (!compiled) {
    if (!program->log().trimmed().isEmpty()) ShowPlainBox(program->log());
    ShowPlainBox(QStringLiteral("D3DXCompileShaderFromFile() - FAILED"));
    return kErrInitDevice;
  }
  program->bindAttributeLocation("position", 0);
  if (!program->link()) {
    if (!program->log().trimmed().isEmpty()) ShowPlainBox(program->log());
    ShowPlainBox(QStringLiteral("CreatePixelShader - FAILED"));
    return kErrInitDevice;
  }
  program->bind();
  program->setUniformValue("m_pStageTexture", GLint(kVideo));
  program->setUniformValue("m_pTrTexture", GLint(kTrack));
  program->setUniformValue("m_pArenaTexture", GLint(kArena));
  program->setUniformValue("m_pContTexture", GLint(kContour));
  program->release();
  m_program = std::move(program);
  auto present = std::make_unique<QOpenGLShaderProgram>();
  present->addShaderFromSourceCode(QOpenGLShader::Vertex, kPresentVertexShader);
  present->addShaderFromSourceCode(QOpenGLShader::Fragment, kPresentFragmentShader);
  present->bindAttributeLocation("position", 0);
  present->bindAttributeLocation("texCoord", 1);
  if (present->link()) m_presentProgram = std::move(present);
  // New textures hold nothing yet: every layer goes up again.
  MarkAllLayersForUpload();
  return 0;
}

HRESULT ZQD3DWnd::ReleaseResetObjects() {
  std::lock_guard<platform::CriticalSection> guard(DeviceLock());
  const bool current = DeviceContext() && QOpenGLContext::currentContext() == DeviceContext();
  for (Layer& layer : m_layers) {
    if (layer.texture && current) DeviceContext()->functions()->glDeleteTextures(1, &layer.texture);
    layer.texture = 0;
  }
  m_composite.reset();
  m_program.reset();
  for (auto& buffer : m_backBuffers) buffer.reset();
  m_presentProgram.reset();
  if (m_videoReadBuffer && current) DeviceContext()->functions()->glDeleteFramebuffers(1, &m_videoReadBuffer);
  m_videoReadBuffer = 0;
  return 0;
}

unsigned ZQD3DWnd::CompositeTexture() const { return m_composite ? m_composite->texture() : 0; }

void ZQD3DWnd::CurrentBlocks(Layer& layer, LayerId id, int cell, std::vector<uint8_t>& blocks) {
  const size_t count =
      size_t(display::OverlayBlockColumns(m_tileWidth)) * size_t(display::OverlayBlockRows(m_tileHeight));
  if (KeepsWrittenBlocks(id) && layer.writtenBlocks.size() == size_t(CellCount()) &&
      layer.writtenBlocks[size_t(cell)].size() == count) {
    blocks = layer.writtenBlocks[size_t(cell)];
    return;
  }
  const display::TileRect r = display::TileRectOf(cell, GetRows(), m_tileWidth, m_tileHeight);
  display::FindOverlayBlocks(layer.pixels.data() + size_t(r.top) * Pitch() + size_t(r.left) * 4, Pitch(), m_tileWidth,
                             m_tileHeight, blocks);
}

uint32_t ZQD3DWnd::UploadLayer(LayerId id, bool whole) {
  Layer& layer = m_layers[size_t(id)];
  std::lock_guard<platform::CriticalSection> guard(layer.lock);
  if (layer.pixels.empty() || !layer.texture) return 0;
  uint32_t tiles = layer.dirtyTiles.exchange(0);
  if (whole) tiles = kAllTiles;
  if (!tiles) return 0;
  QOpenGLFunctions* f = DeviceContext()->functions();
  f->glBindTexture(GL_TEXTURE_2D, layer.texture);
  f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  const int views = GetViewCount();
  const bool cells = m_tileWidth > 0 && m_tileHeight > 0;
  const bool overlay = id != kVideo;
  if (overlay && cells && layer.blocks.size() != size_t(CellCount())) {
    layer.blocks.assign(size_t(CellCount()), {});
    tiles = kAllTiles;  // nothing known of the texture yet
  }
  if (tiles == kAllTiles || views > 32 || !cells) {
    f->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m_compositeWidth, m_compositeHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                       layer.pixels.data());
    if (overlay && cells)
      for (int cell = 0; cell < CellCount(); ++cell) CurrentBlocks(layer, id, cell, layer.blocks[size_t(cell)]);
    else if (overlay)
      layer.blocks.clear();
    return kAllTiles;
  }
  // Only the written tiles go up, as rows of the whole picture: the texture
  // refresh costs what the engines wrote, not the composite's size. Of an
  // overlay only the blocks that hold a present pixel now or did when the
  // tile last went up: the others are empty in the picture and the texture.
  f->glPixelStorei(GL_UNPACK_ROW_LENGTH, m_compositeWidth);
  const int columns = display::OverlayBlockColumns(m_tileWidth), rows = display::OverlayBlockRows(m_tileHeight);
  const size_t count = size_t(columns) * size_t(rows);
  std::vector<uint8_t> current;
  for (int v = 0; v < views; ++v) {
    if (!(tiles & (1u << v))) continue;
    const display::TileRect r = display::TileRectOf(v, GetRows(), m_tileWidth, m_tileHeight);
    auto upload = [&](int x, int y, int w, int h) {
      f->glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE,
                         layer.pixels.data() + size_t(y) * Pitch() + size_t(x) * 4);
    };
    if (!overlay) {
      upload(r.left, r.top, m_tileWidth, m_tileHeight);
      continue;
    }
    CurrentBlocks(layer, id, v, current);
    std::vector<uint8_t>& before = layer.blocks[size_t(v)];
    if (before.size() != count || current.size() != count) {
      upload(r.left, r.top, m_tileWidth, m_tileHeight);
    } else {
      for (int by = 0; by < rows; ++by) {
        const int y0 = r.top + by * display::kOverlayBlock;
        const int h = std::min(r.bottom + 1, y0 + display::kOverlayBlock) - y0;
        auto needed = [&](int bx) {
          const size_t b = size_t(by) * size_t(columns) + size_t(bx);
          return before[b] || current[b];
        };
        for (int bx = 0; bx < columns;) {
          if (!needed(bx)) {
            ++bx;
            continue;
          }
          int end = bx + 1;
          while (end < columns && needed(end)) ++end;
          const int x0 = r.left + bx * display::kOverlayBlock;
          upload(x0, y0, std::min(r.right + 1, r.left + end * display::kOverlayBlock) - x0, h);
          bx = end;
        }
      }
    }
    before = current;
  }
  f->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  return tiles;
}

HRESULT ZQD3DWnd::ComposeFrame(bool uploadArena) {
  // A cycle that composes nothing repaints every view, as before it.
  m_composedTiles = kAllTiles;
  if (!m_ready || !DeviceContext() || !m_composite || !m_program) return 0;
  for (const Layer& layer : m_layers)
    if (!layer.texture) return 0;
  if (m_firstCompose) {
    ClearAllViews();
    m_firstCompose = false;
  }
  if (!MakeDeviceCurrent()) return 0;
  // Video, then the arena only when asked for, contour, track; one layer
  // lock at a time, only while that layer is copied.
  // The arena goes up only when a cycle asks for it, and then whole when
  // nothing marked a tile: its drawers write into the tile they locked.
  uint32_t tiles = UploadLayer(kVideo);
  if (uploadArena) {
    const bool marked = m_layers[kArena].dirtyTiles.load() != 0;
    tiles |= UploadLayer(kArena, !marked);
    m_arenaUploaded = true;
  }
  tiles |= UploadLayer(kContour);
  tiles |= UploadLayer(kTrack);
  // Only the tiles whose layers changed are blended again, unless the
  // device objects or the coefficients are new; the others keep what the
  // composite already holds, which is what blending them again would give.
  const float coeffs[3] = {m_coeffContour.load(), m_coeffTrack.load(), m_coeffArena.load()};
  if (m_recomposeAll.exchange(false) || !std::equal(coeffs, coeffs + 3, m_composedCoeffs)) tiles = kAllTiles;
  std::copy(coeffs, coeffs + 3, m_composedCoeffs);
  const int views = GetViewCount();
  if (views > 32 || m_tileWidth <= 0 || m_tileHeight <= 0) tiles = tiles ? kAllTiles : 0;
  m_composedTiles = tiles;

  if (tiles) {
    BlendCells(tiles, coeffs);
    for (int v = 0; v < views; ++v)
      if (tiles & TileBit(v)) m_tileGenerations[size_t(v)] = ++m_generation;
  }
  ++m_composedFrames;
  return 0;
}

void ZQD3DWnd::BlendCells(uint32_t tiles, const float coeffs[3]) {
  std::lock_guard<platform::CriticalSection> guard(DeviceLock());
  QOpenGLFunctions* f = DeviceContext()->functions();
  QOpenGLExtraFunctions* ef = DeviceContext()->extraFunctions();
  const int wc = m_compositeWidth, hc = m_compositeHeight;
  const bool cells = m_tileWidth > 0 && m_tileHeight > 0;
  std::vector<int> composed;
  for (int cell = 0; cell < CellCount(); ++cell)
    if (tiles == kAllTiles || (cell < 32 && (tiles & (1u << cell)) && cell < GetViewCount())) composed.push_back(cell);

  // Where no overlay is present the blend gives the video pixel itself, so
  // those pixels are copied; the blend runs only over the blocks of the cells
  // where an overlay layer holds a present pixel (unknown blocks count).
  m_blendQuads.clear();
  auto quad = [&](int x0, int y0, int x1, int y1) {
    // Composite row 0 is the framebuffer's row 0, the pictures' top row.
    const float l = 2.0f * float(x0) / float(wc) - 1.0f, r = 2.0f * float(x1) / float(wc) - 1.0f;
    const float b = 2.0f * float(y0) / float(hc) - 1.0f, t = 2.0f * float(y1) / float(hc) - 1.0f;
    const float v[12] = {l, b, r, b, l, t, l, t, r, b, r, t};
    m_blendQuads.insert(m_blendQuads.end(), v, v + 12);
  };
  if (!cells) {
    quad(0, 0, wc, hc);
  } else {
    const int columns = display::OverlayBlockColumns(m_tileWidth), rows = display::OverlayBlockRows(m_tileHeight);
    for (int cell : composed) {
      const display::TileRect r = display::TileRectOf(cell, GetRows(), m_tileWidth, m_tileHeight);
      auto present = [&](int bx, int by) {
        for (LayerId id : {kTrack, kArena, kContour}) {
          const Layer& layer = m_layers[size_t(id)];
          if (layer.blocks.size() != size_t(CellCount())) return true;
          const std::vector<uint8_t>& b = layer.blocks[size_t(cell)];
          if (b.size() != size_t(columns) * size_t(rows) || b[size_t(by) * size_t(columns) + size_t(bx)]) return true;
        }
        return false;
      };
      for (int by = 0; by < rows; ++by) {
        const int y0 = r.top + by * display::kOverlayBlock;
        const int y1 = std::min(r.bottom + 1, y0 + display::kOverlayBlock);
        // Runs of neighbouring blocks make one quad.
        for (int bx = 0; bx < columns;) {
          if (!present(bx, by)) {
            ++bx;
            continue;
          }
          int end = bx + 1;
          while (end < columns && present(end, by)) ++end;
          quad(r.left + bx * display::kOverlayBlock, y0,
               std::min(r.right + 1, r.left + end * display::kOverlayBlock), y1);
          bx = end;
        }
      }
    }
    // The video into the composed cells.
    if (!m_videoReadBuffer) f->glGenFramebuffers(1, &m_videoReadBuffer);
    ef->glBindFramebuffer(GL_READ_FRAMEBUFFER, m_videoReadBuffer);
    ef->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_layers[kVideo].texture, 0);
    ef->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_composite->handle());
    if (tiles == kAllTiles) {
      ef->glBlitFramebuffer(0, 0, wc, hc, 0, 0, wc, hc, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    } else {
      for (int cell : composed) {
        const display::TileRect r = display::TileRectOf(cell, GetRows(), m_tileWidth, m_tileHeight);
        ef->glBlitFramebuffer(r.left, r.top, r.right + 1, r.bottom + 1, r.left, r.top, r.right + 1, r.bottom + 1,
                              GL_COLOR_BUFFER_BIT, GL_NEAREST);
      }
    }
    ef->glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    ef->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  }
  if (m_blendQuads.empty()) return;

  m_composite->bind();
  f->glViewport(0, 0, wc, hc);
  f->glDisable(GL_DEPTH_TEST);
  f->glDisable(GL_BLEND);
  f->glDisable(GL_SCISSOR_TEST);
  m_program->bind();
  m_program->setUniformValue("m_fCoeffCont", GLfloat(coeffs[0]));
  m_program->setUniformValue("m_fCoeffTr", GLfloat(coeffs[1]));
  m_program->setUniformValue("m_fCoeffAr", GLfloat(coeffs[2]));
  for (int i = 0; i < kLayerCount; ++i) {
    f->glActiveTexture(GLenum(GL_TEXTURE0 + i));
    f->glBindTexture(GL_TEXTURE_2D, m_layers[size_t(i)].texture);
  }
  // Each pixel lies in exactly one quad, which covers it whole: nothing is
  // cleared first.
  m_program->enableAttributeArray(0);
  m_program->setAttributeArray(0, GL_FLOAT, m_blendQuads.data(), 2);
  f->glDrawArrays(GL_TRIANGLES, 0, GLsizei(m_blendQuads.size() / 2));
  m_program->disableAttributeArray(0);
  m_program->release();
  for (int i = kLayerCount - 1; i >= 0; --i) {
    f->glActiveTexture(GLenum(GL_TEXTURE0 + i));
    f->glBindTexture(GL_TEXTURE_2D, 0);
  }
  m_composite->release();
}

uint64_t ZQD3DWnd::TileGeneration(int viewIndex) const {
  if (!m_composite || viewIndex < 0 || viewIndex >= GetViewCount()) return 0;
  return m_tileGenerations[size_t(viewIndex)];
}

bool ZQD3DWnd::DrawViewPicture(int viewIndex, const QSize& size, QImage* picture) {
  if (!picture || viewIndex < 0 || viewIndex >= GetViewCount() || size.isEmpty()) return false;
  if (!m_composite || !m_presentProgram || m_compositeWidth <= 0 || m_compositeHeight <= 0) return false;
  if (!MakeDeviceCurrent()) return false;
  std::lock_guard<platform::CriticalSection> guard(DeviceLock());
  std::unique_ptr<QOpenGLFramebufferObject>& target = m_backBuffers[size_t(viewIndex)];
  if (!target || target->size() != size)
    target = std::make_unique<QOpenGLFramebufferObject>(size, QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D,
                                                        GL_RGBA8);
  if (!target->isValid()) {
    target.reset();
    return false;
  }
  QOpenGLFunctions* f = DeviceContext()->functions();
  target->bind();
  f->glViewport(0, 0, size.width(), size.height());
  f->glDisable(GL_SCISSOR_TEST);
  f->glDisable(GL_BLEND);
  const display::TileRect r = display::TileRectOf(viewIndex, GetRows(), m_tileWidth, m_tileHeight);
  const float wc = float(m_compositeWidth), hc = float(m_compositeHeight);
  const float u0 = float(r.left) / wc, u1 = float(r.right + 1) / wc;
  const float v0 = float(r.top) / hc, v1 = float(r.bottom + 1) / hc;
  // Composite row 0 is the picture's top row, drawn at the back buffer's top.
  const GLfloat position[] = {-1, 1, 1, 1, -1, -1, 1, -1};
  const GLfloat texCoord[] = {u0, v0, u1, v0, u0, v1, u1, v1};
  m_presentProgram->bind();
  f->glActiveTexture(GL_TEXTURE0);
  f->glBindTexture(GL_TEXTURE_2D, m_composite->texture());
  m_presentProgram->setUniformValue("composite", 0);
  m_presentProgram->enableAttributeArray(0);
  m_presentProgram->enableAttributeArray(1);
  m_presentProgram->setAttributeArray(0, GL_FLOAT, position, 2);
  m_presentProgram->setAttributeArray(1, GL_FLOAT, texCoord, 2);
  f->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  m_presentProgram->disableAttributeArray(0);
  m_presentProgram->disableAttributeArray(1);
  f->glBindTexture(GL_TEXTURE_2D, 0);
  m_presentProgram->release();
  if (picture->size() != size || picture->format() != QImage::Format_RGB32)
    *picture = QImage(size, QImage::Format_RGB32);
  // The buffer's rows run bottom to top; its bytes are blue, green, red and
  // alpha, the picture's own 32-bit pixel.
  f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
  f->glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, picture->bits());
  target->release();
  picture->mirror(false, true);
  return true;
}

QImage ZQD3DWnd::ReadComposite() {
  if (!m_composite || !MakeDeviceCurrent()) return QImage();
  QImage image(m_compositeWidth, m_compositeHeight, QImage::Format_ARGB32);
  m_composite->bind();
  DeviceContext()->functions()->glPixelStorei(GL_PACK_ALIGNMENT, 4);
  DeviceContext()->functions()->glReadPixels(0, 0, m_compositeWidth, m_compositeHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                                             image.bits());
  m_composite->release();
  // Alpha is ignored everywhere.
  for (int y = 0; y < image.height(); ++y) {
    uint8_t* row = image.scanLine(y);
    for (int x = 0; x < image.width(); ++x) row[x * 4 + 3] = 255;
  }
  return image;
}

QImage ZQD3DWnd::ReadLayer(int id) {
  if (id < 0 || id >= kLayerCount || m_compositeWidth <= 0 || m_compositeHeight <= 0) return QImage();
  Layer& layer = m_layers[size_t(id)];
  std::lock_guard<platform::CriticalSection> guard(layer.lock);
  if (layer.pixels.empty()) return QImage();
  QImage image(m_compositeWidth, m_compositeHeight, QImage::Format_ARGB32);
  for (int y = 0; y < m_compositeHeight; ++y)
    std::memcpy(image.scanLine(y), layer.pixels.data() + size_t(y) * Pitch(), Pitch());
  return image;
}

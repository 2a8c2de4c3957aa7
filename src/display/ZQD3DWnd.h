// ZQD3DWnd: the one shared video window of all video views. It is the
// renderer (ZQMD3D) and the owner of the four layer pictures of the views'
// tiles (video, track, arena, contour), which a fragment shader blends into
// one composite picture; each view's surface shows its own tile of it.
//
// Layers are CPU pictures of the composite size, each under its own lock:
// frame threads write their tiles there and never touch OpenGL. The display
// cycle, on the interface thread, uploads them (the arena layer only when a
// cycle asks for it), blends them into a framebuffer object and has the
// views whose tiles changed repaint; a view that paints has its tile drawn
// at its own size into its back buffer and read back as its picture.
//
// Lock order: engine lock, then WindowLock(), then one layer lock at a time
// (the arena-layer lock may be held by the video view around its drawing and
// the cycle that follows). The composing cycle takes one layer lock at a time,
// never WindowLock().
#pragma once

#include <QImage>
#include <QObject>
#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "display/ZQMD3D.h"
#include "engine/SourceEngineNeighbours.h"

class QOpenGLFramebufferObject;
class QTimer;
class QOpenGLShaderProgram;
class ZQD3DSurface;

class ZQD3DWnd : public QObject, public ZQMD3D, public EngineVideoWindow {
  Q_OBJECT
 public:
  // Status of the layer operations.
  enum : int { kLayerDone = 0, kNoLayer = 1, kNoTile = 2, kUnlockFailed = 3 };

  ZQD3DWnd(int viewCount, int rows, QObject* parent = nullptr);
  ~ZQD3DWnd() override;

  // Tile size W x H; the composite is W*R x H*R.
  void SetTileSize(int width, int height);
  // Size of the frames the engines upload, and the display step that
  // reduces them to tiles (1, 2, 4, ...).
  void SetFrameSize(int width, int height);
  void SetDisplayStep(int step);
  int GetTileWidth() const { return m_tileWidth; }
  int GetTileHeight() const { return m_tileHeight; }
  int GetDisplayStep() const { return m_displayStep; }

  // Registers the surface of a view (null forgets it); an index of N or
  // more is ignored.
  void SetViewWindow(int viewIndex, ZQD3DSurface* surface);
  ZQD3DSurface* GetViewWindow(int viewIndex) const;
  int CountViewWindows() const;
  // Starts the renderer for the view; ready exactly when it returns 0.
  HRESULT InitRenderer(int viewIndex);
  // Stores the view's size and places its surface (relative to its parent).
  HRESULT MoveViewWindow(int viewIndex, int x, int y, int width, int height);

  // Tile writes: one frame-sized picture (frame width x 4 bytes per row,
  // rows top to bottom) into the view's tile. The caller holds the layer's
  // lock. The engines' frames and layers reach them through TakeFrame,
  // UploadTrackLayer and UploadContourLayer.
  int UploadVideoTile(int viewIndex, const uint8_t* pixels);
  int UploadTrackTile(int viewIndex, const uint8_t* pixels);
  int UploadContourTile(int viewIndex, const uint8_t* pixels);
  // The arena tile, cleared, for drawing; the caller holds the arena-layer
  // lock from before this call until after the display cycle that follows
  // UnlockArenaLayer.
  int LockArenaTile(int viewIndex, uint8_t** bits, int* pitch);
  int UnlockArenaLayer();

  platform::CriticalSection& ArenaLayerLock() { return m_layers[kArena].lock; }

  void ClearViewLayers(int viewIndex);
  void ClearViewOverlays(int viewIndex);
  void ClearViewExceptArena(int viewIndex);
  void ClearViewArena(int viewIndex);
  void ClearViewVideo(int viewIndex);
  void ClearAllViews();

  // Transparencies: 0 shows the layer opaque, 1 leaves it invisible.
  void SetArenaCoefficient(float k) { m_coeffArena = k; }
  void SetTrackCoefficient(float k) { m_coeffTrack = k; }
  void SetContourCoefficient(float k) { m_coeffContour = k; }
  float GetArenaCoefficient() const { return m_coeffArena; }
  float GetTrackCoefficient() const { return m_coeffTrack; }
  float GetContourCoefficient() const { return m_coeffContour; }

  // EngineVideoWindow / ITrackDisplay: what the engines call.
  bool IsReady() const override { return m_ready; }
  int32_t ScaleFactor() const override { return GetDisplayStep(); }
  void UploadContourLayer(int32_t sourceIndex, const cv::Mat& image) override;
  void UploadTrackLayer(int32_t sourceIndex, const cv::Mat& image) override;
  platform::CriticalSection& WindowLock() override { return m_windowLock; }
  bool HasViewWindow(int32_t sourceIndex) const override;
  void TakeFrame(int32_t sourceIndex, const uint8_t* pixels, int32_t width, int32_t height) override;
  // The source's frame size changed: its old pictures go (the arena stays).
  void ReloadFrameSize(int32_t sourceIndex) override;
  // Every layer, the arena included, is uploaded with the next cycle.
  void RequestLayerRedraw(bool redraw) override;
  // Records the request and posts one coalesced cycle; never waits.
  void Render(bool uploadOverlay) override;
  void BindSource(int32_t sourceIndex) override;

  // For tests (interface thread): the composite texture, 0 while none.
  unsigned CompositeTexture() const;
  // A number that changes whenever the view's tile of the composite was
  // blended again; 0 while there is no composite or it holds nothing yet.
  uint64_t TileGeneration(int viewIndex) const;
  // The view's tile of the composite scaled to `size` (device pixels) with
  // linear filtering, into the view's back buffer and read back into
  // `picture` (rows top to bottom, opaque); false when there is nothing to
  // draw from.
  bool DrawViewPicture(int viewIndex, const QSize& size, QImage* picture);

  // Test hooks: the composite read back (interface thread), the number of
  // composed frames, a replacement for the blend shader's text.
  QImage ReadComposite();
  // A layer's CPU picture as it holds it now (0 video, 1 track, 2 arena,
  // 3 contour), bytes blue, green, red, alpha.
  QImage ReadLayer(int layer);
  int ComposedFrameCount() const { return m_composedFrames; }
  static void SetFragmentShaderForTest(const char* source);
  static const char* BlendShaderSource();

 protected:
  HRESULT CreateLastingObjects() override;
  HRESULT CreateResetObjects(int viewIndex) override;
  HRESULT ReleaseResetObjects() override;
  HRESULT ReleaseLastingObjects() override;
  HRESULT ComposeFrame(bool uploadArena) override;
  void PostDisplayCycle() override;
  void MarkAllLayersForUpload() override;
  bool ViewChangedInLastFrame(int viewIndex) const override { return (m_composedTiles & TileBit(viewIndex)) != 0; }
  bool event(QEvent* e) override;

 private:
  enum LayerId { kVideo = 0, kTrack = 1, kArena = 2, kContour = 3, kLayerCount = 4 };
  struct Layer {
    platform::CriticalSection lock;
    std::vector<uint8_t> pixels;  // composite-sized; empty while not created
    // The tiles written since the layer's last upload, a bit per view (all
    // bits: the whole layer). Set by writers under the layer lock; a whole
    // re-upload is also asked for without it (under the device lock, which
    // must never be held while a layer lock is taken).
    std::atomic<uint32_t> dirtyTiles{0};
    unsigned texture = 0;
    // Overlay layers, per grid cell: the blocks of the picture that hold a
    // present pixel (display::FindOverlayBlocks), kept by the track and
    // contour writers under the lock (the arena's drawers write the pixels
    // themselves, so its blocks are found when it goes up; empty: not known);
    // and the blocks that held one when the cell last went up, interface
    // thread only (empty: not known, which counts as every block).
    std::vector<std::vector<uint8_t>> writtenBlocks;
    std::vector<std::vector<uint8_t>> blocks;
  };
  static bool KeepsWrittenBlocks(LayerId id) { return id == kTrack || id == kContour; }
  // The cell's blocks in `blocks` as the writers noted them, or found now.
  void CurrentBlocks(Layer& layer, LayerId id, int cell, std::vector<uint8_t>& blocks);
  static constexpr uint32_t kAllTiles = ~0u;
  static uint32_t TileBit(int viewIndex) { return viewIndex >= 0 && viewIndex < 32 ? 1u << viewIndex : kAllTiles; }

  int UploadTile(LayerId layer, int viewIndex, const uint8_t* pixels, int width, int height, size_t stride);
  int ClearLayerTile(LayerId layer, int viewIndex);
  // Uploads the layer's written tiles (all of them when `whole`) and
  // returns the tiles uploaded.
  uint32_t UploadLayer(LayerId layer, bool whole = false);
  // The composite cells `tiles` names (all R x R cells for kAllTiles):
  // the video copied in, then the blend drawn over the blocks where an
  // overlay is present (elsewhere the blend gives the video itself).
  void BlendCells(uint32_t tiles, const float coeffs[3]);
  int CellCount() const { return GetRows() * GetRows(); }
  size_t Pitch() const { return size_t(m_compositeWidth) * 4; }

  platform::CriticalSection m_windowLock;
  std::array<Layer, kLayerCount> m_layers;
  std::vector<int> m_viewWidths, m_viewHeights;
  int m_tileWidth = 0, m_tileHeight = 0;
  int m_compositeWidth = 0, m_compositeHeight = 0;
  std::atomic<int> m_frameWidth{0}, m_frameHeight{0};
  std::atomic<int> m_displayStep{1};
  std::atomic<float> m_coeffContour{0.0f}, m_coeffTrack{0.0f}, m_coeffArena{0.5f};
  std::atomic<bool> m_ready{false};
  bool m_firstCompose = true;
  // The composite tiles to blend again whatever was uploaded (new device
  // objects), and the coefficients they were last blended with.
  std::atomic<bool> m_recomposeAll{true};
  float m_composedCoeffs[3] = {-1.0f, -1.0f, -1.0f};
  uint32_t m_composedTiles = kAllTiles;  // blended by the last composed frame
  std::unique_ptr<QOpenGLFramebufferObject> m_composite;
  std::unique_ptr<QOpenGLShaderProgram> m_program;
  int m_composedFrames = 0;
  // Per view: when its tile was last blended, and its back buffer.
  std::vector<uint64_t> m_tileGenerations;
  uint64_t m_generation = 0;
  std::vector<std::unique_ptr<QOpenGLFramebufferObject>> m_backBuffers;
  std::unique_ptr<QOpenGLShaderProgram> m_presentProgram;
  unsigned m_videoReadBuffer = 0;  // framebuffer reading the video texture
  // Posted cycles run no more often than the screen shows a new picture.
  void RunPostedCycle();
  QTimer* m_cycleTimer = nullptr;
  double m_lastPostedCycle = -1e9;
  std::vector<float> m_blendQuads;
};

// The program-wide shared window (null while none exists).
ZQD3DWnd* GetSharedVideoWindow();

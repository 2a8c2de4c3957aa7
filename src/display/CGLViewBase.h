// CGLEnableView: an OpenGL 1.x view (compatibility profile, GLU) that gives
// its derived view a small protocol: set up the GL state, draw, react to a
// new size, choose the surface format; up to 20 display lists drawn on every
// paint; and bitmap text at the current raster position.
#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QOpenGLWidget>
#include <QString>
#include <array>
#include <cstdint>

class CGLEnableView : public QOpenGLWidget {
  Q_OBJECT

 public:
  static constexpr int kViewLists = 20;
  static constexpr int kGlyphCount = 128;

  // What the context says of itself.
  struct GLInfo {
    QString vendor, renderer, version, extensions;
    QString gluVersion, gluExtensions;
    QString acceleration;
    int32_t maxLights = 0, maxClipPlanes = 0;
    int32_t maxModelViewStack = 0, maxProjectionStack = 0, maxTextureStack = 0, maxNameStack = 0,
            maxAttribStack = 0;
    int32_t maxTextureSize = 0, maxListNesting = 0, maxEvalOrder = 0;
    int32_t maxViewport[2] = {0, 0};
    int32_t auxBuffers = 0;
    float pointSizeRange[2] = {0, 0}, pointSizeGranularity = 0;
    float lineWidthRange[2] = {0, 0}, lineWidthGranularity = 0;
    int32_t redBits = 0, greenBits = 0, blueBits = 0, alphaBits = 0, depthBits = 0, stencilBits = 0;
  };

  explicit CGLEnableView(QWidget* parent = nullptr);
  ~CGLEnableView() override;

  // ---- Hooks of the derived view (context current) ----
  // Viewport, perspective 40 degrees, near 0.1, far 10, camera at distance 4.
  virtual void ResizeGL(int width, int height);
  // Three unit axes with arrowheads.
  virtual void DrawScene();
  // Colour code (0 colour index, 1 16 bits, 3 32 bits, other 24 bits), depth
  // code (0 16 bits, 1 32 bits) and double buffering of the surface.
  virtual void GetPixelMode(int& colour, int& depth, bool& doubleBuffer) const;
  // Depth test on, clear colour black, clear depth 1.
  virtual void InitGLState();

  // ---- Context ----
  // False while the widget has no context (never shown).
  bool MakeContextCurrent();
  void ReleaseContext();
  bool IsContextCurrent() const;

  // ---- View display lists ----
  // Starts compiling a list into the first free slot; false (nothing
  // compiled) while a list is open, without a context or with every slot taken.
  bool BeginViewList();
  void EndViewList();
  void CallViewLists();
  void DeleteViewLists();
  uint32_t ViewList(int slot) const { return m_viewLists[size_t(slot)]; }
  int CountViewLists() const;

  // ---- Text ----
  // Text is drawn as a bitmap at the current raster position, in the raster
  // colour, as glyphs of the given font.
  bool CreateBitmapFontLists(const QString& faceName, int height, bool bold, bool italic);
  bool HasFont() const { return m_hasFont; }
  void DrawBitmapText(const QString& text);

  // Makes the context current and reads its strings and limits.
  bool QueryGLInfo(GLInfo& info);

  double GetAspect() const { return m_aspect; }
  int ClientWidth() const { return m_clientWidth; }
  int ClientHeight() const { return m_clientHeight; }

  // The surface format from GetPixelMode; called before the first show.
  void ApplyPixelFormat();

 protected:
  void initializeGL() override;
  void resizeGL(int w, int h) override;
  void paintGL() override;

  // Frees the GL resources of the derived view (context current); every one
  // of them is made again by InitGLState in the next context.
  virtual void ReleaseGLResources() {}

 private:
  void OnContextGone();
  void DeleteViewListsNow();
  const QImage& GlyphImage(const QString& text, const QColor& colour);

  double m_aspect = 1.0;
  int m_clientWidth = 0;
  int m_clientHeight = 0;
  std::array<uint32_t, kViewLists> m_viewLists{};
  bool m_listOpen = false;
  bool m_madeCurrentByList = false;
  bool m_hasFont = false;
  QFont m_font;
  int m_fontAscent = 0, m_fontDescent = 0;
  QHash<QString, QImage> m_glyphCache;
};

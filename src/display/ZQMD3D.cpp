/*
 * Keeps one OpenGL context on an offscreen surface and drives the composing and presenting of the
 * views through virtual hooks. StartDevice creates the context, feeds its report and the screens
 * to the catalog, picks settings and lets the hooks build their objects. RenderAndPresent then
 * runs one cycle: it replaces a lost context, advances the scene, composes a frame and schedules
 * repaints of changed views. Called from another thread, it only sets atomic flags and posts a
 * request. m_lastingObjects and m_resetObjects record which hook-made objects exist, so that
 * CloseDevice knows what to release before the context goes.
 */
#include "display/ZQMD3D.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QScreen>
#include <QThread>
#include <chrono>
#include <mutex>

#include "display/ZQD3DSurface.h"
#include "platform/MessageBox.h"

namespace {

// Process-wide latch set by the first severity 1 error; while it is true, ShowError returns its
// code without a message.
std::atomic<bool> g_fatalShown{false};
std::atomic<int> g_offThreadGlCalls{0};

// A steady clock ignores changes of the system time, so the difference of two readings cannot turn
// negative.
double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
std::atomic<ZQMD3D::ClockReading> g_clock{&SteadySeconds};

constexpr const char* kReferenceNote =
    "\n\nSwitching to the reference rasterizer, a\nsoftware device that implements the entire\nDirect3D feature set, "
    "but runs very slowly.";
constexpr const char* kFatalNote = "\n\nDirect3D cannot continue.";

}  // namespace

// A negative count becomes 0, which keeps the array sizes valid. m_viewCount is declared ahead of
// the arrays in the class and is therefore set before they use it.
ZQMD3D::ZQMD3D(int viewCount, int rows)
    : m_viewCount(viewCount > 0 ? viewCount : 0),
      m_rows(rows),
      m_viewWindows(size_t(m_viewCount), nullptr),
      m_hasViewWindow(new std::atomic<bool>[size_t(m_viewCount)]),
      m_enabled(new std::atomic<bool>[size_t(m_viewCount)]),
      m_windowRects(size_t(m_viewCount)),
      m_clientRects(size_t(m_viewCount)) {
  // Before C++20, new std::atomic<bool>[n] leaves the flags without a defined value, so each gets
  // an explicit false.
  for (int i = 0; i < m_viewCount; ++i) {
    m_hasViewWindow[size_t(i)] = false;
    m_enabled[size_t(i)] = false;
  }
}

ZQMD3D::~ZQMD3D() {
  // The derived window has released its objects; the context goes last.
  if (m_device && OnInterfaceThread()) {
    // The context goes before the surface, because it may still be current on it.
    m_device.reset();
    m_surface.reset();
  }
}

void ZQMD3D::ResetFatalErrorForTest() { g_fatalShown = false; }
int ZQMD3D::OffThreadGlCallCount() { return g_offThreadGlCalls.load(); }
void ZQMD3D::SetClockForTest(ClockReading reading) { g_clock = reading ? reading : &SteadySeconds; }

// Without an application object the answer is false as well. A failed check is counted and, in
// debug builds, asserts, so code that may legitimately run on another thread compares the threads
// itself, as RenderAndPresent does.
bool ZQMD3D::OnInterfaceThread() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() == app->thread()) return true;
  g_offThreadGlCalls.fetch_add(1);
  Q_ASSERT_X(false, "ZQMD3D", "OpenGL reached off the interface thread");
  return false;
}

// A missing device or a wrong thread just gives false. An invalid context or a failed makeCurrent
// also sets m_deviceLost, which makes the next RenderAndPresent build a new context.
bool ZQMD3D::MakeDeviceCurrent() {
  if (!m_device || !m_surface || !OnInterfaceThread()) return false;
  if (!m_device->isValid() || !m_device->makeCurrent(m_surface.get())) {
    m_deviceLost = true;
    return false;
  }
  return true;
}

void ZQMD3D::DoneDeviceCurrent() {
  // Another context may have become current meanwhile, such as one belonging to a view; that one
  // is left alone.
  if (m_device && QOpenGLContext::currentContext() == m_device.get()) m_device->doneCurrent();
}

int ZQMD3D::FirstViewWithWindow() const {
  for (int i = 0; i < m_viewCount; ++i)
    if (m_viewWindows[size_t(i)]) return i;
  return -1;
}

double ZQMD3D::ClockSeconds() { return g_clock.load()(); }

// Command 6 returns the time since the previous command 6 and restarts the measurement: readings
// of 10.00 and 10.04 give 0.04. Other commands return the absolute reading and leave m_lastClock
// as it is. The first command 6 measures from 0.
float ZQMD3D::RendererClock(int command) {
  const double now = g_clock.load()();
  if (command != 6) return float(now);
  // Subtracted as double and narrowed afterwards: around 100000 seconds neighbouring floats lie
  // about 0.008 apart, too coarse for frame times.
  const double elapsed = now - m_lastClock;
  m_lastClock = now;
  return float(elapsed);
}

QString ZQMD3D::ErrorMessage(HRESULT code) {
  // The unsigned cast lets the codes be matched as plain 32-bit hexadecimal labels. Codes without
  // a label, kErrFail among them, get the unknown-error text.
  switch (uint32_t(code)) {
    case 0x82000001u:
      return QStringLiteral(
          "Could not initialize Direct3D; check that the\nlatest version of DirectX is correctly installed\non your "
          "system.");
    case 0x82000002u: return QStringLiteral("No window to render to was supplied.\n");
    case 0x82000003u: return QStringLiteral("Could not find any compatible Direct3D devices.");
    case 0x82000004u:
      return QStringLiteral(
          "Cannot run in a desktop window with the current\ndisplay settings; change your desktop settings\nto a 16- "
          "or 32-bit display mode and retry.");
    case 0x82000005u: return QStringLiteral("No hardware-accelerated Direct3D devices found.");
    case 0x82000006u:
      return QStringLiteral("This application requires functionality not\navailable on your Direct3D hardware accelerator.");
    case 0x82000007u: return QStringLiteral("Your Direct3D hardware accelerator cannot render\ninto a window.\n");
    case 0x82000008u:
      return QStringLiteral(
          "Your Direct3D hardware accelerator cannot render\ninto a window with the current desktop display\nsettings.");
    case 0x82000009u:
      return QStringLiteral(
          "This application requires functionality that is\nnot available on your Direct3D hardware accelerator\nwith "
          "the current desktop display settings.\n");
    case 0x8200000Au:
      return QStringLiteral("A D3D object has a non-zero reference count\n(meaning things were not properly cleaned up).");
    case 0x8200000Bu:
    case 0x80070002u: return QStringLiteral("Could not load required media.");
    case 0x8200000Cu: return QStringLiteral("Could not reset the Direct3D device.");
    case 0x8200000Du:
      return QStringLiteral(
          "Warning: Nothing will be rendered.\nThe reference rendering device was selected, but\nyour computer only has "
          "a reduced-functionality\nreference device installed. Install the DirectX\nSDK to get the full reference "
          "device.\n");
    case 0x8200000Eu: return QStringLiteral("Could not initialize the Direct3D device.");
    case 0x8007000Eu: return QStringLiteral("Not enough memory.");
    case 0x8876017Cu: return QStringLiteral("Not enough video memory.");
    default: return QStringLiteral("Unknown Direct3D error.");
  }
}

HRESULT ZQMD3D::ShowError(HRESULT code, int severity) {
  if (g_fatalShown) return code;
  QString text = ErrorMessage(code);
  if (severity == 2) text += QLatin1String(kReferenceNote);
  if (severity == 1) {
    // Latched before the box opens, so that an error raised while it is showing does not bring up
    // a second one.
    g_fatalShown = true;
    text += QLatin1String(kFatalNote);
  }
  platform::ShowMessageBox(text, platform::MB_OK | platform::MB_ICONWARNING, QStringLiteral("Direct3D"));
  // m_viewWindows may only be read on the interface thread. The close calls are queued, so no view
  // closes underneath the caller that is still reporting the error.
  if (g_fatalShown && OnInterfaceThread()) {
    // The views close, as their windows did; the caller ends the program.
    for (ZQD3DSurface* view : m_viewWindows)
      if (view) QMetaObject::invokeMethod(view, "close", Qt::QueuedConnection);
  }
  return code;
}

void ZQMD3D::SetViewEnabled(int viewIndex, bool enabled) {
  if (viewIndex < 0 || viewIndex >= m_viewCount) return;
  m_enabled[size_t(viewIndex)] = enabled;
}

// The caller must pass an index in range; only a missing view is handled here. The window
// rectangle is in global coordinates, the client rectangle starts at 0,0: a 640 x 480 view at
// (100, 50) gives (100, 50, 640 x 480) and (0, 0, 640 x 480).
void ZQMD3D::ReadViewRects(int viewIndex) {
  ZQD3DSurface* view = m_viewWindows[size_t(viewIndex)];
  if (!view) return;
  m_windowRects[size_t(viewIndex)] = QRect(view->mapToGlobal(QPoint(0, 0)), view->size());
  m_clientRects[size_t(viewIndex)] = view->rect();
}

// Surface and context are built in locals and moved into the members only when everything
// succeeded, so a failure leaves the members untouched.
HRESULT ZQMD3D::CreateDeviceContext() {
  QOpenGLContext* share = QOpenGLContext::globalShareContext();
  if (!share) return kErrNoDirect3D;  // the views could not see the composite
  auto surface = std::make_unique<QOffscreenSurface>();
  surface->setFormat(share->format());
  surface->create();
  auto context = std::make_unique<QOpenGLContext>();
  context->setFormat(share->format());
  context->setShareContext(share);
  // create() can succeed without the requested sharing, hence the comparison of the share groups.
  if (!surface->isValid() || !context->create() || context->shareGroup() != share->shareGroup())
    return kErrNoDirect3D;
  m_surface = std::move(surface);
  m_device = std::move(context);
  return 0;
}

// Zero means success and any other value failure, so a hook returning 1 stops the start too.
// Failures past the thread check are shown as fatal, and those after the context exists close the
// device first.
HRESULT ZQMD3D::StartDevice(int viewIndex) {
  if (!OnInterfaceThread()) return kErrFail;
  // Counts attempts, including those that fail further down.
  ++m_startCount;
  if (viewIndex < 0 || viewIndex >= m_viewCount || !m_viewWindows[size_t(viewIndex)])
    return ShowError(kErrNoWindow, 1);
  if (HRESULT hr = CreateDeviceContext()) return ShowError(hr, 1);

  // The context's own report, and the screens as display modes.
  display::GlContextReport report;
  // If the context cannot be made current, the report keeps its default values and goes to
  // Enumerate like that.
  if (MakeDeviceCurrent()) {
    QOpenGLFunctions* f = m_device->functions();
    auto text = [f](GLenum name) {
      const GLubyte* s = f->glGetString(name);
      // glGetString may return null, from which a std::string must not be constructed.
      return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
    };
    report.valid = true;
    report.vendor = text(GL_VENDOR);
    report.renderer = text(GL_RENDERER);
    report.version = text(GL_VERSION);
    GLint maxTexture = 0;
    f->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    report.maxTextureSize = maxTexture;
    const QSurfaceFormat format = m_device->format();
    report.redBits = format.redBufferSize();
    report.greenBits = format.greenBufferSize();
    report.blueBits = format.blueBufferSize();
    // Qt reports -1 for an alpha size that was not specified; it counts as no alpha bits.
    report.alphaBits = std::max(format.alphaBufferSize(), 0);
    DoneDeviceCurrent();
  }
  m_contextReport = report;
  std::vector<display::DisplayMode> screens;
  for (QScreen* screen : QGuiApplication::screens()) {
    // Qt gives logical sizes, so the pixel ratio restores physical pixels: 1280 x 720 at 1.5
    // becomes 1920 x 1080. Adding 0.5 rounds the rate to the nearest integer, 59.94 to 60.
    const QSize size = screen->size() * screen->devicePixelRatio();
    screens.push_back({uint32_t(size.width()), uint32_t(size.height()), uint32_t(screen->refreshRate() + 0.5),
                       display::FormatOfScreenDepth(screen->depth())});
  }
  if (HRESULT hr = m_catalog.Enumerate(report, screens)) {
    CloseDevice();
    return ShowError(hr, 1);
  }
  ReadViewRects(viewIndex);
  HRESULT hr = ChooseDeviceSettings();
  // Each step runs only if the one before returned 0, so PrepareScene already finds the view's
  // rectangles and the chosen settings.
  if (!hr) hr = PrepareScene();
  if (!hr) hr = OpenDevice(viewIndex);
  if (hr) {
    CloseDevice();
    return ShowError(hr, 1);
  }
  SetPaused(false);
  return 0;
}

HRESULT ZQMD3D::ChooseDeviceSettings() {
  QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return kErrNoCompatibleDevice;
  const QSize size = primary->size() * primary->devicePixelRatio();
  const display::DisplayMode desktop{uint32_t(size.width()), uint32_t(size.height()),
                                     uint32_t(primary->refreshRate() + 0.5),
                                     display::FormatOfScreenDepth(primary->depth())};
  if (!display::FindWindowedCombo(m_catalog, desktop, false, false, m_choice)) return kErrNoCompatibleDevice;
  // The composite must also fit in one texture.
  const display::DeviceInfo* device = m_choice.GetDevice();
  // One side too long is enough to refuse: a minimum width of 4096 fails against a texture limit
  // of 2048 whatever the height.
  if (!device || int64_t(m_catalog.minFullscreenWidth) > device->maxTextureSize ||
      int64_t(m_catalog.minFullscreenHeight) > device->maxTextureSize)
    return kErrNoCompatibleDevice;
  return 0;
}

HRESULT ZQMD3D::OpenDevice(int viewIndex) {
  if (!MakeDeviceCurrent()) return kErrNoDirect3D;
  HRESULT hr = CreateLastingObjects();
  if (hr) {
    // A failed create hook may have made some of its objects. Its flag is still false, so
    // CloseDevice would skip the group; the release hook is called here instead, with the context
    // current, and must cope with a half-built set.
    ReleaseLastingObjects();
  } else {
    m_lastingObjects = true;
    hr = CreateResetObjects(viewIndex);
    if (!hr) {
      m_resetObjects = true;
      DoneDeviceCurrent();
      return 0;
    }
    ReleaseResetObjects();
  }
  DoneDeviceCurrent();
  CloseDevice();
  return hr;
}

// m_deviceLost is cleared only after the last step. Each earlier return leaves it set, so the next
// cycle tries again.
HRESULT ZQMD3D::ResetDevice() {
  // A lost context cannot be reset: a new one takes its place, and every
  // layer reaches it again.
  if (m_resetObjects) {
    m_resetObjects = false;
    // Lets the hook delete its objects in the old context if that is still usable. If it is not,
    // the hook runs without this context being current.
    if (m_device && m_device->isValid() && m_surface) m_device->makeCurrent(m_surface.get());
    ReleaseResetObjects();
    DoneDeviceCurrent();
  }
  const int first = FirstViewWithWindow();
  m_device.reset();
  m_surface.reset();
  if (HRESULT hr = CreateDeviceContext()) return hr;
  if (first < 0) {
    ReleaseResetObjects();
    return kErrFail;
  }
  if (!MakeDeviceCurrent()) return kErrResetFailed;
  const HRESULT hr = CreateResetObjects(first);
  DoneDeviceCurrent();
  if (hr) {
    ReleaseResetObjects();
    return hr;
  }
  m_resetObjects = true;
  m_deviceLost = false;
  // The new context holds none of the uploaded pictures, so unchanged layers have to be sent again
  // too.
  MarkAllLayersForUpload();
  return 0;
}

// Does nothing without a context, so the second call after a failed OpenDevice is harmless. The
// release hooks run in reverse order of creation and before the context is destroyed; each flag is
// cleared before its hook, so a nested call cannot release the group twice.
void ZQMD3D::CloseDevice() {
  if (!m_device) return;
  if (OnInterfaceThread() && m_device->isValid() && m_surface) m_device->makeCurrent(m_surface.get());
  if (m_resetObjects) {
    m_resetObjects = false;
    ReleaseResetObjects();
  }
  if (m_lastingObjects) {
    m_lastingObjects = false;
    ReleaseLastingObjects();
  }
  DoneDeviceCurrent();
  m_device.reset();
  m_surface.reset();
}

void ZQMD3D::RequestDisplayCycle(bool uploadArena) {
  if (uploadArena) m_pendingArena = true;
  // exchange returns the old value, so only the request that turns the flag from false to true
  // posts a cycle. The arena flag is set first, so that cycle finds it. The flag has to be cleared
  // by whoever handles the posted cycle, or later requests post nothing.
  if (!m_cyclePosted.exchange(true)) PostDisplayCycle();
}

HRESULT ZQMD3D::RenderAndPresent(bool uploadArena) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) {
    RequestDisplayCycle(uploadArena);
    return 0;
  }
  // Recorded ahead of the early returns, so a failed reset or a skipped cycle does not lose the
  // upload.
  if (uploadArena) m_pendingArena = true;
  if (m_deviceLost) {
    std::lock_guard<platform::CriticalSection> guard(m_deviceLock);
    if (HRESULT hr = ResetDevice()) return hr;
  }
  // No time has passed since the last cycle, as with two calls inside one clock reading.
  if (RendererClock(6) == 0.0f) return 0;  // the request stays pending
  if (HRESULT hr = AdvanceScene()) return hr;
  // Taking and clearing the flag in one step keeps a request that arrives during ComposeFrame for
  // the next cycle.
  const bool arena = m_pendingArena.exchange(false);
  m_arenaUploaded = false;
  const HRESULT hr = ComposeFrame(arena);
  // Comes before the error return, so a failed frame that did not upload the arena also keeps the
  // request.
  if (arena && !m_arenaUploaded) m_pendingArena = true;
  if (hr) return hr;
  for (int i = 0; i < m_viewCount; ++i) {
    // Locked per view, so a thread waiting for the device lock can get in between. update() only
    // schedules a repaint; it does not paint here.
    std::lock_guard<platform::CriticalSection> guard(m_deviceLock);
    if (ZQD3DSurface* view = m_viewWindows[size_t(i)]; view && m_enabled[size_t(i)] && ViewChangedInLastFrame(i))
      view->update();
  }
  return 0;
}

HRESULT ZQMD3D::HandleViewResize() {
  if (m_ignoreSizeChanges || !OnInterfaceThread()) return 0;
  std::lock_guard<platform::CriticalSection> guard(m_deviceLock);
  for (int i = 0; i < m_viewCount; ++i) {
    if (!m_viewWindows[size_t(i)]) continue;
    // SetPaused overrides are called with m_deviceLock held.
    SetPaused(true);
    ReadViewRects(i);
    SetPaused(false);
  }
  return 0;
}

// ZQMD3D: the renderer every video view is shown through. It owns the one
// graphics device (an OpenGL context of its own, sharing its objects with
// every view's context), checks what the context offers, runs the display
// cycle (compose, then let each view present its tile) and reports device
// failures in the renderer's own message boxes. What is composed belongs to
// the derived window (ZQD3DWnd); this class defines the hooks and calls them.
//
// Every OpenGL call happens on the interface thread. Other threads ask for a
// display cycle with RequestDisplayCycle, which never waits.
#pragma once

#include <QRect>
#include <QString>
#include <atomic>
#include <memory>
#include <vector>

#include "display/D3DEnumeration.h"
#include "platform/Lock.h"

class QOffscreenSurface;
class QOpenGLContext;
class ZQD3DSurface;

using display::HRESULT;

class ZQMD3D {
 public:
  // The renderer's own failure codes.
  static constexpr HRESULT kErrNoDirect3D = HRESULT(0x82000001u);
  static constexpr HRESULT kErrNoWindow = HRESULT(0x82000002u);
  static constexpr HRESULT kErrNoCompatibleDevice = HRESULT(0x82000003u);
  static constexpr HRESULT kErrNonZeroRefCount = HRESULT(0x8200000Au);
  static constexpr HRESULT kErrResetFailed = HRESULT(0x8200000Cu);
  static constexpr HRESULT kErrNullReference = HRESULT(0x8200000Du);
  static constexpr HRESULT kErrInitDevice = HRESULT(0x8200000Eu);
  static constexpr HRESULT kErrFail = HRESULT(0x80004005u);
  static constexpr HRESULT kErrOutOfMemory = HRESULT(0x8007000Eu);
  static constexpr HRESULT kErrOutOfVideoMemory = HRESULT(0x8876017Cu);

  ZQMD3D(int viewCount, int rows);
  virtual ~ZQMD3D();
  ZQMD3D(const ZQMD3D&) = delete;
  ZQMD3D& operator=(const ZQMD3D&) = delete;

  // Hooks, in the order the renderer calls them; the base does nothing.
  virtual HRESULT PrepareScene() { return 0; }
  virtual HRESULT CreateLastingObjects() { return 0; }
  virtual HRESULT CreateResetObjects(int /*viewIndex*/) { return 0; }
  virtual HRESULT AdvanceScene() { return 0; }
  virtual HRESULT ReleaseResetObjects() { return 0; }
  virtual HRESULT ReleaseLastingObjects() { return 0; }
  virtual HRESULT ComposeFrame(bool /*uploadArena*/) { return 0; }
  // Creates the device for the view registered at viewIndex; 0 or the
  // failure, which has been shown.
  virtual HRESULT StartDevice(int viewIndex);
  virtual void SetPaused(bool /*paused*/) {}

  // One display cycle, on the interface thread (from any other thread it
  // becomes a request). An arena upload asked for is kept until a composed
  // frame carried it.
  HRESULT RenderAndPresent(bool uploadArena);
  // Any thread: records the request and posts one coalesced cycle.
  void RequestDisplayCycle(bool uploadArena);
  // Re-reads every view's size. A view's surface resizes on its own, so no
  // device reset follows.
  HRESULT HandleViewResize();
  void SetViewEnabled(int viewIndex, bool enabled);

  // Shows the code's message titled "Direct3D" (severity 1 fatal, 2 the
  // reference-rasterizer note, 0 nothing appended); once a fatal error was
  // shown nothing more is. Returns code.
  HRESULT ShowError(HRESULT code, int severity);
  static QString ErrorMessage(HRESULT code);

  int GetViewCount() const { return m_viewCount; }
  int GetRows() const { return m_rows; }
  platform::CriticalSection& DeviceLock() { return m_deviceLock; }
  bool IsDeviceLost() const { return m_deviceLost; }
  bool HasDevice() const { return m_device != nullptr; }

  // Test hooks: the process-wide fatal state, the count of OpenGL entry
  // points reached off the interface thread (refused), and the clock.
  static void ResetFatalErrorForTest();
  static int OffThreadGlCallCount();
  using ClockReading = double (*)();
  static void SetClockForTest(ClockReading reading);
  // How often a device was started; a lost device (the next cycle makes a
  // new context).
  int DeviceStartCount() const { return m_startCount; }
  void SimulateDeviceLossForTest() { m_deviceLost = true; }

 protected:
  // True on the interface thread; elsewhere counts the attempt and is false.
  static bool OnInterfaceThread();
  bool MakeDeviceCurrent();
  void DoneDeviceCurrent();
  QOpenGLContext* DeviceContext() const { return m_device.get(); }
  // Posts one display cycle to the interface thread (the window does).
  virtual void PostDisplayCycle() {}
  // Whether the last composed frame changed what view i shows; a view whose
  // picture stayed is not repainted.
  virtual bool ViewChangedInLastFrame(int) const { return true; }
  // Every layer, the arena included, must reach the device again.
  virtual void MarkAllLayersForUpload() {}
  int FirstViewWithWindow() const;
  // Seconds since the previous reading of command 6.
  float RendererClock(int command);
  // The clock's reading in seconds (the test clock when one is set).
  static double ClockSeconds();
  // Releases the reset and lasting objects and the context.
  void CloseDevice();

  platform::CriticalSection m_deviceLock;
  const int m_viewCount;
  const int m_rows;
  bool m_windowed = true;
  bool m_ignoreSizeChanges = false;
  bool m_deviceLost = false;
  bool m_lastingObjects = false;
  bool m_resetObjects = false;
  std::vector<ZQD3DSurface*> m_viewWindows;  // interface thread only
  std::unique_ptr<std::atomic<bool>[]> m_hasViewWindow;
  std::unique_ptr<std::atomic<bool>[]> m_enabled;
  std::vector<QRect> m_windowRects, m_clientRects;
  display::AdapterCatalog m_catalog;
  display::DeviceChoice m_choice;
  display::GlContextReport m_contextReport;
  std::atomic<bool> m_pendingArena{false};
  std::atomic<bool> m_cyclePosted{false};
  // Set by ComposeFrame when the arena layer reached the device.
  bool m_arenaUploaded = false;

 private:
  HRESULT CreateDeviceContext();
  HRESULT OpenDevice(int viewIndex);
  HRESULT ResetDevice();
  HRESULT ChooseDeviceSettings();
  void ReadViewRects(int viewIndex);

  std::unique_ptr<QOffscreenSurface> m_surface;
  std::unique_ptr<QOpenGLContext> m_device;
  double m_lastClock = 0.0;
  int m_startCount = 0;
};

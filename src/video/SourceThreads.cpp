#include "video/SourceThreads.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "platform/Event.h"
#include "video/CameraDelay.h"
#include "video/CMediaTimer.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {

struct SlotThreads {
  platform::Event frameReady{false, false};   // "FrameReadyEvent%d"
  platform::Event fileStep{false, false};     // "ShowFileFrameEvent%d"
  platform::Event fileDone{true, false};      // "ShowFileFrameDoneEvent%d"
  platform::Event pgrWake{false, false};
  std::atomic<uint8_t> fileStepFlag{0};
  std::atomic<uint8_t> pgrGrabReady{0};
  // Counts the captures stopped: a frame waited for in one capture is not
  // handed over in the next.
  std::atomic<uint32_t> pgrCapture{0};
  std::atomic<bool> frameReadyCreated{false};
  platform::NamedThread cameraFrame, fileFrame, pgrGrab;
};

struct Threads {
  SlotThreads perSlot[kMaxSourceSlots];
  platform::Event cameraInit{false, false};  // "EventInitCam"
  platform::Event fileGo{true, false};       // "ShowFileFrameEvent"
  platform::NamedThread cameraInitThread;
  std::atomic<bool> pgrStarted{false};

  // A process that ends without StopSourceThreads: the members go in
  // reverse order, the shared events before the slots' threads that wait on
  // them, so every thread is stopped and joined first.
  ~Threads() {
    RequestStopAll();
    JoinAll();
  }
  // Stop requests, and a wake-up for every wait that does not watch them.
  void RequestStopAll() {
    cameraInitThread.RequestStop();
    for (SlotThreads& st : perSlot) {
      st.cameraFrame.RequestStop();
      st.fileFrame.RequestStop();
      st.pgrGrab.RequestStop();
    }
    fileGo.Set();
    for (SlotThreads& st : perSlot) {
      st.fileStep.Set();
      st.fileDone.Set();
    }
  }
  void JoinAll() {
    cameraInitThread.Join();
    for (SlotThreads& st : perSlot) {
      st.cameraFrame.Join();
      st.fileFrame.Join();
      st.pgrGrab.Join();
    }
  }
};

Threads& T() {
  static Threads t;
  return t;
}

std::atomic<CamerasInitialisedHook> g_initialisedHook{nullptr};

bool DefaultStarter(platform::NamedThread& thread, const std::string& name,
                    std::function<void(platform::NamedThread&)> body, platform::ThreadPriority priority) {
  return thread.Start(name, std::move(body), priority);
}
std::atomic<SourceThreadStarter> g_starter{&DefaultStarter};

bool StartThread(platform::NamedThread& thread, const std::string& name, std::function<void(platform::NamedThread&)> body,
                 platform::ThreadPriority priority) {
  SourceThreadStarter s = g_starter.load();
  return (s ? s : &DefaultStarter)(thread, name, std::move(body), priority);
}

int SlotsInUse() { return std::min(g_NumSourceSlots.load(), kMaxSourceSlots); }

void RefuseSource(int slot, const char* what) {
  ZORV_LOG("C112", "Cannot start the %s thread of source %d; the source is switched off", what, slot + 1);
  g_CameraSwitches[slot].store(0);
  g_FileSwitches[slot].store(0);
  if (VideoSource* s = g_pVideoSources[slot].load()) s->SetSourceType(-1);
}

void CameraFrameThread(int slot, platform::NamedThread& self) {
  SlotThreads& st = T().perSlot[slot];
  while (!self.StopRequested()) {
    VideoSource* src = g_pVideoSources[slot].load();
    AvtCamera* cam = src ? src->GetAvtCamera() : nullptr;
    // Without a camera nothing can signal frames: block until one does.
    const uint32_t timeout =
        cam && cam->IsConnected() ? uint32_t(g_FrameWaitTimeoutMs.load()) : platform::kInfinite;
    const int woken = platform::Event::WaitAny({&st.frameReady, &self.StopEvent()}, timeout);
    if (self.StopRequested()) break;
    src = g_pVideoSources[slot].load();
    if (woken < 0 && src) {
      // No frame within the wait: a command waiting for a frame acts now.
      if (VideoSourceEngine* engine = src->GetEngine()) {
        platform::CSLock lock(engine->EngineLock());
        engine->ActOnWaitingCommandsAtStop();
      }
    }
    if (!src || g_HoldFlags[3][slot].load()) continue;
    cam = src->GetAvtCamera();
    VideoSourceEngine* engine = src->GetEngine();
    if (!cam || !cam->IsConnected() || !engine) continue;
    CFGCamera* fg = cam->GetFireGrabCamera();
    if (!fg) continue;
    for (;;) {
      bool last = false;
      {
        platform::CSLock lock(engine->EngineLock());
        std::lock_guard<platform::CriticalSection> use(cam->FrameUseLock());
        FGFRAME frame;
        if (fg->GetFrame(&frame, 0) != FCE_NOERROR) break;
        uint32_t words[3] = {0, 0, 0};
        if (frame.pData && frame.Length >= sizeof(words)) std::memcpy(words, frame.pData, sizeof(words));
        if (src->GetSourceType() == 1 && !AnyHoldFlag(slot))
          engine->ProcessAvtFrame(frame.pData, words[0], engine->IsFreeRunning() ? words[1] : words[2]);
        fg->PutFrame(&frame);
        last = (frame.Flags & FGF_LAST) != 0;
      }
      // Behind the camera the next frame is there at once: whoever waits
      // for the engine (the interface) has it first.
      platform::LetWaitersIn(engine->EngineLock());
      if (last) break;
    }
  }
}

void FileFrameThread(int slot, platform::NamedThread& self) {
  SlotThreads& st = T().perSlot[slot];
  std::vector<platform::Event*> done;
  for (int i = 0; i < SlotsInUse(); ++i) done.push_back(&T().perSlot[i].fileDone);
  while (!self.StopRequested()) {
    if (platform::Event::WaitAny({&T().fileGo, &self.StopEvent()}) != 0) continue;
    if (platform::Event::WaitAny({&st.fileStep, &self.StopEvent()}) != 0) continue;
    // Shut-down signals every done event, so this wait ends then too.
    if (!platform::Event::WaitAll(done)) continue;
    if (self.StopRequested()) break;
    VideoSource* src = g_pVideoSources[slot].load();
    VideoSourceEngine* engine = src ? src->GetEngine() : nullptr;
    if (!engine) continue;
    platform::CSLock lock(engine->EngineLock());
    if (engine->IsVideoFileLoaded()) {
      st.fileDone.Reset();
      st.fileStepFlag.store(0);
      engine->AdvanceFilePlayback();
      st.fileDone.Set();
      st.fileStepFlag.store(1);
    }
  }
}

constexpr uint32_t kPgrRetryPauseMs = 10;

void PgrGrabThread(int slot, platform::NamedThread& self) {
  SlotThreads& st = T().perSlot[slot];
  while (!self.StopRequested()) {
    VideoSource* src = g_pVideoSources[slot].load();
    PgrCamera* pgr = src ? src->GetPgrCamera() : nullptr;
    const bool usable = pgr && pgr->IsConnected() && pgr->GetCamera() && !AreFrameThreadsSuspended() &&
                        g_SourceMode.load() == ZQM_VIDEO_SRC_CAMERAS;
    FlyCapture2::Image image;
    // Idle (no camera, suspended, file mode): wait for a wake-up.
    if (!usable) {
      platform::Event::WaitAny({&st.pgrWake, &self.StopEvent()});
      continue;
    }
    const uint32_t capture = st.pgrCapture.load();
    const FlyCapture2::Error waited = pgr->GetCamera()->WaitForBufferEvent(&image, 0);
    if (waited != FlyCapture2::PGRERROR_OK) {
      // A failed or timed-out wait skips only this pass: the next frame is
      // waited for again. Capture stopped has nothing to wait for until the
      // next start wakes the thread; any other failure pauses briefly so that
      // a camera failing at once does not spin the processor.
      if (waited == FlyCapture2::PGRERROR_ISOCH_NOT_STARTED)
        platform::Event::WaitAny({&st.pgrWake, &self.StopEvent()});
      else if (waited != FlyCapture2::PGRERROR_TIMEOUT)
        platform::Event::WaitAny({&st.pgrWake, &self.StopEvent()}, kPgrRetryPauseMs);
      continue;
    }
    if (!st.pgrGrabReady.load()) continue;  // dropped
    VideoSourceEngine* engine = src->GetEngine();
    if (!engine) continue;
    {
      platform::CSLock lock(engine->EngineLock());
      // The capture may have stopped while this thread waited for the lock:
      // the frame's buffer is then the camera's again, or already freed.
      if (st.pgrCapture.load() != capture) continue;
      // The wait for the frame may outlast a switch to file mode; such a
      // frame is not handed to the engine.
      if (!AnyHoldFlag(slot) && g_SourceMode.load() == ZQM_VIDEO_SRC_CAMERAS) {
        st.pgrGrabReady.store(0);
        const uint8_t* data = image.GetData();
        const FlyCapture2::TimeStamp stamp = image.GetTimeStamp();
        const uint32_t counter = image.GetMetadata().embeddedFrameCounter;
        if (data) engine->ProcessPgrFrame(data, stamp, counter);
        st.pgrGrabReady.store(1);
      }
    }
    // Behind the camera the next frame is there at once: whoever waits for
    // the engine (the interface) has it first.
    platform::LetWaitersIn(engine->EngineLock());
  }
}

void CameraInitThread(platform::NamedThread& self) {
  while (!self.StopRequested()) {
    platform::Event::WaitAny({&T().cameraInit, &self.StopEvent()});
    if (self.StopRequested()) break;
    ResetCameras();
    if (self.StopRequested()) break;
    for (int i = 0; i < SlotsInUse(); ++i) {
      VideoSource* src = g_pVideoSources[i].load();
      if (!src) continue;
      src->SetStartDeferred(false);
      if (src->GetSourceType() == 1 && src->GetEngine()) src->StartAvtCapture();
    }
    if (CamerasInitialisedHook h = g_initialisedHook.load()) h();
  }
}

}  // namespace

void SetSourceThreadStarter(SourceThreadStarter starter) { g_starter.store(starter ? starter : &DefaultStarter); }
void SetCamerasInitialisedHook(CamerasInitialisedHook hook) { g_initialisedHook.store(hook); }

bool StartCameraFrameThreads() {
  bool all = true;
  for (int i = 0; i < SlotsInUse(); ++i) {
    SlotThreads& st = T().perSlot[i];
    st.frameReady.Reset();
    st.frameReadyCreated.store(true);
    if (st.cameraFrame.IsRunning()) continue;
    if (!StartThread(st.cameraFrame, "CamFrame" + std::to_string(i),
                     [i](platform::NamedThread& self) { CameraFrameThread(i, self); },
                     platform::ThreadPriority::TimeCritical)) {
      RefuseSource(i, "camera frame");
      all = false;
    }
  }
  T().cameraInit.Reset();
  if (!T().cameraInitThread.IsRunning() &&
      !StartThread(T().cameraInitThread, "CamInit", [](platform::NamedThread& self) { CameraInitThread(self); },
                   platform::ThreadPriority::Normal)) {
    ZORV_LOG("C112", "Cannot start the camera initialisation thread");
    all = false;
  }
  return all;
}

bool StartFileFrameThreads() {
  bool all = true;
  T().fileGo.Reset();
  for (int i = 0; i < SlotsInUse(); ++i) {
    SlotThreads& st = T().perSlot[i];
    st.fileStep.Reset();
    // No slot is stepping yet: a done event left clear would hold every
    // other slot's step in its wait for all of them.
    st.fileDone.Set();
    st.fileStepFlag.store(0);
    if (st.fileFrame.IsRunning()) continue;
    if (!StartThread(st.fileFrame, "FileFrame" + std::to_string(i),
                     [i](platform::NamedThread& self) { FileFrameThread(i, self); }, platform::ThreadPriority::Normal)) {
      RefuseSource(i, "file-frame");
      all = false;
    }
  }
  return all;
}

bool StartPgrGrabThreads() {
  if (T().pgrStarted.exchange(true)) return true;
  bool all = true;
  for (int i = 0; i < SlotsInUse(); ++i) {
    SlotThreads& st = T().perSlot[i];
    if (st.pgrGrab.IsRunning()) continue;
    if (!StartThread(st.pgrGrab, "PgrGrab" + std::to_string(i),
                     [i](platform::NamedThread& self) { PgrGrabThread(i, self); },
                     platform::ThreadPriority::TimeCritical)) {
      RefuseSource(i, "Point Grey grab");
      all = false;
    }
  }
  return all;
}

bool ArePgrGrabThreadsRunning() { return T().pgrStarted.load(); }

void SignalFrameReadyEvent(int slot) {
  if (slot < 0 || slot >= kMaxSourceSlots) return;
  SlotThreads& st = T().perSlot[slot];
  if (st.frameReadyCreated.load()) st.frameReady.Set();
}

void SetPgrGrabReady(int slot) {
  if (slot >= 0 && slot < kMaxSourceSlots) T().perSlot[slot].pgrGrabReady.store(1);
}
void WakePgrGrabThread(int slot) {
  if (slot >= 0 && slot < kMaxSourceSlots) T().perSlot[slot].pgrWake.Set();
}
void EndPgrCapture(int slot) {
  if (slot < 0 || slot >= kMaxSourceSlots) return;
  SlotThreads& st = T().perSlot[slot];
  VideoSource* src = g_pVideoSources[slot].load();
  VideoSourceEngine* engine = src ? src->GetEngine() : nullptr;
  if (!engine) {
    // Without an engine the grab thread hands nothing over.
    st.pgrCapture.fetch_add(1);
    return;
  }
  platform::CSLock lock(engine->EngineLock());
  st.pgrCapture.fetch_add(1);
}

void SignalCameraInitEvent() { T().cameraInit.Set(); }

void StepFileSources() {
  T().fileGo.Reset();
  for (int i = 0; i < SlotsInUse(); ++i) {
    if (g_SourceMode.load() != ZQM_VIDEO_SRC_FILES || !g_FileSwitches[i].load()) continue;
    VideoSource* src = g_pVideoSources[i].load();
    VideoSourceEngine* engine = src ? src->GetEngine() : nullptr;
    if (!engine) continue;
    bool loaded;
    {
      // The interface opens and closes the file under the engine's lock.
      platform::CSLock lock(engine->EngineLock());
      loaded = engine->IsVideoFileLoaded();
    }
    if (loaded) T().perSlot[i].fileStep.Set();
  }
  T().fileGo.Set();
}

void HoldFileSources() { T().fileGo.Reset(); }

void ReleaseFileSources() { T().fileGo.Set(); }

void RearmFileFrameEvents() {
  for (int i = 0; i < kMaxSourceSlots; ++i) {
    SlotThreads& st = T().perSlot[i];
    st.fileStep.Reset();
    st.fileDone.Set();
    st.fileStepFlag.store(1);
  }
}

void SetFileFrameDone(int slot) {
  if (slot >= 0 && slot < kMaxSourceSlots) T().perSlot[slot].fileDone.Set();
}
uint8_t GetFileStepFlag(int slot) {
  return slot >= 0 && slot < kMaxSourceSlots ? T().perSlot[slot].fileStepFlag.load() : 0;
}

void CloseSlotEvents(int slot) {
  if (slot < 0 || slot >= kMaxSourceSlots) return;
  SlotThreads& st = T().perSlot[slot];
  st.frameReadyCreated.store(false);
  st.frameReady.Reset();
  st.fileStep.Reset();
}

void FlushAvtCameras() {
  for (int i = 0; i < SlotsInUse(); ++i) {
    VideoSource* src = g_pVideoSources[i].load();
    VideoSourceEngine* engine = src ? src->GetEngine() : nullptr;
    if (!engine || src->GetSourceType() != 1 || !src->GetAvtCamera()) continue;
    platform::CSLock lock(engine->EngineLock());
    src->GetAvtCamera()->DiscardFrames();
    src->GetAvtCamera()->WriteAdvancedRegisters();
  }
}

void ResetCameras() {
  g_CameraResetFlag.store(1);
  auto eligible = [](VideoSource* s) { return s && s->GetEngine() && s->GetAvtCamera() && s->GetSourceType() == 1; };
  for (int i = 0; i < SlotsInUse(); ++i) {
    VideoSource* s = g_pVideoSources[i].load();
    if (eligible(s) && g_CameraSwitches[i].load()) s->StopAvtCapture();
  }
  for (int i = 0; i < SlotsInUse(); ++i) {
    VideoSource* s = g_pVideoSources[i].load();
    if (!eligible(s)) continue;
    s->ReconnectAvtCamera();
    if (g_pZorvLog) {
      g_pZorvLog->SetLocation("ZQMVideoSrcThreadCam", 339, 0);
      g_pZorvLog->LogMessage("C110", "Camera %d reset", i + 1);
    }
    g_CaptureLog.Print("C110", "Camera %d reset", i + 1);
    // The waits are for cameras that need them: one that says it is back
    // ends them.
    CameraDelayUntil(1000, [s] { return s->GetAvtCamera() && s->GetAvtCamera()->IsReady(); });
  }
  FlushAvtCameras();
  CameraDelayUntil(5000, [&] {
    for (int i = 0; i < SlotsInUse(); ++i) {
      VideoSource* s = g_pVideoSources[i].load();
      if (eligible(s) && !s->GetAvtCamera()->IsReady()) return false;
    }
    return true;
  });
  for (int i = 0; i < SlotsInUse(); ++i) {
    VideoSource* s = g_pVideoSources[i].load();
    if (eligible(s) && g_CameraSwitches[i].load()) s->StartAvtCamera();
  }
  g_CameraResetFlag.store(0);
}

void StopSourceThreads() {
  Threads& t = T();
  CancelCameraDelays(true);
  t.RequestStopAll();
  for (int i = 0; i < kMaxSourceSlots; ++i)
    if (VideoSource* s = g_pVideoSources[i].load(); s && s->GetPgrCamera()) s->GetPgrCamera()->StopCapture();
  t.JoinAll();
  t.pgrStarted.store(false);
  t.fileGo.Reset();
  for (int i = 0; i < kMaxSourceSlots; ++i) {
    t.perSlot[i].fileStep.Reset();
    t.perSlot[i].fileDone.Reset();
    t.perSlot[i].pgrWake.Reset();
  }
  t.cameraInit.Reset();
  CancelCameraDelays(false);
}

void ShutDownVideoSources(std::initializer_list<CMediaTimer*> timers) {
  for (CMediaTimer* timer : timers)
    if (timer) timer->Stop();
  SuspendAllFrameThreads();
  StopSourceThreads();
  for (int i = 0; i < kMaxSourceSlots; ++i) delete g_pVideoSources[i].exchange(nullptr);
  // The threads are joined and the sources gone: the next sources start
  // unheld (a suspend left set would keep their frame threads idle).
  for (auto& row : g_HoldFlags)
    for (auto& hold : row) hold.store(0);
}

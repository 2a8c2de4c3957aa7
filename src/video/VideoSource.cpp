/*
 * Ties the cameras of one source slot to the engine that processes their frames, keeping frame
 * rate, image size and trigger mode the same on both sides. CreateEngine comes first, as most
 * other methods do nothing without an engine. The first start of a camera opens it, applies stored
 * settings and hands its rates to the engine; later starts refresh the engine and resume capture.
 * Rate changes go from SetFrameRate through a method per camera family, with capture stopped
 * around them. Frame threads process frames under the engine lock, so steps that must not meet a
 * frame halfway take that lock too.
 */
#include "video/VideoSource.h"

#include "app/ZorvUtil.h"
#include "video/CameraList.h"
#include "video/SourceThreads.h"
#include "video/VideoSourceTable.h"

namespace {
// The codes tell the engine which model delivers the frames: 2 to 5 here, 6 and 7 for the Point
// Grey models below, and 1 set directly by StartDirectShowCamera. A model not listed gives 0.
int CameraModelCode(const AvtCamera& c) {
  if (c.IsGuppyF033C()) return 3;
  if (c.IsStingrayF033C()) return 2;
  if (c.IsPikeF032C()) return 4;
  if (c.IsPikeF100C()) return 5;
  return 0;
}
int CameraModelCode(const PgrCamera& c) {
  if (c.IsFireflyColor()) return 6;
  if (c.IsFireflyMono()) return 7;
  return 0;
}
// A divisor of zero or less counts as 1, so the size calculations can neither divide by zero nor
// turn negative through it.
int Divisor() { return g_DisplayScaleDivisor > 0 ? g_DisplayScaleDivisor : 1; }
}  // namespace

VideoSource::VideoSource() = default;

// The frame threads must be joined before this runs, as ShutDownVideoSources does: clearing the
// published pointers stops new lookups but does not wait for a thread that already holds one. The
// cameras are closed while the engine still exists, and closing the slot's events makes a late
// frame signal have no effect.
VideoSource::~VideoSource() {
  avtPtr_.store(nullptr);
  pgrPtr_.store(nullptr);
  enginePtr_.store(nullptr);
  if (avt_) avt_->Close(true);
  avt_.reset();
  if (pgr_) pgr_->Close();
  pgr_.reset();
  engine_.reset();
  CloseSlotEvents(slot_.load());
}

bool VideoSource::CreateEngine(QObject* ownerWindow, QObject* viewWindow, int width, int height, int slot) {
  slot_.store(slot);
  ownerWindow_ = ownerWindow;
  viewWindow_ = viewWindow;
  // Holds back the capture starts that check this flag until the camera initialisation thread has
  // reset the cameras and cleared it.
  startDeferred_.store(1);
  SetIoBoardNotifyWindow(ownerWindow);
  frameWidth_ = width;
  frameHeight_ = height;
  displayWidth_ = width / Divisor();
  displayHeight_ = height / Divisor();
  VideoSourceEngineFactory factory = GetVideoSourceEngineFactory();
  if (!factory) return false;
  // Withdrawn before the assignment below, which destroys an engine left from an earlier call. The
  // new one is published only after Init, so no other thread meets it half set up; if the factory
  // returns null, nothing is published.
  enginePtr_.store(nullptr);
  engine_ = factory();
  if (!engine_) return false;
  int count = 0;
  // The first camera in the list decides which model is counted. If it is none of these four, the
  // engine is given 0.
  if (g_CameraList.IsStingrayF033C(0)) count = g_CameraList.GetStingrayCount();
  else if (g_CameraList.IsPike(0)) count = g_CameraList.GetPikeCount();
  else if (g_CameraList.IsFireflyColor(0)) count = g_CameraList.GetFireflyColorCount();
  else if (g_CameraList.IsFireflyMono(0)) count = g_CameraList.GetFireflyMonoCount();
  engine_->Init(slot, count, width, height);
  engine_->SetNotifyWindow(ownerWindow);
  enginePtr_.store(engine_.get());
  return true;
}

// The sizes are kept even without an engine. The engine changes its own size under its lock, so
// the change cannot fall in the middle of a frame being processed.
void VideoSource::SetFrameSize(int width, int height, int displayWidth, int displayHeight, bool reset) {
  frameWidth_ = width;
  frameHeight_ = height;
  displayWidth_ = displayWidth;
  displayHeight_ = displayHeight;
  if (!engine_) return;
  platform::CSLock lock(engine_->EngineLock());
  engine_->ChangeFrameSize(width, height, reset);
}

void VideoSource::AttachView(QObject* ownerWindow, QObject* viewWindow) {
  ownerWindow_ = ownerWindow;
  viewWindow_ = viewWindow;
  // Views of other slots come and go without redirecting the I/O board's messages; slot 0 alone
  // decides here, and again in DetachView.
  if (slot_.load() == 0) SetIoBoardNotifyWindow(ownerWindow);
  if (engine_) engine_->SetVideoWindowAttached(true);
}

void VideoSource::DetachView() {
  if (engine_) engine_->SetVideoWindowAttached(false);
  if (slot_.load() == 0) SetIoBoardNotifyWindow(nullptr);
  ownerWindow_ = nullptr;
  viewWindow_ = nullptr;
}

// An AVT camera goes before a Point Grey one. 0 means that neither is open, which is also the
// answer for a DirectShow camera.
uint32_t VideoSource::GetCameraId() const {
  if (avt_) return avt_->GetUniqueIdLow();
  if (pgr_) return pgr_->GetSerialNumber();
  return 0;
}

// 1 is a camera, 0 a video file and -1 a source switched off, the value set when one of the slot's
// threads cannot be created.
void VideoSource::SetSourceType(int type) {
  sourceType_.store(type);
  if (engine_) engine_->SetSourceType(type);
}

// The size of an open camera goes before the stored frame size, which stays unchanged. The
// division drops the remainder: a 752 x 480 Point Grey image with a divisor of 3 is shown at 250 x
// 160.
void VideoSource::RecomputeDisplaySize() {
  if (!engine_) return;
  const int w = avt_ ? int(avt_->GetFrameWidth()) : pgr_ ? pgr_->GetFrameWidth() : frameWidth_;
  const int h = avt_ ? int(avt_->GetFrameHeight()) : pgr_ ? pgr_->GetFrameHeight() : frameHeight_;
  displayWidth_ = w / Divisor();
  displayHeight_ = h / Divisor();
}

// Uses the engine unchecked, so the caller must have tested it.
void VideoSource::TakeCameraRates(int fps, int maxFps) {
  RecomputeDisplaySize();
  engine_->SetCameraFrameRate(fps);
  engine_->SetMaxRecordingRate(maxFps);
  engine_->ClearImageNoise();
}

// The camera frame threads of all slots share this one timeout, so the rate of slot 0 sets it and
// the other slots leave it alone.
void VideoSource::UpdateFrameWaitTimeout(int fps) {
  if (slot_.load() == 0) g_FrameWaitTimeoutMs.store(FrameWaitTimeoutFor(fps));
}

void VideoSource::ReapplyAvtPacketSize() {
  // Under the engine lock: the common packet size re-makes the frame
  // buffers, which a frame thread must not be reading at that moment.
  platform::CSLock lock(engine_->EngineLock());
  // The camera's current trigger setting picks the calculation, so a change of trigger mode has to
  // reach the camera before this is called.
  if (avt_->GetTrigger()) avt_->ApplyCommonPacketSize();
  else avt_->ComputePacketSize();
}

void VideoSource::StartAvtCamera() {
  if (!engine_) return;
  if (!avt_) {
    auto cam = std::make_unique<AvtCamera>();
    cam->slotIndex = slot_.load();
    engine_->SetOutputMode(g_ApplicationOutputMode);
    cam->outputMode = g_ApplicationOutputMode;
    if (g_CameraList.IsStingrayF033C(0)) cam->sameModelCount = g_CameraList.GetStingrayCount();
    else if (g_CameraList.IsPike(0)) cam->sameModelCount = g_CameraList.GetPikeCount();
    const bool opened = cam->Open();
    if (!opened) return;  // the source stays without video; the driver closes itself
    // Kept and published only once open, so other threads never find a camera that failed to open;
    // after a failure avt_ stays null and the next call tries again.
    avt_ = std::move(cam);
    avtPtr_.store(avt_.get());
    name_ = QString::fromLatin1(avt_->GetModelName());
    engine_->SetCameraModelCode(CameraModelCode(*avt_));
    engine_->CalibrateCameraClock();
    engine_->RequestBufferRebuild();
    engine_->RequestLayerRedraw();
    avt_->SetDefaultFrameRateAndSetup();
    if (avtSettings_) {
      avt_->ApplySettings(*avtSettings_);
      SetFrameRate(avtSettings_->frameRate);
    }
    // Must come before ApplyTriggerMode, which reads the rate back from the engine to set the
    // board's clock or the camera.
    TakeCameraRates(avt_->GetFrameRate(), avt_->GetMaxFrameRate());
    UpdateFrameWaitTimeout(avt_->GetFrameRate());
    ApplyTriggerMode();
    avt_->PrepareAndStart(IsStartDeferred());
    return;
  }
  // From here on the camera was already open. Stored settings and trigger mode are not applied
  // again; the engine gets the current size and rates, and capture resumes unless it is deferred.
  // The lock is taken step by step, so frame threads and the interface can get in between.
  RecomputeDisplaySize();
  engine_->RequestBufferRebuild();
  engine_->RequestLayerRedraw();
  {
    // The frame's watchdog reads the rate and the count every second.
    platform::CSLock lock(engine_->EngineLock());
    engine_->SetCameraFrameRate(avt_->GetFrameRate());
    engine_->SetMaxRecordingRate(avt_->GetMaxFrameRate());
  }
  ReapplyAvtPacketSize();
  {
    // The status bar reads the noise level every second.
    platform::CSLock lock(engine_->EngineLock());
    engine_->ClearImageNoise();
  }
  avt_->WriteAdvancedRegisters();
  {
    platform::CSLock lock(engine_->EngineLock());
    engine_->ResetFrameCounter();
  }
  if (!IsStartDeferred()) avt_->StartCapture();
}

// Free running, the camera paces itself; otherwise the I/O board clocks it at the engine's rate,
// and without a board the camera is still switched to trigger. Capture is stopped during the
// switch and restarted after the lock is released.
void VideoSource::ApplyTriggerMode() {
  if (!engine_ || !avt_) return;
  if (engine_->IsFreeRunning()) {
    platform::CSLock lock(engine_->EngineLock());
    avt_->StopCapture();
    avt_->SetTrigger(false);
    avt_->WriteAdvancedRegisters();
    engine_->ResetFrameCounter();
    engine_->SetTriggerMode(false);
    // Follows the two trigger switches because ApplyAvtFrameRate asks both engine and camera for
    // their mode: a stale one would set the board's clock or pick the wrong packet size.
    ApplyAvtFrameRate(engine_->GetCameraFrameRate());
  } else {
    if (SourceIoBoard* board = GetSourceIoBoard()) board->SetClockRate(engine_->GetCameraFrameRate());
    platform::CSLock lock(engine_->EngineLock());
    avt_->StopCapture();
    avt_->SetTrigger(true);
    avt_->WriteAdvancedRegisters();
    engine_->ResetFrameCounter();
    engine_->SetTriggerMode(true);
    avt_->ApplyCommonPacketSize();
  }
  if (!IsStartDeferred()) avt_->StartCapture();
}

// Neither stops nor restarts capture, which is left to the callers. The engine lock is held
// throughout and taken again by ReapplyAvtPacketSize, so it has to be re-entrant. The rate is
// capped twice: asked for 250 with a camera maximum of 200 and a recording maximum of 100, the
// camera's rate value becomes 200, while the engine and a triggering board get 100.
void VideoSource::ApplyAvtFrameRate(int fps) {
  if (!engine_ || !avt_) return;
  platform::CSLock lock(engine_->EngineLock());
  if (fps > avt_->GetMaxFrameRate()) fps = avt_->GetMaxFrameRate();
  avt_->SetFrameRateValue(fps);
  engine_->SetFileRefreshRequest();
  engine_->RequestLayerRedraw();
  engine_->RequestBufferRebuild();
  if (fps > engine_->GetMaxRecordingRate()) fps = engine_->GetMaxRecordingRate();
  if (engine_->IsTriggered())
    if (SourceIoBoard* board = GetSourceIoBoard()) board->SetClockRate(fps);
  engine_->SetCameraFrameRate(fps);
  ReapplyAvtPacketSize();
  avt_->UpdateShutterLimits(false);
  avt_->DiscardFrames();
  avt_->WriteAdvancedRegisters();
  engine_->ResetFrameCounter();
  engine_->ResetEventOutputs();
  UpdateFrameWaitTimeout(fps);
}

void VideoSource::ApplyPgrFrameRate(int fps) {
  if (!engine_ || !pgr_) return;
  if (fps > pgr_->GetMaxFrameRate()) fps = pgr_->GetMaxFrameRate();
  pgr_->SetFrameRateValue(fps);
  engine_->SetFileRefreshRequest();
  engine_->RequestLayerRedraw();
  engine_->RequestBufferRebuild();
  if (fps > engine_->GetMaxRecordingRate()) fps = engine_->GetMaxRecordingRate();
  engine_->SetCameraFrameRate(fps);
  // SetFrameRateValue above only stored a number; this call passes on the rate after both caps.
  // The shutter is limited afterwards, so that it is checked against the new rate.
  pgr_->SetFrameRate(fps);
  pgr_->LimitShutter(false);
  engine_->ResetFrameCounter();
  engine_->ResetEventOutputs();
  UpdateFrameWaitTimeout(fps);
}

// The camera is touched only while the source is in camera mode; for a file or a source switched
// off, just the engine's rate changes. In camera mode with neither an AVT nor a Point Grey camera
// open, nothing happens.
void VideoSource::SetFrameRate(int fps) {
  if (!engine_) return;
  if (GetSourceType() != 1) {
    engine_->SetCameraFrameRate(fps);
    return;
  }
  if (avt_) {
    avt_->StopCapture();
    ApplyAvtFrameRate(fps);
    // While the start is deferred the camera stays stopped here; the initialisation thread starts
    // it later.
    if (!IsStartDeferred()) avt_->StartCapture();
  } else if (pgr_) {
    pgr_->StopCapture();
    ApplyPgrFrameRate(fps);
    if (!IsStartDeferred()) pgr_->StartCapture();
  }
}

void VideoSource::StartPgrCamera() {
  if (!engine_) return;
  if (!pgr_) {
    auto cam = std::make_unique<PgrCamera>();
    cam->SetIndex(slot_.load());
    cam->sameModelCount = g_CameraList.GetPgrCameraCount();
    engine_->SetOutputMode(g_ApplicationOutputMode);
    cam->outputMode = g_ApplicationOutputMode;
    if (!cam->Open()) return;
    pgr_ = std::move(cam);
    pgrPtr_.store(pgr_.get());
    name_ = QString::fromLatin1(pgr_->GetModelName());
    engine_->SetCameraModelCode(CameraModelCode(*pgr_));
    engine_->RequestBufferRebuild();
    engine_->RequestLayerRedraw();
    engine_->RequestCameraClockReference();
    pgr_->Setup();
    if (pgrSettings_) {
      pgr_->ApplySettings(*pgrSettings_);
      // The rate the camera took from them (a stored rate it cannot run at
      // leaves its own).
      SetFrameRate(pgr_->GetFrameRate());
    }
    TakeCameraRates(pgr_->GetFrameRate(), pgr_->GetMaxFrameRate());
    // The first call creates the grab threads for all slots in use, later ones do nothing. It
    // comes after the camera is published and before its capture starts, so a thread is there for
    // the first frames.
    StartPgrGrabThreads();
    pgr_->StartCapture();  // the first start does not wait for the camera init
    return;
  }
  RecomputeDisplaySize();
  engine_->RequestBufferRebuild();
  engine_->RequestLayerRedraw();
  engine_->SetCameraFrameRate(pgr_->GetFrameRate());
  engine_->SetMaxRecordingRate(pgr_->GetMaxFrameRate());
  engine_->ClearImageNoise();
  engine_->ResetFrameCounter();
  pgr_->StartCaptureUnlessStopped(IsStartDeferred());
}

void VideoSource::ReconnectAvtCamera() {
  if (!engine_ || !avt_) return;
  // The reset brings the model's defaults back; the values the user gave
  // the camera (size, gain, white balance, shutter, ...) go back on after it.
  const AvtCameraSettings kept = avt_->TakeSettings();
  avt_->Reset();
  if (avt_->IsConnected()) {
    avt_->ApplySettings(kept);
    if (kept.autoGain) avt_->SetAutoGain(true);
  }
  // Sets the trigger mode as ApplyTriggerMode does, but without stopping or starting capture:
  // ResetCameras stops the cameras beforehand and starts them again once they have had time to
  // come back. This part runs even if the camera did not reconnect.
  if (engine_->IsFreeRunning()) {
    platform::CSLock lock(engine_->EngineLock());
    avt_->SetTrigger(false);
    avt_->WriteAdvancedRegisters();
    engine_->ResetFrameCounter();
    engine_->SetTriggerMode(false);
    ApplyAvtFrameRate(engine_->GetCameraFrameRate());
  } else {
    if (SourceIoBoard* board = GetSourceIoBoard()) board->SetClockRate(engine_->GetCameraFrameRate());
    platform::CSLock lock(engine_->EngineLock());
    avt_->SetTrigger(true);
    avt_->WriteAdvancedRegisters();
    engine_->ResetFrameCounter();
    engine_->SetTriggerMode(true);
    avt_->ApplyCommonPacketSize();
  }
  engine_->RequestBufferRebuild();
  engine_->RequestLayerRedraw();
}

void VideoSource::StartAvtCapture() {
  if (avt_) avt_->StartCapture();
}
void VideoSource::StopAvtCapture() {
  if (!avt_) return;
  avt_->StopCapture();
  ActAtCameraStop();
}
void VideoSource::StartPgrCapture() {
  if (pgr_) pgr_->StartCapture();
}
void VideoSource::StopPgrCapture() {
  if (!pgr_) return;
  pgr_->StopCapture();
  ActAtCameraStop();
}
void VideoSource::StartDirectShowCamera() {
  if (!engine_) return;
  if (!directShow_) directShow_ = std::make_unique<DirectShowCamera>();
  // An open camera is reused. A result other than 0 is a failure: the object is kept and the next
  // call tries to open it again.
  if (!directShow_->IsOpen() && directShow_->Open(1, slot_.load()) != 0) return;
  name_ = QString::fromLatin1(DirectShowCamera::kModelName);
  engine_->SetCameraModelCode(1);
  directShow_->Run();
}

void VideoSource::StopDirectShowCapture() {
  if (!directShow_) return;
  directShow_->Stop();
  ActAtCameraStop();
}

// Called after capture has stopped: a command waiting for the next frame would otherwise go on
// waiting, so it is carried out now. CameraFrameThread does the same when no frame arrives in
// time.
void VideoSource::ActAtCameraStop() {
  if (!engine_) return;
  platform::CSLock lock(engine_->EngineLock());
  engine_->ActOnWaitingCommandsAtStop();
}

void VideoSource::ResetToDefaults() {
  if (!engine_) return;
  engine_->SetCoordinateSending(1);
  engine_->SetDvtOutput(false);
  engine_->SetAviOutput(true);
  engine_->SetSpeedWindow(0);
  if (directShow_) directShow_->ImageProperties().ResetToDefaults();
  const int type = GetSourceType();
  if (type == 1) {
    if (avt_) {
      avt_->StopCapture();
      avt_->SetDefaultFrameRateAndSetup();
      // The setup may have changed the camera's own rate, so that rate is passed on to the engine,
      // the frame counter and the wait timeout before capture resumes.
      ApplyAvtFrameRate(avt_->GetFrameRate());
      if (!IsStartDeferred()) avt_->StartCapture();
    } else if (pgr_) {
      pgr_->StopCapture();
      pgr_->Setup();
      ApplyPgrFrameRate(pgr_->GetFrameRate());
      if (!IsStartDeferred()) pgr_->StartCapture();
    }
  } else {
    if (avt_) avt_->SetDefaultFrameRateAndSetup();
    else if (pgr_) pgr_->Setup();
    // A file step in any slot waits for the done events of all slots in use. A source switched off
    // never steps, so its event must be left signalled or it would hold up the others.
    if (type == -1) SetFileFrameDone(slot_.load());
  }
  if (type == 0) engine_->ResetFilePlayback();
  else if (type == 1) engine_->CloseVideoFile(true);
  engine_->ResetRecordingRateToTracking();
  engine_->CancelRecordingRequest();
  engine_->SetDefaultCompression();
  engine_->HideRecordedTexts();
  engine_->ResetCalibrationView();
  engine_->ReinitWholeBody();
  engine_->SetAutoLedColors(true);
  engine_->InitLedObjects();
  engine_->InitMarkerObjects();
  engine_->ResetAveragedCogDefaults();
  engine_->ResetOverlayDefaults();
  engine_->SetDefaultSyncOutputs();
}

// Both steps share one hold of the lock, so no frame is tracked with the new mask and the old
// tracker state.
void VideoSource::ResetTracker() {
  if (!engine_) return;
  platform::CSLock lock(engine_->EngineLock());
  engine_->RebuildArenaMask();
  engine_->ResetTracker();
}

// CMainFrame: the sources of the eight slots, the source mode applied to
// them, and the per-slot routines that start and stop cameras and activate
// and deactivate file sources. Every change holds the slot's engine lock
// and runs with media timer 1 stopped (the timer first: its tick takes
// engine locks).
#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "engine/SourceEngine.h"
#include "mainframe/MainFrm.h"
#include "video/CameraList.h"
#include "video/SourceThreads.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

SourceEngine* CMainFrame::EngineAt(int slot) const {
  if (slot < 0 || slot >= kMaxSourceSlots) return nullptr;
  VideoSource* s = g_pVideoSources[slot].load();
  return s ? dynamic_cast<SourceEngine*>(s->GetEngine()) : nullptr;
}

bool CMainFrame::IsSourceSwitching(int n) const { return n >= 0 && n < kSourceSlots && m_switching[size_t(n)].load(); }

void CMainFrame::CreateVideoSources() {
  for (int i = 0; i < kSourceSlots; ++i) {
    if (g_pVideoSources[i].load()) continue;
    auto* source = new VideoSource;
    if (!source->CreateEngine(this, nullptr, m_frameSize.width(), m_frameSize.height(), i)) {
      // A source without an engine takes no part; the slot stays empty.
      delete source;
      continue;
    }
    g_pVideoSources[i] = source;
  }
  const int mode = g_SourceMode.load();
  for (int i = 0; i < kSourceSlots; ++i) {
    VideoSource* source = g_pVideoSources[i].load();
    if (!source) continue;
    if (SourceEngine* engine = EngineAt(i)) {
      std::lock_guard<platform::CriticalSection> guard(engine->EngineLock());
      engine->SetNotifyWindow(this);
      engine->SetDisplayEnabled(false);
      engine->SetSendingCoords(2);
      engine->SetOutputDvt(true);
    }
    if (mode == ZQM_VIDEO_SRC_CAMERAS)
      source->SetSourceType(g_CameraSwitches[i].load() ? 1 : -1);
    else if (mode == ZQM_VIDEO_SRC_FILES)
      source->SetSourceType(g_FileSwitches[i].load() ? 0 : -1);
  }
}

void CMainFrame::RecountActiveSources() {
  int cameras = 0, files = 0;
  for (int i = 0; i < kSourceSlots; ++i) {
    cameras += g_CameraSwitches[i].load() ? 1 : 0;
    files += g_FileSwitches[i].load() ? 1 : 0;
  }
  g_ActiveCameraCount = cameras;
  g_ActiveFileCount = files;
}

void CMainFrame::StartCamera(int n) {
  VideoSource* source = n >= 0 && n < kSourceSlots ? g_pVideoSources[n].load() : nullptr;
  if (!source) return;
  if (g_CameraList.GetStingrayCount() > 0 || g_CameraList.GetPikeCount() > 0)
    source->StartAvtCamera();
  else if (g_CameraList.GetDirectShowCameraCount() > 0)
    ;  // no capture-device cameras are detected at start-up
  else if (g_CameraList.GetPgrCameraCount() > 0)
    source->StartPgrCamera();
}

void CMainFrame::StopSource(int n) {
  VideoSource* source = n >= 0 && n < kSourceSlots ? g_pVideoSources[n].load() : nullptr;
  if (!source || !source->GetEngine()) return;
  std::lock_guard<platform::CriticalSection> guard(source->GetEngine()->EngineLock());
  if (source->GetSourceType() == 0) {
    source->GetEngine()->CloseVideoFile(true);
  } else if (source->GetSourceType() == 1) {
    if (g_CameraList.GetStingrayCount() > 0 || g_CameraList.GetPikeCount() > 0)
      source->StopAvtCapture();
    else if (g_CameraList.GetPgrCameraCount() > 0)
      source->StopPgrCapture();
    source->SetSourceType(-1);
    SetFileFrameDone(n);
  }
}

void CMainFrame::ActivateFileSource(int n) {
  VideoSource* source = n >= 0 && n < kSourceSlots ? g_pVideoSources[n].load() : nullptr;
  if (!source || !source->GetEngine()) return;
  std::lock_guard<platform::CriticalSection> guard(source->GetEngine()->EngineLock());
  source->SetSourceType(0);
  FilePlaybackClock::SetState(FilePlaybackClock::kStopped);
  if (SourceEngine* engine = EngineAt(n)) engine->SetFilePlaybackState(1);
  SetFileFrameDone(n);
  // A stored path that names no file leaves the slot on without a file.
  source->GetEngine()->OpenVideoFile();
}

void CMainFrame::DeactivateSource(int n) {
  VideoSource* source = n >= 0 && n < kSourceSlots ? g_pVideoSources[n].load() : nullptr;
  if (!source) return;
  if (source->GetEngine()) {
    std::lock_guard<platform::CriticalSection> guard(source->GetEngine()->EngineLock());
    source->SetSourceType(-1);
  } else {
    source->SetSourceType(-1);
  }
}

void CMainFrame::ApplyVideoSourceMode() {
  m_mediaTimer1.Stop();
  for (int i = 0; i < kSourceSlots; ++i) {
    m_switching[size_t(i)] = 1;
    StopSource(i);
  }
  int last = -1;
  const int mode = g_SourceMode.load();
  if (mode == ZQM_VIDEO_SRC_CAMERAS) {
    const int detected = std::min(g_CameraList.GetAvtCameraCount() + g_CameraList.GetPgrCameraCount(), kSourceSlots);
    for (int i = 0; i < detected; ++i) g_CameraSwitches[i] = 1;
    for (int i = 0; i < kSourceSlots; ++i) {
      VideoSource* source = g_pVideoSources[i].load();
      if (!source || !source->GetEngine()) continue;
      if (g_CameraSwitches[i].load()) {
        std::lock_guard<platform::CriticalSection> guard(source->GetEngine()->EngineLock());
        source->SetSourceType(1);
        StartCamera(i);
        last = i;
      } else {
        DeactivateSource(i);
      }
    }
    ZQM_REPORT("C195", "Switched to Camera mode");
    if (!m_bFirstActivationRunning) {
      StopCameras();
      const bool running = m_mediaTimer1.IsRunning();
      ResetLayout();
      AttachVideoViews();
      if (running) m_mediaTimer1.Start();
      StartCameras();
    }
  } else if (mode == ZQM_VIDEO_SRC_FILES) {
    for (int i = 0; i < kSourceSlots; ++i) {
      VideoSource* source = g_pVideoSources[i].load();
      if (!source || !source->GetEngine()) continue;
      if (g_FileSwitches[i].load()) {
        ActivateFileSource(i);
        last = i;
      } else {
        DeactivateSource(i);
      }
    }
    ZQM_REPORT("C198", "Switched to File mode");
    if (!m_bFirstActivationRunning) {
      StopCameras();
      ResetLayout();
      AttachVideoViews();
    }
  }
  RecountActiveSources();
  if (last >= 0) m_nCurrentSource = last;
  g_MasterSource = last >= 0 ? last : 0;
  m_mediaTimer1.Start();
  for (int i = 0; i < kSourceSlots; ++i) m_switching[size_t(i)] = 0;
}

void CMainFrame::StartCameras() {
  for (int i = 0; i < kSourceSlots; ++i) {
    VideoSource* source = g_pVideoSources[i].load();
    if (!source || !source->GetEngine() || source->GetSourceType() != 1 || !g_CameraSwitches[i].load()) continue;
    // A camera still waiting for its initialisation is started by it.
    if (source->IsStartDeferred()) continue;
    std::lock_guard<platform::CriticalSection> guard(source->GetEngine()->EngineLock());
    if (source->GetAvtCamera())
      source->StartAvtCapture();
    else if (source->GetPgrCamera())
      source->StartPgrCapture();
  }
}

void CMainFrame::StopCameras() {
  for (int i = 0; i < kSourceSlots; ++i) {
    VideoSource* source = g_pVideoSources[i].load();
    if (!source || !source->GetEngine() || source->GetSourceType() != 1) continue;
    std::lock_guard<platform::CriticalSection> guard(source->GetEngine()->EngineLock());
    if (source->GetAvtCamera())
      source->StopAvtCapture();
    else if (source->GetPgrCamera())
      source->StopPgrCapture();
  }
}

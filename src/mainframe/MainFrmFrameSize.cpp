// CMainFrame: a video file loaded into a source brings the engines, the
// shared video window and the 3-D objects in line with the file and its
// frame size; the frame-resolution changes; the positioning of every file
// source at one frame.
#include <mutex>

#include "app/CaptureLog.h"
#include "arena/ZQM_Arena.h"
#include "arena/ZQM_Shape.h"
#include "app/ZorvLog.h"
#include "calib3d/CMetr3D.h"
#include "calib3d/CZyrema.h"
#include "display/CGLView.h"
#include "display/SharedVideoWindow.h"
#include "display/ZQD3DWnd.h"
#include "display/ZQD3DSurface.h"
#include "display/ui/CVideoEditView.h"
#include "display/ui/CVideoView.h"
#include "engine/FilePlaybackClock.h"
#include "engine/SourceEngine.h"
#include "engine/SourceEnginePlayback.h"
#include "experiments/ZQM_ExperimentList.h"
#include "framelib/ZQMStatusPanes.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmPanes.h"
#include "panes/PropPanes.h"
#include "tracking/TrackingModeState.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {

VideoSource* SourceOf(int n) { return n >= 0 && n < kMaxSourceSlots ? g_pVideoSources[n].load() : nullptr; }

// The time code and the file name of a narrow frame go to the corners that
// leave them room.
void PlaceNarrowFrameTexts(SourceEngine& e) {
  if (e.GetFrameWidth() > 0 && e.GetFrameWidth() < 640) {
    e.SetTimecodeLocation(1);
    e.SetFilenameLocation(4);
  }
}

// The open Source pane of slot n shows its source's texts and corners again
// (a narrow frame has no corner to choose).
void RefreshSourcePaneItems(int n) {
  if (CPropWndRec* w = g_pPropWndRec[n]) w->RebuildGrid();
}

// Where an arena's zones stand: the centre of the first shape of the arena
// or of its first zone that has one.
bool ArenaProbe(const SourceEngine& e, float& x, float& y) {
  const ZQM_Arena* a = e.GetArena();
  if (!a) return false;
  const ZQM_BasicZOI* owners[1 + 64] = {a};
  int n = 1;
  for (int z = 0; z < a->ZoneCount() && n < 65; ++z) owners[n++] = a->Zone(z);
  for (int i = 0; i < n; ++i)
    if (owners[i] && owners[i]->ShapeCount() > 0) {
      x = owners[i]->Shape(0)->centreX;
      y = owners[i]->Shape(0)->centreY;
      return true;
    }
  return false;
}

// Resizes a source and keeps its zones where they were in the frame: the
// engine rescales the arena of some sources itself (cameras asked to, files
// of its own reader); any other arena is brought from the size it referred
// to onto the new one here.
void ResizeKeepingZones(VideoSource& s, SourceEngine& e, QSize referred, int width, int height, int displayWidth,
                        int displayHeight, bool flag) {
  float bx = 0, by = 0, ax = 0, ay = 0;
  bool probed = false;
  {
    std::lock_guard<platform::CriticalSection> guard(e.EngineLock());
    probed = ArenaProbe(e, bx, by);
  }
  s.SetFrameSize(width, height, displayWidth, displayHeight, flag);
  std::lock_guard<platform::CriticalSection> guard(e.EngineLock());
  if (!probed || referred.isEmpty() || referred == QSize(width, height) || !ArenaProbe(e, ax, ay)) return;
  if (ax != bx || ay != by) return;  // the engine has scaled it
  ZQM_Arena* a = e.GetArena();
  a->Scale(float(width) / float(referred.width()), float(height) / float(referred.height()));
  if (const ZQM_Frame* frame = e.GetFrame()) a->ComputeBounds(*frame);
  e.RebuildArenaMask();
}

// The shared video window exists while a video pane shows a surface.
bool HasVideoWindow(const CMainFrame& frame) {
  for (unsigned id : PaneId::kVideo)
    if (auto* pane = dynamic_cast<CVideoSurfacePane*>(frame.FindPane(id)); pane && pane->Surface()) return true;
  return false;
}

}  // namespace

QSize CMainFrame::GetArenaFrameSize(int n) const {
  if (n < 0 || n >= kSourceSlots) return QSize();
  // Until a resolution change sets it, the zones refer to the engine's frame.
  if (m_arenaFrameSize[size_t(n)].isEmpty())
    if (SourceEngine* e = EngineOf(n)) return QSize(e->GetFrameWidth(), e->GetFrameHeight());
  return m_arenaFrameSize[size_t(n)];
}

void CMainFrame::SetArenaFrameSize(int n, QSize size) {
  if (n >= 0 && n < kSourceSlots) m_arenaFrameSize[size_t(n)] = size;
}

void CMainFrame::ResetCalibrationForFrameSize() {
  CZyrema* z = GetZyrema();
  if (!z) return;
  z->ReleaseCalibrationData();
  z->Reset(m_frameSize.width(), m_frameSize.height());
  if (CMetr3D* metr = GetMetr3D()) metr->Reset();
}

void CMainFrame::UpdateReconstructionTargets(int n) {
  CMetr3D* metr = GetMetr3D();
  const TrackingModeState* t = GetTrackingState();
  SourceEngine* e = EngineOf(n);
  if (!metr || !t || !e) return;
  const bool markers = t->IsMarkerMode(), leds = t->IsLedMode();
  if (!markers && !leds) return;
  const int count = markers ? 12 : 3;
  if (n == 0) {
    for (int j = 0; j < count; ++j) {
      uint8_t r = 0, g = 0, b = 0;
      if (markers) e->GetMarkerCentGravColor(j, r, g, b); else e->GetLedCentGravColor(j, r, g, b);
      metr->SetPointColor(j, r, g, b);
      if (markers) e->GetMarkerTrackColor(j, r, g, b); else e->GetLedTrackColor(j, r, g, b);
      metr->SetTrackColor(j, r, g, b);
    }
  }
  for (int j = 0; j < count; ++j) metr->SetTargetEnabled(n, j, markers ? e->GetMarkerActive(j) : e->GetLedActive(j));
}

bool CMainFrame::PrepareLoadedFile(int n) {
  SourceEngine* e = EngineOf(n);
  {
    // The file-frame thread reads the state in every step.
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    e->SetFilePlaybackState(FilePlaybackClock::kStopped);
  }
  FilePlaybackClock::SetState(FilePlaybackClock::kStopped);
  ResetCalibrationForFrameSize();
  if (e->GetVideoFileType() == 1) {
    // A recording whose settings cannot be applied is not shown with
    // settings it does not match: it is closed again.
    if (modeHooks.applyFileSettings && !modeHooks.applyFileSettings(n)) {
      CloseFileSource(n);
      m_bSessionDataLoaded = false;
      ApplyFileDataModeForType(n);
      return false;
    }
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    e->PrepareDataStreamDecoder();
    m_bSessionDataLoaded = false;
  }
  return true;
}

void CMainFrame::TakeFileFrameRate(int n) {
  SourceEngine* e = EngineOf(n);
  if (GetMetr3D()) UpdateReconstructionTargets(n);
  std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
  e->SetCameraFrameRate(e->GetFileFrameRate());
  e->SetRecordingFrameRate(e->GetFileFrameRate());
}

void CMainFrame::FollowFileSize(int n, bool mayResize) {
  SourceEngine* e = EngineOf(n);
  QSize fileSize;
  {
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    fileSize = QSize(e->GetFileImage().cols, e->GetFileImage().rows);
  }
  const QSize image(e->GetImageWidth(), e->GetImageHeight());
  if (mayResize && !fileSize.isEmpty() && (fileSize != image || fileSize != GetArenaFrameSize(n))) {
    if (HasVideoWindow(*this))
      ChangeFrameResolution(n, fileSize.width(), fileSize.height(), true);
    else
      SetSourcesFrameSize(n, fileSize.width(), fileSize.height(), true);
  } else {
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    e->AllocateFileFrameBuffers(true);
  }
}

void CMainFrame::OnFileActivated(int n) {
  SourceEngine* e = EngineOf(n);
  if (e && e->IsVideoFileLoaded()) {
    if (!PrepareLoadedFile(n)) return;
    for (int i = 0; i < kSourceSlots; ++i)
      if (SourceEngine* other = EngineOf(i)) {
        std::lock_guard<platform::CriticalSection> guard(other->EngineLock());
        other->SetRecordingFolder(m_strRecordingFolder, int32_t(m_strRecordingFolder.size()));
      }
    TakeFileFrameRate(n);
    FollowFileSize(n, true);
    // The slider's range and the frame count follow the opened files.
    if (g_pVideoEditView) g_pVideoEditView->UpdatePlaybackState();
  }
  ApplyFileDataModeForType(n);
}

void CMainFrame::ReloadSessionFileSource(int n) {
  SourceEngine* e = EngineOf(n);
  if (e && e->IsVideoFileLoaded()) {
    ZQM_ExperimentList& list = MainExperimentList();
    {
      // The recording keeps its data stream for replay; the experiment's
      // settings stay those of its sessions.
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      e->SetFilePlaybackState(FilePlaybackClock::kStopped);
      if (e->GetVideoFileType() == 1) {
        e->LoadDataStreamRecords();
        e->PrepareDataStreamDecoder();
      }
      // The sessions fix the frame size: the file is read at the size it has.
      e->AllocateFileFrameBuffers(false);
    }
    if (e->GetVideoFileType() == 1) m_bSessionDataLoaded = false;
    const int session = list.GetCurrentSessionIndex();
    if (ZQM_Experiment* x = list.GetCurrentExperiment(); x && session >= 0 && size_t(session) < x->sessions.size()) {
      ZQM_Trial& s = *x->sessions[size_t(session)];
      s.arenaChanged = 0;
      s.arenaFileProblem = 0;
      list.LoadSessionFiles(session);
    }
    if (IsVideoViewOpen(n))
      if (CVideoView* v = g_pVideoViews[n]) {
        v->ResetEditState();
        v->Redraw();
        v->OnClearTrack();
      }
    if (CPropWndRec* w = g_pPropWndRec[n]) {
      ZQM_ExperimentList::SettingsUpdateScope quiet(list);
      w->UpdateFileItems();
    }
    if (g_pPropWndGlobal) g_pPropWndGlobal->RefreshItems();
    if (g_pVideoEditView) g_pVideoEditView->UpdatePlaybackState();
  }
  ApplySessionFileModeForType(n);
  ResetAllEventStates();
}

void CMainFrame::OnSourceFileOpened(int n) {
  SourceEngine* e = EngineOf(n);
  if (e && e->IsVideoFileLoaded()) {
    {
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      e->SetFilePlaybackState(FilePlaybackClock::kStopped);
    }
    FilePlaybackClock::SetState(FilePlaybackClock::kStopped);
    if (e->GetVideoFileType() == 1) {
      // A file chosen for an experiment without sessions brings back the
      // settings it was recorded with, as a file switched on does (sessions
      // keep the experiment's own); one that cannot take them is closed.
      if (MainExperimentList().CurrentExperimentHasNoSessions() && modeHooks.applyFileSettings &&
          !modeHooks.applyFileSettings(n)) {
        CloseFileSource(n);
        m_bSessionDataLoaded = false;
        RestartFileClock();
        return;
      }
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      e->LoadDataStreamRecords();
      e->PrepareDataStreamDecoder();
      m_bSessionDataLoaded = false;
    }
    // The source takes the file's frame rate, as a file switched on does
    // (Global Config shows it, the experiment's settings store it); sessions
    // keep the experiment's.
    if (!MainExperimentList().CurrentExperimentHasSessions()) TakeFileFrameRate(n);
    const bool noSessions = MainExperimentList().CurrentExperimentHasNoSessions();
    FollowFileSize(n, noSessions);
    {
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      e->RebuildArenaMask();
    }
    if (g_pVideoEditView) g_pVideoEditView->UpdatePlaybackState();
    // The experiment without sessions takes the file's frame size.
    if (noSessions) UpdateExperimentSettingsSection(10039, -1, -1, -1);
  }
  RestartFileClock();
}

void CMainFrame::TakeFrameSize(int width, int height) {
  m_frameSize = QSize(width, height);
  // The engines copy frames of this size into the calibration's images.
  if (CZyrema* z = GetZyrema()) {
    z->SetLiveWidth(width);
    z->SetLiveHeight(height);
  }
}

void CMainFrame::ReportFrameResolution(int view, int width, int height) {
  if (view < 0)
    ZQM_REPORT("C111", "Frame resolution changed to %dx%d", width, height);
  else
    ZQM_REPORT("C111", "Frame resolution for View %d changed to %dx%d", view + 1, width, height);
  if (m_pFrameSizePane) m_pFrameSizePane->SetText(QStringLiteral(" %1x%2 ").arg(width).arg(height));
}

void CMainFrame::ReferArenasToFrames() {
  for (int i = 0; i < kSourceSlots; ++i)
    if (SourceEngine* e = EngineOf(i)) SetArenaFrameSize(i, QSize(e->GetFrameWidth(), e->GetFrameHeight()));
}

void CMainFrame::ChangeFrameResolution(int view, int width, int height, bool flag) {
  if (width <= 0 || height <= 0) return;
  ReportFrameResolution(view, width, height);
  for (int i = 0; i < kSourceSlots; ++i)
    if (SourceEngine* e = EngineOf(i)) {
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      e->SetDisplayEnabled(false);
    }
  TakeFrameSize(width, height);
  const display::DisplayGrid grid = display::ComputeDisplayGridOnScreen(kSourceSlots, width, height);
  g_DisplayScaleDivisor = grid.step;
  std::vector<ZQD3DSurface*> views;
  std::vector<int> viewSlots;
  for (int slot = 0; slot < kSourceSlots; ++slot)
    if (auto* pane = dynamic_cast<CVideoSurfacePane*>(FindPane(PaneId::kVideo[slot])); pane && pane->Surface()) {
      views.push_back(pane->Surface());
      viewSlots.push_back(slot);
    }
  // The window is replaced with every engine lock held (slot order); a view
  // whose renderer cannot start ends the program through the normal close.
  if (!views.empty())
    display::ReplaceSharedVideoWindow(kSourceSlots, grid, width, height, views);
  for (int i = 0; i < kSourceSlots; ++i) {
    VideoSource* s = SourceOf(i);
    SourceEngine* e = EngineOf(i);
    if (!s || !e) continue;
    ResizeKeepingZones(*s, *e, GetArenaFrameSize(i), width, height, grid.tileWidth, grid.tileHeight, flag);
    {
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      e->SetLastFileFrameIndex(-1);
      e->SetSequentialFileRead(false);
      PlaceNarrowFrameTexts(*e);
    }
    // Back to a wide frame the corners are offered again.
    RefreshSourcePaneItems(i);
  }
  for (int slot : viewSlots) {
    if (SourceEngine* e = EngineOf(slot)) {
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      e->SetDisplayEnabled(true);
    }
    // The view lays itself out for the new size (its frame scale with it:
    // the mouse meets the frame where the picture shows it), and the new
    // window takes the source's layer coefficients.
    auto* pane = dynamic_cast<CVideoSurfacePane*>(FindPane(PaneId::kVideo[slot]));
    if (CVideoView* v = pane ? pane->View() : nullptr) {
      v->UpdateLayout(v->width(), v->height());
      v->ApplyLayerCoefficients();
    }
  }
  // The sources share one frame size: the zones of every source refer to it.
  if (view >= 0) ReferArenasToFrames();
}

void CMainFrame::SetSourcesFrameSize(int view, int width, int height, bool flag) {
  if (width <= 0 || height <= 0) return;
  ReportFrameResolution(view, width, height);
  TakeFrameSize(width, height);
  const display::DisplayGrid grid = display::ComputeDisplayGridOnScreen(kSourceSlots, width, height);
  for (int i = 0; i < kSourceSlots; ++i) {
    VideoSource* s = SourceOf(i);
    SourceEngine* e = EngineOf(i);
    if (!s || !e) continue;
    ResizeKeepingZones(*s, *e, GetArenaFrameSize(i), width, height, grid.tileWidth, grid.tileHeight, flag);
    {
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      PlaceNarrowFrameTexts(*e);
    }
    RefreshSourcePaneItems(i);
  }
  // Every source shares the size, so every source's zones refer to it (the
  // lighter form too: only the view's own would leave the others' zones
  // measured against a size their frames no longer have).
  if (view >= 0) ReferArenasToFrames();
}

void CMainFrame::ResizeSources(int view, int width, int height, bool flag) {
  if (GetSharedVideoWindow())
    ChangeFrameResolution(view, width, height, flag);
  else
    SetSourcesFrameSize(view, width, height, flag);
}

void CMainFrame::SetPlaybackFrame(int64_t frame) {
  const int first = GetFirstActiveFileSource();
  SourceEngine* firstEngine = EngineOf(first);
  if (g_SourceMode.load() != ZQM_VIDEO_SRC_FILES || !firstEngine || !firstEngine->IsVideoFileLoaded()) return;
  g_RequestedFileFrame.store(frame);
  ResetPlaybackPosition();
  g_TargetFileFrame.store(frame);
  for (int i = 0; i < kSourceSlots; ++i) {
    SourceEngine* e = EngineOf(i);
    if (!g_FileSwitches[i].load() || !e) continue;
    // The file-frame threads read these fields under the engine's lock.
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    if (!e->IsVideoFileLoaded()) continue;
    e->SetPlaybackFrame(int32_t(frame));
    e->SetSequentialFileRead(false);
  }
  ShowPlaybackFrame(frame);
}

void CMainFrame::ShowPlaybackFrame(int64_t frame) {
  if (CGLView* view = GetGLView()) view->ShowFrame(int32_t(frame));
  if (g_pVideoEditView) g_pVideoEditView->UpdatePlaybackState();
}

void CMainFrame::SeekPlayback(int64_t frame) {
  const int first = GetFirstActiveFileSource();
  SourceEngine* firstEngine = EngineOf(first);
  if (g_SourceMode.load() != ZQM_VIDEO_SRC_FILES || !firstEngine || !firstEngine->IsVideoFileLoaded()) return;
  std::vector<std::unique_lock<platform::CriticalSection>> held;
  std::vector<SourceEngine*> engines;
  for (int i = 0; i < kSourceSlots; ++i) {
    SourceEngine* e = EngineOf(i);
    if (!g_FileSwitches[i].load() || !e || !e->IsVideoFileLoaded()) continue;
    held.emplace_back(e->EngineLock());
    engines.push_back(e);
  }
  g_RequestedFileFrame.store(frame);
  g_TargetFileFrame.store(frame);
  GetSharedFilePlayback().position.store(double(frame));
  for (SourceEngine* e : engines) {
    e->SetPlaybackFrame(int32_t(frame));
    e->SetSequentialFileRead(false);
    e->AdvanceFilePlayback();
  }
  ShowPlaybackFrame(frame);
}

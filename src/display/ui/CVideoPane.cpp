/*
 * Hosts one source's video view in a docking pane and ties the view to its slot, its engine and
 * the shared video window. The constructor fixes the slot and, where the cameras call for it, the
 * toolbar. CreateClientWnd then makes the view and publishes it in g_pVideoViews. Commands go to
 * the view first and reach the base pane only if the view declines them. The destructor undoes the
 * links in order: the source's, the shared window's, then the table entry.
 */
#include "display/ui/CVideoPane.h"

#include <QToolBar>
#include <mutex>

#include "display/SharedVideoWindow.h"
#include "display/ZQD3DSurface.h"
#include "display/ui/CVideoView.h"
#include "display/ui/ShapeEdits.h"
#include "engine/SourceEngine.h"
#include "video/CameraList.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

bool CVideoPane::WantsToolBar() {
  // More than one camera of the configured camera kind.
  int cameras = 0;
  // The first kind that matches supplies the count, so cameras of different kinds are not added
  // together.
  if (g_CameraList.IsStingrayF033C(0))
    cameras = g_CameraList.GetStingrayCount();
  else if (g_CameraList.IsPike(0))
    cameras = g_CameraList.GetPikeCount();
  else if (g_CameraList.IsFireflyColor(0))
    cameras = g_CameraList.GetFireflyColorCount();
  else if (g_CameraList.IsFireflyMono(0))
    cameras = g_CameraList.GetFireflyMonoCount();
  return g_NumSourceSlots >= 2 && cameras > 1;
}

CVideoPane::CVideoPane(unsigned paneId, int slot) : CZorvPane(paneId), m_slot(slot) {
  // A static's initialiser runs once, at the first pane built, so the toolbar is registered before
  // SetToolBar names it.
  static const bool registered = (CVideoView::RegisterCommands(), true);
  (void)registered;
  if (WantsToolBar()) SetToolBar(VideoViewCmd::kToolBar, GetTitle());
}

CVideoPane::~CVideoPane() {
  // The source forgets the view, under its engine lock, before the surface goes.
  if (VideoSource* source = m_slot >= 0 && m_slot < 8 ? g_pVideoSources[m_slot].load() : nullptr;
      source && m_view && source->GetViewWindow() == m_view->Surface() && source->GetEngine()) {
    std::lock_guard<platform::CriticalSection> guard(source->GetEngine()->EngineLock());
    source->DetachView();
    if (SourceEngine* engine = EngineOf(m_slot)) engine->SetDisplayEnabled(false);
  }
  ZQD3DWnd* window = GetSharedVideoWindow();
  if (window && m_view && m_view->Surface()) {
    {
      SourceEngine* engine = EngineOf(m_slot);
      std::unique_lock<platform::CriticalSection> guard;
      if (engine) guard = std::unique_lock<platform::CriticalSection>(engine->EngineLock());
      // The slot is cleared only while it still holds this view's surface, so another view
      // registered there keeps it.
      if (window->GetViewWindow(m_slot) == m_view->Surface()) {
        window->SetViewWindow(m_slot, nullptr);
        window->SetViewEnabled(m_slot, false);
      }
    }
    // The last view takes the shared window with it (every engine's lock
    // is taken for that, so not while this one is held).
    if (window->CountViewWindows() == 0) display::DeleteSharedVideoWindow();
  }
  if (m_slot >= 0 && m_slot < 8 && g_pVideoViews[m_slot] == m_view) g_pVideoViews[m_slot] = nullptr;
}

QString CVideoPane::GetTitle() const { return QStringLiteral("Video %1").arg(m_slot + 1); }

QWidget* CVideoPane::CreateClientWnd(QWidget* parent) {
  m_view = new CVideoView(parent);
  // The index must be set before OnInitialUpdate, which builds the surface from it and looks up
  // the engine by it.
  m_view->SetSourceIndex(m_slot);
  if (m_slot >= 0 && m_slot < 8) g_pVideoViews[m_slot] = m_view;
  m_view->OnInitialUpdate();
  UpdateToolBarVisibility();
  return m_view;
}

ZQD3DSurface* CVideoPane::Surface() const { return m_view ? m_view->Surface() : nullptr; }

void CVideoPane::UpdateToolBarVisibility() {
  if (QToolBar* bar = GetToolBar()) bar->setVisible(g_SourceMode.load() == ZQM_VIDEO_SRC_CAMERAS);
}

bool CVideoPane::OnCommand(unsigned id) {
  if (m_view && m_view->OnCommand(id)) return true;
  return CZorvPane::OnCommand(id);
}

bool CVideoPane::OnUpdateCommand(unsigned id, CZorvCmdUI& ui) {
  if (m_view && m_view->OnUpdateCommand(id, ui)) return true;
  return CZorvPane::OnUpdateCommand(id, ui);
}

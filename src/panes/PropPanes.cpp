/*
 * Hosts the property grids in windows and panes, and makes the panes from their ids. A pane's
 * CreateClientWnd creates the window, stores it in m_pWnd and only then fills the grid; the pane's
 * destructor deletes it. Grid notifications enter through OnGridNotify and go on to virtual
 * handlers, while commands and broadcasts reach the pane first and are passed to its window. The
 * code also stops and restarts cameras for the tracking pane's build and spreads a layer's
 * transparency over rows, engines and a hook.
 */
#include "panes/PropPanes.h"

#include <QVBoxLayout>
#include <algorithm>
#include <mutex>

#include "app/ZorvUtil.h"
#include "engine/SourceEngine.h"
#include "framelib/ZorvCommands.h"
#include "framelib/ZorvMainFrame.h"
#include "video/VideoSource.h"
#include "tracking/ZQM_VisualizStruct.h"
#include "panes/ZQMSliderItems.h"
#include "panes/SourcePaneHost.h"

CPropWndZyrema* g_pPropWndZyrema = nullptr;
CPropWndGlobal* g_pPropWndGlobal = nullptr;
CPropWndRec* g_pPropWndRec[kMaxSourceSlots] = {};
CPropWndTracker* g_pPropWndTracker[kMaxSourceSlots] = {};

namespace {

// A function-local static is built on the first call, so the defaults are in place even if another
// file's static initialisation asks for them.
PropPaneCameraControl& CameraControl() {
  static PropPaneCameraControl control{&StopRunningCamerasForPaneBuild, &RestartCamerasAfterPaneBuild};
  return control;
}

// An id missing from the list falls back to slot 0, so the result can index the source tables
// without a further check.
int SlotOrZero(const unsigned (&ids)[kMaxSourceSlots], unsigned paneId) {
  const int i = SourceIndexOfPaneId(ids, paneId);
  return i < 0 ? 0 : i;
}

bool HasCameraDriver(VideoSource* s) { return s->GetAvtCamera() || s->GetPgrCamera(); }

}  // namespace

int SourceIndexOfPaneId(const unsigned (&ids)[kMaxSourceSlots], unsigned paneId) {
  for (int i = 0; i < kMaxSourceSlots; ++i)
    if (ids[i] == paneId) return i;
  return -1;
}

// ---- cameras around the tracking pane's first build ----

void SetPropPaneCameraControl(PropPaneCameraControl control) {
  // Each entry is replaced on its own, so a caller may install only one; calling an empty
  // std::function would throw.
  if (!control.stop) control.stop = &StopRunningCamerasForPaneBuild;
  if (!control.start) control.start = &RestartCamerasAfterPaneBuild;
  CameraControl() = std::move(control);
}

PropPaneCameraControl GetPropPaneCameraControl() { return CameraControl(); }

std::vector<int> StopRunningCamerasForPaneBuild() {
  std::vector<int> running;
  // This first pass only collects. A recording found in a later slot can then still cancel the
  // whole operation before a camera has been stopped.
  for (int i = 0; i < kMaxSourceSlots; ++i) {
    VideoSource* s = g_pVideoSources[i].load();
    if (!s) continue;
    bool busy = false;
    if (VideoSourceEngine* e = s->GetEngine()) {
      std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
      // An engine of another type than SourceEngine counts as not busy.
      if (auto* engine = dynamic_cast<SourceEngine*>(e)) busy = engine->IsRecording() || engine->IsArmed();
    }
    // Opening a pane never costs a recording its frames.
    if (busy) return {};
    // A source whose start is already deferred stays off the list, so the restart does not lift a
    // deferral that was not set here.
    if (g_CameraSwitches[i].load() && HasCameraDriver(s) && !s->IsStartDeferred()) running.push_back(i);
  }
  // The drivers stop outside the engine locks: a frame thread may wait in one.
  for (int i : running) {
    VideoSource* s = g_pVideoSources[i].load();
    s->SetStartDeferred(true);
    s->StopAvtCapture();
    s->StopPgrCapture();
  }
  return running;
}

// Takes the list the stop function returned. Each slot is looked up again, and one that has lost
// its source or its camera driver meanwhile is skipped.
void RestartCamerasAfterPaneBuild(const std::vector<int>& stopped) {
  for (int i : stopped) {
    if (i < 0 || i >= kMaxSourceSlots) continue;
    VideoSource* s = g_pVideoSources[i].load();
    if (!s || !HasCameraDriver(s)) continue;
    // Undoes the deferral set at the stop, before the drivers are asked to start.
    s->SetStartDeferred(false);
    s->StartAvtCapture();
    s->StartPgrCapture();
  }
}

// ---- window ----

CPropWnd::CPropWnd(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_pGrid = new CZQMPropertyGrid(this);
  layout->addWidget(m_pGrid);
  m_pGrid->SetOwner(this);
  m_pGrid->ShowHelp(true);
  m_pGrid->SetVariableItemsHeight(true);
  ApplyGridTheme();
}

// The grid is a child widget, destroyed by the QWidget base after this body has run. Without an
// owner it cannot notify a window that is already partly gone.
CPropWnd::~CPropWnd() { m_pGrid->SetOwner(nullptr); }

void CPropWnd::ApplyGridTheme() {
  if (!CZorvMainFrame::s_pInstance) return;
  m_pGrid->SetTheme(GetCurrentPaintTheme() == 4 ? 6 : 2);
  m_pGrid->GetPaintColors().readOnlyText = QColor(128, 128, 128);
  m_pGrid->RedrawGrid();
}

// The code decides which type lParam points to. Text changes skip the AcceptsNotifications check,
// so a per-source window with an empty slot still receives them.
void CPropWnd::OnGridNotify(int code, intptr_t lParam) {
  switch (code) {
    case ZQMGridNotify::kValueChanged:
      if (AcceptsNotifications()) OnItemValueChanged(reinterpret_cast<CZQMPropertyGridItem*>(lParam));
      break;
    case ZQMGridNotify::kSelectionChanged:
      if (AcceptsNotifications()) OnSelectionChanged(reinterpret_cast<CZQMPropertyGridItem*>(lParam));
      break;
    case ZQMGridNotify::kEditChanged:
      OnInplaceTextChanged(reinterpret_cast<CZQMPropertyGridInplaceEdit*>(lParam));
      break;
    default: break;
  }
}

void CPropWnd::OnItemValueChanged(CZQMPropertyGridItem*) { RedrawGrid(); }

// ---- 3-D window ----

CPropWndZyrema::CPropWndZyrema(QWidget* parent) : CPropWnd(parent) { g_pPropWndZyrema = this; }

CPropWndZyrema::~CPropWndZyrema() {
  // The entry is cleared only if it is still this window's; a window created later may have taken
  // it over.
  if (g_pPropWndZyrema == this) g_pPropWndZyrema = nullptr;
}

// The grid, its refresh and its commands: Prop3DPane*.cpp.

// ---- global window ----

CPropWndGlobal::CPropWndGlobal(QWidget* parent) : CPropWnd(parent) { g_pPropWndGlobal = this; }

CPropWndGlobal::~CPropWndGlobal() {
  if (g_pPropWndGlobal == this) g_pPropWndGlobal = nullptr;
}

// BuildGrid, the refresh and the change handling: GlobalPane.cpp.

namespace {
std::function<void(int, float)> g_layerCoefficientHook;
}  // namespace

void SetLayerCoefficientHook(std::function<void(int layer, float value)> hook) {
  g_layerCoefficientHook = std::move(hook);
}

// Layers outside 0 to 2 are ignored. For example, layer 1 with 0.95 is clamped to 0.9, goes to the
// hook first, then into trackTransparency of every row; the engines are not touched.
void ApplyLayerTransparency(int layer, float value) {
  if (layer < 0 || layer > 2) return;
  value = std::clamp(value, 0.0f, 0.9f);
  if (g_layerCoefficientHook) g_layerCoefficientHook(layer, value);
  for (int i = 0; i < kVisualizRowCount; ++i) {
    ZQM_VisualizStruct& row = g_VisualizStruct[i];
    float& field = layer == 0 ? row.arenaTransparency : layer == 1 ? row.trackTransparency : row.contourTransparency;
    field = value;
    // Only the arena value is also kept in the engines, and rows beyond the source slots have no
    // engine to update.
    if (layer != 0 || i >= kMaxSourceSlots) continue;
    // The arena and its zones are drawn by the frame thread: under its lock.
    VideoSource* source = g_pVideoSources[i].load();
    if (auto* engine = source ? dynamic_cast<SourceEngine*>(source->GetEngine()) : nullptr) {
      std::lock_guard<platform::CriticalSection> guard(engine->EngineLock());
      engine->SetArenaTransparency(value);
    }
  }
}

void CPropWndGlobal::OnInplaceTextChanged(CZQMPropertyGridInplaceEdit* edit) {
  if (edit && edit->GetItem() && edit->GetItem()->GetID() == kNetBiosNameId) LimitInplaceEditText(edit, kNetBiosNameLimit);
}

// ---- per-source windows ----

CPropWndSource::CPropWndSource(QWidget* parent, int sourceIndex)
    : CPropWnd(parent), m_nSourceIndex(std::clamp(sourceIndex, 0, kMaxSourceSlots - 1)) {}

// Reads the slot on each call, so the window starts or stops accepting notifications as its source
// comes and goes.
bool CPropWndSource::HasVideoSource() const { return g_pVideoSources[m_nSourceIndex].load() != nullptr; }

// Registers under the index the base class clamped, not the raw argument: -1 lands in slot 0
// rather than outside the array.
CPropWndRec::CPropWndRec(QWidget* parent, int sourceIndex) : CPropWndSource(parent, sourceIndex) {
  g_pPropWndRec[m_nSourceIndex] = this;
}

CPropWndRec::~CPropWndRec() {
  // A bar adjustment ends with its pane, as a right click ends it.
  EndBarAdjustment();
  if (g_pPropWndRec[m_nSourceIndex] == this) g_pPropWndRec[m_nSourceIndex] = nullptr;
}

// The grid and its sections: SourcePane*.cpp.

// ---- panes ----

CPropPane::CPropPane(unsigned paneId, const QString& title, QSize defaultSize)
    : CZorvPane(paneId), m_strTitle(title), m_defaultSize(defaultSize) {}

// m_pWnd is a QPointer, so it is null if Qt has already destroyed the window with its parent, and
// the delete then does nothing.
CPropPane::~CPropPane() {
  // The window goes with the pane, and with it its registry entry.
  delete m_pWnd.data();
}

// The pane ignores its own broadcasts, and any that arrive before its window exists.
void CPropPane::OnPaneNotify(CZorvPane* sender, int code, intptr_t) {
  if (sender == this || !m_pWnd) return;
  if (code == ZorvPaneNotify::kLookChanged) m_pWnd->ApplyGridTheme();
  if (code == ZorvPaneNotify::kShownAgain) m_pWnd->setFocus();
}

// The cast yields null for a missing window or one that takes no commands. Such commands, and
// those the window declines, go to the base pane.
bool CPropPane::OnCommand(unsigned id) {
  if (auto* target = dynamic_cast<CZorvCommandTarget*>(m_pWnd.data()); target && target->OnCommand(id)) return true;
  return CZorvPane::OnCommand(id);
}

bool CPropPane::OnUpdateCommand(unsigned id, CZorvCmdUI& ui) {
  if (auto* target = dynamic_cast<CZorvCommandTarget*>(m_pWnd.data()); target && target->OnUpdateCommand(id, ui))
    return true;
  return CZorvPane::OnUpdateCommand(id, ui);
}

CPropPaneZyrema::CPropPaneZyrema()
    : CPropPane(PropPaneIds::k3D, QStringLiteral("3D Properties"), QSize(300, 500)) {}

QWidget* CPropPaneZyrema::CreateClientWnd(QWidget* parent) {
  auto* wnd = new CPropWndZyrema(parent);
  // Set before the build, so GetWindow already answers while the grid is being filled.
  m_pWnd = wnd;
  wnd->RebuildGrid();
  return wnd;
}

CPropPaneGlobal::CPropPaneGlobal()
    : CPropPane(PropPaneIds::kGlobal, QStringLiteral("Global Config"), QSize(200, 500)) {}

QWidget* CPropPaneGlobal::CreateClientWnd(QWidget* parent) {
  auto* wnd = new CPropWndGlobal(parent);
  m_pWnd = wnd;
  wnd->BuildGrid();
  // Without a source in slot 0 the grid stays as BuildGrid left it.
  if (g_pVideoSources[0].load()) {
    wnd->RefreshItems();
    wnd->UpdateItemVisibility(CurrentTrackingMode());
  }
  return wnd;
}

// The slot is looked up twice because the base class, which needs the title, is constructed before
// m_nSourceIndex. Id 935 is at index 3 and gives the title "Source 4".
CPropPaneRec::CPropPaneRec(unsigned paneId)
    : CPropPane(paneId, QStringLiteral("Source %1").arg(SlotOrZero(PropPaneIds::kSource, paneId) + 1), QSize(300, 500)),
      m_nSourceIndex(SlotOrZero(PropPaneIds::kSource, paneId)) {}

QWidget* CPropPaneRec::CreateClientWnd(QWidget* parent) {
  auto* wnd = new CPropWndRec(parent, m_nSourceIndex);
  m_pWnd = wnd;
  wnd->BuildGrid();
  // BuildGrid creates the items; laying them out for the source's kind needs a source in the slot.
  if (g_pVideoSources[m_nSourceIndex].load()) wnd->RebuildGrid();
  return wnd;
}

CPropPaneTracker::CPropPaneTracker(unsigned paneId)
    : CPropPane(paneId, QStringLiteral("Tracking %1").arg(SlotOrZero(PropPaneIds::kTracking, paneId) + 1),
                QSize(300, 500)),
      m_nSourceIndex(SlotOrZero(PropPaneIds::kTracking, paneId)) {}

QWidget* CPropPaneTracker::CreateClientWnd(QWidget* parent) {
  auto* wnd = new CPropWndTracker(parent, m_nSourceIndex);
  m_pWnd = wnd;
  wnd->BuildGridWithCamerasStopped();
  return wnd;
}

// ---- factory ----

CZorvPane* CreatePropertyPane(unsigned paneId) {
  if (paneId == PropPaneIds::k3D) return new CPropPaneZyrema;
  if (paneId == PropPaneIds::kGlobal) return new CPropPaneGlobal;
  // Ids are checked against the lists before a per-source pane is made, so the fallback to slot 0
  // is not reached through this factory.
  if (SourceIndexOfPaneId(PropPaneIds::kSource, paneId) >= 0) return new CPropPaneRec(paneId);
  if (SourceIndexOfPaneId(PropPaneIds::kTracking, paneId) >= 0) return new CPropPaneTracker(paneId);
  return nullptr;
}

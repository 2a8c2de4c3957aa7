// CVideoView: layout, the arena layer, commands and the event handlers.
// The editing steps are in VideoViewEditing.cpp.
#include "display/ui/CVideoView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <mutex>

#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "arena/ZQM_Arena.h"
#include "display/SharedVideoWindow.h"
#include "display/ZQD3DSurface.h"
#include "display/ZQD3DWnd.h"
#include "display/ui/ShapeEdits.h"
#include "display/ui/VideoViewHost.h"
#include "engine/SourceEngine.h"
#include "platform/MessageBox.h"
#include "tracking/TrackingWorkspace.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

CVideoView* g_pVideoViews[8] = {};

// The test is Qt's visibility, so a view that exists but is hidden gives false, as does an index
// outside 0 to 7.
bool IsVideoViewCreated(int i) { return i >= 0 && i < 8 && g_pVideoViews[i] && g_pVideoViews[i]->isVisible(); }

namespace {

// The engine's frame, and its size (0 x 0 without one), read under the
// engine's lock: its frame thread makes the frame again at the first frame
// and at every change of size.
struct FrameSize {
  const ZQM_Frame* frame = nullptr;
  int width = 0, height = 0;
};
// Width and height are copied while the lock is held, so callers can go on using them after its
// release even if the frame thread makes the frame again.
FrameSize ReadFrameSize(SourceEngine* engine) {
  FrameSize f;
  if (!engine) return f;
  std::lock_guard<platform::CriticalSection> guard(engine->EngineLock());
  f.frame = engine->GetFrame();
  if (f.frame) {
    f.width = f.frame->width;
    f.height = f.frame->height;
  }
  return f;
}

// A static inside a function is built at first use, so SetMenuRunner may be called at any time. An
// empty runner means that the real menu is shown.
CVideoView::MenuRunner& Runner() {
  static CVideoView::MenuRunner runner;
  return runner;
}

using platform::Warn;

}  // namespace

void CVideoView::SetMenuRunner(MenuRunner runner) { Runner() = std::move(runner); }

void CVideoView::RegisterCommands() {
  using namespace VideoViewCmd;
  zorvcmd::RegisterCommand(kDeleteArenaShape, QStringLiteral("Delete Shape from Arena"));
  zorvcmd::RegisterCommand(kDeleteZoneShape, QStringLiteral("Delete Shape from Zone"));
  zorvcmd::RegisterCommand(kCopyZone, QStringLiteral("Copy Zone"));
  zorvcmd::RegisterCommand(kClearTrack, QStringLiteral("Clear Track"));
  zorvcmd::RegisterCommand(kArm, QStringLiteral("Arm"), QKeySequence(),
                           QStringLiteral("Automatically start recording on external signal"));
  zorvcmd::RegisterCommand(kRecord, QStringLiteral("Record"), QKeySequence(), QStringLiteral("Manually start recording"));
  zorvcmd::RegisterCommand(kPause, QStringLiteral("Pause"), QKeySequence(), QStringLiteral("Pause or resume recording"));
  zorvcmd::RegisterCommand(kStop, QStringLiteral("Stop"), QKeySequence(), QStringLiteral("Stop"));
  // ContextMenuRequest builds its popup from the first entry of this menu, so the commands must
  // stay inside that one Popup item.
  zorvcmd::RegisterMenu(kContextMenu,
                        {CZorvMenuItem::Popup(QStringLiteral("ContextMenu"),
                                              {CZorvMenuItem::Command(kDeleteArenaShape),
                                               CZorvMenuItem::Command(kDeleteZoneShape),
                                               CZorvMenuItem::Command(kCopyZone), CZorvMenuItem::Separator(),
                                               CZorvMenuItem::Command(kClearTrack)})});
  zorvcmd::RegisterToolBar(kToolBar, {kArm, kRecord, kPause, kStop});
}

CVideoView::CVideoView(QWidget* parent) : QWidget(parent) {
  // With tracking on, Qt reports moves while no button is held too, so MouseMove also runs when
  // the pointer only hovers.
  setMouseTracking(true);
  // The Delete key reaches keyReleaseEvent only while the view has the focus, and a click on the
  // view gives it.
  setFocusPolicy(Qt::ClickFocus);
  // This tells Qt not to erase the background, which obliges paintEvent to fill the whole widget.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(160, 120);
}

CVideoView::~CVideoView() {
  // Another view may have taken the slot since, so the entry is cleared only if it still points
  // here.
  if (m_source >= 0 && m_source < 8 && g_pVideoViews[m_source] == this) g_pVideoViews[m_source] = nullptr;
}

SourceEngine* CVideoView::Engine() const { return EngineOf(m_source); }

// The function runs exactly once and before this returns, with an engine or without one, which is
// why callers can capture their locals by reference.
void CVideoView::Locked(const std::function<void()>& fn) const {
  SourceEngine* engine = Engine();
  if (!engine) {
    fn();
    return;
  }
  std::lock_guard<platform::CriticalSection> guard(engine->EngineLock());
  fn();
}

// SetSourceIndex must come first. A repeated call keeps the existing surface, and only registers
// the view again, supplies an arena if the engine has none, and checks the selections.
void CVideoView::OnInitialUpdate() {
  if (!m_surface) {
    m_surface = new ZQD3DSurface(m_source, this);
    // The view takes the mouse: the surface only shows the picture.
    m_surface->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_surface->setGeometry(0, 0, width(), height());
  }
  if (m_source >= 0 && m_source < 8) g_pVideoViews[m_source] = this;
  // A source that has no arena yet (no settings read) gets its engine's
  // empty one, so that the user can draw.
  if (SourceEngine* engine = Engine(); engine && !engine->GetArena()) Locked([&] { engine->CreateArena(); });
  SyncArena();
  m_initialised = true;
}

// The lock covers only the fetching of the pointer, not what the caller then does with the arena.
// Work that must keep the engine's threads out needs Locked.
ZQM_Arena* CVideoView::EngineArena() const {
  SourceEngine* engine = Engine();
  if (!engine) return nullptr;
  std::lock_guard<platform::CriticalSection> guard(engine->EngineLock());
  return engine->GetArena();
}

// The edit state holds a raw zone address and shape indices, which mean something only in the
// arena they were taken from. This compares the engine's arena generation with the one they belong
// to, so it must run before a selected zone is followed. The command handlers, DrawArenaAndZones
// and DeselectZoneShape call it first for that reason.
void CVideoView::SyncArena() {
  SourceEngine* engine = Engine();
  ZQM_Arena* arena = EngineArena();
  // Without an engine the generation counts as 0, the value m_arenaGeneration starts with, so a
  // view that never had an engine resets nothing here.
  const uint32_t generation = engine ? engine->GetArenaGeneration() : 0;
  if (generation == m_arenaGeneration) {
    // A zone deleted or read anew under the same arena: the selection held
    // its address, which is compared here, never followed.
    if (m_edit.selectedZone && (!arena || arena->Zone(m_edit.selectedZoneIndex) != m_edit.selectedZone)) {
      // The address, the index and the zone's shape go together, and zone mode ends with them. The
      // arena's own selection is kept, since the arena is the same one.
      m_edit.selectedZone = nullptr;
      m_edit.selectedZoneIndex = -1;
      m_edit.selectedZoneShape = -1;
      m_edit.zoneMode = false;
    }
    return;
  }
  // A replaced arena (a load may put the new one where the old one lay;
  // generations are never repeated): nothing selected in the old one stays.
  m_arenaGeneration = generation;
  // The tool and the operation are the user's choices and refer to nothing in the arena, so they
  // survive the reset. A drag or a polygon in progress does not.
  const int tool = m_edit.tool, operation = m_edit.operation;
  m_edit = VideoEditState();
  m_edit.tool = tool;
  m_edit.operation = operation;
}

// The scale is display size over frame size, so dividing by it leads from the widget to the frame.
// With a 640 wide frame shown 320 wide the scale is 0.5, and x = 100 becomes 200. The result is
// truncated but not clamped: a point beside the picture gives coordinates beyond the frame.
QPoint CVideoView::ToFramePoint(const QPoint& w) const {
  return QPoint(int(float(w.x()) / m_scaleX), int(float(w.y()) / m_scaleY));
}

// Fits the picture into cx by cy, places the surface, has the tiles cleared and redrawn, and ends
// with the scales that mouse points are converted by. A view without a source index is left as it
// is.
void CVideoView::UpdateLayout(int cx, int cy) {
  if (m_source < 0) return;
  SourceEngine* engine = Engine();
  const FrameSize size = ReadFrameSize(engine);
  m_frame = size.frame;
  // Until the engine has a frame, 640 x 480 stands in, so the surface has a usable shape from the
  // start.
  const int w = size.width > 0 ? size.width : 640;
  const int h = size.height > 0 ? size.height : 480;
  int dw = cx, dh = cy;
  if (w == h) {
    dw = dh = std::min(cx, cy);
  } else {
    // x is the height the picture would need at full width. For a 640 x 480 frame in 400 x 500 it
    // is 300, which fits, giving 400 x 300. In 800 x 500 it is 600, which is too high, so the
    // height rules and the width is 640 / 480 * 500, cut to 666.
    const double x = double(cx) * h / w;
    if (cy > x) {
      dw = cx;
      dh = int(x);
    } else {
      dh = cy;
      dw = int(double(w) / h * cy);
    }
  }
  m_displayWidth = std::max(dw, 0);
  m_displayHeight = std::max(dh, 0);
  if (m_surface) {
    m_surface->setGeometry(0, 0, m_displayWidth, m_displayHeight);
    m_surface->update();
  }
  if (ZQD3DWnd* window = GetSharedVideoWindow(); window && engine) {
    Locked([&] {
      // The shared window's rectangle for this slot is moved only while the slot belongs to this
      // view's surface and the window is ready.
      if (window->GetViewWindow(m_source) == m_surface && window->IsReady())
        window->MoveViewWindow(m_source, 0, 0, m_displayWidth, m_displayHeight);
      window->ClearViewVideo(m_source);
      window->ClearViewArena(m_source);
      engine->RefreshTrackOverlay();
      engine->RefreshOverlay();
    });
    m_frameWidth = w;
    m_frameHeight = h;
    // Redraw takes the engine's lock and the arena layer's lock by itself, so it runs after Locked
    // has returned.
    Redraw();
    // The other active sources that have a view get their arena tiles cleared and drawn anew too,
    // because the tiles lie in the same shared window.
    for (int i = 0; i < 8; ++i) {
      if (i == m_source || !g_pVideoViews[i] || !IsSourceActive(i)) continue;
      window->ClearViewArena(i);
      g_pVideoViews[i]->Redraw();
    }
  }
  // This needs the display size set above. It also runs when there is no shared window or engine,
  // so ToFramePoint matches the new layout in that case as well.
  UpdateFrameScale();
}

void CVideoView::UpdateFrameScale() {
  const FrameSize size = ReadFrameSize(Engine());
  m_frame = size.frame;
  m_frameWidth = size.width > 0 ? size.width : 640;
  m_frameHeight = size.height > 0 ? size.height : 480;
  m_scaleX = float(m_displayWidth) / float(m_frameWidth);
  m_scaleY = float(m_displayHeight) / float(m_frameHeight);
  // A view laid out with no width or height would get a scale of 0, by which ToFramePoint divides,
  // so 1 takes its place.
  if (m_scaleX <= 0) m_scaleX = 1.0f;
  if (m_scaleY <= 0) m_scaleY = 1.0f;
}

void CVideoView::ApplyLayerCoefficients() {
  SourceEngine* engine = Engine();
  ZQD3DWnd* window = GetSharedVideoWindow();
  if (!engine || !window) return;
  const ZQM_VisualizStruct& row = engine->GetWorkspace().Row();
  const ZQM_Arena* arena = EngineArena();
  // The arena's own transparency goes before the workspace row's, which counts only while the
  // engine has no arena.
  window->SetArenaCoefficient(arena ? arena->transparency : row.arenaTransparency);
  window->SetTrackCoefficient(row.trackTransparency);
  window->SetContourCoefficient(row.contourTransparency);
  Locked([&] {
    if (window->IsReady()) window->RenderAndPresent(true);
  });
}

void CVideoView::SetArenaTransparency(float value) {
  if (SourceEngine* engine = Engine()) Locked([&] { engine->SetArenaTransparency(value); });
  Redraw();
}

// Locks this source's tile of the arena layer, draws the arena and then the static zones over it,
// and presents the result. Nothing is drawn before a layout has found a frame, or in file mode
// before a video file is loaded.
void CVideoView::DrawArenaAndZones(ZQM_Arena* arena) {
  SyncArena();
  ZQD3DWnd* window = GetSharedVideoWindow();
  SourceEngine* engine = Engine();
  if (!m_frame || !window || !engine || m_source < 0 || m_source >= g_NumSourceSlots) return;
  if (g_SourceMode.load() == ZQM_VIDEO_SRC_FILES && !engine->IsVideoFileLoaded()) return;
  // Before the layer's lock: the frame threads take it under the engine's.
  const int frameWidth = ReadFrameSize(engine).width;
  std::lock_guard<platform::CriticalSection> arenaLock(window->ArenaLayerLock());
  uint8_t* bits = nullptr;
  int pitch = 0;
  if (window->LockArenaTile(m_source, &bits, &pitch) != ZQD3DWnd::kLayerDone || !bits) return;
  const int tw = window->GetTileWidth(), th = window->GetTileHeight();
  // True when the tile is narrower than the frame, such as a 320 wide tile for a 640 wide frame.
  // The shapes are kept in frame points, so the drawing calls are told.
  const bool half = tw < frameWidth;
  const PixelBuffer tile{pitch, reinterpret_cast<uint32_t*>(bits)};
  // The target being edited is drawn even without shapes, and with the polygon tool it goes
  // through the call that knows of an unfinished polygon. Other targets are drawn only if they
  // have a shape.
  auto drawTarget = [&](const ZQM_BasicZOI& zone, bool edited, int selectedShape, bool vertexDrag) {
    if (edited && m_edit.tool == VideoEditState::kPolygon) {
      zone.DrawWhileDrawingPolygon(tile, tw, th, m_edit.polygonInProgress, half);
    } else if (edited) {
      zone.Draw(tile, tw, th, half);
      if (vertexDrag) zone.DrawSelectedVertex(tile, tw, th, selectedShape, m_edit.grabbedVertex, half);
    } else if (zone.ShapeCount() > 0) {
      zone.Draw(tile, tw, th, half);
    }
  };
  if (arena) {
    if (arena->outlineOn || arena->fillOn)
      drawTarget(*arena, m_edit.arenaMode, m_edit.selectedArenaShape, m_edit.arenaVertexDrag);
    for (const auto& z : arena->zones) {
      // Zones of other kinds are passed over, and so is a static zone with both its outline and
      // its fill switched off.
      if (z->kind != kArenaObjectStaticZone || !(z->outlineOn || z->fillOn)) continue;
      const bool edited = m_edit.zoneMode && z.get() == m_edit.selectedZone;
      drawTarget(*z, edited, m_edit.selectedZoneShape, m_edit.zoneVertexDrag);
    }
  }
  // The tile is unlocked before the window renders, so that the picture presented includes what
  // was just drawn.
  window->UnlockArenaLayer();
  if (window->IsReady()) window->RenderAndPresent(true);
}

void CVideoView::DrawCalibrationBars() {
  ZQD3DWnd* window = GetSharedVideoWindow();
  SourceEngine* engine = Engine();
  if (!window || !engine || !m_frame) return;
  {
    // The frame size is read before the layer's lock is taken, because reading it needs the
    // engine's lock, which comes first in the locking order.
    const int frameWidth = ReadFrameSize(engine).width;
    std::lock_guard<platform::CriticalSection> arenaLock(window->ArenaLayerLock());
    uint8_t* bits = nullptr;
    int pitch = 0;
    if (window->LockArenaTile(m_source, &bits, &pitch) == ZQD3DWnd::kLayerDone && bits) {
      const int tw = window->GetTileWidth(), th = window->GetTileHeight();
      const bool half = tw < frameWidth;
      const PixelBuffer tile{pitch, reinterpret_cast<uint32_t*>(bits)};
      uint8_t rgb[3] = {0, 0, 0};
      engine->GetCalibrationBarColor(rgb);
      // Packs the colour as opaque ARGB, one byte each: red 255, green 128 and blue 0 give
      // 0xFFFF8000.
      const uint32_t colour = 0xFF000000u | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]);
      // A mode that is neither of the two-bar ones, whatever its value, shows the single bar.
      const CalibBarEnds ends = m_barMode == kTwoBarsHorizontal ? engine->GetTwoBarHorizEnds()
                                : m_barMode == kTwoBarsVertical ? engine->GetTwoBarVertEnds()
                                                                : engine->GetOneBarEnds();
      DrawThickLine(ends.x1, ends.y1, ends.x2, ends.y2, tile, tw, th, 2, colour, half);
      // A small outlined rectangle marks each end of the bar.
      DrawRectangleOutline(ends.x1, ends.y1, 4, 5, tile, tw, th, 1, colour, half);
      DrawRectangleOutline(ends.x2, ends.y2, 4, 5, tile, tw, th, 1, colour, half);
      window->UnlockArenaLayer();
    }
  }
  // The block above has released the layer's lock by now. Taking the engine's lock inside it would
  // reverse the order the frame threads use, and the two could wait for each other forever.
  Locked([&] {
    if (window->IsReady()) window->RenderAndPresent(true);
  });
}

// Unlike SyncArena, this gives up the tool and the operation as well, which return to kPick and
// union.
void CVideoView::ResetEditState() { m_edit = VideoEditState(); }

void CVideoView::SetSelectedZone(int index) {
  ZQM_Arena* arena = EngineArena();
  // Address and index change together: if the arena yields no zone the index becomes -1, whatever
  // was asked for. SyncArena relies on this pair when it looks the index up again and compares the
  // addresses.
  m_edit.selectedZone = arena ? arena->Zone(index) : nullptr;
  m_edit.selectedZoneIndex = m_edit.selectedZone ? index : -1;
}

void CVideoView::DeselectArenaShape() {
  if (ZQM_Arena* arena = Arena()) {
    // The handles flag is kept in the shape itself, so it must be cleared through the old index
    // before that is set to -1. Arena() has already dropped an index that belonged to a replaced
    // arena.
    if (ZQM_Shape* s = arena->Shape(m_edit.selectedArenaShape)) s->handlesShown = false;
    arena->selectedShape = -1;
  }
  m_edit.grabbedHandle = -1;
  m_edit.selectedArenaShape = -1;
  Redraw();
}

void CVideoView::DeselectZoneShape() {
  // The selected zone is an address in the arena: valid only while it is
  // the engine's.
  SyncArena();
  if (m_edit.selectedZone) {
    if (ZQM_Shape* s = m_edit.selectedZone->Shape(m_edit.selectedZoneShape)) s->handlesShown = false;
    m_edit.selectedZone->selectedShape = -1;
  }
  m_edit.grabbedHandle = -1;
  m_edit.selectedZoneShape = -1;
  Redraw();
}

void CVideoView::OnClearTrack() {
  if (SourceEngine* engine = Engine()) Locked([&] { engine->ClearTracks(true); });
  m_edit.swallowNextClick = false;
}

// True means that the commands are to be disabled. In file mode a missing engine gives true as
// well as one that is not re-tracking.
bool CVideoView::ContextCommandsBlocked() const {
  // Unless every camera is armed and every source is recording; in file
  // mode only while the source re-tracks its file.
  if (AskHost(GetVideoViewHost().areAllArmedAndRecording)) return true;
  if (g_SourceMode.load() == ZQM_VIDEO_SRC_FILES) {
    SourceEngine* engine = Engine();
    if (!engine || !engine->IsRetrackAviMode()) return true;
  }
  return false;
}

// The result says whether the id belongs to this view, not whether the command is enabled. A known
// id returns true even when disabled, and only an unknown one is passed on by the pane to its base
// class.
bool CVideoView::OnUpdateCommand(unsigned id, CZorvCmdUI& ui) {
  SyncArena();
  using namespace VideoViewCmd;
  const VideoViewHost& host = GetVideoViewHost();
  switch (id) {
    case kDeleteArenaShape:
      ui.enabled = EngineArena() && m_edit.selectedArenaShape >= 0 && !ContextCommandsBlocked();
      return true;
    case kDeleteZoneShape:
      ui.enabled = m_edit.zoneMode && m_edit.selectedZone && m_edit.selectedZoneShape >= 0 && !ContextCommandsBlocked();
      return true;
    case kCopyZone:
      // The order matters: the zone's address is tested before its kind and shape count are read
      // through it, and the host is asked last, only if the view's own conditions hold.
      ui.enabled = m_edit.zoneMode && m_edit.selectedZone && m_edit.selectedZone->kind == kArenaObjectStaticZone &&
                   m_edit.selectedZone->ShapeCount() > 0 && m_edit.selectedZoneIndex >= 0 && !ContextCommandsBlocked() &&
                   !AskHost(host.isDelayedStartPending) && !AskHost(host.isAnalysisRunning);
      return true;
    case kClearTrack: {
      SourceEngine* engine = Engine();
      ui.enabled = engine && engine->GetShowTrackAny() && engine->GetTrackingMode() != 0;
      return true;
    }
    case kArm:
      ui.enabled = false;
      return true;
    case kRecord:
    case kPause:
    case kStop:
      // The host decides the state of the three recording commands. Without its callback they stay
      // disabled.
      if (host.updateSourceRecordingCommand) {
        host.updateSourceRecordingCommand(id, m_source, ui);
      } else {
        ui.enabled = false;
      }
      return true;
    default:
      return false;
  }
}

bool CVideoView::OnCommand(unsigned id) {
  SyncArena();
  using namespace VideoViewCmd;
  const VideoViewHost& host = GetVideoViewHost();
  switch (id) {
    case kDeleteArenaShape:
      DeleteArenaShape(m_source, m_edit.selectedArenaShape);
      // If the host reports this source's arena row as selected, the view goes on editing the
      // arena after the deletion and leaves zone mode.
      if (AskHost(host.isArenaRowSelected, m_source)) {
        m_edit.arenaMode = true;
        m_edit.zoneMode = false;
      }
      // The menu command says so besides the lines of each source the
      // deletion reached; the Delete key does not.
      ZQM_REPORT("C174", "Shape deleted from arena");
      m_edit.swallowNextClick = false;
      return true;
    case kDeleteZoneShape: {
      // The index is kept in a local so that the report names the right zone whatever the deletion
      // does to the selection. Zones are numbered from 1 for the user: index 0 is reported as Zone
      // #1.
      const int zone = m_edit.selectedZoneIndex;
      DeleteZoneShape(m_source, zone, m_edit.selectedZoneShape);
      m_edit.swallowNextClick = false;
      ZQM_REPORT("C175", "Shape deleted from Zone #%d", zone + 1);
      return true;
    }
    case kCopyZone:
      OnCopyZone();
      return true;
    case kClearTrack:
      OnClearTrack();
      return true;
    case kRecord:
      OnRecord();
      return true;
    case kPause:
      CallHost(host.toggleSourcePause, m_source);
      return true;
    case kStop:
      CallHost(host.stopSourceRecording, m_source);
      return true;
    default:
      return false;
  }
}

void CVideoView::OnCopyZone() {
  if (m_edit.selectedZoneIndex < 0) return;
  CopyZoneOfSource(m_source, m_edit.selectedZoneIndex);
}

// An unfinished polygon or an open wizard stops the command with a warning before the host is
// asked to start anything.
void CVideoView::OnRecord() {
  const VideoViewHost& host = GetVideoViewHost();
  if (m_edit.polygonInProgress) {
    Warn(QStringLiteral("C905 Can not start recording before arena definition is finished"));
    return;
  }
  if (AskHost(host.isWizardOpen)) {
    Warn(QStringLiteral("C915 Can not start recording until Wizard is exited."));
    return;
  }
  // Without a callback the mode counts as 0, which starts the source with true. Mode 1 starts it
  // with false and marks a delayed start only if the host confirmed the start. Other values do
  // nothing.
  const int mode = host.recordingStartMode ? host.recordingStartMode() : 0;
  if (mode == 0) {
    CallHost(host.startSourceRecording, m_source, true);
  } else if (mode == 1) {
    if (AskHost(host.startSourceRecording, m_source, false)) CallHost(host.setSourceDelayedStart, m_source, true);
  }
}

void CVideoView::ContextMenuRequest(const QPoint& globalPos) {
  // The flag works once: it swallows a single request and clears itself, so the next right click
  // opens the menu again.
  if (m_edit.suppressNextContextMenu) {
    m_edit.suppressNextContextMenu = false;
    return;
  }
  if (m_edit.polygonInProgress) return;
  // A runner set through SetMenuRunner takes the menu's place entirely, but the click flag at the
  // end is set in both cases.
  if (Runner()) {
    Runner()(this, globalPos);
  } else {
    zorvcmd::ActionSet actions(this, this);
    const std::vector<CZorvMenuItem>* menu = zorvcmd::FindMenu(VideoViewCmd::kContextMenu);
    if (menu && !menu->empty()) {
      // exec returns only when the menu has closed, so the popup and the action set can be locals
      // that are destroyed afterwards.
      std::unique_ptr<QMenu> popup(actions.BuildMenu(menu->front(), this));
      actions.UpdateMenu(popup.get());
      popup->exec(globalPos);
    }
  }
  // The left click that may dismiss the menu is not an edit.
  m_edit.swallowNextClick = true;
}

void CVideoView::SetCursorShape(int shape) {
  m_cursor = shape;
  setCursor(Qt::CursorShape(shape));
}

void CVideoView::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) LeftButtonDown(ToFramePoint(e->position().toPoint()));
  QWidget::mousePressEvent(e);
}

void CVideoView::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint p = ToFramePoint(e->position().toPoint());
  if (e->button() == Qt::LeftButton) {
    LeftButtonUp(p);
  } else if (e->button() == Qt::RightButton) {
    // While editing is refused, a right release neither closes a polygon nor opens the menu.
    // Neither right-button path hands the event to QWidget.
    if (EditingRefused()) return;
    // The menu opens from the release (Qt's context event comes with the
    // press under X11), so that closing a polygon suppresses exactly it.
    RightButtonUp(p);
    ContextMenuRequest(e->globalPosition().toPoint());
    return;
  }
  QWidget::mouseReleaseEvent(e);
}

void CVideoView::mouseMoveEvent(QMouseEvent* e) {
  MouseMove(ToFramePoint(e->position().toPoint()));
  QWidget::mouseMoveEvent(e);
}

void CVideoView::keyReleaseEvent(QKeyEvent* e) {
  // A held key can send repeated releases. Ignoring those marked as auto-repeat gives one deletion
  // for one press.
  if (e->key() == Qt::Key_Delete && !e->isAutoRepeat()) DeleteKey();
  QWidget::keyReleaseEvent(e);
}

void CVideoView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // Qt also sends a resize event before a widget is first shown, so the first layout comes from
  // here too.
  UpdateLayout(width(), height());
}

void CVideoView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The surface fills only the part at the top left that matches the frame's aspect, so the rest
  // of the widget shows this black. A 666 wide picture in an 800 wide view leaves 134 columns of
  // it on the right.
  painter.fillRect(rect(), Qt::black);
}

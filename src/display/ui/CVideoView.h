// CVideoView: one source's video view. Its only child is the source's
// surface of the shared video window, sized to the frame's aspect; the view
// draws the source's arena and static zones into its tile of the arena
// layer and lets the user draw and edit them with the mouse. The event
// handlers only convert the point and call the editing steps, which tests
// and the arena pane may call as well.
#pragma once

#include <QPoint>
#include <QWidget>
#include <functional>

#include "display/ui/ShapeEdits.h"
#include "framelib/ZorvCommands.h"
#include "framelib/ZorvPane.h"

class SourceEngine;
class ZQD3DSurface;
class ZQM_Arena;
class ZQM_BasicZOI;
class ZQM_Frame;

namespace VideoViewCmd {
constexpr unsigned kContextMenu = 202, kToolBar = 292;
constexpr unsigned kDeleteArenaShape = 32906, kDeleteZoneShape = 32908, kCopyZone = 33284, kClearTrack = 32883;
constexpr unsigned kArm = 33028, kRecord = 33029, kStop = 33030, kPause = 33031;
}  // namespace VideoViewCmd

// The editing state (all reset by the constructor and ResetEditState).
struct VideoEditState {
  enum Tool { kPick = 0, kCircle = 1, kRectangle = 2, kEllipse = 3, kPolygon = 4 };
  ZQM_BasicZOI* selectedZone = nullptr;
  int selectedZoneIndex = -1;
  int selectedArenaShape = -1;
  int selectedZoneShape = -1;
  bool arenaMode = false;
  bool zoneMode = false;
  int tool = kPick;
  int operation = 3;  // union
  bool dragging = false;
  bool moving = false;
  bool resizing = false;
  int grabbedHandle = -1;
  int grabbedVertex = -1;
  bool arenaVertexDrag = false;
  bool zoneVertexDrag = false;
  bool polygonInProgress = false;
  bool arenaChanged = false;
  bool zoneChanged = false;
  QPoint lastPoint{0, 0};
  bool swallowNextClick = false;
  bool suppressNextContextMenu = false;
};

class CVideoView : public QWidget, public CZorvView, public CZorvCommandTarget {
  Q_OBJECT
 public:
  static constexpr int kMaxShapes = 100;
  explicit CVideoView(QWidget* parent = nullptr);
  ~CVideoView() override;

  void SetSourceIndex(int index) { m_source = index; }
  int GetSourceIndex() const { return m_source; }
  ZQD3DSurface* Surface() const { return m_surface; }
  SourceEngine* Engine() const;
  // The engine's arena, asked of the engine (the view keeps no pointer into
  // what the engine owns and replaces); a replaced arena (settings read, a
  // new one made) drops the selections that pointed into the old one.
  ZQM_Arena* Arena() {
    SyncArena();
    return EngineArena();
  }
  void SyncArena();

  void OnInitialUpdate() override;
  // The surface sized to the frame's aspect inside cx x cy, the tiles
  // cleared and redrawn, the scales updated.
  void UpdateLayout(int cx, int cy);
  // The frame's size read again from the engine, and the scales of the
  // display size to it (after a change of the frame resolution).
  void UpdateFrameScale();
  void ApplyLayerCoefficients();
  void SetArenaTransparency(float value);
  void DrawArenaAndZones(ZQM_Arena* arena);
  void Redraw() { DrawArenaAndZones(Arena()); }
  enum CalibrationBarMode { kOneBar = 0, kTwoBarsHorizontal = 1, kTwoBarsVertical = 2 };
  void SetCalibrationBarMode(int mode) { m_barMode = mode; }
  void DrawCalibrationBars();
  void ResetEditState();
  bool IsPolygonInProgress() const { return m_edit.polygonInProgress; }
  void SetSelectedArenaShape(int i) { m_edit.selectedArenaShape = i; }
  void SetSelectedZone(int index);
  void DeselectArenaShape();
  void DeselectZoneShape();
  void OnClearTrack();
  void GrowArenaShapeBounds(int shape, int x, int y);
  void GrowZoneShapeBounds(int zone, int shape, int x, int y);
  // The view forgets a grabbed handle (a copy hid the handles).
  void ClearGrabbedHandle() { m_edit.grabbedHandle = -1; }

  VideoEditState& Edit() { return m_edit; }
  const VideoEditState& Edit() const { return m_edit; }
  int DisplayWidth() const { return m_displayWidth; }
  int DisplayHeight() const { return m_displayHeight; }
  float ScaleX() const { return m_scaleX; }
  float ScaleY() const { return m_scaleY; }
  int FrameWidth() const { return m_frameWidth; }
  int FrameHeight() const { return m_frameHeight; }
  QPoint ToFramePoint(const QPoint& window) const;

  // The editing steps, on frame points.
  void LeftButtonDown(QPoint p);
  void LeftButtonUp(QPoint p);
  void MouseMove(QPoint p);
  // True when a polygon was being closed (the button's default is skipped).
  bool RightButtonUp(QPoint p);
  void DeleteKey();
  void FinishNewArenaShape();
  void FinishNewZoneShape();
  void FinishArenaEdit();
  void FinishZoneEdit();
  void RebuildMaskAndResetTracker();
  // The context request at a screen point (after the right button's release).
  void ContextMenuRequest(const QPoint& globalPos);
  void OnRecord();
  void OnCopyZone();

  bool OnCommand(unsigned id) override;
  bool OnUpdateCommand(unsigned id, CZorvCmdUI& ui) override;

  // How the context menu is shown (tests record it instead of opening it).
  using MenuRunner = std::function<void(CVideoView* view, const QPoint& globalPos)>;
  static void SetMenuRunner(MenuRunner runner);
  // The pointer shape the editing chose last (Qt::CursorShape).
  int CursorShape() const { return m_cursor; }

  static void RegisterCommands();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  // The engine's arena now, read under its lock; null without one.
  ZQM_Arena* EngineArena() const;
  bool EditingRefused() const;
  bool PressRefused() const;
  bool ContextCommandsBlocked() const;
  void SetCursorShape(int shape);
  // Runs fn under the source engine's lock (without one, unlocked).
  void Locked(const std::function<void()>& fn) const;
  void CreateShape(ZQM_BasicZOI& target, bool arena, QPoint p);
  void PickArena(QPoint p);
  void PickZone(QPoint p);
  bool SelectForMoving(ZQM_BasicZOI& target, bool arena, QPoint p);
  void AddPolygonPoint(ZQM_BasicZOI& target, bool arena, QPoint p);
  void Resize(ZQM_BasicZOI& target, bool arena, QPoint p);
  bool ClosePolygon(ZQM_BasicZOI& target, bool arena, QPoint p);
  void FinishVertexDrag(ZQM_BasicZOI& target, bool arena, QPoint p);
  void RewriteEditedSections(ZQM_BasicZOI& target, bool arena);
  void AfterFileModeEdit();
  void ClearDragState();
  // The geometry of the target a move, resize or vertex drag begins on, and
  // the edit repeated on the other sources' copies when it is finished.
  void TakeEditStart();
  void MirrorEditFromStart(int zone);

  int m_source = -1;
  ZQD3DSurface* m_surface = nullptr;
  // The generation of the engine's arena the selections belong to.
  uint32_t m_arenaGeneration = 0;
  const ZQM_Frame* m_frame = nullptr;
  int m_displayWidth = 0, m_displayHeight = 0;
  int m_frameWidth = 640, m_frameHeight = 480;
  float m_scaleX = 1.0f, m_scaleY = 1.0f;
  int m_barMode = kOneBar;
  int m_cursor = 0;
  bool m_initialised = false;
  VideoEditState m_edit;
  std::vector<ShapeGeometry> m_editStart;
  int m_editStartZone = -2;  // -1 the arena, a zone's index, -2 none
};

// The views by source index (the shared window itself is GetSharedVideoWindow()).
extern CVideoView* g_pVideoViews[8];
// Slot i holds a view whose window exists.
bool IsVideoViewCreated(int i);

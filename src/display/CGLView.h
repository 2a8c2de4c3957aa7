// CGLView: the 3-D view of the reconstruction. Targets are coloured spheres
// in a frame of labelled axes, joined by the marker connections, with their
// trajectories: the latest live frame with cameras, the stored frame of the
// playback position with files. The arcball turns the scene, the wheel zooms.
// Coordinates of the reconstruction are millimetres, drawn in metres.
#pragma once

#include <cstdint>
#include <vector>

#include "calib3d/CBallController.h"
#include "display/CGLViewBase.h"

struct GLUquadric;
class CMetr3D;
struct Point3D;

// One compiled display list.
class DisplayList {
 public:
  explicit DisplayList(bool pushState = false) : m_pushState(pushState ? 1 : 0) {}
  // Generates the id when there is none and starts compiling (and executing
  // when the state is pushed).
  void Begin();
  // Ends the compilation when this list is the one being compiled.
  void End();
  // Calls the list, between a push and pop of the matrix and every
  // attribute when the state is pushed.
  void Call() const;
  void Delete();
  uint32_t Id() const { return m_id; }

 private:
  int32_t m_pushState = 0;
  uint32_t m_id = 0;
};

class CGLView : public CGLEnableView {
  Q_OBJECT

 public:
  explicit CGLView(QWidget* parent = nullptr);
  ~CGLView() override;

  // Shows stored frame i when the data is loaded and i is below both the
  // frame count and the number of stored frames; otherwise nothing changes.
  void ShowFrame(int32_t i);
  void SetConnectionWidth(float w) { m_connectionWidth = w; }
  void SetPointRadius(float r) { m_sphereRadius = r; }
  void SetShowData(bool on);
  void SetShowLive(bool on);
  // A new set of stored frames starts at its first frame.
  void SetShowStored(bool on);
  bool IsShowingLive() const { return m_showLive; }
  bool IsShowingStored() const { return m_showStored; }
  // Axes for the source mode (1.0 with cameras, fitted to the data with
  // files), the trajectories, and a repaint.
  void RebuildScene();

  int32_t GetCurrentFrame() const { return m_currentFrame; }
  float GetAxisLength() const { return m_axisLength; }
  bool AreAxesBuilt() const { return m_axesBuilt; }
  const float* GetZoomMatrix() const { return m_zoomMatrix; }
  CBallController& Ball() { return m_ball; }

  // The zoom the wheel steps, shared by every 3-D view of the process.
  static float GetCurrentZoom();
  static void SetCurrentZoom(float z);
  static constexpr float kMinZoom = 0.1f;

  // ---- Base hooks ----
  void GetPixelMode(int& colour, int& depth, bool& doubleBuffer) const override;
  void InitGLState() override;
  void ResizeGL(int width, int height) override;
  void DrawScene() override;

 protected:
  void ReleaseGLResources() override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  // Space switches the arcball's method; Tab, Esc and the arrow, Page Up,
  // Home and Delete keys (and the keypad's digits) turn it.
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  // Unit axes with cameras, axes fitted to the stored data with files.
  void BuildAxesForSourceMode();
  void BuildAxes();
  void FitAxesToData();
  void BuildTrajectories();
  void DeleteTrajectories();
  void DrawAxisLabels();
  void DrawLiveFrame();
  void DrawStoredFrame();
  void DrawSphere(const float colour[3], float x, float y, float z);
  // The marker connections between points[0..count).
  void DrawConnections(const CMetr3D& metr, const Point3D* points, int32_t count);
  void SetZoom(float z);

  CBallController m_ball;
  int32_t m_currentFrame = 0;
  float m_sphereRadius = 0.02f;
  float m_connectionWidth = 5.0f;
  float m_zoomMatrix[16] = {};
  std::vector<DisplayList> m_trajectories;
  GLUquadric* m_quadric = nullptr;
  bool m_axesBuilt = false;
  bool m_showStored = false;
  bool m_showLive = false;
  float m_axisLength = 1.0f;
  bool m_grabbed = false;
  int m_wheelRemainder = 0;
};

// The view of the "3D View" pane, null while the pane has none.
CGLView* GetGLView();
void SetGLView(CGLView* view);

// Helpers of the 3-D view tests: the view shown on its own, a reconstruction
// filled by code, a file-source host for stored frames, DV3 files written by
// the test, and the test's own projection of scene points to pixels
// (perspective 40 degrees, distance 4, the zoom and the ball's rotation).
#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "calib3d/Calib3DHost.h"
#include "display/DisplayTestUtil.h"
#include "calib3d/CMetr3D.h"
#include "display/CGLView.h"
#include "tracking/ZQM_VisualizStruct.h"
#include "video/VideoSourceTable.h"

namespace v3d {

using dtest::Pump;

// ---- the test's own maths (double precision) ----

struct Vec {
  double x = 0, y = 0, z = 0;
};
struct Quat {
  double w = 1, x = 0, y = 0, z = 0;
};
inline Quat AngleAxis(double degrees, double ax, double ay, double az) {
  const double h = degrees * M_PI / 360.0, l = std::sqrt(ax * ax + ay * ay + az * az);
  return {std::cos(h), std::sin(h) * ax / l, std::sin(h) * ay / l, std::sin(h) * az / l};
}
inline Quat Mul(const Quat& a, const Quat& b) {
  return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
          a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}
// The orientation the 3-D view starts with.
inline Quat StartRotation() { return Mul(Mul(AngleAxis(90, 1, 0, 0), AngleAxis(45, 0, 1, 0)), AngleAxis(-30, 1, 0, 0)); }

// Row-major rotation matrix of a unit quaternion.
inline std::array<double, 9> RotationRows(const Quat& q) {
  const double w = q.w, x = q.x, y = q.y, z = q.z;
  return {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
          2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
          2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
}

// Where a scene point lands in the view's picture (pixels, y down): the
// rows of the ball's matrix go to OpenGL as columns, then the zoom, the
// camera at distance 4 and the 40-degree perspective.
struct Projector {
  int width = 500, height = 420;
  double zoom = 0.8;
  Quat rotation = StartRotation();
  bool Project(const Vec& p, double& px, double& py) const {
    const auto m = RotationRows(rotation);
    const double sx = p.x * zoom, sy = p.y * zoom, sz = p.z * zoom;
    // Column-major reading of the rows: eye = M^T * s.
    const double ex = m[0] * sx + m[3] * sy + m[6] * sz;
    const double ey = m[1] * sx + m[4] * sy + m[7] * sz;
    const double ez = m[2] * sx + m[5] * sy + m[8] * sz - 4.0;
    if (ez >= -0.1) return false;
    const double f = 1.0 / std::tan(20.0 * M_PI / 180.0), aspect = double(width) / double(height);
    const double nx = f / aspect * ex / -ez, ny = f * ey / -ez;
    px = (nx + 1.0) / 2.0 * width;
    py = height - (ny + 1.0) / 2.0 * height;
    return true;
  }
  QPoint Pixel(const Vec& p) const {
    double x = 0, y = 0;
    Project(p, x, y);
    return QPoint(int(std::floor(x)), int(std::floor(y)));
  }
  // Pixel distance of point p from the projected segment a-b.
  double DistanceToSegment(const Vec& p, const Vec& a, const Vec& b) const {
    double px, py, ax, ay, bx, by;
    Project(p, px, py), Project(a, ax, ay), Project(b, bx, by);
    const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
    const double t = l2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / l2, 0.0, 1.0) : 0.0;
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
  }
};

// ---- pixels ----

inline bool Near(const QColor& c, int r, int g, int b, int tol = 3) {
  return std::abs(c.red() - r) <= tol && std::abs(c.green() - g) <= tol && std::abs(c.blue() - b) <= tol;
}
// Some pixel within `radius` of p has the colour.
inline bool AnyNear(const QImage& img, QPoint p, int r, int g, int b, int radius = 1) {
  for (int y = p.y() - radius; y <= p.y() + radius; ++y)
    for (int x = p.x() - radius; x <= p.x() + radius; ++x)
      if (img.rect().contains(x, y) && Near(img.pixelColor(x, y), r, g, b)) return true;
  return false;
}
inline int CountColour(const QImage& img, QRect box, int r, int g, int b) {
  int n = 0;
  box = box.intersected(img.rect());
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x) n += Near(img.pixelColor(x, y), r, g, b) ? 1 : 0;
  return n;
}
inline bool IsBackground(const QImage& img, QPoint p, int radius = 1) {
  for (int y = p.y() - radius; y <= p.y() + radius; ++y)
    for (int x = p.x() - radius; x <= p.x() + radius; ++x)
      if (img.rect().contains(x, y) && !Near(img.pixelColor(x, y), 0, 0, 0, 8)) return false;
  return true;
}

// ---- data ----

// One file source of n frames, so that stored frames can be shown.
class FileHost : public Calib3DHost {
 public:
  explicit FileHost(int32_t frames) : frames_(frames) {}
  int32_t SourceCount() const override { return 1; }
  bool IsCameraMode() const override { return false; }
  bool IsCameraOn(int32_t) const override { return false; }
  bool IsSourceActive(int32_t slot) const override { return slot == 0; }
  int32_t TrackingMode() const override { return 3; }
  void DrawBoardCorners(int32_t, const float*, int32_t) override {}
  void DrawBoardStatus(int32_t, const float*, int32_t, bool) override {}
  void SetBoardFound(int32_t, bool) override {}
  void SetCalibrationPromptVisible(int32_t, bool) override {}
  void DrawLowAccuracy(int32_t) override {}
  void ShowCalibrationStatus(const QString&) override {}
  void SwitchCamera(int32_t, bool) override {}
  void DiscardQueuedFrames(int32_t) override {}
  void RequestEngineSnapshot(int32_t, int32_t) override {}
  void SetStepTimerPeriod(int32_t) override {}
  void CalibrationInterrupted() override {}
  bool IsFileSourceUsable(int32_t slot) const override { return slot == 0; }
  int32_t FileFrameCount(int32_t) const override { return frames_; }

 private:
  int32_t frames_;
};

// A DV3 text file: one line per frame, for each target x, y, z (mm) and the
// valid flag.
struct Dv3Target {
  std::function<Vec(int)> at;
  std::function<bool(int)> valid;
};
inline QString WriteDv3(const QString& path, int frames, const std::vector<Dv3Target>& targets) {
  QFile f(path);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  for (int i = 0; i < frames; ++i) {
    QString line = QString::asprintf("%d,%f", i + 1, i / 30.0);
    for (const Dv3Target& t : targets) {
      const Vec p = t.at(i);
      const bool ok = t.valid(i);
      line += QString::asprintf(",%f,%f,%f,%d", ok ? p.x : -10000.0, ok ? p.y : -10000.0, ok ? p.z : -10000.0,
                                ok ? 1 : 0);
    }
    f.write((line + QStringLiteral("\r\n")).toLatin1());
  }
  return path;
}

inline QString Scratch(const QString& name) {
  const QByteArray root = qgetenv("MORVEXA_TEST_SCRATCH");
  const QString dir = (root.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(root)) +
                      QStringLiteral("/view3d-%1-").arg(QCoreApplication::applicationPid()) + name;
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  return dir;
}

// A 3-D view of 500 x 420 shown on its own over a reconstruction of its own,
// in the source mode given; the visualisation settings and the zoom are put
// back afterwards.
struct ViewRig {
  CMetr3D metr;
  std::unique_ptr<CGLView> view;
  Projector proj;
  int savedMode;
  ZQM_VisualizStruct3D savedVisual = g_VisualizStruct3D;
  explicit ViewRig(int sourceMode = ZQM_VIDEO_SRC_CAMERAS, int w = 500, int h = 420) : savedMode(g_SourceMode.load()) {
    g_SourceMode = sourceMode;
    SetMetr3D(&metr);
    CGLView::SetCurrentZoom(1.0f);
    view = std::make_unique<CGLView>();
    view->resize(w, h);
    view->show();
    (void)QTest::qWaitForWindowExposed(view.get());
    Pump(20);
    proj.width = w;
    proj.height = h;
  }
  ~ViewRig() {
    view.reset();
    SetMetr3D(nullptr);
    SetCalib3DHost(nullptr);
    g_SourceMode = savedMode;
    g_VisualizStruct3D = savedVisual;
    CGLView::SetCurrentZoom(1.0f);
  }
  QImage Grab() { return view->grabFramebuffer(); }
  void SetLive(int target, const Vec& mm, bool valid) {
    platform::CSLock hold(metr.Lock());
    metr.SetOutputPoint(target, Point3D{float(mm.x), float(mm.y), float(mm.z), uint8_t(valid ? 1 : 0)});
  }
  // Millimetres to the scene's metres.
  static Vec M(const Vec& mm) { return {mm.x / 1000.0, mm.y / 1000.0, mm.z / 1000.0}; }
};

}  // namespace v3d

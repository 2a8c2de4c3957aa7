// Adjusting a calibration bar by pointing at the video: the pick and drag
// rules on frame points, and the mode that runs them on a video view's
// mouse events until a right click (or the view, the pane or the source
// goes). While it runs the source's video is frozen with the bar drawn.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <functional>

#include "calib3d/ZQM_CalibrDirectView.h"

class CVideoView;
class SourceEngine;

namespace calibbar {

enum Bar { kOneBar = 0, kHorizontal = 1, kVertical = 2 };

struct Grab {
  bool first = false, second = false, whole = false;
  int lastX = 0, lastY = 0;
  bool Any() const { return first || second || whole; }
};

// The pointer clamped into the displayed image (left..left + width,
// top..top + height), as a point relative to the image's corner.
QPoint ClampToImage(QPoint client, const QRect& image);
// A press at image point p: the end or the whole bar grabbed (the first
// end wins when both are within 4 pixels); nothing outside the frame.
void Pick(const CalibBarEnds& bar, QPoint p, float scaleX, float scaleY, int frameWidth, int frameHeight,
          QSize displayed, Grab& grab);
// A move to image point p: the grabbed end or the whole bar moved (the bar
// kind keeps a horizontal bar's y and a vertical bar's x); false when
// nothing moved.
bool Drag(CalibBarEnds& bar, int kind, QPoint p, int frameWidth, int frameHeight, QSize displayed, Grab& grab);

}  // namespace calibbar

class CCalibrationBarMode : public QObject {
  Q_OBJECT
 public:
  using Callback = std::function<void()>;
  // Starts at once: the view takes the mouse, the engine freezes its video
  // and the bar is drawn. moved runs after each change of the bar, ended
  // once when the mode ends.
  CCalibrationBarMode(CVideoView* view, int source, int bar, Callback moved, Callback ended);
  // Ends the mode (as a right click) when it still runs.
  ~CCalibrationBarMode() override;
  void End();
  bool IsRunning() const { return m_bRunning; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  SourceEngine* Engine() const;
  QRect ImageRect() const;
  void Press(QPoint client);
  void Move(QPoint client);

  QPointer<CVideoView> m_pView;
  SourceEngine* m_pEngine;
  int m_nSource;
  int m_nBar;
  Callback m_moved;
  Callback m_ended;
  calibbar::Grab m_grab;
  bool m_bRunning = false;
};

// Picking a target colour from a source's frozen video: while it runs the
// engine shows a still frame with the magnifier, every mouse move over the
// view reads the pixel under the cursor, a left press accepts and a right
// release cancels. It is an application event filter, not a nested loop:
// one pick at a time, finished cleanly (freeze off) when the view or the
// source goes away or the owner cancels it.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <functional>

class SourceEngine;

namespace colorpick {

// A client point of the view clamped into the video rectangle, and the
// frame pixel under it (none while the rectangle is empty or the pixel
// falls outside the frame).
struct PickPoint {
  QPoint clamped;
  bool hasPixel = false;
  QPoint pixel;
};
PickPoint MapToFrame(QPoint client, const QRect& video, QSize frame);

}  // namespace colorpick

class CColorPick : public QObject {
  Q_OBJECT
 public:
  using ColorFn = std::function<void(int red, int green, int blue)>;
  using DoneFn = std::function<void(bool accepted)>;
  // Where the video is shown: the view's window, the video rectangle in
  // its client pixels and the frame size.
  struct Target {
    QPointer<QWidget> view;
    QRect video;
    QSize frame;
  };

  // The target of a source's video view; no view when it has none.
  static Target TargetOfSource(int source);
  // Starts a pick on the source's engine; false (nothing changed) while a
  // pick runs, or without a view or an engine.
  static bool Start(int source, const Target& target, ColorFn onColor, DoneFn onDone);
  // Finishes the running pick as cancelled.
  static void Cancel();
  static bool IsActive();
  static int ActiveSource();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CColorPick(int source, SourceEngine* engine, const Target& target, ColorFn onColor, DoneFn onDone);
  ~CColorPick() override;
  void OnMove(const QPoint& global);
  // False when the source's engine is no longer the one the pick began on.
  bool EngineStillThere() const;
  void Finish(bool accepted);

  int m_source;
  SourceEngine* m_engine;
  Target m_target;
  ColorFn m_onColor;
  DoneFn m_onDone;
  bool m_finishing = false;
};

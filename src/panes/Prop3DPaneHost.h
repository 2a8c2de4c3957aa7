// What the "3D Properties" pane asks of the main frame beyond the common
// pane host (dialogs, recording folder, re-saves): the calibration run, the
// frame size a calibration is made for, and the playback position after an
// offline reconstruction. The main frame installs its own entries; tests
// replace them. An unset entry does the least: a run does not start, the
// frame size is the manager's own, nothing is re-applied.
#pragma once

#include <QSize>
#include <functional>

class QWidget;

struct Prop3DPaneHost {
  // Starts the calibration run whose file the manager has open; false when
  // nothing started.
  std::function<bool()> startCalibration;
  // Stops the running calibration and gives the sources back.
  std::function<void()> stopCalibration;
  std::function<QSize()> frameSize;
  // The file sources re-read the current playback frame.
  std::function<void()> reapplyPlaybackFrame;
  // Whether the main frame holds the rows locked now (a recording, the
  // files' own data): a grid built again takes the lock. Unset: never.
  std::function<bool()> rowsLocked;
  // Progress of a long command: total steps; returns false to stop. Unset:
  // a progress dialog owned by parent.
  std::function<std::function<bool(int done, int total)>(QWidget* parent, int total)> progress;
};

Prop3DPaneHost& GetProp3DPaneHost();

// Two switched-on cameras with long file sources and nothing to draw on,
// for the calibration and reconstruction readers.
#pragma once

#include "calib3d/Calib3DHost.h"

// Answers the calibration and reconstruction readers with constants and swallows their drawing and
// control calls, so a run's outcome does not vary with the host. The class has no fields of its
// own, which lets a target keep one static instance and install it through SetCalib3DHost for run
// after run.
class FuzzCalibHost : public Calib3DHost {
 public:
  int32_t SourceCount() const override { return 2; }
  bool IsCameraMode() const override { return true; }
  // The index is ignored, so even one beyond SourceCount() counts as switched on.
  bool IsCameraOn(int32_t) const override { return true; }
  bool IsSourceActive(int32_t) const override { return true; }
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
  bool IsFileSourceUsable(int32_t) const override { return true; }
  int32_t FileFrameCount(int32_t) const override { return 1000; }
};

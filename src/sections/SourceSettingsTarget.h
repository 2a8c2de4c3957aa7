// The settings target over the program's sources: for each configured slot
// its engine, its video source (with the slot's camera) and the stored camera
// settings the slot keeps for a camera not of the model of a section read.
// The main frame owns one, fills its slots as sources are created, and hands
// it with the section codecs to the settings savers and loaders.
#pragma once

#include <array>

#include "settings/SettingsTarget.h"
#include "video/CameraSettingsRecords.h"

class AvtCamera;
class CameraList;
class PgrCamera;
class SettingsApplication;
class SourceEngine;
class VideoSource;

class SourceSettingsTarget : public SettingsTarget {
 public:
  struct Slot {
    SourceEngine* engine = nullptr;
    // The slot's video source; when there is none the cameras and the
    // source type below stand for it.
    VideoSource* video = nullptr;
    AvtCamera* avt = nullptr;
    PgrCamera* pgr = nullptr;
    int sourceType = -1;  // 1 live camera, 0 video file, -1 unused
    // The camera settings kept for the camera when it is opened; null when
    // the slot keeps none.
    AvtCameraSettings* avtStored = nullptr;
    PgrCameraSettings* pgrStored = nullptr;
  };

  SourceSettingsTarget(SettingsApplication& app, CameraList& cameras);

  void SetConfiguredSourceCount(int n);
  void SetSlot(int source, const Slot& slot);
  const Slot& GetSlot(int source) const;

  SettingsApplication& App() const { return app_; }
  CameraList& Cameras() const { return cameras_; }
  // Null for a source outside the configured ones or without an open engine.
  SourceEngine* Engine(int source) const;
  AvtCamera* Avt(int source) const;
  PgrCamera* Pgr(int source) const;
  int SourceType(int source) const;
  // The camera settings a source keeps while its camera of that kind is not
  // yet open: the slot's own record, which the slot then holds and its video
  // source is handed, so that the camera applies it when it opens. Null for a
  // source outside the configured ones.
  AvtCameraSettings* HandAvtSettings(int source);
  PgrCameraSettings* HandPgrSettings(int source);
  // The video source's frame-rate change (a file source sets the engine's
  // rate; a camera stops, takes the rate and starts again).
  void ApplySourceFrameRate(int source, int fps);
  void StopCameraCapture(int source);

  // SettingsTarget
  int GetConfiguredSourceCount() const override { return configured_; }
  int GetCameraFrameRate(int source) const override;
  int GetFilePlaySpeed() const override;
  int GetTrackingMode(int source) const override;
  int GetImageWidth(int source) const override;
  int GetImageHeight(int source) const override;
  int GetCameraSection(int source) const override;
  bool HasArena(int source) const override;
  int GetArenaShapeCount(int source) const override;
  SettingsShapeKind GetArenaShapeKind(int source, int shape) const override;
  int GetZoneCount(int source) const override;
  bool IsDynamicZone(int source, int zone) const override;
  int GetZoneShapeCount(int source, int zone) const override;
  SettingsShapeKind GetZoneShapeKind(int source, int zone, int shape) const override;
  int GetZoneSeqCount(int source) const override;
  int GetZoneSeqStepCount(int source, int sequence) const override;
  int GetTrackEventCount(int source) const override;
  int GetSourceCombinationCount(int source) const override;
  int GetLedConnectionCount(int source) const override;
  int GetMarkerConnectionCount(int source) const override;
  int GetGlobalCombinationCount() const override;
  int Get3DConnectionCount() const override;
  bool HasExternalDataSender() const override;
  int GetInputEventCount() const override;
  // From the application's calibration manager when it has one.
  bool IsCalibrated3D() const override;
  bool IsPairwiseCalibrated3D() const override;
  bool IsSlotSwitchedOn(int source) const override;
  bool CameraPairHasData(int pair) const override;
  bool GetMotionMeasure(int source) const override;
  bool GetLedActive(int source, int led) const override;
  bool GetMarkerActive(int source, int marker) const override;

  // What stands for the 3-D subsystem while the application has no
  // calibration manager (or no 3-D connection list).
  int connections3D = 0;
  bool calibrated3D = false;
  bool pairwiseCalibrated3D = false;

 private:
  SettingsApplication& app_;
  CameraList& cameras_;
  int configured_ = 0;
  std::array<Slot, 8> slots_{};
  // The records handed to the video sources; they outlive the sources, which
  // the main frame deletes before its settings.
  std::array<AvtCameraSettings, 8> avtRecords_{};
  std::array<PgrCameraSettings, 8> pgrRecords_{};
};

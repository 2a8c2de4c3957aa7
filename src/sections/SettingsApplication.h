// What the settings sections reach of the program beyond the engines: the
// global recording folder and start/stop conditions, the experiment display
// settings, the camera frame-rate ceiling, and narrow hooks to neighbours
// that live above or beside this room (the 3-D reconstruction, the video
// views, the external-data sender, the current experiment's sessions, the
// analysis elements). The main frame owns one and installs what exists.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/RecordingStartStopConditions.h"

// The experiment display settings of the group views.
struct ZQM_ExperVisualiz {
  int32_t groupNameBottomLeft = 0;  // 0 top left, 1 bottom left
  int32_t groupBackgroundWhite = 0;  // 0 black, 1 white
  // Names at the top left on black tiles (factory settings, settings copies).
  void Reset() {
    groupNameBottomLeft = 0;
    groupBackgroundWhite = 0;
  }
};

// The external-data sender (it may not exist): the kind of external system
// (-1 none, 0 the TDT system) and the NetBIOS name of the receiving computer.
class CMrkConnect;
class CMetr3D;
class CZyrema;

class SettingsExternalSender {
 public:
  virtual ~SettingsExternalSender() = default;
  virtual int GetSystemKind() const = 0;
  virtual void SetSystemKind(int kind) = 0;
  virtual std::string GetNetBiosName() const = 0;
  virtual void SetNetBiosName(const std::string& name) = 0;
  virtual bool IsConnected() const = 0;
  // Disconnects a connected sender and connects again for the TDT system.
  virtual void Reconnect() = 0;
};

// One analysis element as the "parameters to compute" section sets it.
struct SettingsAnalysisElement {
  int kind = 0;  // 0 global, 1 zone, 2 zone sequence
  bool useAveragedCentGrav = false;
  int activeLed = 0;
  int activeMarker = 0;
  int zoneOrSequence = 0;
  bool totalTime = false, totalLength = false, averageSpeed = false, frequency = false, latency = false;
};

class SettingsApplication {
 public:
  virtual ~SettingsApplication() = default;

  // The highest frame rate the detected cameras allow.
  virtual int GetMaxCameraFrameRate() const { return maxCameraFrameRate; }
  int maxCameraFrameRate = 30;
  // Output lines configured for the events: set, lines 0..5 active low and
  // 6..11 active high; clear, all active high.
  virtual bool GetDigitalOutputsMixed() const { return digitalOutputsMixed; }
  bool digitalOutputsMixed = false;
  // The folder recordings are written to; the program's is the main frame's.
  virtual QString GetRecordingFolder() const { return recordingFolder; }
  virtual void SetRecordingFolder(const QString& folder) { recordingFolder = folder; }
  QString recordingFolder;
  // The program's one record, which the recording commands, the dialog and
  // the engines' remote steps read too; changed only through SetStartStop.
  const RecordingStartStopConditions& StartStop() const { return GetRecordingStartStopConditions(); }
  void SetStartStop(const RecordingStartStopConditions& c) { SetRecordingStartStopConditions(c); }
  ZQM_ExperVisualiz experVisualiz;

  // The application-wide tracking mode (TrackingModeState).
  virtual int GetApplicationTrackingMode() const { return applicationTrackingMode; }
  int applicationTrackingMode = 0;

  // The 3-D reconstruction object exists only once 3-D reconstruction is
  // set up; SetTargetEnabled is called only then.
  virtual bool HasReconstruction3D() const { return false; }
  virtual void SetTargetEnabled(int source, int target, bool enabled) { (void)source, (void)target, (void)enabled; }

  // The source's video view exists and has a window; the view is then given
  // the engine's current arena for drawing.
  virtual bool IsVideoViewCreated(int source) const { (void)source; return false; }
  virtual void GiveViewArena(int source) { (void)source; }

  // Null when the program has no external-data sender.
  virtual SettingsExternalSender* GetExternalSender() { return nullptr; }

  // The current experiment's sessions: whether one is selected, and its
  // session numbers in ascending order with their included-in-analysis flag.
  virtual bool HasCurrentExperiment() const { return false; }
  virtual std::vector<int> GetSessionNumbers() const { return {}; }
  virtual bool IsSessionIncluded(int sessionNumber) const { (void)sessionNumber; return true; }
  virtual void SetSessionIncluded(int sessionNumber, bool included) { (void)sessionNumber, (void)included; }

  // The 3-D reconstruction's connection list; null while it does not exist.
  virtual CMrkConnect* GetConnections3D() { return nullptr; }

  // The application's calibration manager and 3-D reconstruction; null
  // while they do not exist (their sections are then passed over).
  virtual CZyrema* GetCalibrationManager() { return nullptr; }
  virtual CMetr3D* GetReconstruction3D() { return nullptr; }
  // The 3-D view, when it exists, takes the point radius and connection
  // width of the 3-D visualisation settings.
  virtual void Update3DView(float pointRadius, float connectionWidth) { (void)pointRadius, (void)connectionWidth; }

  // The global list of analysis elements.
  virtual int GetAnalysisElementCount() const { return 0; }
  virtual SettingsAnalysisElement GetAnalysisElement(int i) const { (void)i; return {}; }
  virtual void SetAnalysisElement(int i, const SettingsAnalysisElement& e) { (void)i, (void)e; }
  // Whether the list has the element of a zone (a zone sequence); adds it.
  virtual bool HasZoneElement(int zone) const { (void)zone; return false; }
  virtual void AddZoneElement(int zone) { (void)zone; }
  virtual bool HasSequenceElement(int sequence) const { (void)sequence; return false; }
  virtual void AddSequenceElement(int sequence) { (void)sequence; }
};

// What the source, global and 3-D panes reach outside the panes room: the
// main frame's re-saves, file operations and mode queries, and the user's
// dialogs. The main frame installs the program's own entries when it makes
// its first pane; tests replace single entries. An unset entry does nothing
// (a dialog counts as cancelled, a query answers no).
#pragma once

#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>

class QObject;
class QWidget;
class SourceEngine;
class TrackingModeState;
class VideoSource;

struct PropPaneHost {
  // ---- settings of the current experiment ----
  // One section of the overlay's settings file (tag and three keys).
  std::function<void(uint16_t tag, int a, int b, int c)> resaveSection;
  // The complete settings into the current experiment.
  std::function<void()> saveExperimentSettings;
  // Rewrites the calibration file of a session.
  std::function<void(int session)> updateSessionCalibration;
  // A background job of the main frame (9 every session's calibration,
  // 10 their calibration headers).
  std::function<void(int job)> startAnalysisJob;
  std::function<TrackingModeState*()> trackingState;
  std::function<bool()> isTestMode;
  std::function<QString()> equipment;

  // ---- the user's dialogs ----
  // The colour chooser opened with rgb; true (and rgb the choice) on OK.
  std::function<bool(QWidget* parent, uint8_t rgb[3])> chooseColor;
  // An existing file to open; empty when cancelled.
  std::function<QString(QWidget* parent, const QString& filter, const QString& folder)> chooseOpenFile;
  // A file to write (replacing asks first); empty when cancelled.
  std::function<QString(QWidget* parent, const QString& filter, const QString& folder)> chooseSaveFile;
  // A folder; empty when cancelled.
  std::function<QString(QWidget* parent, const QString& prompt, const QString& initial)> chooseFolder;

  // ---- video files and playback ----
  std::function<void(int source)> closeSourceVideoFile;
  std::function<void(int source)> sourceFileOpened;
  std::function<void()> stopFilePlayback;
  std::function<void(bool run)> setPlaybackTimer;
  // The frame size a source's arena and zones refer to.
  std::function<QSize(int source)> arenaFrameSize;
  // Before a file opens: the 3-D reconstruction's data cleared, the 3-D
  // view emptied and the 3-D pane refreshed.
  std::function<void()> clear3DData;

  // The bar adjustment in the source's video view (bar 0 one bar, 1
  // horizontal, 2 vertical): moved after each change of an end, ended
  // once when the mode ends. Returns the mode (deleting it ends it), or
  // null when the source has no video view.
  std::function<QObject*(int source, int bar, std::function<void()> moved, std::function<void()> ended)>
      startBarAdjustment;

  // ---- views that follow a calibration change (their own panes) ----
  std::function<void(int source)> refreshDependentViews;

  // ---- global settings ----
  std::function<QString()> recordingFolder;
  std::function<void(const QString& folder)> setRecordingFolder;
  // Every source's frame size (the shared video window made again).
  std::function<void(int width, int height)> changeFrameResolution;
  std::function<void()> closeVideoFiles;
  std::function<void()> rereadExperiments;
  std::function<void()> restoreFactoryDefaults;
  std::function<void()> refreshAfterExperimentChange;
  // The arena editing of every video view ended and its arena redrawn.
  std::function<void()> redrawVideoViews;
};

PropPaneHost& GetPropPaneHost();

// Whether any source records or is armed (each read under its own lock).
bool IsAnySourceRecordingOrArmed();
// The tracking state's answers (false without a state).
bool AreAllSourcesRecordingNow();
bool IsSourceSettingsLockedNow(int slot);
int CurrentTrackingMode();
// A section re-saved through the host; nothing while it is unset.
void ResaveSection(uint16_t tag, int a, int b = -1, int c = -1);
// Logs a coded message of a pane to the message log and the capture log.
void PaneReport(const char* location, const char* code, const QString& text);
// A warning box titled "Morvexa".
void PaneWarning(const QString& text);

// What the recording commands keep between commands: the main frame's
// recording flags, the program's source table and naming, the hooks to the
// neighbours built elsewhere, and the renames waiting for another try.
#pragma once

#include <QString>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "mainframe/MainFrmDvrNaming.h"
#include "mainframe/MainFrmDvrSources.h"
#include "video/VideoSourceTable.h"

// The slot is switched on in the current source mode (camera or file flag).
inline bool IsSlotOnInMode(int slot) {
  if (slot < 0 || slot >= kMaxSourceSlots) return false;
  const int mode = g_SourceMode.load();
  if (mode == ZQM_VIDEO_SRC_CAMERAS) return g_CameraSwitches[slot].load() != 0;
  if (mode == ZQM_VIDEO_SRC_FILES) return g_FileSwitches[slot].load() != 0;
  return false;
}

struct MainFrmDvrState {
  bool localRecording = false;
  bool namesReady = false;
  std::array<bool, 8> sourceNamesReady{};
  bool nextRecordingPrepared = false;
  // Close after stop: the slots whose recordings must end before the frame
  // closes.
  bool closeAfterStop = false;
  std::array<bool, 8> closeWaiting{};

  std::unique_ptr<ProgramTrackingSources> table;
  std::unique_ptr<DvrNaming> naming;
  // Tests answer the file-name dialog (before the first naming).
  DvrNamingSetup::FileDialog fileDialog;

  // Neighbours reached through hooks (installed where they are built).
  // Saves the settings into the current experiment's settings file.
  std::function<void()> saveSettings;
  // The start and stop conditions dialog; true on OK.
  std::function<bool()> startStopDialog;
  // Rewrites one section of the current experiment's settings file.
  std::function<void(int tag, int a, int b, int c)> updateExperimentSection;
  // A polygon is being drawn in the slot's video view.
  std::function<bool(int slot)> polygonInProgress;
  // The slot's video view drops its arena-shape selection and leaves arena
  // and zone editing with no drawing tool (a start leaves no shape
  // half-edited).
  std::function<void(int slot)> deselectArenaShape;
  // The slot's arena-and-zones pane drops its list selection.
  std::function<void(int slot)> dropSceneSelection;
  // The 3-D calibration runs.
  std::function<bool()> calibrating;
  // The file-mode playback pane's controls.
  std::function<void(bool enable)> enablePlaybackControls;
  // The 3-D properties pane's editable items (off while recording).
  std::function<void(bool enable)> enable3DPaneItems;

  // A rename that found its target taken or failed, tried again on a timer.
  struct Rename {
    QString from, to;
    const char* failCode;
    const char* failText;
    const char* doneCode;
    const char* doneText;
    int triesLeft;
  };
  std::vector<Rename> renames;
  QTimer renameTimer;
  QTimer statusTimer;
  // A stop's text stays until every engine has ended its recording: a
  // stop takes effect at the next frame, and a refresh before that frame
  // would otherwise put the running recording's name back.
  bool stopTextHeld = false;
};

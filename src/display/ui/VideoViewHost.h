// What the video views and the playback pane ask of the program around them:
// the main frame's state and commands, the experiment's savers and its
// background update, the arena-and-zones and events panes. The main frame
// installs the hooks at start-up; a hook left empty answers "no" or does
// nothing, which is what a program without that neighbour does.
#pragma once

#include <functional>
#include <utility>

struct CZorvCmdUI;

struct VideoViewHost {
  // Editing is refused while any of these holds.
  std::function<bool()> isArmedOrRecording;  // armed for remote control, a camera armed, a source recording
  std::function<bool()> isBackgroundUpdateRunning;
  std::function<bool()> isAnalysisRunning;
  // Every camera armed and every source recording (the context commands' rule).
  std::function<bool()> areAllArmedAndRecording;
  std::function<bool()> isDelayedStartPending;  // the all-sources or any source's countdown
  std::function<bool()> isWizardOpen;

  // The experiment's overlay settings and its sessions.
  std::function<void(int shape)> saveNewArenaShapeSections;
  std::function<void(int zone, int shape, int flag)> saveNewZoneShapeSections;
  std::function<void(int tag, int a, int b, int c)> updateExperimentSettingsSection;
  std::function<void()> saveExperimentSettings;
  // Stores the update request (kind, zone, shape) and starts the worker.
  std::function<void(int kind, int zone, int shape)> startExperimentUpdate;
  // File mode on existing sessions: the source's session arena written back.
  std::function<void(int source)> saveSessionArena;

  // The source's arena-and-zones pane (not every program has one yet): open
  // with one of the arena's rows selected.
  std::function<bool(int source)> isArenaRowSelected;
  std::function<void(int source)> rebuildArenaPane;
  std::function<void(int source, int zone)> refreshZoneEvents;
  // The pane's shape rows (zone -1: the arena's shapes): the size text for
  // a drawn width and height in pixels, and the row of a picked shape
  // (shape -1 of the arena: the arena's own row) selected.
  std::function<void(int source, int zone, int shape, double width, double height)> showShapeSize;
  std::function<void(int source, int zone, int shape)> selectShapeRow;
  // A shape was added to the arena (zone -1) or a zone: its row and count.
  std::function<void(int source, int zone)> shapeAdded;
  // Shape `shape` of a zone is about to leave the model: its row goes, the
  // later rows move up and the count follows.
  std::function<void(int source, int zone, int shape)> zoneShapeRemoving;

  // Per-source recording (the view's toolbar and Record command).
  std::function<int()> recordingStartMode;  // 0 at once, 1 after a delay, 2 at an input event
  std::function<bool(int source, bool now)> startSourceRecording;
  std::function<void(int source, bool on)> setSourceDelayedStart;
  std::function<void(int source)> toggleSourcePause;
  std::function<void(int source)> stopSourceRecording;
  std::function<void(unsigned id, int source, CZorvCmdUI& ui)> updateSourceRecordingCommand;

  // File playback (the playback pane).
  std::function<int()> playbackState;  // 0 playing, 1 stopped, 2 paused, 3 recording from files
  std::function<int()> currentFrame;
  std::function<void(bool on)> setRepeat;
  std::function<void(bool on)> setPlaybackTimer;  // the playback timer started or stopped
  std::function<void()> filePause;
  std::function<void()> filePlayback;
  std::function<void(int frame)> seekPlayback;      // every open file moved and reloaded
  std::function<void(int frame)> setPlaybackFrame;  // without reloading
  std::function<void()> signalPlaybackEvents;       // playback does not wait for the next tick
  std::function<void(int source)> clearActiveEventMarks;
};

// The installed hooks (an empty set by default).
VideoViewHost& GetVideoViewHost();
void SetVideoViewHost(VideoViewHost host);

// Convenience: the hook's answer, false (or nothing) when not installed.
template <class F, class... A>
inline bool AskHost(const F& f, A&&... a) {
  return f ? bool(f(std::forward<A>(a)...)) : false;
}
template <class F, class... A>
inline void CallHost(const F& f, A&&... a) {
  if (f) f(std::forward<A>(a)...);
}

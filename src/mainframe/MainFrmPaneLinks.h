// The links between the program's panes: each pane was made to reach its
// neighbours through a narrow hook or the frame's refresh interface; here
// the main frame fills them in. One refresh object answers every settings
// refresh (a load, a reset, a copy, an experiment change) for every pane
// that shows settings; a pane that is not open is left alone.
#pragma once

#include <functional>

class CMainFrame;
class QDialog;
class SettingsViews;
struct ArenaPaneHooks;
struct TrackingPaneHost;
struct VideoViewHost;

// The frame's refresh object, installed by the constructor (tests may put
// their own in front and call this one).
SettingsViews& PaneLinkViews(CMainFrame& frame);
// The event panes' statistics rows, the statistics view's "open the event"
// and the other links that need no host of their own.
void InstallPaneLinks(CMainFrame& frame);
// The behaviour event panes' host on this frame (part of InstallPaneLinks).
void InstallEventPaneHost(CMainFrame& frame);
// After the first activation made the sources: panes built before them
// (a restored or default layout shows them first) are laid out and filled.
void RefreshPanesAfterSourcesMade(CMainFrame& frame);

// The neighbours of the arena pane, the tracking pane and the video views,
// filled into the hooks the frame installs for them.
void LinkArenaPaneNeighbours(CMainFrame& frame, ArenaPaneHooks& hooks);
void LinkTrackingPaneNeighbours(CMainFrame& frame, TrackingPaneHost& host);
void LinkVideoViewNeighbours(VideoViewHost& host);
// A tracker-mode switch by the command of mode `switched`, `mode` now set:
// the open panes whose content depends on the mode show the new one.
void RefreshModeDependentPanes(CMainFrame& frame, int switched, int mode);
// What follows a calibration change of a source (the source pane's hook).
void RefreshCalibrationDependentViews(int source);

// "Group by" of the analysis parameters: the grouping dialog over the
// current experiment; true with the chosen variable (-1 none) on OK.
bool ChooseGroupingVariable(CMainFrame& frame, int& index);
// Tests answer the grouping dialog (its result code) instead of the user.
void SetGroupingDialogExec(std::function<int(QDialog&)> exec);

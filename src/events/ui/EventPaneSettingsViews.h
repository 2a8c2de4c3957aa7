// The settings commands' refresh of the behaviour event panes: after a
// load or reset the open events, sequences and combination windows of a
// source, and the global combination and input events windows, are built
// again from the engines; before the objects are replaced they are emptied.
// Installed on the main frame in front of whatever it had, which it still
// calls; also gives the video views' zone-edit refresh to the events panes
// when nothing else answers it.
#pragma once

class CMainFrame;

void InstallEventPaneSettingsViews(CMainFrame& frame);

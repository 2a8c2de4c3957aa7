// Installs what the experiment browser and the sessions pane ask of the
// running program (the main frame calls it when it makes their panes).
#pragma once

class CMainFrame;

void InstallExperBrowserHosts(CMainFrame& frame);

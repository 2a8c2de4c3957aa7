// CMainFrame: the settings commands of the File menu (load, check, apply,
// save, overlays, defaults and duplication).
#include "mainframe/MainFrm.h"

void CMainFrame::RegisterSettingsCommands() {}

std::vector<CZorvMenuItem> CMainFrame::FileMenuItems() { return {}; }

bool CMainFrame::OnSettingsCommand(unsigned) { return false; }

bool CMainFrame::OnUpdateSettingsCommand(unsigned, CZorvCmdUI&) { return false; }

// CMainFrame: the source, data and tracker mode commands.
#include "mainframe/MainFrm.h"

void CMainFrame::RegisterModeCommands() {}

std::vector<CZorvMenuItem> CMainFrame::ModeMenus() { return {}; }

bool CMainFrame::OnModeCommand(unsigned) { return false; }

bool CMainFrame::OnUpdateModeCommand(unsigned, CZorvCmdUI&) { return false; }

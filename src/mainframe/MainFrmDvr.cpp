// CMainFrame: the recording commands of the DVR menu and the answers to the
// recorders' reports.
#include "mainframe/MainFrm.h"

void CMainFrame::RegisterRecordingCommands() {}

std::vector<CZorvMenuItem> CMainFrame::DvrMenuItems() { return {}; }

bool CMainFrame::OnRecordingCommand(unsigned) { return false; }

bool CMainFrame::OnUpdateRecordingCommand(unsigned, CZorvCmdUI&) { return false; }

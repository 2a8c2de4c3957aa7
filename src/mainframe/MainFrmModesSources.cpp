// The program's source table (MainFrmDvrSources.cpp) installed in the
// application-wide tracking state once the sources exist, so that the
// tracking mode and the questions over all sources reach the real engines.
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmDvrSources.h"
#include "mainframe/MainFrmDvrState.h"
#include "tracking/TrackingModeState.h"

void CMainFrame::InstallTrackingSources() {
  TrackingModeState* t = GetTrackingState();
  if (!t || !m_dvr) return;
  t->SetSourceTable(m_dvr->table.get());
}

// A pane of the running frame as the View menu presents it, and a pane's
// toolbar command given as its button gives it: only while enabled.
#pragma once

#include <gtest/gtest.h>

#include "MainFrameRig.h"
#include "experiments/ZQM_ExperimentList.h"
#include "framelib/ZorvCommands.h"
#include "framelib/ZorvPane.h"

namespace framepanes {

inline void PresentWithWindow(CMainFrame& f, unsigned paneId) {
  f.PresentPane(paneId);
  mftest::Pump();
  if (CZorvPane* pane = f.FindPane(paneId)) pane->CreatePaneWindow();
}

template <class Window>
void RunEnabledCommand(Window& w, unsigned id) {
  CZorvCmdUI ui;
  w.OnUpdateCommand(id, ui);
  ASSERT_TRUE(ui.enabled) << id;
  w.OnCommand(id);
  mftest::Pump();
}

// The experiments a test added gone and the frame closed, so that the next
// test starts from an empty list.
inline void CloseFrameAndExperiments(mftest::Rig& rig) {
  MainExperimentList().ClearExperiments();
  MainExperimentList().SetCurrentExperimentIndex(-1);
  MainExperimentList().SetCurrentOverlayIndex(-1);
  g_pMainFrame = nullptr;
  rig.CloseFrame();
}

}  // namespace framepanes

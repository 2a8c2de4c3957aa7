// A pane of the running frame as the View menu presents it, and a pane's
// toolbar command given as its button gives it: only while enabled.
#pragma once

#include <gtest/gtest.h>

#include "MainFrameRig.h"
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

}  // namespace framepanes

// The 3D Properties pane in the running frame: the calibration run's step
// texts reach its Status row, and the recording lock reaches its rows.
#include <gtest/gtest.h>

#include <memory>

#include "MainFrameRig.h"
#include "engine/Calib3DBridge.h"
#include "framelib/ZQMPropertyGrid.h"
#include "panes/PropPanes.h"

TEST(Frame3DPane, CalibrationTextsAndTheRecordingLockReachThePane) {
  mftest::Rig rig(QStringLiteral("3d-pane-join"));
  mftest::Devices none;
  none.cameras = 0;
  none.card = false;
  CMainFrame& frame = rig.Start(none);
  ASSERT_TRUE(frame.Create());
  frame.OnActivate();
  mftest::Pump();
  // The pane's window as its pane makes it (the frame has no sources to show).
  std::unique_ptr<CPropWndZyrema> own;
  if (!g_pPropWndZyrema) own = std::make_unique<CPropWndZyrema>(nullptr);
  CPropWndZyrema* pane = g_pPropWndZyrema;
  ASSERT_NE(pane, nullptr);
  pane->RebuildGrid();
  pane->RefreshItems();

  // The frame writes a step text as a run goes; the pane shows each one.
  Calib3DBridge* bridge = GetCalibration3D();
  ASSERT_NE(bridge, nullptr);
  ASSERT_TRUE(bool(bridge->showStatus));
  bridge->showStatus(QStringLiteral("A01 - B01 (01)"));
  ASSERT_NE(pane->FindItem(1508), nullptr);
  EXPECT_EQ(pane->FindItem(1508)->GetValue(), QStringLiteral("A01 - B01 (01)"));

  // The reconstruction tolerance is locked with the settings panes and
  // unlocked with them.
  CZQMPropertyGridItem* tolerance = pane->FindItem(1529);
  ASSERT_NE(tolerance, nullptr);
  const bool before = tolerance->GetReadOnly();
  frame.LockSettingsPanes();
  EXPECT_TRUE(tolerance->GetReadOnly());
  frame.UnlockSettingsPanes();
  EXPECT_EQ(tolerance->GetReadOnly(), before);
}

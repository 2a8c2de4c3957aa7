// Changes made to all eight visualisation rows at once (the transparencies
// are one setting shared by every source): each row is changed under the lock
// of its source's engine, one engine at a time, since the frame threads read
// their row while they draw.
#pragma once

#include "engine/SourceEngine.h"
#include "sections/SourceSettingsTarget.h"
#include "tracking/ZQM_VisualizStruct.h"

template <typename Change>
void SetAllRows(SourceSettingsTarget& target, Change change) {
  for (int i = 0; i < kVisualizRowCount; ++i) {
    if (SourceEngine* e = target.Engine(i)) {
      platform::CSLock lock(e->Lock());
      change(g_VisualizStruct[i]);
    } else {
      change(g_VisualizStruct[i]);
    }
  }
}

// The group track view's display options, which travel with the settings
// (section 10091): where each group's name is drawn and the tile colour.
#pragma once

#include <cstdint>

class ZQM_ExperVisualiz {
 public:
  virtual ~ZQM_ExperVisualiz() = default;
  // Names at the top left on black tiles.
  void Reset() {
    groupNamePosition = 0;
    groupBackground = 0;
  }

  int32_t groupNamePosition = 0;  // 0 top left corner, 1 bottom left corner
  int32_t groupBackground = 0;    // 0 black, 1 white
};

// The program's one instance (lives from start-up to exit).
ZQM_ExperVisualiz& GlobalExperVisualiz();

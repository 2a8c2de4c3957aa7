// The part of every session that the analysis looks at: start and end as
// hours, minutes and seconds, their seconds, and whether it is the whole
// session.
#pragma once

#include <cstdint>

struct AnalysisInterval {
  int32_t startHours = 0, startMinutes = 0, startSeconds = 0;
  int32_t endHours = 0, endMinutes = 1, endSeconds = 0;
  double startTotalSeconds = 0.0;
  double endTotalSeconds = 60.0;
  bool wholeSession = true;

  void UpdateSeconds() {
    startTotalSeconds = startHours * 3600.0 + startMinutes * 60.0 + startSeconds;
    endTotalSeconds = endHours * 3600.0 + endMinutes * 60.0 + endSeconds;
  }
};

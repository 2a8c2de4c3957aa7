// The recording progress text of the status bar, from what the sources
// report at one refresh.
#pragma once

#include <QString>

struct RecordingProgressValues {
  bool standalone = false;
  bool outputAvi = false, aviOpen = false, outputDvt = false, dvtOpen = false;
  double recordedSeconds = 0.0;   // without pauses, from the recording's first frame
  double remainingSeconds = 0.0;  // the free space at the rate written so far
  double bytesRecorded = 0.0;     // by every source
  double freeBytes = 0.0;         // of the recording source's volume
};

QString RecordingProgressText(const RecordingProgressValues& v);

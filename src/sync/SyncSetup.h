// The site's synchronisation setup, read once at start: how recordings are
// controlled and how the I/O card is used. Both are profile values of the
// "Config" section; they do not change while the program runs.
#pragma once
#include <cstdint>

// RecordingControl is the recording room's; the setup only reads it.
#include "recording/RecordingFileNaming.h"

struct SyncSetup {
    RecordingControl control = RecordingControl::Linked;
    int32_t ioCardMode = 0;  // IoCardMode 0..3
};

// "Recording Control" ("Linked" by default, or "Standalone") and "IO Card
// Mode" (0 by default; values outside 0..3 count as 3, no card).
SyncSetup ReadSyncSetup();

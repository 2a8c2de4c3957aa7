// The site's synchronisation setup, read once at start: how recordings are
// controlled and how the I/O card is used. The user chooses both in File >
// External Equipment, which keeps them in the profile's "Config" section; a
// devices file may give the site's defaults for a profile without them.
// They do not change while the program runs: a new choice is for the next
// start.
#pragma once
#include <QString>
#include <cstdint>

// RecordingControl is the recording room's; the setup only reads it.
#include "recording/RecordingFileNaming.h"

struct SyncSetup {
    // Where the value in force came from, for the start-up's log line.
    enum class Origin { Default, Devices, Profile };

    RecordingControl control = RecordingControl::Linked;
    int32_t ioCardMode = 0;  // IoCardMode 0..3
    Origin controlOrigin = Origin::Default;
    Origin cardModeOrigin = Origin::Default;

    bool SameChoice(const SyncSetup& o) const { return control == o.control && ioCardMode == o.ioCardMode; }
};

// "Recording Control" ("Linked" or "Standalone") and "IO Card Mode" (0..3;
// a stored number outside counts as 3, no card) of the profile; a value the
// profile lacks (or holds as no such choice) is the devices file's site
// default, else Linked and 0.
SyncSetup ReadSyncSetup();
// Stores the user's choice for the next start.
void WriteSyncSetup(const SyncSetup& setup);

QString RecordingControlName(RecordingControl control);
// What each card mode works with, as the user reads it.
QString IoCardModeDescription(int32_t mode);
// The start-up's line: the recording control and card mode in force and
// where each came from.
QString SyncSetupReport(const SyncSetup& setup);

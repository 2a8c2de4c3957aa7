// Recording tests write a few megabytes, but a recorder keeps 10 GiB free on
// its volume and refuses to start below that; build machines often have less.
// Every test program's recorders therefore see the real volume (whether it
// can be asked, its file system) with that reserve added to its free space.
// Tests of the reserve and of full disks install their own queries.
#include "recording/RecordingVolume.h"

namespace {
const bool installed = [] {
    SetDefaultRecordingVolumeQuery([](const QString& folder) {
        RecordingVolumeInfo info = QueryRecordingVolume(folder);
        if (info.valid)
            info.freeBytes += RecordingLimits{}.reserve;
        return info;
    });
    return true;
}();
}  // namespace

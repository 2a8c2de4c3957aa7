// What the recorder asks of the volume that holds the recording folder: its
// file system and free space. The query is replaceable so that tests can
// stand in for volumes they cannot mount (a FAT stick, a failing drive).
#pragma once
#include <QString>
#include <cstdint>
#include <functional>

struct RecordingVolumeInfo {
    bool valid = false;      // false: the volume could not be queried
    bool sizeLimited = false;  // FAT (vfat, msdos): files end at 4,000,000,000 bytes
    uint64_t freeBytes = 0;  // bytes available to this user
};

using RecordingVolumeQuery = std::function<RecordingVolumeInfo(const QString& folder)>;

// The volume of the folder itself (QStorageInfo), so a folder on a mounted
// volume is judged by that volume, not by the root file system.
RecordingVolumeInfo QueryRecordingVolume(const QString& folder);

// The query each new recorder starts with: QueryRecordingVolume unless a
// test program that records on a small scratch volume installs its own
// before the first recorder is made.
RecordingVolumeQuery DefaultRecordingVolumeQuery();
void SetDefaultRecordingVolumeQuery(RecordingVolumeQuery query);

// Limits of the disk checks; the defaults are the program's.
struct RecordingLimits {
    uint64_t reserve = 10737418240ULL;          // 10 GiB stay free on the volume
    uint64_t fatFileLimit = 4000000000ULL;      // bytes of one file on FAT
    int32_t diskCheckInterval = 100;            // countdown: a check every 102nd frame written
};

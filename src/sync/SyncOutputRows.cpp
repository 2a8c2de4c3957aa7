/*
 * Keeps one table of sync-output rows that callers read as whole copies and change one field at a
 * time, with each access made under the I/O card lock that is also defined here.
 */
#include <array>

#include "sync/IoBoard.h"
#include "sync/IoCardLock.h"

namespace {

std::array<SyncOutputRow, kSyncOutputRowCount> g_rows;

bool InRange(int32_t sourceIndex) { return sourceIndex >= 0 && sourceIndex < kSyncOutputRowCount; }

}  // namespace

SyncOutputRow GetSyncOutputRow(int32_t sourceIndex)
{
    // An index outside the table yields a default row; the setters ignore one silently.
    if (!InRange(sourceIndex))
        return SyncOutputRow();
    platform::CSLock guard(GetIoCardLock());
    return g_rows[size_t(sourceIndex)];
}

void SetSyncOutputPulse(int32_t sourceIndex, bool on)
{
    if (!InRange(sourceIndex))
        return;
    platform::CSLock guard(GetIoCardLock());
    g_rows[size_t(sourceIndex)].syncPulse = on;
}

void SetSyncOutputRecordLevel(int32_t sourceIndex, bool on)
{
    if (!InRange(sourceIndex))
        return;
    platform::CSLock guard(GetIoCardLock());
    g_rows[size_t(sourceIndex)].recordLevel = on;
}

void SetSyncOutputPulseInterval(int32_t sourceIndex, int32_t frames)
{
    if (!InRange(sourceIndex))
        return;
    platform::CSLock guard(GetIoCardLock());
    g_rows[size_t(sourceIndex)].framesBetweenPulses = frames;
    // The countdown restarts with the new interval, so a count left from the old one cannot run
    // on.
    g_rows[size_t(sourceIndex)].framesToNextPulse = frames;
}

platform::CriticalSection& GetIoCardLock()
{
    static platform::CriticalSection lock;
    return lock;
}

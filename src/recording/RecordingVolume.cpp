/*
 * Reports whether a recording folder's volume can be queried, how much is free and whether its
 * file size is limited, and keeps the replaceable process-wide default for that query.
 */
#include "recording/RecordingVolume.h"

#include <QDir>

#include "platform/SystemInfo.h"

RecordingVolumeInfo QueryRecordingVolume(const QString& folder)
{
    RecordingVolumeInfo info;
    if (folder.isEmpty() || !QDir(folder).exists())
        return info;
    const platform::VolumeInfo volume = platform::GetVolumeInfo(folder);
    if (!volume.valid)
        return info;
    const QString type = volume.fileSystemName.toLower();
    info.valid = true;
    info.sizeLimited = type == QLatin1String("vfat") || type == QLatin1String("msdos");
    // A negative count becomes 0 instead of wrapping to a huge unsigned value.
    info.freeBytes = volume.bytesAvailable > 0 ? uint64_t(volume.bytesAvailable) : 0;
    return info;
}

namespace {
RecordingVolumeQuery& DefaultQuery()
{
    static RecordingVolumeQuery query = QueryRecordingVolume;
    return query;
}
}  // namespace

RecordingVolumeQuery DefaultRecordingVolumeQuery()
{
    return DefaultQuery();
}

void SetDefaultRecordingVolumeQuery(RecordingVolumeQuery query)
{
    // An empty function would throw when called, so passing one restores the built-in query.
    DefaultQuery() = query ? std::move(query) : RecordingVolumeQuery(QueryRecordingVolume);
}

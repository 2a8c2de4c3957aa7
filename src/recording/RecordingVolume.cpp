#include "recording/RecordingVolume.h"

#include <QDir>
#include <QStorageInfo>

RecordingVolumeInfo QueryRecordingVolume(const QString& folder)
{
    RecordingVolumeInfo info;
    if (folder.isEmpty() || !QDir(folder).exists())
        return info;
    QStorageInfo storage(folder);
    storage.refresh();
    if (!storage.isValid() || !storage.isReady())
        return info;
    const QByteArray type = storage.fileSystemType().toLower();
    info.valid = true;
    info.sizeLimited = type == "vfat" || type == "msdos";
    const qint64 avail = storage.bytesAvailable();
    info.freeBytes = avail > 0 ? uint64_t(avail) : 0;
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
    DefaultQuery() = query ? std::move(query) : RecordingVolumeQuery(QueryRecordingVolume);
}

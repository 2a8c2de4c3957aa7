// SourceEngine: opening a video file with one of the two readers, reading
// and preparing its frames, the per-frame data records and settings blocks
// the file carries, and the positions stored with each frame.
#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QString>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>

#include "app/ZorvLog.h"
#include "platform/MessageBox.h"
#include "app/NumericHelpers.h"
#include "imaging/PackedPixelConversion.h"
#include "imaging/ParallelImageOps.h"
#include "imaging/RgbBandConversion.h"
#include "engine/SourceEngine.h"
#include "engine/SourceEnginePlayback.h"

namespace {

constexpr SettingsSectionId kLedObjectsBlock = 1016;     // "LED tracker - single LED settings"
constexpr SettingsSectionId kMarkerObjectsBlock = 1018;  // "Marker tracker - single marker settings"

// Set while a corrupted-file box waits to be shown or is open: frames that
// fail in the meantime add no further box.
std::atomic<bool> g_corruptedBoxPending{false};

// The box is never shown under the engine lock that the file step holds:
// with an application it is queued to the user-interface thread, which
// shows it once the step is over.
void ReportCorruptedFile()
{
    if (g_corruptedBoxPending.exchange(true))
        return;
    ZORV_LOG("C2DS", "Cannot open selected file, since it is corrupted");
    auto show = [] {
        platform::ShowMessageBox(QStringLiteral("Cannot open selected file, since it is corrupted"), platform::MB_OK);
        g_corruptedBoxPending = false;
    };
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, show, Qt::QueuedConnection);
    else
        show();
}

std::string FileSystemPath(const FilePlaybackSettings& file)
{
    return file.hasPath ? QFile::encodeName(file.videoFilePath).toStdString() : std::string();
}

// The file image of rows x cols x channels; left empty when it cannot be
// had (the file's frames are then not read).
void CreateFileImage(cv::Mat& image, uint32_t rows, uint32_t cols, uint32_t channels)
{
    image.release();
    if (rows == 0 || cols == 0 || channels == 0 || channels > 4)
        return;
    try {
        image.create(int(rows), int(cols), CV_8UC(int(channels)));
    } catch (const std::exception&) {  // OpenCV's allocation error or std::bad_alloc
        image.release();
    }
}

int32_t ClampedCount(uint32_t n) { return int32_t(std::min<uint32_t>(n, uint32_t(INT32_MAX))); }

// Table of a factor: floor(factor x 10) - 1, so 1.0 picks table 9 (factor
// 1.0) and 1.25 table 11 (factor 1.2). Factors are kept to two decimals; the
// small allowance stops a float just below its decimal (0.7f is 0.6999...)
// from picking the table below.
const ByteTable& TableOf(const ByteTables& tables, float factor)
{
    const int row = int(float(std::floor(double(factor) * 10.0 + 1e-4) - 1.0));
    return tables[size_t(std::clamp(row, 0, kByteTableCount - 1))];
}

void ApplyTable(const ByteTable& table, uint8_t* image, int32_t bytes)
{
    for (int32_t i = 0; i < bytes; ++i)
        image[i] = table[image[i]];
}

void SetStoredPosition(ZQM_TrackObject& object, const FramePoint2D& p)
{
    object.full.x = p.x;
    object.full.y = p.y;
    object.full.point = uint32_t(PackRoundedPoint(p.x, p.y));
}

// The stored points belong to the objects switched on in the recording's
// block, in index order.
template <typename Object, size_t N>
void LoadStoredObjects(const AviFrameData& data, const SettingsBlockSet* set, SettingsSectionId id,
                       Object (&objects)[N])
{
    if (!set || set->GetBlockCount(id) != 1)
        return;
    const SettingsBlock* block = set->GetBlock(id, 0);
    if (!block || block->IsFixedSize() || block->PartCount() < 1)
        return;
    const std::vector<uint8_t>& active = block->Part(0);
    const size_t n = std::min({size_t(block->Count()), active.size(), N});
    int next = 0;
    for (size_t i = 0; i < n; ++i) {
        if (active[i] == 0)
            continue;
        if (next >= data.Get2DPointCount())
            return;
        SetStoredPosition(objects[i], data.GetPoint(next++));
    }
}

// Results of SourceEngine::DecodeFileFrame.
constexpr int32_t kFrameDecoded = 0;
constexpr int32_t kFrameFailed = 1;
constexpr int32_t kFrameNotRead = -1;

}  // namespace

// ---- Opening ------------------------------------------------------------

int32_t SourceEngine::OpenVideoFile()
{
    CloseVideoFile(false);
    // A file that cannot be read, or of another codec, opens nothing and
    // says why: success is 0 only for a file that was opened.
    const std::string path = FileSystemPath(file_);
    int32_t result = QFile::exists(file_.videoFilePath) ? int32_t(MjpegAviReader::kWrongCodec)
                                                        : int32_t(MjpegAviReader::kCannotOpen);
    auto probe = std::make_unique<FfmpegAviReader>(path);
    if (probe->IsMjpeg()) {
        probe.reset();
        result = OpenMjpegFile();
    } else if (probe->IsMpeg4()) {
        files_.ffmpeg = std::move(probe);
        result = OpenFfmpegFile();
    }

    ResetSharedPlaybackPosition();
    file_.lastFrameRead = -1;
    file_.playbackFrame = 0;
    file_.sequentialRead = false;
    files_.nextSequentialFrame = -1;
    files_.recordingStartTime = 0.0;
    files_.recordingFirstFrame = 0;

    if (EngineVideoWindow* window = GetEngineVideoWindow())
        window->BindSource(sourceIndex_);
    run_.layerRedrawRequest = true;

    const bool noSessions = CurrentExperimentHasNoSessions();
    if (!IsTimedOutputMode() || noSessions)
        SetTrackingFrameRate(file_.workingFrameRate);
    if (IsTimedOutputMode() && noSessions)
        SetCameraFrameRate(file_.workingFrameRate);
    return result;
}

int32_t SourceEngine::OpenMjpegFile()
{
    MjpegAviInfo info;
    const int r = files_.mjpeg.Open(FileSystemPath(file_), &info);
    if (r != MjpegAviReader::kOpened) {
        files_.mjpeg.Close();
        ResetFilePlayback();
        return r;
    }
    files_.mjpegInfo = info;
    SetFileStreamInfo(0, ClampedCount(info.frameCount), info.frameRate);
    file_.workingFrameRate = int32_t(info.frameRate);
    files_.framePeriod = info.frameRate > 0.0f ? 1.0 / double(info.frameRate) : 0.0;
    if (recorder_)
        recorder_->SetFrameRate(file_.workingFrameRate);
    SetSpeedWindowSize(source_.speedWindow);
    file_.fileLoaded = true;
    CreateFileImage(files_.image, info.height, info.width, info.bytesPerPixel);
    ResetNoiseMeasurement();
    return 0;
}

int32_t SourceEngine::OpenFfmpegFile()
{
    if (!files_.ffmpeg)
        return 2;
    const FfmpegAviReader& r = *files_.ffmpeg;
    files_.framePeriod = double(r.GetFramePeriod()) * 0.000001;
    const double rate = files_.framePeriod > 0.0 ? 1.0 / files_.framePeriod : 0.0;
    SetFileStreamInfo(1, ClampedCount(r.GetTotalFrames()), float(rate));
    file_.workingFrameRate = int32_t(rate);
    if (recorder_)
        recorder_->SetFrameRate(file_.workingFrameRate);
    SetSpeedWindowSize(source_.speedWindow);
    file_.fileLoaded = true;
    CreateFileImage(files_.image, r.GetHeight(), r.GetWidth(), 3);
    r.GetReservedWords(files_.reservedWords.data());
    ResetNoiseMeasurement();
    // A recording cut short has no super index: its frames were found by
    // walking its chunks.
    if (!r.HasFrameIndex())
        return 2;
    return r.GetOpenResult() == FfmpegAviReader::kOpenOk ? 0 : 1;
}

void SourceEngine::PrepareDataStreamDecoder()
{
    files_.decoder.reset();
    files_.record.clear();
    if (!files_.ffmpeg)
        return;
    auto decoder = std::make_unique<AviFrameData>();
    const uint8_t* header = files_.ffmpeg->GetDataHeaderBlob();
    const int64_t size = files_.ffmpeg->GetDataHeaderBlobSize();
    if (header && size > 0 && !decoder->DecodeDynHeader(header, size_t(size)))
        ZORV_LOG("C2DS", "The frame data header of source %d cannot be read; its stored tracking data is not used",
                 sourceIndex_ + 1);
    else if (decoder->GetWrongEventIdCount() > 0)
        ZORV_LOG("C2DS", "Wrong Event Id in the frame data header of source %d: Id = %d (%d such entries, not read)",
                 sourceIndex_ + 1, int(decoder->GetFirstWrongEventId()), decoder->GetWrongEventIdCount());
    decoder->MakeBuffers4DynValues();
    files_.record.assign(size_t(std::max(0, decoder->GetBufferSize())), 0);
    files_.decoder = std::move(decoder);
}

void SourceEngine::LoadDataStreamRecords()
{
    files_.records.reset();
    files_.dataBlock.reset();
    if (!files_.ffmpeg)
        return;
    const uint8_t* blob = files_.ffmpeg->GetSettingsBlob();
    const int64_t size = std::max<int64_t>(0, files_.ffmpeg->GetSettingsBlobSize());
    auto block = std::make_unique<std::vector<uint8_t>>();
    block->reserve(size_t((size + 1023) / 1024 * 1024));
    if (blob)
        block->assign(blob, blob + size);
    auto records = std::make_unique<SettingsBlockSet>();
    const SettingsScanReport report = records->ReadAll(*block);
    if (report.error != SettingsError::Ok)
        ZORV_LOG("C2DS", "The settings stored in the file of source %d end at byte %lld: %s", sourceIndex_ + 1,
                 static_cast<long long>(report.stopPosition), SettingsErrorText(report.error));
    files_.dataBlock = std::move(block);
    files_.records = std::move(records);
}

bool SourceEngine::FileHasFrameData() const
{
    if (files_.ffmpeg)
        return files_.ffmpeg->IsMpeg4() && files_.ffmpeg->HasFrameData();
    return files_.mjpeg.HasFrameTimes();
}

bool SourceEngine::IsMpeg4FileReadable() const
{
    return file_.fileLoaded && files_.ffmpeg && files_.ffmpeg->IsMpeg4() &&
           files_.ffmpeg->GetOpenResult() == FfmpegAviReader::kOpenOk;
}

bool SourceEngine::HasSuperIndex() const { return files_.ffmpeg && files_.ffmpeg->HasSuperIndex(); }

void SourceEngine::ReleaseFileReaders()
{
    files_.mjpeg.Close();
    files_.ffmpeg.reset();
    files_.decoder.reset();
    files_.record.clear();
    files_.records.reset();
    files_.dataBlock.reset();
    files_.image.release();
}

// ---- Buffers ------------------------------------------------------------

void SourceEngine::AllocateFileFrameBuffers(bool resetViews)
{
    int32_t width = 0, height = 0;
    if (file_.readerKind == 0 && files_.mjpeg.IsOpen()) {
        width = int32_t(files_.mjpegInfo.width);
        height = int32_t(files_.mjpegInfo.height);
    } else if (file_.readerKind == 1 && files_.ffmpeg) {
        width = int32_t(files_.ffmpeg->GetWidth());
        height = int32_t(files_.ffmpeg->GetHeight());
    }
    if (width <= 0 || height <= 0)
        return;
    AllocateFileFrameBuffers(width, height, resetViews);
    if (!frame_ || frame_->width != width || frame_->height != height)
        return;
    // The own reader pads its rows to 4 bytes; its read buffer holds such a frame.
    const size_t dibBytes = kFileReadPixelOffset + files_.mjpegInfo.frameSize;
    if (file_.readerKind == 0 && buffers_.fileRead.Size() < dibBytes)
        buffers_.fileRead.Allocate(dibBytes);
    // The workspace and the masks followed the new buffers; the area is
    // applied once more for the file's frame.
    ApplyTrackingArea();
}

bool SourceEngine::FileFrameBuffersFit() const
{
    const cv::Mat& image = files_.image;
    return frame_ && !image.empty() && image.isContinuous() && image.channels() == 3 &&
           image.cols == frame_->width && image.rows == frame_->height &&
           buffers_.processed.Size() >= size_t(frame_->frameSize4);
}

// ---- File frames --------------------------------------------------------

int32_t SourceEngine::DecodeFileFrame(int32_t index, bool loadData, bool sequentialAfterSeek)
{
    if (index < 0 || index >= file_.frameCount || !FileFrameBuffersFit())
        return kFrameNotRead;
    cv::Mat& image = files_.image;
    const int32_t width = image.cols, height = image.rows;

    if (file_.readerKind == 0) {
        // The reader's 40-byte header lies 8 bytes into the buffer, so that
        // the pixels start 48 bytes in.
        const size_t pitch = size_t(height) > 0 ? files_.mjpegInfo.frameSize / size_t(height) : 0;
        if (pitch < size_t(width) * 3 || buffers_.fileRead.Size() < kFileReadPixelOffset + pitch * size_t(height))
            return kFrameNotRead;
        uint8_t* dib = buffers_.fileRead.Data() + kFileReadHeaderOffset;
        if (files_.mjpeg.ReadFrame(uint32_t(index), dib, buffers_.fileRead.Size() - kFileReadHeaderOffset) !=
            MjpegAviReader::kDone)
            return kFrameFailed;
        // The reader gives the top row first, as the engine's frames are:
        // the rows go over unchanged, their pad bytes stay behind.
        const uint8_t* pixels = buffers_.fileRead.Data() + kFileReadPixelOffset;
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(image.ptr(y), pixels + size_t(y) * pitch, size_t(width) * 3);
        return kFrameDecoded;
    }

    if (file_.readerKind != 1 || !files_.ffmpeg)
        return kFrameNotRead;
    FfmpegAviReader& reader = *files_.ffmpeg;
    const size_t bytes = size_t(width) * size_t(height) * 3;
    uint8_t* record = files_.record.empty() ? nullptr : files_.record.data();
    uint32_t recordSize = 0;
    int r;
    // In sequence only where the reader stands at the frame: a read of
    // another frame in between (a playback step during the 3-D
    // reconstruction's reads, or the other way round) moved it elsewhere.
    if (file_.sequentialRead && index == files_.nextSequentialFrame) {
        r = reader.ReadSequentialFrame(image.data, bytes, record, files_.record.size(), recordSize);
    } else {
        r = reader.ReadFrameAt(image.data, bytes, record, files_.record.size(), recordSize, uint32_t(index));
        if (r == FfmpegAviReader::kRead && sequentialAfterSeek)
            file_.sequentialRead = true;
    }
    files_.nextSequentialFrame = r == FfmpegAviReader::kRead ? index + 1 : -1;
    if (r != FfmpegAviReader::kRead)
        return kFrameFailed;
    // The decoder gives R, G, B; the engine's 3-byte frames are B, G, R
    // (as the own MJPEG reader gives them).
    SwapRedBlue(image.data, width * height);
    if (loadData && files_.decoder && record && recordSize > 0)
        files_.decoder->LoadBuffer(record, recordSize);
    return kFrameDecoded;
}

void SourceEngine::ShowFileFrame(int32_t index, bool show)
{
    (void)show;  // shown or not, the frame is prepared the same way
    if (!FileFrameBuffersFit())
        return;
    if (workspace_.full.width == frame_->width && workspace_.full.height == frame_->height)
        workspace_.AttachFrame(buffers_.processed.Data());
    const int32_t transport = GetSharedFilePlayback().transportState;
    const int32_t r = DecodeFileFrame(index, true, transport == 0 || transport == 3);
    if (r == kFrameFailed && file_.readerKind == 1)
        ReportCorruptedFile();
    if (r != kFrameDecoded)
        return;
    PrepareDecodedFileFrame();
    if (!overlay_.drawResultsInRecordedVideo)
        MakeRecordingCopy(files_.image.data);
}

void SourceEngine::ReadFileFrame(int32_t index)
{
    if (DecodeFileFrame(index, false, true) == kFrameDecoded)
        PrepareDecodedFileFrame();
}

bool SourceEngine::ReadFileFrameRecord(int32_t index, bool seek)
{
    if (seek)
        file_.sequentialRead = false;
    return DecodeFileFrame(index, true, true) == kFrameDecoded;
}

void SourceEngine::PrepareDecodedFileFrame()
{
    uint8_t* image = files_.image.data;
    if (file_.brightness != 1.0f)
        ApplyBrightnessTable(image);
    if (file_.contrast != 1.0f)
        ApplyContrastTable(image);
    ExpandRgb24ToRgb32Parallel(image, buffers_.processed.Data(), frame_->width, frame_->height,
                               ParallelImageThreadCount());
}

void SourceEngine::ApplyBrightnessTable(uint8_t* image) const
{
    if (image && frame_)
        ApplyTable(TableOf(brightnessTables_, file_.brightness), image, frame_->frameSize3);
}

void SourceEngine::ApplyContrastTable(uint8_t* image) const
{
    if (image && frame_)
        ApplyTable(TableOf(contrastTables_, file_.contrast), image, frame_->frameSize3);
}

// ---- The recording copy -------------------------------------------------

void SourceEngine::MakeRecordingCopy(const uint8_t* frame24)
{
    if (!frame24 || !frame_ || !recorder_)
        return;
    const ZQM_Frame& f = *frame_;
    // The conversion goes straight into the ring slot the recorder reserves
    // for this frame; with nothing recording there is none and no conversion.
    uint8_t* writer = recorder_->ReserveFrameBuffer16();
    if (!writer || recorder_->GetFrameBuffer16Bytes() < size_t(f.frameSize2))
        return;
    if (recording_.compression == 0) {
        // JPEG frames are full range: other players show them as recorded.
        ParallelRgbToJpegYCrCb422(frame24, f.rowSize3, writer, f.rowSize2, f.width, f.height);
        return;
    }
    // The MPEG-4 writer's order straight into the slot: one pass.
    ParallelRgbToCbYCrY422(frame24, f.rowSize3, writer, f.rowSize2, f.width, f.height);
}

// ---- Stored tracking data -----------------------------------------------

void SourceEngine::LoadStoredTrackingData()
{
    const AviFrameData* data = files_.decoder.get();
    if (!data || !rat_)
        return;
    switch (trackingMode_) {
    case 1:
        if (data->Get2DPointCount() >= 1)
            SetStoredPosition(rat_->body, data->GetPoint(0));
        if (GetMotionMeasure() && data->GetWordCount() > 0)
            bodyTracker_.motionMeasure = int16_t(data->GetWordValue());
        break;
    case 2:
        LoadStoredObjects(*data, files_.records.get(), kLedObjectsBlock, rat_->leds);
        break;
    case 3:
    case 4:
        LoadStoredObjects(*data, files_.records.get(), kMarkerObjectsBlock, rat_->markers);
        break;
    default:
        break;
    }
}

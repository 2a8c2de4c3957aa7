#include "recording/SourceRecorder.h"
#include "platform/SignalStack.h"

#include <QFile>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <utility>

#include "app/ZorvLog.h"
#include "platform/PostMessage.h"
#include "platform/TickClock.h"

namespace {
std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Creates the file only where nothing exists, so that a recording never
// replaces a file the user did not agree to lose.
bool CreateExclusively(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool WriteAll(int fd, const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}
}  // namespace

std::unique_ptr<ISourceRecorder> MakeSourceRecorder(int32_t sourceIndex, int32_t width, int32_t height,
                                                    RecordingSettings& settings)
{
    return std::make_unique<SourceRecorder>(sourceIndex, width, height, settings);
}

SourceRecorder::SourceRecorder(int32_t sourceIndex, int32_t width, int32_t height, RecordingSettings& settings)
    : settings_(settings), sourceIndex_(sourceIndex)
{
    ring_.Init(30, width, height);
    if (::pipe2(pipe_, O_CLOEXEC) != 0) {
        pipe_[0] = pipe_[1] = -1;
        ZORV_LOG("C171", "Recorder of source %d: no command pipe for its writer thread", int(sourceIndex + 1));
        return;
    }
    try {
        writer_ = std::thread([this] {
            platform::EnsureThreadSignalStack();
            WriterThread();
        });
        writerStarted_ = true;
    } catch (const std::system_error&) {
        ZORV_LOG("C171", "Recorder of source %d: its writer thread could not be created", int(sourceIndex + 1));
    }
}

SourceRecorder::~SourceRecorder()
{
    // A program close writes every queued frame and finalises the files
    // before the writer thread is told to end.
    if (running_ || dvt_.IsOpen() || ring_.IsFileOpen()) {
        running_ = false;
        CloseDvtFile();
        if (ring_.IsFileOpen() && !SendCommand(kCmdClose))
            ring_.Close();
    }
    HoldWriter(false);
    if (writerStarted_) {
        SendCommand(kCmdQuit);
        writer_.join();
    }
    if (ring_.IsFileOpen())
        ring_.Close();
    for (int& fd : pipe_)
        if (fd >= 0)
            ::close(fd);
}

// ---- Writer thread ----------------------------------------------------------

bool SourceRecorder::SendCommand(int32_t cmd, int32_t value)
{
    if (!writerStarted_ || pipe_[1] < 0)
        return false;
    uint8_t bytes[8];
    platform::StoreLE32(bytes, uint32_t(cmd));
    platform::StoreLE32(bytes + 4, uint32_t(value));
    {
        std::lock_guard<std::mutex> g(idleMutex_);
        ++commandsSent_;
    }
    // At most 80 frame commands and a close are ever in the pipe, far below
    // its capacity, so this write does not wait for the writer. Every
    // command is 8 bytes, so the writer can take several in one read.
    if (!WriteAll(pipe_[1], bytes, kCommandBytes)) {
        std::lock_guard<std::mutex> g(idleMutex_);
        --commandsSent_;
        idleCv_.notify_all();
        return false;
    }
    return true;
}

void SourceRecorder::HoldWriter(bool on)
{
    std::lock_guard<std::mutex> g(idleMutex_);
    writerHeld_ = on;
    idleCv_.notify_all();
}

bool SourceRecorder::WaitWriterIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> g(idleMutex_);
    return idleCv_.wait_for(g, std::chrono::milliseconds(timeoutMs),
                            [this] { return commandsHandled_ == commandsSent_; });
}

void SourceRecorder::WriterThread()
{
    pthread_setname_np(pthread_self(), "RecWriter");
    // The commands waiting in the pipe are read in one call (a backlog of
    // frames costs one read, not two per frame: each system call also costs
    // the encoder its address translations on a kernel without PCID).
    uint8_t buf[(RecordingRing::kSlots + 8) * kCommandBytes];
    size_t have = 0;
    for (;;) {
        if (have < kCommandBytes) {
            const ssize_t r = ::read(pipe_[0], buf + have, sizeof(buf) - have);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return;
            have += size_t(r);
            continue;
        }
        const int32_t cmd = int32_t(platform::LoadLE32(buf));
        const int32_t value = int32_t(platform::LoadLE32(buf + 4));
        have -= kCommandBytes;
        std::memmove(buf, buf + kCommandBytes, have);
        if (cmd == kCmdQuit) {
            std::lock_guard<std::mutex> g(idleMutex_);
            ++commandsHandled_;
            idleCv_.notify_all();
            return;
        }
        if (cmd == kCmdFrame) {
            const int32_t slot = value;
            {
                std::unique_lock<std::mutex> g(idleMutex_);
                idleCv_.wait(g, [this] { return !writerHeld_; });
            }
            // The frame's tracking record goes to the kernel with it, before
            // the slot is handed back (the frame thread refills it then).
            if (dvt_.IsOpen() && !dvt_.WriteSlotRecord(slot) && !writeFaultReported_)
                StopRecordingFromFault(kStatusWriteFailed);
            if (ring_.IsFileOpen() && !writeFailed_) {
                if (!ring_.WriteSlot(slot)) {
                    writeFailed_ = true;
                    StopRecordingFromFault(kStatusWriteFailed);
                }
            } else {
                ring_.SkipSlot(slot);
            }
            if (!writeFailed_)
                DiskCheck();
        } else if (cmd == kCmdCloseDvt) {
            FinishDvtFile(uint32_t(value));
        } else if (cmd == kCmdClose) {
            bool wasOpen, closed;
            {
                // The ring's indexes belong to the frame thread; they and the
                // maximum fill are reset when the next recording starts, so the
                // stop message can still report the fill of this one.
                platform::CSLock guard(lock_);
                wasOpen = ring_.IsFileOpen();
                closed = wasOpen && ring_.Close();
            }
            // Both stop paths (the frame thread's and the closing of the
            // files) may send a close before the writer takes the first: the
            // second finds the file closed, and the recording ended once.
            if (wasOpen) {
                if (!closed && !writeFailed_)
                    StopRecordingFromFault(kStatusWriteFailed);
                writeFailed_ = false;
                Post(kStatusStopped);
            }
        }
        std::lock_guard<std::mutex> g(idleMutex_);
        ++commandsHandled_;
        idleCv_.notify_all();
    }
}

void SourceRecorder::DiskCheck()
{
    if (diskCheckCountdown_ >= 0) {
        --diskCheckCountdown_;
        return;
    }
    diskCheckCountdown_ = limits_.diskCheckInterval;
    const uint64_t freeNow = UpdateFreeSpace();
    if (volumeSizeLimited_ && roomAtStart_ >= limits_.fatFileLimit) {
        if (ring_.GetBytesWritten() >= roomAtStart_)
            StopRecordingFromFault(kStatusFatLimit);
    } else if (freeNow == 0) {
        StopRecordingFromFault(kStatusNoSpace);
    }
}

void SourceRecorder::StopRecordingFromFault(int32_t status)
{
    {
        platform::CSLock guard(lock_);
        armed_ = false;
        started_ = false;
    }
    if (status == kStatusWriteFailed && !writeFaultReported_) {
        writeFaultReported_ = true;
        const QByteArray name = openAviName_.toUtf8();
        ZORV_LOG("C170", "Recording \"%s\" stopped: the file could not be written (%d dropped frame(s), %d MQU)",
                 name.constData(), int(droppedFrames_.load()), int(ring_.GetMaxFill()));
    }
    Post(status);
}

void SourceRecorder::Post(int32_t status)
{
    if (observer_)
        observer_(sourceIndex_, status);
    if (QObject* w = window_.load())
        platform::PostMessage(w, kStatusMessage, intptr_t(status), intptr_t(sourceIndex_));
}

// ---- Opening, starting, stopping -------------------------------------------

std::vector<uint8_t> SourceRecorder::SettingsBlob() const
{
    if (settingsStream_.Blocks().empty())
        return settingsBlock_;
    platform::ByteWriter w;
    for (const auto& block : settingsStream_.Blocks())
        block->Write(w);
    return w.Take();
}

bool SourceRecorder::StartSpaceCheck()
{
    const RecordingVolumeInfo info = volumeQuery_(settings_.folder);
    const uint64_t freeBytes = info.freeBytes;
    const uint64_t above = freeBytes > limits_.reserve ? freeBytes - limits_.reserve : 0;
    roomAtStart_ = volumeSizeLimited_ ? std::min(above, limits_.fatFileLimit) : above;
    freeSpaceNow_ = roomAtStart_;
    return roomAtStart_ > 0;
}

int32_t SourceRecorder::OpenFiles()
{
    if (!writerStarted_) {
        ZORV_LOG("C171", "Recorder of source %d: no writer thread, nothing can be recorded", int(sourceIndex_ + 1));
        return lastOpenResult_ = kNoWriterThread;
    }
    if (filesOpen_)
        return lastOpenResult_ = kOpened;
    // The files of the last recording are finalised before new ones open.
    if (!WaitWriterIdle())
        return lastOpenResult_ = kWriterBusy;
    // A size change the ring could not take while it was busy.
    if (frameWidth_ > 0 && (ring_.GetWidth() != frameWidth_ || ring_.GetHeight() != frameHeight_) &&
        !ring_.Resize(frameWidth_, frameHeight_))
        return lastOpenResult_ = kWriterBusy;
    const RecordingFileNames& names = settings_.names;
    if (names.temporaryAviPath.isEmpty()) {
        Post(kStatusNoFileName);
        return lastOpenResult_ = kNoAviPath;
    }
    if (!settings_.outputAvi && !settings_.outputDvt)
        return lastOpenResult_ = kNothingSelected;

    const RecordingVolumeInfo volume = volumeQuery_(settings_.folder);
    if (!volume.valid) {
        Post(kStatusVolumeUnavailable);
        return lastOpenResult_ = kVolumeUnavailable;
    }
    volumeSizeLimited_ = volume.sizeLimited;
    if (!StartSpaceCheck()) {
        Post(kStatusNoRoomToStart);
        return lastOpenResult_ = kNoRoom;
    }
    diskCheckCountdown_ = limits_.diskCheckInterval;
    writeFailed_ = false;
    writeFaultReported_ = false;
    openAviName_ = names.temporaryAviName;
    const bool exclusive = !names.overwriteConfirmed;

    if (settings_.outputAvi) {
        const std::string path = LocalPath(names.temporaryAviPath);
        if (exclusive && !CreateExclusively(path)) {
            const bool exists = errno == EEXIST;
            ZORV_LOG("C176", "Recording file \"%s\" exists already or cannot be created; nothing was overwritten",
                     path.c_str());
            return lastOpenResult_ = exists ? kFileExists : kAviOpenFailed;
        }
        ring_.SetWriterKind(settings_.compression);
        ring_.SetMjpegQuality(settings_.mjpegQuality > 0 && settings_.mjpegQuality <= 100 ? settings_.mjpegQuality
                                                                                         : 75);
        ring_.SetBitRate(settings_.bitRate > 0 ? settings_.bitRate : 2000000);
        ring_.SetSettingsBlob(SettingsBlob());
        ring_.ResetRing();
        if (ring_.Open(path) != 0) {
            if (exclusive)
                ::unlink(path.c_str());
            return lastOpenResult_ = kAviOpenFailed;
        }
        openAviPath_ = path;
    }

    const int32_t mode = settings_.outputMode;
    DvtFile::Form form = DvtFile::Form::None;
    if (mode >= 0 && mode <= 4 && settings_.outputDvt)
        form = DvtFile::Form::Text;
    else if (mode == 5 || mode == 6)
        form = DvtFile::Form::Binary;  // the session's track file, whatever output DVT says
    if (form != DvtFile::Form::None) {
        const std::string dvtPath = LocalPath(names.temporaryDvtPath);
        if (names.temporaryDvtPath.isEmpty() || !dvt_.Open(dvtPath, form, exclusive, settings_.objects)) {
            if (ring_.IsFileOpen()) {
                ring_.Discard();
                ::unlink(openAviPath_.c_str());
            }
            return lastOpenResult_ = kDvtOpenFailed;
        }
        openDvtPath_ = dvtPath;
    }
    everStarted_ = false;
    filesOpen_ = true;
    return lastOpenResult_ = kOpened;
}

int32_t SourceRecorder::Arm()
{
    armed_ = true;
    const int32_t r = OpenFiles();
    if (r != kOpened)
        armed_ = false;
    return r;
}

int32_t SourceRecorder::Start()
{
    recordedBeforeResume_ = 0.0;
    timeAtLastResume_ = 0.0;
    durationOriginPending_ = true;
    recordingOriginPending_ = true;
    firstEstimatePending_ = true;
    if (!armed_ || !filesOpen_) {
        const int32_t r = OpenFiles();
        if (r != kOpened)
            return r;
    }
    ResetCounters();
    started_ = true;
    everStarted_ = true;
    paused_ = lineA_;
    estimateStart_ = platform::PerfCounter();
    return kOpened;
}

void SourceRecorder::Pause()
{
    paused_ = true;
    // Paused before the recording's first frame was timed: nothing recorded.
    if (!durationOriginPending_)
        recordedBeforeResume_ += frameTime_ - timeAtLastResume_;
    durationOriginPending_ = false;
    timeAtLastResume_ = frameTime_.load();
}

void SourceRecorder::Resume()
{
    durationOriginPending_ = false;
    timeAtLastResume_ = frameTime_.load();
    paused_ = false;
}

// The frame times of a camera run on from its start, not from the
// recording's: the recorded time counts from the recording's first frame.
void SourceRecorder::TakeDurationOrigin()
{
    if (!durationOriginPending_ || !running_)
        return;
    durationOriginPending_ = false;
    if (!paused_)
        timeAtLastResume_ = frameTime_.load();
}

// A camera's clock runs on from its start: the records of a recording count
// from its first frame, the first timed after the start.
void SourceRecorder::TakeRecordingOrigin()
{
    if (!recordingOriginPending_)
        return;
    recordingOriginPending_ = false;
    recordingOrigin_ = frameTime_.load();
}

void SourceRecorder::ClearStartedAndPaused()
{
    platform::CSLock guard(lock_);
    started_ = false;
    paused_ = false;
}

void SourceRecorder::CloseFiles()
{
    started_ = false;
    armed_ = false;
    const bool discard = !everStarted_ && !running_;
    running_ = false;
    frameWriting_ = writeThisFrame_ = false;
    if (discard) {
        // A recording that never started has nothing worth keeping.
        WaitWriterIdle();
        const bool hadDvt = dvt_.IsOpen();
        dvt_.Close(0);
        const bool hadAvi = ring_.IsFileOpen();
        ring_.Discard();
        if (hadDvt)
            ::unlink(openDvtPath_.c_str());
        if (hadAvi)
            ::unlink(openAviPath_.c_str());
    } else {
        CloseDvtFile();
        if (ring_.IsFileOpen()) {
            if (!SendCommand(kCmdClose))
                ring_.Close();
            WaitWriterIdle();
        }
    }
    filesOpen_ = false;
    settings_.names.ResetNames();
}

void SourceRecorder::CloseDvtFile()
{
    if (!dvt_.IsOpen())
        return;
    // Records still queued with their frames are written first: the writer
    // closes the file after them.
    if (!WaitWriterIdle(0) && SendCommand(kCmdCloseDvt, frameNumber_))
        return;
    FinishDvtFile(uint32_t(frameNumber_));
}

void SourceRecorder::FinishDvtFile(uint32_t recordCount)
{
    if (!dvt_.IsOpen())
        return;
    const bool binary = dvt_.GetForm() == DvtFile::Form::Binary;
    if (!dvt_.Close(recordCount) && !writeFaultReported_)
        StopRecordingFromFault(kStatusWriteFailed);
    if (binary)
        Post(kStatusDvtClosed);
}

// ---- Per frame ----------------------------------------------------------------

void SourceRecorder::BeginFrame()
{
    if (started_ && !running_) {
        running_ = true;
        durationOriginPending_ = true;
        ResetStatistics();
        Post(kStatusStarted);
    }
    // However the recording is driven (the program's commands or the
    // acquisition system's lines), a paused recording writes nothing: no
    // frame and no DVT record. The first frame after the resume is written
    // again and numbered on from the last one written.
    writeThisFrame_ = running_ && started_ && !paused_;
    frameWriting_ = writeThisFrame_;
    const CopyState copy = std::exchange(copyState_, CopyState::kNone);
    // Every slot still with the writer: the frame is dropped whole (no DVT
    // record, no frame number), never written over a slot being encoded.
    // So is a frame whose copy found no slot when it was converted, or was
    // skipped because the files opened after it: its slot holds an older
    // frame.
    const bool ringFull = copy == CopyState::kNoSlot || !ring_.IsCurrentSlotFree();
    if (frameWriting_ && ring_.IsFileOpen() && (ringFull || copy == CopyState::kNotWanted)) {
        frameWriting_ = false;
        ++droppedFrames_;
        if (ringFull)
            ++ringDrops_;
    }
}

void SourceRecorder::EndFrameIfStopping()
{
    if (started_ || !running_)
        return;
    // A recording the program drove is disarmed with its end; one armed
    // for the acquisition system stays armed for its next start.
    if (localControl_)
        armed_ = false;
    writeThisFrame_ = frameWriting_ = false;
    running_ = false;
    CloseDvtFile();
    filesOpen_ = false;
    if (settings_.outputAvi && ring_.IsFileOpen() && SendCommand(kCmdClose))
        return;
    if (ring_.IsFileOpen())
        ring_.Close();
    Post(kStatusStopped);
}

int32_t SourceRecorder::GetFrameForm() const
{
    if (ring_.IsFileOpen())
        return ring_.GetOpenWriterKind() == RecordingRing::kMjpeg ? 0 : 1;
    return settings_.compression == RecordingRing::kMjpeg ? 0 : 1;
}

uint8_t* SourceRecorder::ReserveFrameBuffer16()
{
    // Only an open AVI file takes the copy: without one the engine saves
    // the conversion.
    if (!ring_.IsFileOpen()) {
        copyState_ = CopyState::kNotWanted;
        return nullptr;
    }
    uint8_t* slot = ring_.CurrentBuffer();
    copyState_ = slot ? CopyState::kReserved : CopyState::kNoSlot;
    return slot;
}

size_t SourceRecorder::GetFrameBuffer16Bytes() const
{
    return ring_.IsCurrentSlotFree() ? ring_.GetFrameBytes16() : 0;
}

size_t SourceRecorder::GetDataSlotBytes() const
{
    return ring_.IsCurrentSlotFree() ? ring_.GetFrameDataSize() : 0;
}

void SourceRecorder::PushWord(uint16_t word)
{
    if (valueCount_ < kMaxValues)
        textValues_[valueCount_++] = word;
}

void SourceRecorder::PushFloat(float value)
{
    if (valueCount_ < kMaxValues)
        binaryValues_[valueCount_++] = value;
}

void SourceRecorder::QueueFrame()
{
    platform::CSLock guard(lock_);
    if (!frameWriting_)
        return;
    const double time = GetRecordingTime();
    lastFrameTime_ = time;
    ++frameNumber_;
    const bool toWriter = settings_.outputAvi && ring_.IsFileOpen();
    const int32_t slot = ring_.QueueCurrent(time, toWriter);
    bool written = true;
    if (toWriter) {
        // The record goes with the frame, before the writer can take it.
        dvt_.HandToSlot(slot);
        if (SendCommand(kCmdFrame, slot))
            return;
        ring_.SkipSlot(slot);
        written = !dvt_.IsOpen() || dvt_.WriteSlotRecord(slot);
    } else if (dvt_.IsOpen()) {
        written = dvt_.WriteRecord();
    }
    if (!written && !writeFaultReported_)
        StopRecordingFromFault(kStatusWriteFailed);
}

void SourceRecorder::WriteTextRecord(uint16_t mask)
{
    if (frameWriting_ && dvt_.IsOpen() && dvt_.GetForm() == DvtFile::Form::Text)
        dvt_.MakeTextRecord(frameNumber_ + 1, GetRecordingTime(), textValues_, valueCount_, mask);
    valueCount_ = 0;
}

void SourceRecorder::WriteDvtTextRecord(int32_t) { WriteTextRecord(0xFFFF); }
void SourceRecorder::WriteDvtTextRecord10Bit(int32_t) { WriteTextRecord(0x3FF); }

void SourceRecorder::WriteDvtBinaryRecord(int32_t)
{
    if (frameWriting_ && dvt_.IsOpen() && dvt_.GetForm() == DvtFile::Form::Binary)
        dvt_.MakeBinaryRecord(uint32_t(frameNumber_), GetRecordingTime(), binaryValues_, valueCount_);
    valueCount_ = 0;
}

// ---- Volume -----------------------------------------------------------------

uint64_t SourceRecorder::UpdateFreeSpace()
{
    const RecordingVolumeInfo info = volumeQuery_(settings_.folder);
    const uint64_t above = info.freeBytes > limits_.reserve ? info.freeBytes - limits_.reserve : 0;
    uint64_t room = above;
    if (volumeSizeLimited_ && above > limits_.fatFileLimit) {
        const uint64_t written = ring_.GetBytesWritten();
        room = written < limits_.fatFileLimit ? limits_.fatFileLimit - written : 0;
    }
    freeSpaceNow_ = room;
    return room;
}

bool SourceRecorder::CheckRecordingDrive()
{
    const RecordingVolumeInfo info = volumeQuery_(settings_.folder);
    if (!info.valid) {
        Post(kStatusVolumeUnavailable);
        return false;
    }
    volumeSizeLimited_ = info.sizeLimited;
    return true;
}

bool SourceRecorder::HasDiskSpace() { return StartSpaceCheck(); }

// ---- Settings ---------------------------------------------------------------

void SourceRecorder::PrepareDataBlock(int64_t length)
{
    settingsBlock_.assign(size_t(std::max<int64_t>(length, 0)), 0);
}

void SourceRecorder::ReallocateDataSlots(int32_t slotSize)
{
    ring_.AllocateFrameDataBuffers(size_t(std::max(slotSize, 0)));
}

bool SourceRecorder::SetFrameSize(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return false;
    // Kept for the next file to open when the ring is still busy now.
    frameWidth_ = width;
    frameHeight_ = height;
    if (!ring_.Resize(width, height))
        return false;
    ResetCounters();
    ResetStatistics();
    return true;
}

void SourceRecorder::SetTiming(int32_t fps, double /*clockRate*/)
{
    if (fps > 0) {
        framesPerMeasurement_ = fps;
        nominalPeriod_ = int32_t(std::lround(1e6 / fps));
    }
    ResetCounters();
    ResetStatistics();
}

void SourceRecorder::SetFrameRate(int32_t fps)
{
    if (fps <= 0)
        return;
    recordingFrameRate_ = std::min(fps, maxFrameRate_);
    if (!ring_.IsFileOpen())
        ring_.SetFrameRate(recordingFrameRate_);
}

void SourceRecorder::RestartTiming()
{
    sequence_ = 0;
    clockTime_ = 0;
    ResetStatistics();
}

void SourceRecorder::ResetCounters()
{
    frameNumber_ = 0;
    ring_.ResetRing();
}

void SourceRecorder::ResetStatistics()
{
    droppedFrames_ = 0;
    ringDrops_ = 0;
    measuredRate_ = 0.0;
    measuredRateAlt_ = 0.0;
    measureCount_ = measureCountAlt_ = 0;
    windowStart_ = windowEnd_ = windowStartAlt_ = windowEndAlt_ = 0.0;
}

// ---- Timing -----------------------------------------------------------------

void SourceRecorder::Measure(double t, int32_t sequence, bool alternative)
{
    std::atomic<double>& rate = alternative ? measuredRateAlt_ : measuredRate_;
    int32_t& count = alternative ? measureCountAlt_ : measureCount_;
    double& start = alternative ? windowStartAlt_ : windowStart_;
    double& end = alternative ? windowEndAlt_ : windowEnd_;
    sequence_ = uint32_t(sequence);
    if (sequence == 1) {
        start = t;
        rate = 0.0;
    } else {
        end = t;
    }
    if (++count >= framesPerMeasurement_) {
        const double d = end - start;
        if (std::fabs(d) <= 1e-7)
            rate = 0.0;
        else if (d > 0)
            rate = count / d;
        else
            rate = framesPerMeasurement_;
        start = end;
        count = 0;
    }
}

void SourceRecorder::TimeFrameByClock(int32_t sequence, int32_t counter, double seconds, int32_t periods)
{
    if (clockTiming_) {
        if (sequence == 1)
            clockTime_ = uint64_t(nominalPeriod_);
        if (counter == 1)
            clockTime_ = uint64_t(nominalPeriod_);
        else
            clockTime_ += uint64_t(nominalPeriod_) * uint64_t(std::max(periods, 0));
        frameTime_ = double(clockTime_) / 1e6;
    } else {
        if (sequence == 1 || counter == 1)
            frameTime_ = 0.0;
        frameTime_ += seconds;
    }
    TakeRecordingOrigin();
    TakeDurationOrigin();
    if (running_ && periods >= 2)
        droppedFrames_ += periods - 1;
    Measure(frameTime_, sequence, false);
    valueCount_ = 0;
}

void SourceRecorder::TimeFrameSeconds(double t, int32_t sequence)
{
    const double previous = frameTime_;
    frameTime_ = t;
    TakeRecordingOrigin();
    TakeDurationOrigin();
    if (running_ && sequence > 1) {
        const long missed = std::lround((t - previous) * recordingFrameRate_) - 1;
        if (missed >= 1)
            droppedFrames_ += int32_t(missed);
    }
    Measure(t, sequence, false);
    valueCount_ = 0;
}

void SourceRecorder::TimeFrameSecondsAlt(double t, int32_t sequence)
{
    frameTime_ = t;
    TakeRecordingOrigin();
    TakeDurationOrigin();
    Measure(t, sequence, true);
    valueCount_ = 0;
}

void SourceRecorder::SetFrameInterval(int32_t frameCounter, int32_t relativeNumber, double secondsSinceLast,
                                      int32_t framesSinceLast)
{
    TimeFrameByClock(relativeNumber, frameCounter, secondsSinceLast, framesSinceLast);
}

void SourceRecorder::SetFrameTimeAndNumber(double seconds, int32_t counter)
{
    TimeFrameSeconds(seconds - timeOrigin_, counter);
}

void SourceRecorder::SetFrameCounter(int32_t /*counter*/, int32_t counterSinceFirst)
{
    // Counted frames: the time follows from the counter and the nominal period.
    TimeFrameSeconds(double(counterSinceFirst) * nominalPeriod_ / 1e6, counterSinceFirst + 1);
}

void SourceRecorder::SetFileFrameTime(double seconds, int32_t number)
{
    // A file's frames are paced by playback: they are timed, not counted as
    // dropped.
    TimeFrameSecondsAlt(seconds, number);
    Measure(seconds, number, false);
}

void SourceRecorder::UpdateLineA(bool level)
{
    edges_.aRising = level && !lineA_;
    edges_.aFalling = lineA_ && !level;
    lineA_ = level;
}

void SourceRecorder::UpdateLineB(bool level)
{
    edges_.bRising = level && !lineB_;
    edges_.bFalling = lineB_ && !level;
    lineB_ = level;
}

double SourceRecorder::GetDuration() const
{
    if (paused_ || durationOriginPending_)
        return recordedBeforeResume_;
    return recordedBeforeResume_ + frameTime_ - timeAtLastResume_;
}

double SourceRecorder::GetElapsed() const
{
    return estimateStart_ ? platform::PerfCountsToSeconds(platform::PerfCounter() - estimateStart_) : 0.0;
}

// The recorder of one source: the recording state, frame timing and rates,
// the DVT file written from the frame thread, and the writer thread that
// takes the frames from the ring into the AVI file. It reports every change
// of state to the main frame with WM_USER+1 (status, source index).
#pragma once
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Lock.h"
#include "recording/DvtFile.h"
#include "recording/ISourceRecorder.h"
#include "recording/RecordingRing.h"
#include "recording/RecordingSettings.h"
#include "recording/RecordingVolume.h"
#include "settings/SettingsBlockSet.h"

class SourceRecorder : public ISourceRecorder {
public:
    // OpenFiles / Arm / Start results.
    enum OpenResult : int32_t {
        kNoAviPath = -1,
        kOpened = 0,
        kAviOpenFailed = 1,
        kDvtOpenFailed = 2,
        kNoRoom = 3,
        kNothingSelected = 4,
        kVolumeUnavailable = 5,
        kNoWriterThread = 6,
        kFileExists = 7,
        kWriterBusy = 8,
    };
    // An open failure the recorder posts no status for: its caller reports it.
    static bool IsUnreportedOpenFailure(int32_t r)
    {
        return r == kAviOpenFailed || r == kDvtOpenFailed || r == kNoWriterThread || r == kFileExists ||
               r == kWriterBusy;
    }
    // WPARAM of WM_USER+1.
    enum Status : int32_t {
        kStatusFatLimit = -1,
        kStatusStopped = 0,
        kStatusStarted = 1,
        kStatusNoSpace = 2,
        kStatusVolumeUnavailable = 3,
        kStatusNoFileName = 4,
        kStatusNoRoomToStart = 5,
        kStatusDvtClosed = 10,
        kStatusWriteFailed = 11,
    };
    static constexpr int kStatusMessage = 0x0400 + 1;
    static constexpr int32_t kMaxValues = 24;

    SourceRecorder(int32_t sourceIndex, int32_t width, int32_t height, RecordingSettings& settings);
    ~SourceRecorder() override;
    SourceRecorder(const SourceRecorder&) = delete;
    SourceRecorder& operator=(const SourceRecorder&) = delete;

    // ---- Injection (before a recording) ----
    void SetVolumeQuery(RecordingVolumeQuery query) { volumeQuery_ = std::move(query); }
    void SetLimits(const RecordingLimits& limits) { limits_ = limits; }
    void SetSegmentLimits(const AviSegmentLimits& limits) { ring_.SetSegmentLimits(limits); }
    // Called with every status as it is posted, on the posting thread.
    using StatusObserver = std::function<void(int32_t sourceIndex, int32_t status)>;
    void SetStatusObserver(StatusObserver observer) { observer_ = std::move(observer); }
    // Holds the writer thread before its next frame while set (a latch for
    // tests and benchmarks that need the ring to fill).
    void HoldWriter(bool on);
    // Blocks until the writer thread has handled every command sent so far;
    // false on time-out.
    bool WaitWriterIdle(int timeoutMs = 30000) override;

    // ---- Recording ----
    int32_t OpenFiles();
    int32_t Arm() override;
    int32_t Start() override;
    void Pause() override;
    void Resume() override;
    void Stop() { ClearStartedAndPaused(); }
    bool IsArmed() const override { return armed_.load(); }
    bool IsStarted() const override { return started_.load(); }
    void SetLocalControl(bool on) override { localControl_ = on; }
    // Armed, the acquisition system's lines drive the recordings; disarmed,
    // no further remote recording opens its files.
    void SetRemoteArmed(bool on) override
    {
        if (on)
            localControl_ = false;
        else
            armed_ = false;
    }
    void UpdateLineA(bool level) override;
    void UpdateLineB(bool level) override;
    RecorderLineEdges GetLineEdges() const override { return edges_; }
    bool SetFrameSize(int32_t width, int32_t height) override;
    // Free space for the recording now, after the reserve (and, on FAT, the
    // file limit less what is written).
    uint64_t UpdateFreeSpace();

    // ---- ISourceRecorder ----
    bool IsFilesOpen() const override { return filesOpen_.load(); }
    bool IsRunning() const override { return running_; }
    bool IsPaused() const override { return paused_; }
    bool IsClientMode() const override { return !localControl_; }
    bool IsAviFileOpen() const override { return ring_.IsFileOpen(); }
    bool IsDvtFileOpen() const override { return dvt_.IsOpen(); }
    bool AreFilesCreated() const override { return filesOpen_.load(); }
    int32_t GetMeasuringState() const override { return int32_t(sequence_); }
    int32_t GetNominalRate() const override { return framesPerMeasurement_; }
    double GetMeasuredRate() const override { return measuredRate_; }
    double GetSecondMeasuredRate() const override { return measuredRateAlt_; }
    int32_t GetDroppedFrameCount() const override { return droppedFrames_.load(); }
    // Frames dropped because every slot of the ring was still with the writer.
    int32_t GetSecondDroppedFrameCount() const override { return ringDrops_.load(); }
    uint64_t GetFreeDiskSpace() const override { return freeSpaceNow_.load(); }
    uint64_t UpdateFreeDiskSpace() override { return UpdateFreeSpace(); }
    double GetDuration() const override;
    bool HasElapsedTime() const override { return estimateStart_ != 0; }
    double GetElapsed() const override;
    double GetLastFrameTime() const override { return lastFrameTime_; }
    double GetFrameTime() const override { return frameTime_; }
    double GetRecordingTime() const override { return running_ ? frameTime_ - recordingOrigin_ : 0.0; }
    int32_t GetMquCount() const override { return ring_.GetMaxFill(); }
    int32_t GetAviWriterCount() const override { return int32_t(ring_.GetFramesWritten()); }
    int32_t GetAviWriterValue() const override { return ring_.GetFill(); }
    int32_t GetPauseLineLevel() const override { return lineA_ ? 1 : 0; }
    int32_t GetRecordLineLevel() const override { return lineB_ ? 1 : 0; }
    void SetTiming(int32_t fps, double clockRate) override;
    void SetFrameRate(int32_t fps) override;
    void RestartTiming() override;
    void ClearStartedAndPaused() override;
    void CloseFiles() override;
    bool CheckRecordingDrive() override;
    bool HasDiskSpace() override;
    void SetNotifyWindow(QObject* window) override { window_.store(window); }
    QObject* GetNotifyWindow() const { return window_.load(); }
    void PrepareDataBlock(int64_t length) override;
    void SetStreamHeader(std::vector<uint8_t> header) override { ring_.SetFrameDataHeader(std::move(header)); }
    void ReallocateDataSlots(int32_t slotSize) override;
    uint8_t* GetFrameBuffer16() override { return ring_.CurrentBuffer(); }
    uint8_t* ReserveFrameBuffer16() override;
    size_t GetFrameBuffer16Bytes() const override;
    SettingsBlockSet& GetSettingsStream() override { return settingsStream_; }

    void BeginFrame() override;
    void EndFrameIfStopping() override;
    bool IsFrameWriting() const override { return frameWriting_; }
    bool IsStartPending() const override { return started_.load() && !running_; }
    int32_t GetFrameForm() const override;
    void PushWord(uint16_t word) override;
    void PushFloat(float value) override;
    uint8_t* GetCurrentDataSlot() override { return ring_.CurrentFrameData(); }
    size_t GetDataSlotBytes() const override;
    void QueueFrame() override;
    // The frame number written is the recorder's own count of queued frames,
    // so the DVT records and the AVI frames always pair up; the engine's
    // number is not used.
    void WriteDvtTextRecord(int32_t frameNumber) override;
    void WriteDvtTextRecord10Bit(int32_t frameNumber) override;
    void WriteDvtBinaryRecord(int32_t frameNumber) override;
    void SetFrameInterval(int32_t frameCounter, int32_t relativeNumber, double secondsSinceLast,
                          int32_t framesSinceLast) override;
    void SetFrameTimeAndNumber(double seconds, int32_t counter) override;
    void SetFrameCounter(int32_t counter, int32_t counterSinceFirst) override;
    void SetFileFrameTime(double seconds, int32_t number) override;
    void SetTimeOrigin(double seconds) override { timeOrigin_ = seconds; }

    // ---- Further state ----
    int32_t GetSourceIndex() const { return sourceIndex_; }
    int32_t GetFrameNumber() const { return frameNumber_; }
    void SetClockTiming(bool on) { clockTiming_ = on; }
    int32_t GetRecordingFrameRate() const { return recordingFrameRate_; }
    bool IsVolumeSizeLimited() const { return volumeSizeLimited_; }
    const RecordingRing& GetRing() const { return ring_; }
    RecordingRing& GetRing() { return ring_; }
    platform::CriticalSection& Lock() { return lock_; }

    // The 6.101 timing operations the engine's calls come down to.
    void TimeFrameByClock(int32_t sequence, int32_t counter, double seconds, int32_t periods);
    void TimeFrameSeconds(double t, int32_t sequence);
    void TimeFrameSecondsAlt(double t, int32_t sequence);
    void ResetCounters();
    void ResetStatistics();

private:
    enum Command : int32_t { kCmdFrame = 1, kCmdClose = 2, kCmdQuit = 3, kCmdCloseDvt = 4 };
    static constexpr size_t kCommandBytes = 8;  // command and value, little-endian
    void WriterThread();
    bool SendCommand(int32_t cmd, int32_t value = 0);
    void DiskCheck();
    void StopRecordingFromFault(int32_t status);
    void Post(int32_t status);
    void CloseDvtFile();
    void FinishDvtFile(uint32_t recordCount);
    void WriteTextRecord(uint16_t mask);
    void Measure(double t, int32_t sequence, bool alternative);
    bool StartSpaceCheck();
    std::vector<uint8_t> SettingsBlob() const;
    void TakeDurationOrigin();
    void TakeRecordingOrigin();

    RecordingSettings& settings_;
    const int32_t sourceIndex_;
    RecordingRing ring_;
    DvtFile dvt_;
    SettingsBlockSet settingsStream_;
    std::vector<uint8_t> settingsBlock_;
    RecordingVolumeQuery volumeQuery_ = DefaultRecordingVolumeQuery();
    RecordingLimits limits_;
    StatusObserver observer_;
    std::atomic<QObject*> window_{nullptr};

    // State. armed and started are also cleared by the writer thread (under
    // the lock) when it stops a recording.
    std::atomic<bool> armed_{false};
    std::atomic<bool> started_{false};
    std::atomic<bool> filesOpen_{false};
    bool localControl_ = false;
    // Read by the status refresh without a lock.
    std::atomic<bool> paused_{false};
    std::atomic<bool> running_{false};
    bool writeThisFrame_ = false;
    // What became of this frame's recording copy (frame thread; BeginFrame
    // takes it): not asked for, written into the current slot, refused for
    // want of a slot, or skipped because nothing recorded.
    enum class CopyState : uint8_t { kNone, kReserved, kNoSlot, kNotWanted };
    CopyState copyState_ = CopyState::kNone;
    bool frameWriting_ = false;
    bool lineA_ = false, lineB_ = false;
    RecorderLineEdges edges_;
    int32_t lastOpenResult_ = kOpened;
    bool everStarted_ = false;  // a frame of the open files was taken
    bool writeFaultReported_ = false;

    // Timing.
    std::atomic<double> frameTime_{0.0};
    double lastFrameTime_ = 0.0;
    double timeOrigin_ = 0.0;
    // The running clock's time of the recording's first frame: every record
    // counts its time from it (taken by the first timing after the start).
    std::atomic<double> recordingOrigin_{0.0};
    std::atomic<bool> recordingOriginPending_{false};
    uint64_t clockTime_ = 0;
    bool clockTiming_ = false;
    int32_t recordingFrameRate_ = 30;
    // The source's frame size last given (0 until a size change).
    int32_t frameWidth_ = 0, frameHeight_ = 0;
    // The status refresh reads the measuring state and the nominal rate
    // without the engine's lock.
    std::atomic<int32_t> framesPerMeasurement_{30};
    int32_t nominalPeriod_ = 33333;
    int32_t maxFrameRate_ = 200;
    std::atomic<uint32_t> sequence_{0};
    int32_t frameNumber_ = 0;
    std::atomic<int32_t> droppedFrames_{0};
    std::atomic<int32_t> ringDrops_{0};
    std::atomic<double> measuredRate_{0.0};
    int32_t measureCount_ = 0;
    double windowStart_ = 0.0, windowEnd_ = 0.0;
    std::atomic<double> measuredRateAlt_{0.0};
    int32_t measureCountAlt_ = 0;
    double windowStartAlt_ = 0.0, windowEndAlt_ = 0.0;
    int64_t estimateStart_ = 0;
    bool firstEstimatePending_ = false;
    std::atomic<double> recordedBeforeResume_{0.0};
    std::atomic<double> timeAtLastResume_{0.0};
    std::atomic<bool> durationOriginPending_{false};  // from the start until the first frame of the recording is timed

    // Values of the current frame.
    int32_t valueCount_ = 0;
    uint16_t textValues_[kMaxValues] = {};
    float binaryValues_[kMaxValues] = {};

    // Volume.
    bool volumeSizeLimited_ = false;
    uint64_t roomAtStart_ = 0;
    std::atomic<uint64_t> freeSpaceNow_{0};
    int32_t diskCheckCountdown_ = 100;  // writer thread
    std::string openFolder_;            // copies the writer thread uses
    QString openAviName_;
    std::string openAviPath_, openDvtPath_;

    platform::CriticalSection lock_;

    // Writer thread and its pipe.
    int pipe_[2] = {-1, -1};
    std::thread writer_;
    bool writerStarted_ = false;
    std::mutex idleMutex_;
    std::condition_variable idleCv_;
    uint64_t commandsSent_ = 0;       // under idleMutex_
    uint64_t commandsHandled_ = 0;    // under idleMutex_
    bool writerHeld_ = false;         // under idleMutex_
    bool writeFailed_ = false;        // writer thread
};

// The factory the program installs: a SourceRecorder for the engine.
std::unique_ptr<ISourceRecorder> MakeSourceRecorder(int32_t sourceIndex, int32_t width, int32_t height,
                                                    RecordingSettings& settings);

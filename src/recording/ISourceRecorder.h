// The per-source recorder as its engine sees it. The engine calls these from
// the source's frame thread (under the engine lock) and from the interface
// thread; the recording room implements it (SourceRecorder), tests install
// their own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class QObject;
class SettingsBlockSet;
struct RecordingSettings;

// Edges of the clock card's two input lines found by the last level update
// (line A = pause, input bit 0; line B = record, input bit 1).
struct RecorderLineEdges {
    bool aRising = false;
    bool aFalling = false;
    bool bRising = false;
    bool bFalling = false;
};

// The per-source recorder. It reads the source's RecordingSettings (names,
// rates, flags, the recorded-objects header) by reference and reports its
// state through these calls.
class ISourceRecorder {
public:
    virtual ~ISourceRecorder() = default;

    virtual bool IsFilesOpen() const = 0;
    virtual bool IsRunning() const = 0;
    virtual bool IsPaused() const = 0;
    virtual bool IsClientMode() const = 0;
    virtual bool IsAviFileOpen() const = 0;
    virtual bool IsDvtFileOpen() const = 0;  // of the current format
    virtual bool AreFilesCreated() const = 0;
    virtual int32_t GetMeasuringState() const = 0;
    virtual int32_t GetNominalRate() const = 0;
    virtual double GetMeasuredRate() const = 0;
    virtual double GetSecondMeasuredRate() const = 0;
    virtual int32_t GetDroppedFrameCount() const = 0;
    virtual int32_t GetSecondDroppedFrameCount() const = 0;
    virtual uint64_t GetFreeDiskSpace() const = 0;
    virtual uint64_t UpdateFreeDiskSpace() = 0;
    virtual double GetDuration() const = 0;
    virtual bool HasElapsedTime() const = 0;
    virtual double GetElapsed() const = 0;
    virtual double GetLastFrameTime() const = 0;
    // Seconds of the current frame on the source's running clock (the clock
    // the events, the time code and the packets keep; a camera's runs on
    // from its start).
    virtual double GetFrameTime() const = 0;
    // Seconds of the current frame since the first frame of the running
    // recording: the time every record of the recording carries. 0 while no
    // recording runs.
    virtual double GetRecordingTime() const = 0;
    virtual int32_t GetMquCount() const = 0;
    virtual int32_t GetAviWriterCount() const = 0;
    virtual int32_t GetAviWriterValue() const = 0;
    virtual int32_t GetPauseLineLevel() const = 0;
    virtual int32_t GetRecordLineLevel() const = 0;

    // New timing: nominal rate and the I/O board's clock rate; the measuring
    // state starts again.
    virtual void SetTiming(int32_t fps, double clockRate) = 0;
    // The frame rate of the source's frames (a video file's native rate).
    virtual void SetFrameRate(int32_t fps) = 0;
    // The source's new frame size: the recording ring's frames follow it
    // (false while a file is open or frames are with the writer).
    virtual bool SetFrameSize(int32_t width, int32_t height) = 0;
    // A trigger-mode change: the timing restarts.
    virtual void RestartTiming() = 0;
    virtual void ClearStartedAndPaused() = 0;
    // Closes the AVI writer and the DVT file, deletes leftover temporary
    // files, clears the files-created flag and resets the four names.
    virtual void CloseFiles() = 0;
    virtual bool CheckRecordingDrive() = 0;
    virtual bool HasDiskSpace() = 0;
    virtual void SetNotifyWindow(QObject* window) = 0;
    // The AVI writer's data block (zeroed, the previous freed), its stream
    // header and its 80 per-frame data slots (zeroed, of `slotSize` bytes).
    virtual void PrepareDataBlock(int64_t length) = 0;
    virtual void SetStreamHeader(std::vector<uint8_t> header) = 0;
    virtual void ReallocateDataSlots(int32_t slotSize) = 0;
    // The AVI writer's frame buffer (one frame at 2 bytes per pixel) that
    // receives the recording copy; null while the writer has none.
    virtual uint8_t* GetFrameBuffer16() = 0;
    // Bytes of that buffer (0 while there is none).
    virtual size_t GetFrameBuffer16Bytes() const = 0;
    // The slot this frame's recording copy is written straight into, taken
    // for the frame before it is converted: null while nothing records (the
    // conversion is then skipped) or while every slot is with the writer.
    // A frame whose copy found no slot is dropped whole when it would be
    // queued, even if a slot came free in between (the slot would hold an
    // older frame).
    virtual uint8_t* ReserveFrameBuffer16() { return GetFrameBuffer16(); }
    // The settings blocks recorded with the next recording: the main frame
    // copies the source's settings into it when a recording is armed or
    // started.
    virtual SettingsBlockSet& GetSettingsStream() = 0;

    // --- Recording control: the interface thread's commands and the
    // engine's remote control (engine lock held) ---
    // Sets armed and opens the files ahead of the start; the open result
    // (0 opened, see SourceRecorder::OpenResult).
    virtual int32_t Arm() = 0;
    // Blocks until the writer has finished every frame and close it was
    // given (false on time-out). Called before taking the engine lock that
    // opens the next files, so that the frames go on meanwhile.
    virtual bool WaitWriterIdle(int timeoutMs = 30000) = 0;
    // Starts a recording, opening the files first when not armed; the open
    // result (0 started). A start while the pause line is high starts paused.
    virtual int32_t Start() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual bool IsArmed() const = 0;
    virtual bool IsStarted() const = 0;
    // The program's own commands drive the recording (true), or the
    // acquisition system's lines (false).
    virtual void SetLocalControl(bool on) = 0;
    // Armed for remote control (the acquisition system's lines drive the
    // recording from now on) or disarmed.
    virtual void SetRemoteArmed(bool on) = 0;
    // A new level of line A (pause) or B (record); the edges are found
    // against the previous level.
    virtual void UpdateLineA(bool level) = 0;
    virtual void UpdateLineB(bool level) = 0;
    virtual RecorderLineEdges GetLineEdges() const = 0;

    // --- Per frame, on the source's frame thread under the engine lock ---
    // A recording request pending and not running: marks it running and posts
    // WM_USER+1 with 1 (started); then applies the pause state to the
    // frame-write flag.
    virtual void BeginFrame() = 0;
    // A stop pending: closes the current files, clears running and frame-write.
    virtual void EndFrameIfStopping() = 0;
    // Set while a recording runs and is not paused: only then does the engine
    // write DVT records, fill the data record and queue frames.
    virtual bool IsFrameWriting() const = 0;
    // Request set and not running.
    virtual bool IsStartPending() const = 0;
    // 0 or 1; in form 1 the engine fills the per-frame data record and the
    // 2-byte frames have their byte pairs swapped.
    virtual int32_t GetFrameForm() const = 0;
    // The frame's word list (one counter for words and floats).
    virtual void PushWord(uint16_t word) = 0;
    virtual void PushFloat(float value) = 0;
    // The per-frame data slot the engine copies the frame's record into, and
    // its size in bytes (null / 0 while there is none).
    virtual uint8_t* GetCurrentDataSlot() = 0;
    virtual size_t GetDataSlotBytes() const = 0;
    // Hands the current frame (the recording copy and the data slot) to the
    // writer thread; never waits for the writer.
    virtual void QueueFrame() = 0;
    // DVT output; each empties the word list. Text: "%ld, %lf" (frame number
    // + 1, time), ",%u" per word, "\n"; the 10-bit form masks every word to
    // 0x3FF. Binary: frame number (int32), time (double), the floats.
    // Modes 1 to 4, mode 0 and modes 5 and 6 in that order.
    virtual void WriteDvtTextRecord(int32_t frameNumber) = 0;
    virtual void WriteDvtTextRecord10Bit(int32_t frameNumber) = 0;
    virtual void WriteDvtBinaryRecord(int32_t frameNumber) = 0;
    // Timing inputs from which the recorder derives the frame time, the
    // measured rate and the dropped-frame count.
    virtual void SetFrameInterval(int32_t frameCounter, int32_t relativeNumber, double secondsSinceLast,
                                  int32_t framesSinceLast) = 0;
    virtual void SetFrameTimeAndNumber(double seconds, int32_t counter) = 0;
    virtual void SetFrameCounter(int32_t counter, int32_t counterSinceFirst) = 0;
    virtual void SetFileFrameTime(double seconds, int32_t number) = 0;
    virtual void SetTimeOrigin(double seconds) = 0;
};

// The digital I/O board as the engines use it, and the per-source sync-output
// rows the board's timer reads. The card driver implements the board; the
// engines reach it through the pointer installed at start-up.
#pragma once
#include <cstdint>

// The digital I/O board. Null while none is installed: every use then does
// nothing.
class EngineIoBoard {
public:
    virtual ~EngineIoBoard() = default;
    virtual bool IsRunning() const = 0;
    virtual double GetClockRate() const = 0;  // the product of its two clock factors
    virtual void ClearOutputStateFlags() = 0;
    virtual void SetTriggerFrameRate(int32_t fps) = 0;
    virtual void StopTimer() = 0;
    // Looks for the card; true when one was found.
    virtual bool Detect() = 0;
    virtual void Start() = 0;
    // Copies the frame's coordinate words for the board's timer callback
    // (under the board's lock).
    virtual void QueueWords(int32_t count, const uint16_t* words) = 0;
    // The 16-bit input word (record and pause lines among its bits).
    virtual uint16_t ReadInputWord() = 0;
    virtual void WriteOutputByte(uint8_t value) = 0;
    // The performance-counter moment of the input lines' last edges, the
    // acquisition system's commands; 0 (always reached) for a board that
    // keeps none.
    enum class LineEdge { RecordRising, RecordFalling, PauseRising, PauseFalling };
    virtual int64_t GetLineEdgeStamp(LineEdge) const { return 0; }
};

// Per source slot: what the card drives on bit i of port A (sync pulses) and
// bit i of port B (record level). The table is the card's and is read and
// changed under the card's lock only, hence copies and setters.
struct SyncOutputRow {
    bool sourceOn = false;   // the slot takes part
    bool recording = false;  // pulses and level run only while set
    bool syncPulse = true;   // a pulse every N + 1 frames
    bool pulseActive = false;
    int32_t pulseTicks = 0;    // 1 ms ticks of the active pulse
    int32_t frameCounter = 9;  // frames since the last pulse
    int32_t framesBetweenPulses = 9;  // N
    bool recordLevel = true;
    bool recordLevelState = false;  // the level line is high now
};
constexpr int kSyncOutputRowCount = 8;
// A copy of a source's row; the default row for an index outside 0..7.
SyncOutputRow GetSyncOutputRow(int32_t sourceIndex);
// Setters of a source's row; an index outside 0..7 changes nothing. A new
// interval also restarts the count to the next pulse.
void SetSyncOutputPulse(int32_t sourceIndex, bool on);
void SetSyncOutputRecordLevel(int32_t sourceIndex, bool on);
void SetSyncOutputPulseInterval(int32_t sourceIndex, int32_t frames);
void SetSyncOutputSourceOn(int32_t sourceIndex, bool on);
// The recording start and stop of all sources: recording set with the frame
// counter at 0, or cleared with the counter at N.
void SetSyncOutputRecording(int32_t sourceIndex, bool recording, int32_t frameCounter);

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
};

// Per source: the sync pulse flag, the frames between pulses and the count
// to the next pulse, the record-level flag. The table is the card's and is
// read and changed under the card's lock only, hence copies and setters.
struct SyncOutputRow {
    bool syncPulse = true;
    int32_t framesBetweenPulses = 9;
    int32_t framesToNextPulse = 9;
    bool recordLevel = true;
};
constexpr int kSyncOutputRowCount = 8;
// A copy of a source's row; the default row for an index outside 0..7.
SyncOutputRow GetSyncOutputRow(int32_t sourceIndex);
// Setters of a source's row; an index outside 0..7 changes nothing. A new
// interval also restarts the count to the next pulse.
void SetSyncOutputPulse(int32_t sourceIndex, bool on);
void SetSyncOutputRecordLevel(int32_t sourceIndex, bool on);
void SetSyncOutputPulseInterval(int32_t sourceIndex, int32_t frames);

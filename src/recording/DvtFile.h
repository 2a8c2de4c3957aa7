// The DVT tracking-data file of a recording: text (one line per written
// frame) or binary (a 32-byte header and fixed records). A record is made on
// the frame thread and reaches the kernel with its frame: the writer thread
// writes the record of a slot just before the slot's frame, while the slot
// is still its own (one write per record, no fsync), and a frame that no
// writer takes has its record written at once. So a killed program leaves a record for every frame its AVI holds,
// give or take the one in flight. Every write is checked; the first failure
// sticks, so a recording that could not be written is never reported as
// written.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "recording/RecordingRing.h"
#include "recording/RecordingSettings.h"

class DvtFile {
public:
    static constexpr size_t kTextBufferBytes = 10000;
    static constexpr size_t kHeaderBytes = 32;
    static constexpr size_t kRecordBytes = 256;  // a text line or a binary record of 24 values
    enum class Form { None, Text, Binary };

    DvtFile() = default;
    ~DvtFile();
    DvtFile(const DvtFile&) = delete;
    DvtFile& operator=(const DvtFile&) = delete;

    // Creates the file; exclusive unless overwriting was confirmed (an
    // existing file is then refused). The binary form gets its header.
    bool Open(const std::string& path, Form form, bool exclusive, const RecordedObjectsHeader& objects);
    // The record of the current frame, kept until it is written or the next
    // one replaces it. Text: "%ld, %lf" (number, seconds), ",%u" per value,
    // CR LF. Binary: u32 number, f64 seconds, the f32 values.
    void MakeTextRecord(int32_t number, double seconds, const uint16_t* values, int32_t count, uint16_t mask);
    void MakeBinaryRecord(uint32_t number, double seconds, const float* values, int32_t count);
    // The current record goes with frame slot `slot`: the writer thread
    // writes it with WriteSlotRecord before it hands the slot back.
    void HandToSlot(int32_t slot);
    bool WriteSlotRecord(int32_t slot);
    // Writes the current record now (no frame writer takes the frame).
    bool WriteRecord();
    // Text: flush and close. Binary: the record count at offset 4, then close.
    // False when any write since Open failed.
    bool Close(uint32_t recordCount);

    // Asked by the interface thread while the frame thread writes and closes.
    bool IsOpen() const { return open_.load(); }
    Form GetForm() const { return form_; }
    bool ok() const { return ok_.load(); }

private:
    struct Record {
        uint16_t size = 0;
        char bytes[kRecordBytes];
    };
    bool Put(const Record& r);
    std::FILE* f_ = nullptr;
    std::atomic<bool> open_{false};
    Form form_ = Form::None;
    std::atomic<bool> ok_{true};
    Record current_;
    Record slots_[RecordingRing::kSlots];
    char buffer_[kTextBufferBytes];
};

// The DVT tracking-data file of a recording: text (one line per written
// frame) or binary (a 32-byte header and fixed records). Every write is
// checked; the first failure sticks, so a recording that could not be
// written is never reported as written.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "recording/RecordingSettings.h"

class DvtFile {
public:
    static constexpr size_t kTextBufferBytes = 10000;
    static constexpr size_t kHeaderBytes = 32;
    enum class Form { None, Text, Binary };

    DvtFile() = default;
    ~DvtFile();
    DvtFile(const DvtFile&) = delete;
    DvtFile& operator=(const DvtFile&) = delete;

    // Creates the file; exclusive unless overwriting was confirmed (an
    // existing file is then refused). The binary form gets its header.
    bool Open(const std::string& path, Form form, bool exclusive, const RecordedObjectsHeader& objects);
    // "%ld, %lf" (number, seconds), ",%u" per value, CR LF.
    bool WriteTextRecord(int32_t number, double seconds, const uint16_t* values, int32_t count, uint16_t mask);
    // u32 number, f64 seconds, the f32 values.
    bool WriteBinaryRecord(uint32_t number, double seconds, const float* values, int32_t count);
    // Pushes buffered records to the kernel (not to the disk).
    bool Flush();
    // Text: flush and close. Binary: the record count at offset 4, then close.
    // False when any write since Open failed.
    bool Close(uint32_t recordCount);

    // Asked by the interface thread while the frame thread writes and closes.
    bool IsOpen() const { return open_.load(); }
    Form GetForm() const { return form_; }
    bool ok() const { return ok_; }

private:
    bool Put(const void* p, size_t n);
    std::FILE* f_ = nullptr;
    std::atomic<bool> open_{false};
    Form form_ = Form::None;
    bool ok_ = true;
    char buffer_[kTextBufferBytes];
};

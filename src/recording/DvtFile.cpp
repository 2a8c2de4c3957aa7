/*
 * Writes DVT tracking records as text lines or binary records and remembers a failed write until
 * the file closes. Open creates the file; each frame's record is then built in current_ and either
 * goes out through WriteRecord or is copied to a slot for WriteSlotRecord. Records and the binary
 * header all pass through Put, which refuses further output once ok_ is false. Close completes the
 * binary header and returns the overall result.
 */
#include "recording/DvtFile.h"

#include <charconv>
#include <cstring>

#include "platform/ByteCodec.h"
#include "platform/FileSteps.h"
#include "recording/TrackFileHeader.h"

DvtFile::~DvtFile()
{
    if (f_)
        platform::FileClose(f_);
}

// One record, pushed to the kernel at once: a killed program keeps it.
bool DvtFile::Put(const Record& r)
{
    if (!f_ || !ok_)
        return ok_ = false;
    if (r.size == 0)
        return true;
    if (platform::FileWrite(r.bytes, r.size, f_) != r.size || platform::FileFlush(f_) != 0)
        ok_ = false;
    return ok_;
}

bool DvtFile::Open(const std::string& path, Form form, bool exclusive, const RecordedObjectsHeader& objects)
{
    if (f_ || form == Form::None)
        return false;
    f_ = platform::FileOpen(path, exclusive ? "wbx" : "wb");
    if (!f_)
        return false;
    open_.store(true);
    form_ = form;
    ok_ = true;
    current_.size = 0;
    if (form == Form::Text) {
        // setvbuf has to come before the first write, and buffer_ must outlive the stream: as a
        // member it does, since Close or the destructor ends the stream first.
        std::setvbuf(f_, buffer_, _IOFBF, sizeof buffer_);
        return true;
    }
    // The record count stays 0 until Close writes it.
    TrackFileHeader header;
    header.objectKind = objects.objectKind;
    header.objectCount = objects.activeCount;
    header.motionFlag = objects.motionFlag;
    std::memcpy(header.present, objects.activeFlags, sizeof header.present);
    Record h;
    static_assert(TrackFileHeader::kSize == kHeaderBytes);
    header.Encode(reinterpret_cast<uint8_t*>(h.bytes));
    h.size = kHeaderBytes;
    return Put(h);
}

void DvtFile::MakeTextRecord(int32_t number, double seconds, const uint16_t* values, int32_t count, uint16_t mask)
{
    char* line = current_.bytes;
    int n = std::snprintf(line, 64, "%ld, %lf", long(number), seconds);
    if (n < 0 || n >= 64)
        n = 0;
    // At most 24 values of a comma and up to five digits take 144 bytes; with up to 63 before them
    // and CR LF, the line needs 209 of the 256 bytes.
    for (int32_t i = 0; i < count && i < 24; ++i) {
        line[n++] = ',';
        n = int(std::to_chars(line + n, line + kRecordBytes, unsigned(values[i] & mask)).ptr - line);
    }
    line[n++] = '\r';
    line[n++] = '\n';
    current_.size = uint16_t(n);
}

void DvtFile::MakeBinaryRecord(uint32_t number, double seconds, const float* values, int32_t count)
{
    uint8_t* rec = reinterpret_cast<uint8_t*>(current_.bytes);
    platform::StoreLE32(rec, number);
    uint64_t bits;
    std::memcpy(&bits, &seconds, 8);
    platform::StoreLE64(rec + 4, bits);
    size_t n = 12;
    for (int32_t i = 0; i < count && i < 24; ++i, n += 4) {
        uint32_t v;
        std::memcpy(&v, &values[i], 4);
        platform::StoreLE32(rec + n, v);
    }
    current_.size = uint16_t(n);
}

void DvtFile::HandToSlot(int32_t slot)
{
    Record& r = slots_[size_t(slot) % RecordingRing::kSlots];
    r.size = current_.size;
    std::memcpy(r.bytes, current_.bytes, current_.size);
    // An empty record makes Put write nothing, so a later WriteRecord cannot write this frame
    // twice.
    current_.size = 0;
}

bool DvtFile::WriteSlotRecord(int32_t slot)
{
    Record& r = slots_[size_t(slot) % RecordingRing::kSlots];
    const bool ok = Put(r);
    // Emptied even after a failed write, so that the slot's next frame cannot bring out an old
    // record.
    r.size = 0;
    return ok;
}

bool DvtFile::WriteRecord()
{
    const bool ok = Put(current_);
    current_.size = 0;
    return ok;
}

bool DvtFile::Close(uint32_t recordCount)
{
    if (!f_)
        return false;
    if (form_ == Form::Binary && ok_) {
        uint8_t n[4];
        platform::StoreLE32(n, recordCount);
        if (platform::FileFlush(f_) != 0 || std::fseek(f_, 4, SEEK_SET) != 0 || platform::FileWrite(n, 4, f_) != 4)
            ok_ = false;
    }
    if (platform::FileFlush(f_) != 0)
        ok_ = false;
    if (platform::FileClose(f_) != 0)
        ok_ = false;
    f_ = nullptr;
    open_.store(false);
    form_ = Form::None;
    return ok_;
}

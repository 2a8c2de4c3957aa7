#include "recording/DvtFile.h"

#include <charconv>
#include <cstring>

#include "platform/ByteCodec.h"

DvtFile::~DvtFile()
{
    if (f_)
        std::fclose(f_);
}

bool DvtFile::Put(const void* p, size_t n)
{
    if (!f_ || !ok_)
        return ok_ = false;
    if (std::fwrite(p, 1, n, f_) != n)
        ok_ = false;
    return ok_;
}

bool DvtFile::Open(const std::string& path, Form form, bool exclusive, const RecordedObjectsHeader& objects)
{
    if (f_ || form == Form::None)
        return false;
    f_ = std::fopen(path.c_str(), exclusive ? "wbx" : "wb");
    if (!f_)
        return false;
    open_.store(true);
    form_ = form;
    ok_ = true;
    if (form == Form::Text) {
        std::setvbuf(f_, buffer_, _IOFBF, sizeof buffer_);
        return true;
    }
    uint8_t h[kHeaderBytes] = {};
    h[0] = 4;
    platform::StoreLE32(h + 8, uint32_t(objects.objectKind));
    platform::StoreLE32(h + 12, uint32_t(objects.activeCount));
    h[16] = objects.motionFlag;
    std::memcpy(h + 17, objects.activeFlags, 12);
    return Put(h, sizeof h);
}

bool DvtFile::WriteTextRecord(int32_t number, double seconds, const uint16_t* values, int32_t count, uint16_t mask)
{
    char line[64 + 24 * 8];
    int n = std::snprintf(line, 64, "%ld, %lf", long(number), seconds);
    if (n < 0 || n >= 64)
        n = 0;
    for (int32_t i = 0; i < count && i < 24; ++i) {
        line[n++] = ',';
        n = int(std::to_chars(line + n, line + sizeof line, unsigned(values[i] & mask)).ptr - line);
    }
    line[n++] = '\r';
    line[n++] = '\n';
    return Put(line, size_t(n));
}

bool DvtFile::WriteBinaryRecord(uint32_t number, double seconds, const float* values, int32_t count)
{
    uint8_t rec[12 + 24 * 4];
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
    return Put(rec, n);
}

bool DvtFile::Flush()
{
    if (!f_)
        return false;
    if (std::fflush(f_) != 0)
        ok_ = false;
    return ok_;
}

bool DvtFile::Close(uint32_t recordCount)
{
    if (!f_)
        return false;
    if (form_ == Form::Binary && ok_) {
        uint8_t n[4];
        platform::StoreLE32(n, recordCount);
        if (std::fflush(f_) != 0 || std::fseek(f_, 4, SEEK_SET) != 0 || std::fwrite(n, 1, 4, f_) != 4)
            ok_ = false;
    }
    if (std::fflush(f_) != 0)
        ok_ = false;
    if (std::fclose(f_) != 0)
        ok_ = false;
    f_ = nullptr;
    open_.store(false);
    form_ = Form::None;
    return ok_;
}

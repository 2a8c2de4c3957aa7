#include "calib3d/Dv3File.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>

#include "platform/FileSteps.h"

namespace {

void AppendFormatted(std::string& out, const char* format, ...)
{
    // Wide enough for "%f" of any double (309 digits before the point).
    char text[400];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n > 0)
        out.append(text, size_t(n) < sizeof text ? size_t(n) : sizeof text - 1);
}

}  // namespace

Dv3File::~Dv3File()
{
    if (!f_)
        return;
    // A replacing file never finished is not put over the older one.
    if (mode_ == Mode::Replacing)
        ok_ = false;
    Close();
}

bool Dv3File::Open(const std::string& path, Mode mode)
{
    if (f_ || path.empty())
        return false;
    path_ = path;
    mode_ = mode;
    ok_ = true;
    lines_ = 0;
    goodBytes_ = 0;
    line_.clear();
    if (mode == Mode::Replacing) {
        openPath_ = path + ".tmp";
        // A .tmp left by an earlier crash is ours; the exclusive create
        // refuses anything planted in its place meanwhile.
        std::remove(openPath_.c_str());
        f_ = platform::FileOpen(openPath_, "wbx");
    } else {
        openPath_ = path;
        f_ = platform::FileOpen(openPath_, "wb");
    }
    if (!f_)
        ok_ = false;
    return f_ != nullptr;
}

void Dv3File::BeginLine(int32_t frameNumber, const double* time)
{
    line_.clear();
    AppendFormatted(line_, "%d,", int(frameNumber));
    if (time)
        AppendFormatted(line_, "%f", *time);
}

void Dv3File::AddPoint(float x, float y, float z, bool valid)
{
    AppendFormatted(line_, ",%f,%f,%f,%d", double(x), double(y), double(z), valid ? 1 : 0);
}

bool Dv3File::EndLine()
{
    if (!f_ || !ok_) {
        line_.clear();
        return false;
    }
    line_ += "\r\n";
    const size_t n = line_.size();
    if (platform::FileWrite(line_.data(), n, f_) != n || platform::FileFlush(f_) != 0)
        ok_ = false;
    line_.clear();
    if (!ok_)
        return false;
    goodBytes_ += int64_t(n);
    ++lines_;
    return true;
}

bool Dv3File::Close()
{
    if (!f_)
        return false;
    if (platform::FileClose(f_) != 0)
        ok_ = false;
    f_ = nullptr;
    if (mode_ == Mode::Replacing) {
        if (ok_ && platform::FileRename(openPath_, path_) == 0)
            return true;
        ok_ = false;
        std::remove(openPath_.c_str());
        return false;
    }
    // The part of a line that reached the file before its write failed is
    // cut off: the file ends at its last whole frame.
    struct stat st {};
    if (!ok_ && ::stat(openPath_.c_str(), &st) == 0 && int64_t(st.st_size) > goodBytes_)
        if (::truncate(openPath_.c_str(), off_t(goodBytes_)) != 0)
            return false;
    return ok_;
}

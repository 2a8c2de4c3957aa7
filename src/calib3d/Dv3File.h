// A DV3 coordinate file being written, one text line per frame:
// "%d,%f" (frame number, seconds), ",%f,%f,%f,%d" per point (x, y, z in
// millimetres, valid 0 or 1) and CR LF. A line is made whole and handed to
// the file in one write, flushed at once, so a killed program keeps every
// line it finished. The first failed step sticks: nothing is written after
// it, the line it broke is cut off at the close, and Close reports it.
//
// A file that replaces another (an offline reconstruction saved over an
// older one) is written to name.tmp and renamed over name only when every
// step succeeded; otherwise the .tmp goes and the older file stays as it was.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

class Dv3File {
public:
    enum class Mode {
        Direct,     // under its own name (a recording's file, renamed later by the recording)
        Replacing,  // through name.tmp, renamed over name at the close
    };

    Dv3File() = default;
    ~Dv3File();
    Dv3File(const Dv3File&) = delete;
    Dv3File& operator=(const Dv3File&) = delete;

    bool Open(const std::string& path, Mode mode);
    bool IsOpen() const { return f_ != nullptr; }
    int64_t LinesWritten() const { return lines_; }

    // "%d," and, when the frame has a time, "%f".
    void BeginLine(int32_t frameNumber, const double* time);
    void AddPoint(float x, float y, float z, bool valid);
    // The line with its CR LF, written and flushed; false when it (or an
    // earlier one) could not be written.
    bool EndLine();
    // Closes the file (renaming name.tmp over name in the replacing mode,
    // or removing it after a failure); false when any step since Open failed.
    bool Close();

private:
    std::FILE* f_ = nullptr;
    std::string path_;      // the file's name
    std::string openPath_;  // what was opened: name, or name.tmp
    Mode mode_ = Mode::Direct;
    bool ok_ = true;
    int64_t lines_ = 0;
    int64_t goodBytes_ = 0;  // bytes of the whole lines written
    std::string line_;
};

// A recorder over real files in a scratch folder, driven frame by frame the
// way the engine drives it, with its statuses and volume queries recorded.
#pragma once
#include <QDir>
#include <QProcess>
#include <QString>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "avi/FfmpegAviReader.h"
#include "avi/MjpegAviReader.h"
#include "recording/SourceRecorder.h"

namespace rectest {

inline QString ScratchFolder(const QString& name)
{
    const char* dir = std::getenv("MORVEXA_TEST_SCRATCH");
    QDir base(QString::fromLocal8Bit(dir ? dir : "/tmp"));
    const QString path = base.filePath(name);
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

inline std::vector<uint8_t> ReadBytes(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::string> ReadLines(const QString& path)
{
    const std::vector<uint8_t> b = ReadBytes(path);
    std::vector<std::string> lines;
    std::string cur;
    for (uint8_t c : b) {
        cur.push_back(char(c));
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
        }
    }
    if (!cur.empty())
        lines.push_back(cur);
    return lines;
}

// Frames ffprobe decodes from the file, -1 when it cannot read it.
inline int FfprobeFrames(const QString& path)
{
    QProcess p;
    p.start("ffprobe", QStringList{"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                   "stream=nb_read_frames", "-of", "csv=p=0", path});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return -1;
    bool ok = false;
    const int n = QString::fromUtf8(p.readAllStandardOutput()).trimmed().toInt(&ok);
    return ok ? n : -1;
}

// A 16-bit number as 16 bright or dark bars across the frame, in the byte
// order of the writer kind (0: Y0 Cb Y1 Cr, 1: Cb Y0 Cr Y1).
inline void DrawNumber(uint8_t* frame, int w, int h, int kind, uint32_t number)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 2) {
            const int bit = (x * 16) / w;
            const uint8_t luma = (number >> (15 - bit)) & 1 ? 235 : 16;
            uint8_t* p = frame + (size_t(y) * w + x) * 2;
            if (kind == 0) {
                p[0] = luma; p[1] = 128; p[2] = luma; p[3] = 128;
            } else {
                p[0] = 128; p[1] = luma; p[2] = 128; p[3] = luma;
            }
        }
}

inline uint32_t ReadNumber(const uint8_t* rgb, int w, int h)
{
    uint32_t n = 0;
    for (int bit = 0; bit < 16; ++bit) {
        const int x = bit * w / 16 + w / 32;
        const uint8_t* p = rgb + (size_t(h / 2) * w + x) * 3;
        n = (n << 1) | (p[1] > 128 ? 1u : 0u);
    }
    return n;
}

// The numbers shown by every frame of a recording, through our readers.
inline std::vector<uint32_t> ReadNumbers(const QString& path, int kind, int w, int h)
{
    std::vector<uint32_t> out;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    if (kind == 0) {
        MjpegAviReader r;
        MjpegAviInfo info{};
        if (r.Open(path.toStdString(), &info) != 0)
            return out;
        // The reader puts a bitmap header before the pixels (rows padded to 4 bytes).
        std::vector<uint8_t> dib(MjpegAviReader::kDibHeaderSize + r.GetFrameSize());
        const size_t row = (size_t(w) * 3 + 3) / 4 * 4;
        for (uint32_t i = 0; i < r.GetFrameCount(); ++i) {
            if (r.ReadFrame(i, dib.data(), dib.size()) != 0)
                continue;
            for (int y = 0; y < h; ++y)
                std::memcpy(&rgb[size_t(y) * w * 3], &dib[MjpegAviReader::kDibHeaderSize + y * row], size_t(w) * 3);
            out.push_back(ReadNumber(rgb.data(), w, h));
        }
        return out;
    }
    FfmpegAviReader r(path.toStdString());
    if (r.GetOpenResult() != FfmpegAviReader::kOpenOk)
        return out;
    std::vector<uint8_t> data(4096);
    for (uint32_t i = 0; i < r.GetTotalFrames(); ++i) {
        uint32_t dataSize = 0;
        if (r.ReadFrameAt(rgb.data(), rgb.size(), data.data(), data.size(), dataSize, i) == FfmpegAviReader::kRead)
            out.push_back(ReadNumber(rgb.data(), w, h));
    }
    return out;
}

struct Rig {
    RecordingSettings settings;
    std::unique_ptr<SourceRecorder> rec;
    std::mutex m;
    std::vector<int> statuses;
    std::atomic<int> volumeQueries{0};
    RecordingVolumeInfo volume{true, false, 1ull << 40};
    QString folder;
    int w, h;
    int seq = 0;
    double fps = 30.0;

    Rig(const QString& name, int width = 320, int height = 240) : w(width), h(height)
    {
        folder = ScratchFolder(name);
        settings.folder = folder;
        Make();
    }
    void Make()
    {
        rec = std::make_unique<SourceRecorder>(0, w, h, settings);
        rec->SetVolumeQuery([this](const QString&) {
            ++volumeQueries;
            std::lock_guard<std::mutex> g(m);
            return volume;
        });
        rec->SetStatusObserver([this](int32_t, int32_t s) {
            std::lock_guard<std::mutex> g(m);
            statuses.push_back(s);
        });
    }
    std::vector<int> Statuses()
    {
        std::lock_guard<std::mutex> g(m);
        return statuses;
    }
    QString Path(const QString& file) const { return QDir(folder).filePath(file); }
    void Name(const QString& stem)
    {
        settings.names.temporaryAviPath = Path(stem + ".AVI");
        settings.names.temporaryDvtPath = Path(stem + ".DVT");
        settings.names.temporaryAviName = stem + ".AVI";
        settings.names.temporaryDvtName = stem + ".DVT";
        settings.names.overwriteConfirmed = false;
    }
    // One frame as the engine runs it: state, finish, timing, values, DVT
    // record, the picture into the slot, the hand-over. Returns whether the
    // frame was written.
    bool Frame(uint32_t number, const std::vector<uint16_t>& words = {}, const std::vector<float>& floats = {})
    {
        rec->BeginFrame();
        rec->EndFrameIfStopping();
        ++seq;
        rec->SetFrameTimeAndNumber((seq - 1) / fps, seq);
        if (!rec->IsFrameWriting())
            return false;
        // Words in the text modes, floats in the binary ones (one list).
        const bool binary = settings.outputMode == 5 || settings.outputMode == 6;
        if (binary)
            for (float v : floats)
                rec->PushFloat(v);
        else
            for (uint16_t v : words)
                rec->PushWord(v);
        if (binary)
            rec->WriteDvtBinaryRecord(0);
        else if (settings.outputMode == 0)
            rec->WriteDvtTextRecord10Bit(0);
        else
            rec->WriteDvtTextRecord(0);
        if (uint8_t* buf = rec->GetFrameBuffer16())
            DrawNumber(buf, w, h, rec->GetFrameForm(), number);
        rec->QueueFrame();
        return true;
    }
    // Stop and the frame that carries it out; waits until the writer has
    // closed the file.
    void StopAndFinish()
    {
        rec->Stop();
        Frame(0);
        rec->WaitWriterIdle();
    }
};

}  // namespace rectest

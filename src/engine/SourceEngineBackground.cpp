// SourceEngine: clearing the track and overlay images (handing them to the
// video window on request), and the whole-body tracker's background image:
// its file (int32 width, int32 height, little-endian, then the pixel rows as
// held in memory), setting it from an image, the bitmap the viewer shows,
// the backup copies and following a frame-size change.
#include <QFile>
#include <algorithm>
#include <array>
#include <cstring>
#include <opencv2/imgproc.hpp>

#include "engine/SourceEngine.h"
#include "imaging/ParallelImageOps.h"
#include "imaging/RgbBandConversion.h"
#include "platform/AtomicFile.h"

namespace {
int32_t ReadInt32Le(const char* p)
{
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

void PutInt32Le(char* p, int32_t v)
{
    const auto u = uint32_t(v);
    for (int i = 0; i < 4; ++i)
        p[i] = char(uint8_t(u >> (8 * i)));
}
}  // namespace

// ---- Track and overlay images -------------------------------------------

void SourceEngine::ClearTracks(bool refreshView)
{
    if (frame_) {
        workspace_.ClearWholeTrack(*frame_);
        workspace_.ClearRecentTrack(*frame_);
    }
    if (rat_) {
        for (ZQM_LED& led : rat_->leds)
            led.ResetRecentTrack();
        for (ZQM_Marker& marker : rat_->markers)
            marker.ResetRecentTrack();
        rat_->body.ResetRecentTrack();
        rat_->avcg.ResetRecentTrack();
    }
    if (refreshView)
        RefreshTrackOverlay();
}

void SourceEngine::ClearTrackImages(bool refreshView)
{
    if (frame_)
        workspace_.ClearRecentTrack(*frame_);
    if (refreshView)
        RefreshTrackOverlay();
}

void SourceEngine::ClearWholeTrackImage(bool refreshView)
{
    if (frame_)
        workspace_.ClearWholeTrack(*frame_);
    if (refreshView)
        RefreshTrackOverlay();
}

int32_t SourceEngine::ClearOverlay(bool refreshView)
{
    workspace_.ClearOverlay();
    if (refreshView)
        RefreshOverlay();
    return 0;
}

// ---- The background image -----------------------------------------------

size_t SourceEngine::BackgroundBytes() const
{
    const cv::Mat& bg = workspace_.full.background.mat;
    if (!frame_ || bg.empty() || !bg.isContinuous() || bg.cols != frame_->width || bg.rows != frame_->height)
        return 0;
    return bg.total() * bg.elemSize();
}

void SourceEngine::TakeBackgroundPixels(const uint8_t* pixels)
{
    std::memcpy(workspace_.full.background.mat.data, pixels, BackgroundBytes());
    RebuildHalfBackground();
    bodySettings_.backgroundLoaded = true;
}

bool SourceEngine::ReadBackgroundPixels(const QString& path, bool compareSizes)
{
    const size_t bytes = BackgroundBytes();
    QFile file(path);
    if (bytes == 0 || !file.open(QIODevice::ReadOnly))
        return false;
    char header[8];
    if (file.read(header, 8) != 8)
        return false;
    if (compareSizes && (ReadInt32Le(header) != frame_->width || ReadInt32Le(header + 4) != frame_->height))
        return false;
    // Read whole before anything changes: a short file leaves the image
    // and the loaded flag as they were.
    std::vector<uint8_t>& pixels = backgroundRead_;
    pixels.resize(bytes);
    if (file.read(reinterpret_cast<char*>(pixels.data()), qint64(bytes)) != qint64(bytes))
        return false;
    TakeBackgroundPixels(pixels.data());
    return true;
}

void SourceEngine::ReadBackgroundFile(const QString& path, bool& ok) { ok = ReadBackgroundPixels(path, true); }

void SourceEngine::ReadBackgroundImage(const QString& path, bool& ok)
{
    // Experiments before format version 1 stored backgrounds whose sizes
    // were not kept reliably; their pixels are taken as they are.
    const int32_t version = CurrentExperimentFormatVersion();
    ok = ReadBackgroundPixels(path, !(version >= 0 && version < 1));
}

bool SourceEngine::WriteBackgroundImage(const QString& path) const
{
    const size_t bytes = BackgroundBytes();
    if (bytes == 0)
        return false;
    // Written beside the target and put in its place when complete, so a
    // failed write never leaves a cut-off file under the name.
    std::vector<uint8_t> out(8 + bytes);
    PutInt32Le(reinterpret_cast<char*>(out.data()), frame_->width);
    PutInt32Le(reinterpret_cast<char*>(out.data()) + 4, frame_->height);
    std::memcpy(out.data() + 8, workspace_.full.background.mat.data, bytes);
    return platform::ReplaceFileAtomically(QFile::encodeName(path).toStdString(), out) == platform::FileReplaceResult::Ok;
}

void SourceEngine::SetBackgroundFromImage(int32_t width, int32_t height, const uint8_t* pixels, size_t size, bool& ok)
{
    const cv::Mat& bg = workspace_.full.background.mat;
    const size_t bytes = BackgroundBytes();
    ok = pixels && bytes != 0 && width == bg.cols && height == bg.rows && size >= bytes;
    if (!ok) {
        bodySettings_.backgroundLoaded = false;
        return;
    }
    TakeBackgroundPixels(pixels);
}

bool SourceEngine::GetBackgroundBitmap(uint8_t* destination) const
{
    if (!destination || !bodySettings_.backgroundLoaded || BackgroundBytes() == 0)
        return false;
    const int32_t w = frame_->width, h = frame_->height;
    PackRgb32ToRgb24Parallel(workspace_.full.background.mat.data, destination, w, h, ParallelImageThreadCount());
    FlipImageVertically(destination, 3);
    return true;
}

void SourceEngine::StoreBackgroundCopies()
{
    if (!bodySettings_.backgroundLoaded)
        return;
    backgroundCopies_[0] = workspace_.full.background.mat.clone();
    backgroundCopies_[1] = workspace_.half.background.mat.clone();
}

void SourceEngine::RestoreBackgroundCopies()
{
    if (!bodySettings_.backgroundLoaded)
        return;
    cv::Mat* images[2] = {&workspace_.full.background.mat, &workspace_.half.background.mat};
    for (size_t i = 0; i < 2; ++i) {
        const cv::Mat& copy = backgroundCopies_[i];
        // A copy from another frame size does not fit the images any more.
        if (!copy.empty() && copy.size() == images[i]->size() && copy.type() == images[i]->type())
            copy.copyTo(*images[i]);
    }
}

void SourceEngine::KeepBackgroundForResize()
{
    backgroundResize_.release();
    if (bodySettings_.backgroundLoaded && !workspace_.full.background.mat.empty())
        backgroundResize_ = workspace_.full.background.mat.clone();
}

void SourceEngine::ResizeKeptBackground()
{
    if (backgroundResize_.empty())
        return;
    cv::Mat& bg = workspace_.full.background.mat;
    if (!bg.empty() && bg.type() == backgroundResize_.type()) {
        cv::resize(backgroundResize_, bg, bg.size(), 0, 0, cv::INTER_LINEAR);
        RebuildHalfBackground();
    }
    backgroundResize_.release();
}

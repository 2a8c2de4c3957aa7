// SourceEngine: the engine reset, frame layouts and buffers, the tracking
// area and the whole-frame pixel operations.
#include <algorithm>
#include <cstring>

#include "arena/ZQM_Arena.h"
#include "imaging/BayerStripeDemosaicer.h"
#include "imaging/ParallelImageOps.h"
#include "engine/SourceEngine.h"

namespace {
// Bayer grid of the cameras whose raw images need demosaicing, -1 for none.
int32_t BayerGridForModel(int32_t model)
{
    switch (model) {
    case 4:
    case 5:
        return 2;
    case 6:
        return 0;
    default:
        return -1;
    }
}
}  // namespace

void SourceEngine::ResetEngineState(int32_t sourceIndex, int32_t width, int32_t height)
{
    // Assigning a fresh RunState puts every run flag and pending request back to its default, so
    // values that differ from the defaults, such as the countdown colour, have to be set after it.
    run_ = RunState();
    run_.countdownColor.Set(1, 255, 1);
    notifyWindow_ = nullptr;
    source_.speedWindow = 0.0;
    source_.sendingCoords = 1;
    file_.dataFromSessions = true;
    ResetFilenameDefaults();
    frameCounter_ = 0;
    ResetNoiseMeasurement();
    // True means that no tracked object is currently seen. UpdateTrackingLost then posts its
    // notice on the first frame in which one is found.
    clockPresent_ = true;
    lostFrameCount_ = 0;

    BuildBrightnessTables(brightnessTables_);
    BuildContrastTables(contrastTables_);

    InitFrames(sourceIndex, width, height);
    SetDefaultSyncOutputs();
}

void SourceEngine::AllocateCommonBuffers()
{
    // The layout record must exist already, because it is dereferenced unchecked here. Both
    // callers create frame_ from sizes they have checked before they come here.
    const ZQM_Frame& f = *frame_;
    buffers_.processed.Allocate(size_t(f.frameSize4));
    buffers_.work16.Allocate(size_t(f.frameSize2));
    buffers_.held.Allocate(size_t(f.frameSize4));
    AllocateNoiseBuffers();
    // Integer division drops an odd last column and row: a frame of 641 by 481 gets a half layout
    // of 320 by 240.
    halfFrame_ = std::make_unique<ZQM_Frame>(f.width / 2, f.height / 2);
    // Both layout records are new: the trackers' references follow them.
    AttachTrackerFrames();
    // The factor maps the last column to 1023: at a width of 640 it is 1023 / 639, about 1.601. A
    // width of 1 would divide by zero and gets 0 instead.
    xScale1023_ = f.width > 1 ? 1023.0f / float(f.width - 1) : 0.0f;
}

void SourceEngine::BuildCameraFrameBuffers(int32_t width, int32_t height, int32_t cameraWidth, int32_t cameraHeight,
                                           bool resetViews)
{
    // A size that is not positive leaves the present layout and buffers as they are.
    if (width <= 0 || height <= 0 || cameraWidth <= 0 || cameraHeight <= 0)
        return;
    frame_ = std::make_unique<ZQM_Frame>(width, height);
    buffers_.fileRead.Free();
    // The camera's image size may differ from the frame size. The buffers for delivered images
    // follow the camera, while work32 and the common buffers follow the frame.
    buffers_.camera32.Allocate(size_t(cameraWidth) * size_t(cameraHeight) * 4);
    buffers_.camera24.Allocate(size_t(cameraWidth) * size_t(cameraHeight) * 3);
    buffers_.cameraWidth = cameraWidth;
    buffers_.cameraHeight = cameraHeight;
    buffers_.work32.Allocate(size_t(frame_->frameSize4));

    // The old demosaicer goes first, so that a camera model with grid -1 does not keep the one
    // built for the model before it.
    demosaicer_.reset();
    const int32_t grid = BayerGridForModel(source_.cameraModel);
    if (grid >= 0)
        demosaicer_ = std::make_unique<BayerStripeDemosaicer>(cameraWidth, cameraHeight, ParallelImageThreadCount(),
                                                              uint32_t(grid));
    if (resetViews)
        ResetCalibrationView();
    AllocateCommonBuffers();
    run_.bufferRebuildRequest = false;
    AfterBufferRebuild(resetViews, false);
}

void SourceEngine::AllocateFileFrameBuffers(int32_t width, int32_t height, bool resetViews)
{
    if (width <= 0 || height <= 0)
        return;
    frame_ = std::make_unique<ZQM_Frame>(width, height);
    ZQM_Frame& f = *frame_;
    // These divisions truncate. A frame of 640 by 480 has 307200 pixels and gives 76800, 19200,
    // 4800 and 1200.
    f.pixelCountDiv4 = f.pixelCount / 4;
    f.pixelCountDiv16 = f.pixelCount / 16;
    f.pixelCountDiv64 = f.pixelCount / 64;
    f.pixelCountDiv256 = f.pixelCount / 256;
    f.widthDiv2 = width / 2;
    f.widthDiv4 = width / 4;
    f.widthDiv8 = width / 8;

    // A file source needs none of the camera's images, so they are released here, just as the
    // camera path releases the file read buffer.
    buffers_.camera32.Free();
    buffers_.camera24.Free();
    buffers_.work32.Free();
    buffers_.cameraWidth = buffers_.cameraHeight = 0;
    demosaicer_.reset();
    // The read buffer is larger than the 24-bit frame by the pixel offset, so a read that places
    // its pixels behind that offset still fits.
    buffers_.fileRead.Allocate(size_t(f.frameSize3) + kFileReadPixelOffset);
    if (resetViews)
        ResetCalibrationView();
    AllocateCommonBuffers();
    AfterBufferRebuild(resetViews, true);
}

void SourceEngine::AllocateNoiseBuffers()
{
    // One float for every 16 bytes of the 32-bit frame, which is one for every four pixels. At 640
    // by 480 without row padding, 1228800 / 16 gives 76800 entries. Without a frame the size is 0.
    const size_t entries = frame_ ? size_t(frame_->frameSize4) / 16 : 0;
    for (AlignedBuffer& b : buffers_.noise)
        b.Allocate(entries * sizeof(float));
}

void SourceEngine::GetTrackingArea(EngineRect& out) const
{
    const int32_t w = GetFrameWidth();
    const int32_t h = GetFrameHeight();
    const ZQM_Arena* a = arena_.get();
    // The arena's bounds are used only when it has shapes and valid bounds, and are cut to the
    // frame. All four edges are inclusive: at a width of 640, a boundsMaxX of 700 becomes 639.
    // Otherwise the whole frame is the area.
    if (a && a->ShapeCount() > 0 && a->HasValidBounds()) {
        out.left = std::max(0, a->boundsMinX);
        out.top = std::max(0, a->boundsMinY);
        out.right = std::min(a->boundsMaxX, w - 1);
        out.bottom = std::min(a->boundsMaxY, h - 1);
        return;
    }
    out = EngineRect{0, 0, w - 1, h - 1};
}

void SourceEngine::FlipImageVertically(uint8_t* pixels, int32_t bytesPerPixel) const
{
    if (!pixels || !frame_ || bytesPerPixel <= 0)
        return;
    // Rows are taken as width times bytes per pixel, so the image must have no padding. Row k
    // changes places with row h - 1 - k, and the middle row of an odd height stays where it is.
    const size_t row = size_t(frame_->width) * size_t(bytesPerPixel);
    const int32_t h = frame_->height;
    for (int32_t k = 0; k < h / 2; ++k)
        std::swap_ranges(pixels + size_t(k) * row, pixels + size_t(k + 1) * row, pixels + size_t(h - 1 - k) * row);
}

void SourceEngine::DecimateHalf(uint8_t* destination, const uint8_t* source) const
{
    if (!destination || !source || !frame_ || !halfFrame_)
        return;
    // Halving takes the upper left pixel of each 2 by 2 group without averaging. Half pixel (5, 3)
    // comes from full pixel (10, 6), which starts at byte 40 of its row.
    const int32_t srcRow = frame_->rowSize4;
    const int32_t hw = halfFrame_->width;
    for (int32_t y = 0; y < halfFrame_->height; ++y) {
        const uint8_t* s = source + size_t(2 * y) * size_t(srcRow);
        uint8_t* d = destination + size_t(y) * size_t(halfFrame_->rowSize4);
        for (int32_t x = 0; x < hw; ++x)
            std::memcpy(d + 4 * x, s + 8 * x, 4);
    }
}

void SourceEngine::GetPixelColor(int32_t row, int32_t column, uint8_t& r, uint8_t& g, uint8_t& b) const
{
    // With no frame or a position outside it, r, g and b keep what the caller put into them. The
    // row comes before the column in the parameters.
    if (!frame_ || buffers_.processed.Empty() || row < 0 || column < 0 || row >= frame_->height ||
        column >= frame_->width)
        return;
    const uint8_t* p = buffers_.processed.Data() + size_t(row) * size_t(frame_->rowSize4) + size_t(column) * 4;
    b = p[0];
    g = p[1];
    r = p[2];
}

void SourceEngine::MeasureExposure(const uint8_t* pixels, float darkLimit, float brightLimit)
{
    // The old measurement is cleared before the checks, so a call without an image leaves the
    // defaults and not the result of an earlier frame.
    exposure_ = ExposureMeasurement();
    if (!pixels || !frame_ || frame_->pixelCount <= 0)
        return;
    // A pixel counts as black or white by its three colour bytes; the fourth
    // byte carries no colour.
    int64_t dark = 0;
    int64_t bright = 0;
    const int32_t n = frame_->pixelCount;
    for (int32_t i = 0; i < n; ++i) {
        uint32_t v;
        std::memcpy(&v, pixels + size_t(i) * 4, 4);
        v &= 0x00FFFFFFu;
        // Each comparison adds 1 or 0. Masking the fourth byte away first lets 0 mean black and
        // 0x00FFFFFF mean white whatever that byte holds.
        dark += v == 0;
        bright += v == 0x00FFFFFFu;
    }
    exposure_.darkFraction = float(double(dark) / n);
    exposure_.brightFraction = float(double(bright) / n);
    // The limits are fractions of all pixels and must be exceeded: 76800 black pixels of 307200
    // give 0.25, which is not too dark at a limit of 0.25.
    exposure_.tooDark = exposure_.darkFraction > darkLimit;
    exposure_.tooBright = exposure_.brightFraction > brightLimit;
}

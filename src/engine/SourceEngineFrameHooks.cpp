// SourceEngine: what the frame steps call besides conversion and tracking
// (the magnifier over a frozen frame, the background taken from the frame,
// the recording's frame timing) and the source-facing operations of the
// engine; the factory that gives every source its engine.
#include <algorithm>
#include <cstring>

#include "engine/SourceEngine.h"
#include "platform/PostMessage.h"

namespace {
constexpr int kBackgroundTaken = platform::WM_USER + 2;

std::unique_ptr<VideoSourceEngine> MakeSourceEngine() { return std::make_unique<SourceEngine>(); }
}  // namespace

void InstallSourceEngineFactory() { SetVideoSourceEngineFactory(&MakeSourceEngine); }

// ---- Magnifier ----------------------------------------------------------

void SourceEngine::DrawMagnifier()
{
    // The enlargement reads from the held frame and writes into the processed one, so a block
    // already drawn is not picked up again as source. FreezePath copies the held frame over the
    // processed one before it calls this for a frozen frame, which wipes the enlargement of the
    // previous position. A centre outside the frame draws nothing.
    if (!frame_ || buffers_.held.Empty() || buffers_.processed.Empty())
        return;
    const int32_t w = frame_->width, h = frame_->height;
    const int32_t cx = run_.magnifierX, cy = run_.magnifierY;
    if (cx < 0 || cy < 0 || cx >= w || cy >= h)
        return;
    const uint8_t* held = buffers_.held.Data();
    uint8_t* out = buffers_.processed.Data();
    const size_t row = size_t(frame_->rowSize4);
    // Up to 13 by 13 source pixels around the centre are enlarged. Near an edge the loop limits
    // cut the missing ones off, so no pixel outside the frame is read.
    for (int32_t y = std::max(0, cy - 6); y <= std::min(h - 1, cy + 6); ++y) {
        for (int32_t x = std::max(0, cx - 6); x <= std::min(w - 1, cx + 6); ++x) {
            const uint8_t* p = held + size_t(y) * row + size_t(x) * 4;
            // The block of pixel (x, y), clipped to the frame.
            const int32_t left = 11 * x - 10 * cx - 5, top = 11 * y - 10 * cy - 5;
            // Each source pixel becomes a block of 11 by 11, and the centre's block is centred on
            // the centre itself. With cx = 100, x = 100 gives left = 1100 - 1000 - 5 = 95 and
            // covers 95 to 105, x = 101 starts at 106, and the whole row of blocks runs from 29 to
            // 171.
            for (int32_t by = std::max(0, top); by < std::min(h, top + 11); ++by) {
                uint8_t* d = out + size_t(by) * row;
                for (int32_t bx = std::max(0, left); bx < std::min(w, left + 11); ++bx)
                    std::memcpy(d + size_t(bx) * 4, p, 3);
            }
        }
    }
}

// ---- Background ---------------------------------------------------------

void SourceEngine::TakeBackgroundFromFrame()
{
    // The request is dropped before the checks, so a frame that cannot serve as background ends it
    // instead of leaving it pending for the next one.
    run_.backgroundSnapshotRequest = false;
    if (!frame_ || buffers_.processed.Empty() || !workspace_.IsAllocated() ||
        workspace_.full.colourBytes != frame_->frameSize4)
        return;
    // Only a pointer is handed over, so the size comparison above is what ties the processed frame
    // to the workspace's full-size image. The half background is derived from the full one and has
    // to follow it.
    workspace_.full.StoreBackground(buffers_.processed.Data());
    RebuildHalfBackground();
    bodySettings_.backgroundLoaded = true;
    platform::PostMessage(notifyWindow_, kBackgroundTaken, sourceIndex_, 0);
}

void SourceEngine::RebuildHalfBackground()
{
    cv::Mat& full = workspace_.full.background.mat;
    cv::Mat& half = workspace_.half.background.mat;
    // DecimateHalf writes through a bare pointer with the row length of halfFrame_. The half image
    // must therefore have exactly that size, four channels and no gaps between rows; otherwise it
    // keeps its old content.
    if (full.empty() || half.empty() || !halfFrame_ || half.cols != halfFrame_->width ||
        half.rows != halfFrame_->height || !half.isContinuous() || !full.isContinuous() ||
        full.channels() != 4 || half.channels() != 4)
        return;
    DecimateHalf(half.data, full.data);
}

// ---- Recording timing of the frame steps --------------------------------

void SourceEngine::FinishCameraFrameRemote()
{
    CameraFrameRemoteHook();
    if (recorder_)
        recorder_->SetFrameInterval(frameCounter_, pipe_.relativeNumber, cameraTime_ - pipe_.previousCameraTime,
                                    pipe_.relativeNumber - pipe_.previousRelativeNumber);
    // The values are stored even without a recorder, so the next difference spans two successive
    // frames. If the relative number goes from 103 to 105, the recorder is told of an interval of
    // 2.
    pipe_.previousCameraTime = cameraTime_;
    pipe_.previousRelativeNumber = pipe_.relativeNumber;
}

// ---- Source-facing operations -------------------------------------------

void SourceEngine::SetVideoWindowAttached(bool attached)
{
    if (attached) {
        UpdateD3DWindow();
        return;
    }
    // The engine and its workspace each hold a pointer to the display, and both are cleared
    // together so that neither keeps drawing to a detached window.
    videoWindow_ = nullptr;
    workspace_.display = nullptr;
}

void SourceEngine::ResetEventOutputs() { ResetEventsAndOutputs(); }

void SourceEngine::SetShowAndStatusFlags()
{
    pipe_.show = true;
    pipe_.status = true;
    workspace_.drawOverlays = true;
}

void SourceEngine::HideRecordedTexts()
{
    overlay_.timecodeVisible = false;
    overlay_.filenameVisible = false;
    overlay_.drawResultsInRecordedVideo = false;
}

void SourceEngine::ReinitWholeBody()
{
    // The body is set up anew inside the current tracking area, whose edges are inclusive pixel
    // positions. Sources of type 0, the files, also have their read state put back, with -1
    // standing before the first frame index.
    if (!rat_)
        return;
    EngineRect a;
    GetTrackingArea(a);
    rat_->InitBody(a.left, a.top, a.right, a.bottom);
    bodyTracker_.ResetContourState();
    if (sourceType_ == 0) {
        file_.sequentialRead = false;
        file_.lastFrameRead = -1;
    }
}

void SourceEngine::ResetAveragedCogDefaults()
{
    if (rat_)
        rat_->avcg.SetDefaults();
}

void SourceEngine::ResetTracker()
{
    // The arena mask is rebuilt in every mode, also when no tracker is on. Modes 3 and 4 share the
    // marker tracker, and other values than 1 to 4 reset nothing further.
    RebuildArenaMask();
    switch (trackingMode_) {
    case 1:
        ResetBodyTracking();
        break;
    case 2:
        ResetLedTracking();
        break;
    case 3:
    case 4:
        ResetMarkerTracking();
        break;
    default:
        break;
    }
}

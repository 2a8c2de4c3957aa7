// SourceEngine: handing the processed frame and the tracking layers to the
// shared video window.
#include "engine/SourceEngine.h"

void SourceEngine::UpdateD3DWindow()
{
    videoWindow_ = GetEngineVideoWindow();
    workspace_.display = videoWindow_;
}

namespace {
// The window when it is ready and shows `sourceIndex`, else null.
EngineVideoWindow* ShowingWindow(EngineVideoWindow* window, int32_t sourceIndex)
{
    if (!window || !window->IsReady() || !window->HasViewWindow(sourceIndex))
        return nullptr;
    return window;
}
}  // namespace

// Each picture goes to its layer under that layer's own lock, bounded by its
// own size. The window's own lock stays free, so the interface thread
// setting the window's frame size never waits behind the copies of every
// camera's frame. The engine lock keeps the installed window in place (it is
// replaced only with every engine locked).
void SourceEngine::PresentFrame()
{
    EngineVideoWindow* window = ShowingWindow(videoWindow_, sourceIndex_);
    if (!window || !frame_ || buffers_.processed.Empty())
        return;
    window->TakeFrame(sourceIndex_, buffers_.processed.Data(), frame_->width, frame_->height);
    if (trackingMode_ != 0 && GetShowTrackAny())
        workspace_.ShowTrack(workspace_.Row().showWholeTrack);
    else
        workspace_.ShowBlankTrack();
    workspace_.ShowOverlay();
}

void SourceEngine::RefreshOverlay()
{
    if (ShowingWindow(videoWindow_, sourceIndex_))
        workspace_.ShowOverlay();
}

void SourceEngine::RefreshTrackOverlay()
{
    if (ShowingWindow(videoWindow_, sourceIndex_))
        workspace_.ShowTrack(workspace_.Row().showWholeTrack);
}

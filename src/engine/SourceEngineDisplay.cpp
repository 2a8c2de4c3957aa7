// SourceEngine: handing the processed frame and the tracking layers to the
// shared video window.
#include <mutex>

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

void SourceEngine::PresentFrame()
{
    EngineVideoWindow* window = ShowingWindow(videoWindow_, sourceIndex_);
    if (!window || !frame_ || buffers_.processed.Empty())
        return;
    std::lock_guard<platform::CriticalSection> guard(window->WindowLock());
    window->TakeFrame(sourceIndex_, buffers_.processed.Data(), frame_->width, frame_->height);
    if (trackingMode_ != 0 && GetShowTrackAny())
        workspace_.ShowTrack(workspace_.Row().showWholeTrack);
    else
        workspace_.ShowBlankTrack();
    workspace_.ShowOverlay();
}

void SourceEngine::RefreshOverlay()
{
    if (EngineVideoWindow* window = ShowingWindow(videoWindow_, sourceIndex_)) {
        std::lock_guard<platform::CriticalSection> guard(window->WindowLock());
        workspace_.ShowOverlay();
    }
}

void SourceEngine::RefreshTrackOverlay()
{
    if (EngineVideoWindow* window = ShowingWindow(videoWindow_, sourceIndex_)) {
        std::lock_guard<platform::CriticalSection> guard(window->WindowLock());
        workspace_.ShowTrack(workspace_.Row().showWholeTrack);
    }
}

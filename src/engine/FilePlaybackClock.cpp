#include "engine/FilePlaybackClock.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/SourceEnginePlayback.h"
#include "platform/Lock.h"
#include "video/SourceThreads.h"
#include "video/VideoSource.h"
#include "video/VideoSourceEngine.h"
#include "video/VideoSourceTable.h"

namespace {

// The engines of the switched-on file slots (null for a slot without one),
// with their files' state read under each engine's lock: the file-frame
// threads move the positions, and the interface opens and closes the files,
// under it.
struct FileSlot {
  int slot;
  VideoSourceEngine* engine;
  bool loaded = false;
  int64_t position = 0;
  int32_t frameCount = 0;
};

std::vector<FileSlot> SwitchedOnFileSlots() {
  std::vector<FileSlot> out;
  const int slotCount = std::clamp(g_NumSourceSlots.load(), 0, kMaxSourceSlots);
  for (int i = 0; i < slotCount; ++i) {
    if (!g_FileSwitches[i].load()) continue;
    VideoSource* s = g_pVideoSources[i].load();
    FileSlot f{i, s ? s->GetEngine() : nullptr};
    if (f.engine) {
      platform::CSLock lock(f.engine->EngineLock());
      f.loaded = f.engine->IsVideoFileLoaded();
      f.position = f.engine->GetFilePosition();
      f.frameCount = f.engine->GetFileFrameCount();
    }
    out.push_back(f);
  }
  return out;
}

bool Loaded(const FileSlot& f) { return f.engine && f.loaded; }
bool AtEnd(const FileSlot& f) { return f.position >= f.frameCount; }

}  // namespace

int32_t FilePlaybackClock::GetState() { return GetSharedFilePlayback().transportState.load(); }
void FilePlaybackClock::SetState(int32_t state) { GetSharedFilePlayback().transportState.store(state); }
int64_t FilePlaybackClock::GetPosition() { return g_RequestedFileFrame.load(); }

void FilePlaybackClock::Reset() {
  g_RequestedFileFrame.store(0);
  g_TargetFileFrame.store(0);
  GetSharedFilePlayback().position.store(0.0);
}

bool FilePlaybackClock::Tick() {
  HoldFileSources();
  const std::vector<FileSlot> files = SwitchedOnFileSlots();
  const size_t n = files.size();
  const int64_t next = g_TargetFileFrame.load();
  const int32_t state = GetState();

  if (state == kStopped || state == kPaused) {
    // Only a redraw of the frame each source holds, when one stands there.
    bool wake = false;
    for (const FileSlot& f : files) {
      if (!Loaded(f)) continue;
      const int64_t at = f.position;
      if (n >= 2 ? at == next : next >= at) wake = true;
    }
    if (wake)
      StepFileSources();
    else
      ReleaseFileSources();
    return false;
  }

  bool advance = false, endHandled = false, stopAtEnd = false;
  if (n > 0) {
    bool allOpen = true, allAtNext = true, allAtEnd = true, someAtEnd = false;
    for (const FileSlot& f : files) {
      if (!Loaded(f)) {
        allOpen = allAtNext = false;
        continue;
      }
      allAtNext = allAtNext && f.position == next;
      const bool end = AtEnd(f);
      allAtEnd = allAtEnd && end;
      someAtEnd = someAtEnd || end;
    }
    if (allOpen && allAtNext)
      advance = true;
    else if (allOpen && allAtEnd)
      stopAtEnd = !(advance = endHandled = OnPlaybackEnd());
    else if (n >= 2 && someAtEnd && !allAtEnd)
      advance = true;  // a finished file does not hold the others back
  }

  int64_t longest = 0;
  for (const FileSlot& f : files)
    if (Loaded(f)) longest = std::max<int64_t>(longest, f.frameCount);
  // Every file played to its end: playback goes on from the start (repeat)
  // or stops there (once per end).
  if (advance && next >= longest && !endHandled) stopAtEnd = !OnPlaybackEnd();
  if (stopAtEnd) {
    // Stopped at the end, every source shows its last frame (a shorter file
    // stands at its own) and the position is the longest file's last frame.
    g_RequestedFileFrame.store(std::max<int64_t>(longest - 1, 0));
    advance = false;
  }

  if (advance) {
    SharedFilePlayback& pb = GetSharedFilePlayback();
    int64_t current;
    if (next < longest) {
      current = next;
    } else {
      for (const FileSlot& f : files)
        if (f.engine) {
          platform::CSLock lock(f.engine->EngineLock());
          f.engine->RewindFilePlayback();
        }
      current = 0;
      pb.position.store(0.0);
    }
    g_RequestedFileFrame.store(current);
    for (const FileSlot& f : files)
      if (f.engine) {
        platform::CSLock lock(f.engine->EngineLock());
        f.engine->SetPlaybackFrame(int32_t(current));
      }
    const double rate = GetPlaybackRate();
    const double accumulated = pb.position.load() + (rate > 20.0 ? rate / 20.0 : 1.0);
    pb.position.store(accumulated);
    g_TargetFileFrame.store(int64_t(uint32_t(std::floor(accumulated))));
  }
  StepFileSources();
  return true;
}

bool FilePlaybackClock::OnPlaybackEnd() {
  if (GetState() != kPlaying) {
    SetState(kStopped);
    return false;
  }
  if (!GetRepeat()) {
    SetState(kStopped);
    if (onStoppedAtEnd) onStoppedAtEnd();
    return false;
  }
  for (const FileSlot& f : SwitchedOnFileSlots()) {
    if (!Loaded(f)) continue;
    if (onRepeatSource) onRepeatSource(f.slot);
    // Once per source: its events start again as at the first pass.
    platform::CSLock lock(f.engine->EngineLock());
    f.engine->ResetEventsForReplay();
  }
  return true;
}

/*
 * Keeps the process-wide state of the video sources and answers questions about it by scanning the
 * slots in index order. The source mode decides which switch array counts: the camera switches or
 * the file switches. Most queries go from a slot to its source and on to that source's engine, and
 * treat a missing link as nothing loaded. The active counts are cached values, refreshed only when
 * a counting function runs, so a caller that changes switches must recount before using queries
 * that read them.
 */
#include "video/VideoSourceTable.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <algorithm>

#include "platform/ByteCodec.h"
#include "platform/Profile.h"
#include "video/VideoSource.h"
#include "video/VideoSourceEngine.h"

std::atomic<VideoSource*> g_pVideoSources[kMaxSourceSlots];
std::atomic<int> g_NumSourceSlots{kMaxSourceSlots};
std::atomic<uint8_t> g_CameraSwitches[kMaxSourceSlots];
std::atomic<uint8_t> g_FileSwitches[kMaxSourceSlots];
std::atomic<int> g_ActiveCameraCount{0};
std::atomic<int> g_ActiveFileCount{0};
std::atomic<int> g_MasterSource{0};
std::vector<ZQM_VIDEO_SRC_CONFIG> g_SourceConfigs;
int g_SelectedSourceConfig = 0;
std::atomic<int> g_SourceMode{0};
std::atomic<int> g_FrameWaitTimeoutMs{1000};
// The first index picks the flag and the second the slot; row 3 is the one that suspends the frame
// threads.
std::atomic<uint8_t> g_HoldFlags[4][kMaxSourceSlots];
std::atomic<uint8_t> g_CameraResetFlag{0};
int g_ApplicationOutputMode = 1;
int g_DisplayScaleDivisor = 1;
std::atomic<int64_t> g_RequestedFileFrame{0};
std::atomic<int64_t> g_TargetFileFrame{0};

namespace {
std::atomic<VideoSourceEngineFactory> g_engineFactory{nullptr};
std::atomic<SourceIoBoard*> g_ioBoard{nullptr};

// Clamping keeps every loop bounded by this inside the fixed arrays, whatever the slot count was
// set to.
int Slots() { return std::clamp(g_NumSourceSlots.load(), 0, kMaxSourceSlots); }
// Does no range check, so the index must already lie within the table; null means an empty slot or
// a source without an engine.
VideoSourceEngine* EngineOf(int i) {
  VideoSource* s = g_pVideoSources[i].load();
  return s ? s->GetEngine() : nullptr;
}
bool FileLoaded(int i) {
  VideoSourceEngine* e = EngineOf(i);
  return e && e->IsVideoFileLoaded();
}
bool InFileMode() { return g_SourceMode.load() == ZQM_VIDEO_SRC_FILES; }
}  // namespace

void SetVideoSourceEngineFactory(VideoSourceEngineFactory factory) { g_engineFactory.store(factory); }
VideoSourceEngineFactory GetVideoSourceEngineFactory() { return g_engineFactory.load(); }
void SetSourceIoBoard(SourceIoBoard* board) { g_ioBoard.store(board); }
SourceIoBoard* GetSourceIoBoard() { return g_ioBoard.load(); }

// A bad index returns false and leaves both the selection and the mode as they were.
bool SelectSourceConfig(int index) {
  if (index < 0 || index >= int(g_SourceConfigs.size())) return false;
  g_SelectedSourceConfig = index;
  g_SourceMode.store(g_SourceConfigs[size_t(index)]);
  return true;
}

// Integer division: 30 fps gives 2666 ms, while 25 fps gives 3200 and is cut to 3000. A rate of 0
// or less is raised to 1 first, which also avoids dividing by zero.
int FrameWaitTimeoutFor(int fps) {
  if (fps < 1) fps = 1;
  const int t = 80000 / fps;
  return t > 3000 ? 3000 : t;
}

// A slot outside the table counts as held.
bool AnyHoldFlag(int slot) {
  if (slot < 0 || slot >= kMaxSourceSlots) return true;
  for (auto& row : g_HoldFlags)
    if (row[slot].load()) return true;
  return false;
}

bool IsSourceActive(int i) {
  if (i < 0 || i >= Slots()) return false;
  const int mode = g_SourceMode.load();
  if (mode == ZQM_VIDEO_SRC_CAMERAS) return g_CameraSwitches[i].load() != 0;
  if (mode == ZQM_VIDEO_SRC_FILES) return g_FileSwitches[i].load() != 0;
  return false;
}

int CountActiveSources() {
  const int mode = g_SourceMode.load();
  if (mode == ZQM_VIDEO_SRC_CAMERAS) {
    // Counted aside and stored once: the frame threads read the count
    // (GetFirstActiveCamera) while the frame recounts.
    int n = 0;
    for (int i = 0; i < Slots(); ++i) n += g_CameraSwitches[i].load() ? 1 : 0;
    g_ActiveCameraCount.store(n);
    return n;
  }
  if (mode == ZQM_VIDEO_SRC_FILES) return CountActiveFileSources();
  return 0;
}

// Counts the switches whatever the source mode is, and stores the result that AreFileSourcesOpen
// tests first.
int CountActiveFileSources() {
  int n = 0;
  for (int i = 0; i < Slots(); ++i) n += g_FileSwitches[i].load() ? 1 : 0;
  g_ActiveFileCount.store(n);
  return n;
}

// Trusts the stored count before scanning: while it is 0 the result is -1, even if a camera has
// just been switched on but not yet recounted.
int GetFirstActiveCamera() {
  if (g_ActiveCameraCount.load() == 0) return -1;
  for (int i = 0; i < Slots(); ++i)
    if (g_CameraSwitches[i].load()) return i;
  return -1;
}
int GetFirstActiveFileSource() {
  for (int i = 0; i < Slots(); ++i)
    if (g_FileSwitches[i].load()) return i;
  return -1;
}
int GetLastActiveCamera() {
  for (int i = Slots() - 1; i >= 0; --i)
    if (g_CameraSwitches[i].load()) return i;
  return -1;
}
int GetLastOpenFileSource() {
  for (int i = Slots() - 1; i >= 0; --i)
    if (g_FileSwitches[i].load() && FileLoaded(i)) return i;
  return -1;
}

bool IsSourceTableEmpty() {
  for (int i = 0; i < Slots(); ++i)
    if (g_pVideoSources[i].load()) return false;
  return true;
}

// Outside file mode a nonzero stored count is enough for true. In file mode one active source with
// an engine but no loaded file makes it false; an active slot without an engine is passed over.
bool AreFileSourcesOpen() {
  if (g_ActiveFileCount == 0) return false;
  if (!InFileMode()) return true;
  for (int i = 0; i < Slots(); ++i)
    if (IsSourceActive(i) && EngineOf(i) && !FileLoaded(i)) return false;
  return true;
}

bool IsAnyFileSourceOpen() {
  if (!InFileMode()) return false;
  for (int i = 0; i < Slots(); ++i)
    if (IsSourceActive(i) && FileLoaded(i)) return true;
  return false;
}

bool IsAnyFileSourceAtEnd() {
  for (int i = 0; i < Slots(); ++i)
    if (IsSourceActive(i) && FileLoaded(i) && EngineOf(i)->GetFilePosition() == EngineOf(i)->GetFileFrameCount())
      return true;
  return false;
}

// With files of 100 and 250 frames, both must have reached their own frame count and the requested
// frame must be at least 249. An active source without a loaded file gives false, and so does
// having no active source.
bool IsPlaybackAtItsEnd() {
  if (!InFileMode()) return false;
  int64_t longest = 0;
  bool any = false;
  for (int i = 0; i < Slots(); ++i) {
    if (!IsSourceActive(i)) continue;
    if (!FileLoaded(i) || EngineOf(i)->GetFilePosition() < EngineOf(i)->GetFileFrameCount()) return false;
    longest = std::max<int64_t>(longest, EngineOf(i)->GetFileFrameCount());
    any = true;
  }
  return any && g_RequestedFileFrame.load() >= longest - 1;
}

int64_t GetMaxFileFrameCount() {
  if (!InFileMode()) return 0;
  int64_t m = 0;
  for (int i = 0; i < Slots(); ++i)
    if (IsSourceActive(i) && FileLoaded(i)) m = std::max<int64_t>(m, EngineOf(i)->GetFileFrameCount());
  return m;
}

// The first active slot alone decides; later ones are not looked at, even when it has no engine.
bool IsFirstFileSourceRetracking() {
  if (!InFileMode()) return false;
  for (int i = 0; i < Slots(); ++i)
    if (IsSourceActive(i)) {
      VideoSourceEngine* e = EngineOf(i);
      return e && e->IsRetracking();
    }
  return false;
}

bool AreDvtFilesClosed() {
  for (int i = 0; i < Slots(); ++i)
    if (IsSourceActive(i))
      if (VideoSourceEngine* e = EngineOf(i); e && e->HasRecorder() && e->IsDvtFileOpen()) return false;
  return true;
}

// CountActiveSources must run before GetFirstActiveCamera here, because it refreshes the count
// which that lookup checks.
void UpdateLinkStatusFromFirstCamera() {
  if (g_SourceMode.load() != ZQM_VIDEO_SRC_CAMERAS || CountActiveSources() == 0) return;
  const int first = GetFirstActiveCamera();
  if (VideoSourceEngine* e = first >= 0 ? EngineOf(first) : nullptr) e->UpdateLinkWordCount();
}

// One raised flag is enough for true. The scan covers the whole array rather than the slots in
// use, matching what SuspendAllFrameThreads sets.
bool AreFrameThreadsSuspended() {
  for (int i = 0; i < kMaxSourceSlots; ++i)
    if (g_HoldFlags[3][i].load()) return true;
  return false;
}

// Only raises the flags and returns at once; it does not wait for a thread to finish its current
// frame.
void SuspendAllFrameThreads() {
  for (int i = 0; i < kMaxSourceSlots; ++i) g_HoldFlags[3][i].store(1);
}

void SetIoBoardNotifyWindow(QObject* window) {
  if (SourceIoBoard* b = GetSourceIoBoard()) b->SetNotifyWindow(window);
}
bool IsIoBoardDetected() {
  SourceIoBoard* b = GetSourceIoBoard();
  return b && b->IsDetected();
}
bool IsIoBoardClockRunning() {
  SourceIoBoard* b = GetSourceIoBoard();
  return b && b->IsClockRunning();
}

namespace {
const QString kConfigSection = QStringLiteral("Settings");
const QString kConfigKey = QStringLiteral("Video Src Configs");
}  // namespace

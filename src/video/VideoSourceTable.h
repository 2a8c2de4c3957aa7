// The program's table of up to eight video sources and the small global
// tables beside it: which slots are switched on, whether the program works
// from cameras or files, the configurations offered, the hold flags of the
// frame threads. Written by the user-interface thread, read by every thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

class QByteArray;
class QObject;
class VideoSource;

constexpr int kMaxSourceSlots = 8;

enum ZQM_VIDEO_SRC_CONFIG : int32_t {
  ZQM_VIDEO_SRC_CAMERAS = 1,
  ZQM_VIDEO_SRC_FILES = 2,
};

extern std::atomic<VideoSource*> g_pVideoSources[kMaxSourceSlots];
// Read by the frame threads (GetFirstActiveCamera) and by every pane.
extern std::atomic<int> g_NumSourceSlots;
extern std::atomic<uint8_t> g_CameraSwitches[kMaxSourceSlots];
extern std::atomic<uint8_t> g_FileSwitches[kMaxSourceSlots];
// Read by the frame threads (GetFirstActiveCamera) while the frame recounts.
extern std::atomic<int> g_ActiveCameraCount;
extern std::atomic<int> g_ActiveFileCount;
extern std::atomic<int> g_MasterSource;
extern std::vector<ZQM_VIDEO_SRC_CONFIG> g_SourceConfigs;
extern int g_SelectedSourceConfig;
extern std::atomic<int> g_SourceMode;
extern std::atomic<int> g_FrameWaitTimeoutMs;
// Four hold flags per source; the fourth is the suspend flag.
extern std::atomic<uint8_t> g_HoldFlags[4][kMaxSourceSlots];
extern std::atomic<uint8_t> g_CameraResetFlag;
// The application-wide output mode (a user setting) that sources apply.
extern int g_ApplicationOutputMode;
// The main frame's display scale divisor (display size = frame size / it).
extern int g_DisplayScaleDivisor;

// Selects configuration index i and copies its value into the source mode.
bool SelectSourceConfig(int index);

// 80000 / fps, at most 3000 ms (a rate below 1 counts as 1).
int FrameWaitTimeoutFor(int fps);
bool AnyHoldFlag(int slot);

bool IsSourceActive(int i);
int CountActiveSources();
int CountActiveFileSources();
int GetFirstActiveCamera();
int GetFirstActiveFileSource();
int GetLastActiveCamera();
int GetLastOpenFileSource();
bool IsSourceTableEmpty();
bool AreFileSourcesOpen();
bool IsAnyFileSourceOpen();
// The frame that playback asks every file source to stand at (set by the
// file stepping) and the target frame of a search.
extern std::atomic<int64_t> g_RequestedFileFrame;
extern std::atomic<int64_t> g_TargetFileFrame;
bool IsAnyFileSourceAtEnd();
// Every switched-on file source played to its end and the playback position
// on the longest file's last frame (where playback stops without repeat).
bool IsPlaybackAtItsEnd();
int64_t GetMaxFileFrameCount();
bool IsFirstFileSourceRetracking();
bool AreDvtFilesClosed();
void UpdateLinkStatusFromFirstCamera();
bool AreFrameThreadsSuspended();
void SuspendAllFrameThreads();
void SetIoBoardNotifyWindow(QObject* window);
bool IsIoBoardDetected();
bool IsIoBoardClockRunning();

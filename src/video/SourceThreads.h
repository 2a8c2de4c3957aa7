// The threads that bring frames to the engines: one camera frame thread and
// one file-frame thread per slot, one grab thread per slot once a Point Grey
// camera runs, and the camera initialisation thread that resets and starts
// the FireWire cameras. Each has a stop request; StopSourceThreads joins
// them all, and must run before the sources they use are deleted.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/Thread.h"

class CMediaTimer;

// Each returns false when a thread could not be created; the failure is
// logged and the slot's source is refused (switched off, type -1), the
// other slots go on.
bool StartCameraFrameThreads();
bool StartFileFrameThreads();
// Runs once: later calls return true without starting anything.
bool StartPgrGrabThreads();
bool ArePgrGrabThreadsRunning();

void ResetCameras();
void FlushAvtCameras();

// Signals the camera init event: the init thread resets and starts cameras.
void SignalCameraInitEvent();
// Called by the init thread after starting the cameras (the main frame clears
// its status message and its cameras-initialising flag there).
using CamerasInitialisedHook = void (*)();
void SetCamerasInitialisedHook(CamerasInitialisedHook hook);

// The AVT notification: frames are queued on slot's camera.
void SignalFrameReadyEvent(int slot);
// Point Grey grab-ready flag of a slot, and the wake-up of its idle grab thread.
void SetPgrGrabReady(int slot);
void WakePgrGrabThread(int slot);
// Called once a Point Grey camera of the slot has stopped its capture: waits,
// under the engine lock, until the grab thread has handed over the frame it
// is on, and has it drop a frame it took before the stop. The buffers are the
// camera's again afterwards, to be written by its next capture or freed.
void EndPgrCapture(int slot);

// The media timer's file step: every active file source with its file loaded
// steps once, no step beginning while another is in progress.
void StepFileSources();
// The media timer's tick holds the file threads while it changes the
// position, then lets them go (StepFileSources when they are to show a frame,
// ReleaseFileSources when none is).
void HoldFileSources();
void ReleaseFileSources();
// Done events of slots that take no part in stepping stay signalled.
void SetFileFrameDone(int slot);
// After a file is opened: every slot's pending step request dropped, its
// done event signalled and its step flag set, so the next tick steps the
// files from a clean state.
void RearmFileFrameEvents();
// 1 after a slot's step, 0 during it.
uint8_t GetFileStepFlag(int slot);
// Clears a slot's events when its source goes away.
void CloseSlotEvents(int slot);

// Stops and joins every source thread (Point Grey captures are stopped so
// their grab threads wake); delays in progress end at once.
void StopSourceThreads();
// The shut-down order: the timers are stopped, then the threads, then every
// source is deleted and its slot emptied.
void ShutDownVideoSources(std::initializer_list<CMediaTimer*> timers);

// How threads are made; tests replace it to see a creation fail.
using SourceThreadStarter = bool (*)(platform::NamedThread& thread, const std::string& name,
                                     std::function<void(platform::NamedThread&)> body,
                                     platform::ThreadPriority priority);
void SetSourceThreadStarter(SourceThreadStarter starter);  // null: the normal one

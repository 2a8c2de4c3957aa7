// The pacing of file playback: every tick of the main frame's first media
// timer moves the one playback position all switched-on file sources play at,
// hands it to each file source's engine and wakes their file threads. The
// position lives in the source table (g_RequestedFileFrame, atomic) with the
// next position (g_TargetFileFrame); the fractions between them are carried
// in the shared playback record's accumulator.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

class FilePlaybackClock {
 public:
  static constexpr int32_t kPlaying = 0, kStopped = 1, kPaused = 2, kPlayingWhileRecording = 3;

  // One tick. True when the position may have changed and the user
  // interface is to be told (never while stopped or paused).
  bool Tick();
  // Every file has been played to its end: true when playback goes on from
  // the start (repeat), else the transport stops.
  bool OnPlaybackEnd();

  // The repeat flag of plain playback (the Video Edit pane sets it).
  void SetRepeat(bool on) { repeat_.store(on); }
  bool GetRepeat() const { return repeat_.load(); }

  static int32_t GetState();
  static void SetState(int32_t state);
  static int64_t GetPosition();
  // Position, next position and accumulator back to 0.
  static void Reset();

  // Called on the timer's thread: when playback stops at the end (the Video
  // Edit pane refreshes its controls), and for each file source whose
  // events restart on a repeat (its view's track is cleared).
  std::function<void()> onStoppedAtEnd;
  std::function<void(int slot)> onRepeatSource;

 private:
  std::atomic<bool> repeat_{false};
};

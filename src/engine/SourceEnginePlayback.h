// File playback values shared by every file source: the play speed, the
// playback clock's rate and period, and the frame and position the playback
// clock has reached.
#pragma once
#include <atomic>
#include <cstdint>

// Written by the user interface and the media timer's thread, read by the
// file-frame threads: every field is atomic.
struct SharedFilePlayback {
    std::atomic<int32_t> transportState{1};   // 0 playing, 1 stopped, 2 paused, 3 recording from the file
    std::atomic<int32_t> playSpeed{0};        // 0..5: x1, x2, x4, x8, x16, 200 fps
    std::atomic<double> playbackRate{0.0};    // fps of the playback clock
    std::atomic<uint32_t> playbackPeriod{0};  // ms between steps; 0 while the rate is 0
    // The playback position itself (the frame every file source stands at)
    // and the next one are the source table's g_RequestedFileFrame and
    // g_TargetFileFrame; this is only the fractional accumulator behind the
    // next position, advanced by the media timer's tick.
    std::atomic<double> position{0.0};
};
SharedFilePlayback& GetSharedFilePlayback();

int32_t GetFilePlaySpeed();
double GetPlaybackRate();
uint32_t GetPlaybackPeriod();
// Target frame 0; position = reached frame + rate / 20.
void ResetPlaybackPosition();

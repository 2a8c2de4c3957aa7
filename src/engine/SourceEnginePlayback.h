// File playback values shared by every file source: the play speed, the
// playback clock's rate and period, and the frame and position the playback
// clock has reached.
#pragma once
#include <cstdint>

struct SharedFilePlayback {
    int32_t transportState = 1;   // 0 playing, 1 stopped, 2 paused, 3 recording from the file
    int32_t playSpeed = 0;        // 0..5: x1, x2, x4, x8, x16, 200 fps
    double playbackRate = 0.0;    // fps of the playback clock
    uint32_t playbackPeriod = 0;  // ms between steps; 0 while the rate is 0
    // The frame the playback clock has reached and the target frame are the
    // source table's g_RequestedFileFrame and g_TargetFileFrame.
    double position = 0.0;        // fractional position advanced by the timer
};
SharedFilePlayback& GetSharedFilePlayback();

int32_t GetFilePlaySpeed();
double GetPlaybackRate();
uint32_t GetPlaybackPeriod();
// Target frame 0; position = reached frame + rate / 20.
void ResetPlaybackPosition();

// How long the rigs wait for threads of the program (cameras delivering
// frames, writers finishing): the given milliseconds, times the factor a
// sanitizer build sets in MORVEXA_TEST_WAIT_SCALE (its threads run several
// times slower). Only the bound of a wait grows; a wait that is met ends at
// once, so no test takes longer where nothing is wrong.
#pragma once

#include <cstdlib>

namespace testsupport {

inline int WaitScale() {
  static const int scale = [] {
    const char* text = std::getenv("MORVEXA_TEST_WAIT_SCALE");
    const long v = text ? std::strtol(text, nullptr, 10) : 1;
    return v >= 1 && v <= 100 ? int(v) : 1;
  }();
  return scale;
}

inline int ScaledWaitMs(int ms) { return ms * WaitScale(); }

// The frame rate of simulated cameras in tests where several of them track
// while the interface edits: `fps`, or 5 (a rate the program offers) in a
// sanitizer build. There the
// frame threads take several times longer for a frame, queue behind the
// shared video window's lock while holding their engines' locks, and the
// interface waits minutes for every engine lock; the slower rate keeps
// every step of the test.
inline int LiveCameraRate(int fps) { return WaitScale() > 1 ? 5 : fps; }

}  // namespace testsupport

// The cameras' external trigger input, cabled as a rig is: the pulses that
// the acquisition system's HVQS hardware sends at the frame period the
// program gives it through the I/O card, or, with the BNC control box's
// card, the pulses of the card's own counters. The simulated I/O card puts
// the pulses out; a simulated FireWire camera switched to its external
// trigger exposes on them.
#pragma once

#include <chrono>

namespace devices {

using TriggerClock = std::chrono::steady_clock;

struct TriggerPulses {
  TriggerClock::time_point origin{};  // the moment of one pulse
  TriggerClock::duration period{0};   // between pulses; 0: no pulses at all
};

void SetTriggerPulses(const TriggerPulses& pulses);
TriggerPulses GetTriggerPulses();

// The first pulse at or after `t`; time_point::max() without pulses.
TriggerClock::time_point NextTriggerPulse(const TriggerPulses& pulses, TriggerClock::time_point t);

// A period of `counts` of a clock running at `countsPerSecond`, as the
// pulses' period (longer than an hour is taken as none: nothing would come).
TriggerClock::duration TriggerPeriodOf(double counts, double countsPerSecond);

}  // namespace devices

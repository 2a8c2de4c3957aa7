/*
 * Keeps one process-wide description of the trigger pulses, replaced and copied whole under a
 * mutex, and computes pulse times from such a copy without locking.
 */
#include "devices/TriggerLine.h"

#include <mutex>

namespace devices {
namespace {

struct Line {
  std::mutex mutex;
  TriggerPulses pulses;
};
Line& TheLine() {
  static Line line;
  return line;
}

}  // namespace

void SetTriggerPulses(const TriggerPulses& pulses) {
  Line& l = TheLine();
  std::lock_guard<std::mutex> g(l.mutex);
  l.pulses = pulses;
}

TriggerPulses GetTriggerPulses() {
  Line& l = TheLine();
  std::lock_guard<std::mutex> g(l.mutex);
  return l.pulses;
}

TriggerClock::time_point NextTriggerPulse(const TriggerPulses& pulses, TriggerClock::time_point t) {
  if (pulses.period <= TriggerClock::duration::zero()) return TriggerClock::time_point::max();
  if (t <= pulses.origin) return pulses.origin;
  // Rounds up to a whole period, so a t on a pulse returns itself: with a period of 10 ticks, 25
  // past the origin gives (25 + 9) / 10 = 3, the pulse at 30, and 20 gives 2.
  const auto n = (t - pulses.origin + pulses.period - TriggerClock::duration(1)) / pulses.period;
  return pulses.origin + n * pulses.period;
}

TriggerClock::duration TriggerPeriodOf(double counts, double countsPerSecond) {
  if (counts <= 0.0 || countsPerSecond <= 0.0) return TriggerClock::duration::zero();
  const double seconds = counts / countsPerSecond;
  if (seconds > 3600.0) return TriggerClock::duration::zero();
  return std::chrono::duration_cast<TriggerClock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace devices

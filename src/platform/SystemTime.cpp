/*
 * Splits milliseconds since 1970 into local calendar fields; the current time goes through the
 * same conversion.
 */
#include "platform/SystemTime.h"

#include <chrono>
#include <ctime>

namespace platform {

SystemTime LocalTimeFromEpochMs(int64_t ms) {
  std::time_t secs = std::time_t(ms / 1000);
  int64_t rem = ms % 1000;
  // Division truncates toward zero: -1 ms gives secs 0 and rem -1, corrected here to second -1 and
  // 999 ms.
  if (rem < 0) {
    rem += 1000;
    --secs;
  }
  std::tm tm{};
  localtime_r(&secs, &tm);
  SystemTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.dayOfWeek = tm.tm_wday;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.milliseconds = int(rem);
  return t;
}

SystemTime LocalTimeNow() {
  using namespace std::chrono;
  return LocalTimeFromEpochMs(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace platform

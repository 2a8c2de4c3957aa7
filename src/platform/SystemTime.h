// Broken-down local time with milliseconds, the form log lines, file names
// and time texts are built from.
#pragma once

#include <cstdint>

namespace platform {

struct SystemTime {
  int year = 0;
  int month = 0;      // 1..12
  int dayOfWeek = 0;  // 0 = Sunday
  int day = 0;        // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int milliseconds = 0;
};

// The current system time converted with the machine's time-zone rules.
SystemTime LocalTimeNow();
// The same for a given number of milliseconds since 1970 (UTC).
SystemTime LocalTimeFromEpochMs(int64_t ms);

}  // namespace platform

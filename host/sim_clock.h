// A simulated local clock that replaces a library's GetLocalTime import.
#pragma once

#include <windows.h>

#include <cstdint>

#include "host/scenario.h"

namespace host {

class SimulatedClock {
 public:
  // Redirects the library's GetLocalTime import to this clock. False when
  // the library does not import GetLocalTime from KERNEL32.dll.
  bool install(HMODULE library);

  // Sets the time the clock shows: a millisecond of the day and an ISO
  // weekday (1 = Monday to 7 = Sunday).
  void set(std::int32_t msOfDay, std::int32_t isoWeekday);
  void set(const SYSTEMTIME& time);
  void set(const LocalTime& time);

  // How many times the library has read the clock.
  int reads() const;
};

}  // namespace host

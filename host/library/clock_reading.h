// What a library's GetLocalTime hands it: the local date and time, laid
// out as the system's SYSTEMTIME, built from the simulated clock's
// millisecond of the day and weekday, or from a scenario's local time.
// Portable.
#pragma once

#include <cstdint>

#include "host/text/local_time.h"

namespace host::library {

struct ClockReading {
  std::uint16_t year, month, dayOfWeek, day;  // dayOfWeek: 0 = Sunday, as the system counts
  std::uint16_t hour, minute, second, milliseconds;
};
static_assert(sizeof(ClockReading) == 16);

// The reading before any cycle sets one.
inline constexpr ClockReading kFirstReading{2026, 10, 1, 26, 0, 0, 0, 0};

// `base`'s date with the time of day `msOfDay` (0 to 86,399,999) and the
// ISO weekday (1 = Monday to 7 = Sunday).
ClockReading readingAt(std::int32_t msOfDay, std::int32_t isoWeekday, ClockReading base = kFirstReading);

// A scenario's local time as the reading.
ClockReading readingOf(const text::LocalTime& t);

}  // namespace host::library

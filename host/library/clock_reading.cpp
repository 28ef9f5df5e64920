/*
 * Turns a millisecond count or a scenario's time into 16-bit clock fields, by division or by plain
 * narrowing.
 */
#include "host/library/clock_reading.h"

namespace host::library {

ClockReading readingAt(std::int32_t msOfDay, std::int32_t isoWeekday, ClockReading base) {
  ClockReading t = base;
  // For example, 45,296,789 ms gives 12:34:56.789.
  t.hour = static_cast<std::uint16_t>(msOfDay / 3'600'000);
  t.minute = static_cast<std::uint16_t>(msOfDay / 60'000 % 60);
  t.second = static_cast<std::uint16_t>(msOfDay / 1000 % 60);
  t.milliseconds = static_cast<std::uint16_t>(msOfDay % 1000);
  // ISO Sunday, 7, wraps to 0; 1 to 6 stay as they are.
  t.dayOfWeek = static_cast<std::uint16_t>(isoWeekday % 7);
  return t;
}

ClockReading readingOf(const text::LocalTime& t) {
  // Filled by position: the weekday comes between month and day.
  return {static_cast<std::uint16_t>(t.year),
          static_cast<std::uint16_t>(t.month),
          static_cast<std::uint16_t>(t.dayOfWeekFromSunday),
          static_cast<std::uint16_t>(t.day),
          static_cast<std::uint16_t>(t.hour),
          static_cast<std::uint16_t>(t.minute),
          static_cast<std::uint16_t>(t.second),
          static_cast<std::uint16_t>(t.millisecond)};
}

}  // namespace host::library

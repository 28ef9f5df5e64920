// The local clock as a block sees it: one reading per call.
#pragma once

#include <cstdint>

namespace frame {

struct ClockReading {
  std::int32_t msOfDay;     // 0 to 86,399,999: milliseconds since local midnight
  std::int32_t isoWeekday;  // 1 = Monday to 7 = Sunday
};

// Converts the fields of a local time, with the weekday counted from
// 0 = Sunday as the operating system counts it.
constexpr ClockReading clockReading(unsigned hour, unsigned minute, unsigned second, unsigned millisecond,
                                    unsigned dayOfWeekFromSunday) {
  const auto ms = static_cast<std::int32_t>(((hour * 3600 + minute * 60 + second) * 1000) + millisecond);
  const auto weekday = static_cast<std::int32_t>(dayOfWeekFromSunday == 0 ? 7 : dayOfWeekFromSunday);
  return ClockReading{ms, weekday};
}

}  // namespace frame

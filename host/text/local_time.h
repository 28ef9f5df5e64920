// Local dates and times of day as a scenario writes them and a plot shows
// them: the one place that does civil-date arithmetic. A local time here
// is a wall-clock reading, with no time zone and no daylight saving.
#pragma once

#include <string>
#include <string_view>

namespace host::text {

struct LocalTime {
  int year, month, day, hour, minute, second, millisecond;
  int dayOfWeekFromSunday;  // 0 = Sunday
};

// Days since 1970-01-01 of a civil date of the proleptic Gregorian calendar,
// and back.
long long daysFromCivil(int year, int month, int day);
void civilFromDays(long long days, int& year, int& month, int& day);

// 0 = Sunday to 6 = Saturday; 1970-01-01 was a Thursday.
int weekdayFromDays(long long days);

// Whether the date exists (years 1601 to 9999, as Windows' clock has them).
bool validDate(int year, int month, int day);

// Parses a local time as scenarios write it: the date as 2026-10-25 (then
// T or a space) or as 25.10.2026 (then a space), and the time of day as
// 02:59, 02:59:58, or with decimals of any number after a point or a comma
// (02:59:58.5, 02:59:58,125; the clock keeps the milliseconds, the rest is
// dropped). False when the text is no such time or names a date or a time
// that does not exist.
bool parseLocalTime(std::string_view text, LocalTime& t);

// Seconds since 1970-01-01 00:00 of a local date and time, as a clock on
// the wall counts them.
double wallClockSeconds(const LocalTime& t);

// The local time `ms` milliseconds after 1970-01-01 00:00, and a local
// time as text: 2026-01-01T00:00:00.000.
LocalTime localTimeAt(long long ms);
std::string localTimeText(const LocalTime& t);

// A wall-clock time in seconds since 1970-01-01 00:00 as its date
// (2026-10-24) and its time of day to the millisecond (23:59:50.000).
std::string dateText(double seconds);
std::string timeOfDayText(double seconds);

}  // namespace host::text

/*
 * Converts between civil dates, day counts from 1970-01-01 and clock readings. Both date
 * conversions count years from 1 March, so that the leap day is the last of its year, and in eras
 * of 400 years, which are 146097 days. Parsing checks the form, then the ranges, and only then
 * derives the weekday, since the day arithmetic itself refuses nothing.
 */
#include "host/text/local_time.h"

#include <cmath>
#include <cstdio>

namespace host::text {
namespace {

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

// In 32 bits, whose divisions are single instructions here (every row's
// time stamp is read with it): exact for years within ±5,000,000.
long long daysFromCivil(int y, int m, int d) {
  // January and February count as months 10 and 11 of the year before.
  y -= m <= 2;
  // Division truncates towards zero; taking off 399 makes it floor, so year -1 falls in era -1,
  // not 0.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  // Days before the month, counted from March: April is month 1, and (153 + 2) / 5 = 31.
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the number of days from 0000-03-01 to 1970-01-01.
  return static_cast<long long>(era) * 146097 + doe - 719468;
}

void civilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters on an era's last day:
  // 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Inverts the month formula: day 30 gives 152 / 153 = 0, March, and day 31 gives 157 / 153 = 1,
  // April.
  const long long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Day 0 is a Thursday, hence the 4; the 7 lifts a negative remainder: day -1 gives (-1 + 7 + 4) %
// 7 = 3, Wednesday.
int weekdayFromDays(long long days) { return static_cast<int>(((days % 7) + 7 + 4) % 7); }

bool validDate(int year, int month, int day) {
  static const int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1601 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  return day <= monthDays[month - 1] + (month == 2 && leapYear(year));
}

namespace {

// Reads `least` to `most` digits at `at` and advances past them.
bool number(std::string_view s, std::size_t& at, std::size_t least, std::size_t most, int& value) {
  std::size_t n = 0;
  value = 0;
  while (at + n < s.size() && n < most && s[at + n] >= '0' && s[at + n] <= '9')
    value = value * 10 + (s[at + n] - '0'), ++n;
  at += n;
  return n >= least;
}

bool is(std::string_view s, std::size_t& at, char c) {
  if (at >= s.size() || s[at] != c) return false;
  ++at;
  return true;
}

}  // namespace

bool parseLocalTime(std::string_view s, LocalTime& t) {
  t = LocalTime{};
  std::size_t at = 0;
  // The date: 2026-10-24, or 24.10.2026 (day and month of one or two digits).
  if (s.size() > 4 && s[4] == '-') {
    if (!number(s, at, 4, 4, t.year) || !is(s, at, '-') || !number(s, at, 2, 2, t.month) || !is(s, at, '-') ||
        !number(s, at, 2, 2, t.day) || !(is(s, at, 'T') || is(s, at, ' ')))
      return false;
  } else if (!number(s, at, 1, 2, t.day) || !is(s, at, '.') || !number(s, at, 1, 2, t.month) ||
             !is(s, at, '.') || !number(s, at, 4, 4, t.year) || !is(s, at, ' ')) {
    return false;
  }
  // The time of day: 23:59, 23:59:50, 23:59:50.5 or 23:59:50,125 (any
  // number of decimals; the clock keeps milliseconds).
  if (!number(s, at, 1, 2, t.hour) || !is(s, at, ':') || !number(s, at, 2, 2, t.minute)) return false;
  if (is(s, at, ':')) {
    if (!number(s, at, 2, 2, t.second)) return false;
    if (is(s, at, '.') || is(s, at, ',')) {
      // The first three decimals count and later ones are only passed over; 5 is padded to 500,
      // and a point without digits is refused.
      std::size_t n = 0;
      for (; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at, ++n)
        if (n < 3) t.millisecond = t.millisecond * 10 + (s[at] - '0');
      if (n == 0) return false;
      for (; n < 3; ++n) t.millisecond *= 10;
    }
  }
  if (at != s.size()) return false;
  if (!validDate(t.year, t.month, t.day)) return false;
  if (t.hour > 23 || t.minute > 59 || t.second > 59) return false;
  t.dayOfWeekFromSunday = weekdayFromDays(daysFromCivil(t.year, t.month, t.day));
  return true;
}

double wallClockSeconds(const LocalTime& t) {
  const long long days = daysFromCivil(t.year, t.month, t.day);
  return static_cast<double>(days * 86400 + t.hour * 3600 + t.minute * 60 + t.second) +
         t.millisecond / 1000.0;
}

LocalTime localTimeAt(long long ms) {
  // Floors for times before 1970: -1 ms is day -1 with 86399999 ms left, 23:59:59.999.
  const long long days = (ms >= 0 ? ms : ms - 86'399'999) / 86'400'000;
  const long long of = ms - days * 86'400'000;
  LocalTime t{};
  civilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(of / 3'600'000);
  t.minute = static_cast<int>(of / 60'000 % 60);
  t.second = static_cast<int>(of / 1000 % 60);
  t.millisecond = static_cast<int>(of % 1000);
  t.dayOfWeekFromSunday = weekdayFromDays(days);
  return t;
}

std::string localTimeText(const LocalTime& t) {
  char s[32];
  std::snprintf(s, sizeof s, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.millisecond);
  return s;
}

std::string dateText(double seconds) {
  int y, m, d;
  civilFromDays(static_cast<long long>(std::floor(seconds / 86400)), y, m, d);
  char s[16];
  std::snprintf(s, sizeof s, "%04d-%02d-%02d", y, m, d);
  return s;
}

std::string timeOfDayText(double seconds) {
  const long long ms = std::llround(seconds * 1000);
  // Brings a negative remainder into the day: -1 becomes 86399999.
  const long long day = ((ms % 86'400'000) + 86'400'000) % 86'400'000;
  char s[16];
  std::snprintf(s, sizeof s, "%02lld:%02lld:%02lld.%03lld", day / 3'600'000, day / 60'000 % 60,
                day / 1000 % 60, day % 1000);
  return s;
}

}  // namespace host::text

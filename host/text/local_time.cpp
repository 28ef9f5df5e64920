#include "host/text/local_time.h"

#include <cmath>
#include <cstdio>

namespace host::text {
namespace {

bool digits(std::string_view s, std::size_t at, std::size_t n, int& value) {
  if (at + n > s.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

long long daysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

int weekdayFromDays(long long days) { return static_cast<int>(((days % 7) + 7 + 4) % 7); }

bool validDate(int year, int month, int day) {
  static const int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1601 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  return day <= monthDays[month - 1] + (month == 2 && leapYear(year));
}

bool parseLocalTime(std::string_view s, LocalTime& t) {
  t = LocalTime{};
  if (s.size() != 19 && s.size() != 23) return false;
  if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != ' ') || s[13] != ':' || s[16] != ':')
    return false;
  if (!digits(s, 0, 4, t.year) || !digits(s, 5, 2, t.month) || !digits(s, 8, 2, t.day) ||
      !digits(s, 11, 2, t.hour) || !digits(s, 14, 2, t.minute) || !digits(s, 17, 2, t.second))
    return false;
  if (s.size() == 23 && (s[19] != '.' || !digits(s, 20, 3, t.millisecond))) return false;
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

std::string dateText(double seconds) {
  int y, m, d;
  civilFromDays(static_cast<long long>(std::floor(seconds / 86400)), y, m, d);
  char s[16];
  std::snprintf(s, sizeof s, "%04d-%02d-%02d", y, m, d);
  return s;
}

std::string timeOfDayText(double seconds) {
  const long long ms = std::llround(seconds * 1000);
  const long long day = ((ms % 86'400'000) + 86'400'000) % 86'400'000;
  char s[16];
  std::snprintf(s, sizeof s, "%02lld:%02lld:%02lld.%03lld", day / 3'600'000, day / 60'000 % 60,
                day / 1000 % 60, day % 1000);
  return s;
}

}  // namespace host::text

/*
 * Gives a library a local time chosen by the host, by redirecting its GetLocalTime import to a
 * function here. The set() overloads replace one process-wide time, which all SimulatedClock
 * objects share together with the count of reads.
 */
#include "host/sim_clock.h"

#include "host/block_library.h"

namespace host {
namespace {

// One simulated clock per process: the redirected import has no context.
SYSTEMTIME g_now{2026, 10, 1, 26, 0, 0, 0, 0};
int g_reads = 0;

void WINAPI simulatedGetLocalTime(LPSYSTEMTIME time) {
  *time = g_now;
  ++g_reads;
}

}  // namespace

bool SimulatedClock::install(HMODULE library) {
  return redirectImport(library, "KERNEL32.dll", "GetLocalTime",
                        reinterpret_cast<const void*>(&simulatedGetLocalTime));
}

// The date stays as it was, so the weekday need not match it. ISO Sunday, 7, becomes 0 as
// SYSTEMTIME counts; 45,296,789 ms gives 12:34:56.789.
void SimulatedClock::set(std::int32_t msOfDay, std::int32_t isoWeekday) {
  SYSTEMTIME t = g_now;
  t.wHour = static_cast<WORD>(msOfDay / 3'600'000);
  t.wMinute = static_cast<WORD>(msOfDay / 60'000 % 60);
  t.wSecond = static_cast<WORD>(msOfDay / 1000 % 60);
  t.wMilliseconds = static_cast<WORD>(msOfDay % 1000);
  t.wDayOfWeek = static_cast<WORD>(isoWeekday % 7);
  g_now = t;
}

void SimulatedClock::set(const SYSTEMTIME& time) { g_now = time; }

int SimulatedClock::reads() const { return g_reads; }

void SimulatedClock::set(const LocalTime& t) {
  set(SYSTEMTIME{static_cast<WORD>(t.year), static_cast<WORD>(t.month),
                 static_cast<WORD>(t.dayOfWeekFromSunday), static_cast<WORD>(t.day),
                 static_cast<WORD>(t.hour), static_cast<WORD>(t.minute), static_cast<WORD>(t.second),
                 static_cast<WORD>(t.millisecond)});
}

}  // namespace host

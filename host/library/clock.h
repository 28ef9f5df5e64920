// The local clock as a library under test sees it. blockhost points a
// library's GetLocalTime at a simulated clock that it sets cycle by cycle,
// and its other clock functions at probes that forward to the real ones
// and note that they were called. The redirected imports have no context,
// so there is one simulated clock per process: these are free functions.
// Windows only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "host/text/local_time.h"

namespace host::library::clock {

// Points the library's GetLocalTime at the simulated clock, and its
// GetProcAddress at one that hands out the simulated clock for
// GetLocalTime (a lookup in DllMain, before this, gets the real one).
// False when it does not import GetLocalTime.
bool simulate(HMODULE library);

// Points the library's other clock imports at the probes, and from then on
// its lookups of them with GetProcAddress; those it does not import are
// left alone.
void probeOthers(HMODULE library);

// Sets the time the simulated clock shows: a millisecond of the day and an
// ISO weekday (1 = Monday to 7 = Sunday), a whole SYSTEMTIME, or a local
// time of a scenario.
void set(std::int32_t msOfDay, std::int32_t isoWeekday);
void set(const SYSTEMTIME& time);
void set(const text::LocalTime& time);

// Whether the simulated clock shows the computer's own local time, still
// counting the reads (a replay without a clock of its own).
void showRealTime(bool real);

// How many times a library has read the simulated clock.
int reads();

// The name of the first other clock function called since the last
// reset, or nullptr when there was none.
const char* otherClockRead();
void resetProbes();

}  // namespace host::library::clock

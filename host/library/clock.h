// The local clock as a library sees it in blockhost's child while the
// child runs a batch of calls: its GetLocalTime (imported, or looked up
// with GetProcAddress after loading) is pointed at a simulated clock that
// the batch sets cycle by cycle. The redirected imports have no context,
// so there is one simulated clock per process: these are free functions.
// (Where the parent makes each call itself, it answers GetLocalTime from
// the debugger instead.) Windows only.
#pragma once

#include <windows.h>

#include "host/library/clock_reading.h"

namespace host::library::clock {

// Points the library's GetLocalTime at the simulated clock, and its
// GetProcAddress at one that hands out the simulated clock for
// GetLocalTime. False when it does not import GetLocalTime.
bool simulate(HMODULE library);

// Sets the time the simulated clock shows: a whole reading, or a
// millisecond of the day and an ISO weekday on its date.
void set(const ClockReading& time);
inline void set(std::int32_t msOfDay, std::int32_t isoWeekday) { set(readingAt(msOfDay, isoWeekday)); }

// Whether the simulated clock shows the computer's own local time, still
// counting the reads (a replay without a clock of its own).
void showRealTime(bool real);

// How many times a library has read the simulated clock.
int reads();

// Where the simulated clock's time is kept (16 bytes, as ClockReading), for
// the parent to set in its child.
const void* simulatedTime();
// Where the count of reads is kept (an int), for the parent to read.
const void* readCount();

}  // namespace host::library::clock

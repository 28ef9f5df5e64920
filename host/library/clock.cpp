/*
 * Gives a library under test a clock the host controls and notes when it reads another one.
 * simulate() redirects GetLocalTime and GetProcAddress; probeOthers() redirects the remaining
 * clock functions to probes, which note a name and forward to the system. Run-time lookups pass
 * through lookUp(), which hands out the same replacements. The set() overloads write the time that
 * the stub shows, and all of this state is shared by the whole process.
 */
#include "host/library/clock.h"

#include <sys/timeb.h>

#include <cstring>

#include "host/library/clock_stub.h"
#include "host/library/imports.h"

namespace host::library::clock {
namespace {

// Points to a string literal, so a name already handed out stays valid after resetProbes().
const char* g_otherClock = nullptr;

// Looks the function up from the host, whose own GetProcAddress is not redirected, so a probe
// reaches the system and not itself. The DLL must already be loaded, as GetModuleHandleA does not
// load it.
template <class F>
F real(const char* dll, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(dll), name)));
}

// The first name stays until the reset; later calls to other clocks don't replace it.
void note(const char* name) {
  if (!g_otherClock) g_otherClock = name;
}

// Each probe must have the calling convention and parameters of the function it replaces, or the
// library's stack would be off after the call.
void WINAPI probeGetSystemTime(LPSYSTEMTIME t) {
  note("GetSystemTime");
  real<void(WINAPI*)(LPSYSTEMTIME)>("kernel32.dll", "GetSystemTime")(t);
}
void WINAPI probeGetSystemTimeAsFileTime(LPFILETIME t) {
  note("GetSystemTimeAsFileTime");
  real<void(WINAPI*)(LPFILETIME)>("kernel32.dll", "GetSystemTimeAsFileTime")(t);
}
void WINAPI probeGetSystemTimePreciseAsFileTime(LPFILETIME t) {
  note("GetSystemTimePreciseAsFileTime");
  real<void(WINAPI*)(LPFILETIME)>("kernel32.dll", "GetSystemTimePreciseAsFileTime")(t);
}
DWORD WINAPI probeGetTickCount() {
  note("GetTickCount");
  return real<DWORD(WINAPI*)()>("kernel32.dll", "GetTickCount")();
}
ULONGLONG WINAPI probeGetTickCount64() {
  note("GetTickCount64");
  return real<ULONGLONG(WINAPI*)()>("kernel32.dll", "GetTickCount64")();
}
BOOL WINAPI probeQueryPerformanceCounter(LARGE_INTEGER* c) {
  note("QueryPerformanceCounter");
  return real<BOOL(WINAPI*)(LARGE_INTEGER*)>("kernel32.dll", "QueryPerformanceCounter")(c);
}
// Stands in for both time and _time32, so either one is noted as "time".
long __cdecl probeTime32(long* t) {
  note("time");
  return real<long(__cdecl*)(long*)>("msvcrt.dll", "_time32")(t);
}
long long __cdecl probeTime64(long long* t) {
  note("_time64");
  return real<long long(__cdecl*)(long long*)>("msvcrt.dll", "_time64")(t);
}
void __cdecl probeFtime(void* t) {
  note("_ftime");
  real<void(__cdecl*)(void*)>("msvcrt.dll", "_ftime")(t);
}
long __cdecl probeClock() {
  note("clock");
  return real<long(__cdecl*)()>("msvcrt.dll", "clock")();
}

struct Probe {
  const char* dll;
  const char* function;
  const void* stub;
};

// GetLocalTime is absent because simulate() handles it. Functions with two export names have a row
// for each, both leading to one probe.
const Probe kProbes[] = {
    {"KERNEL32.dll", "GetSystemTime", reinterpret_cast<const void*>(&probeGetSystemTime)},
    {"KERNEL32.dll", "GetSystemTimeAsFileTime", reinterpret_cast<const void*>(&probeGetSystemTimeAsFileTime)},
    {"KERNEL32.dll", "GetSystemTimePreciseAsFileTime",
     reinterpret_cast<const void*>(&probeGetSystemTimePreciseAsFileTime)},
    {"KERNEL32.dll", "GetTickCount", reinterpret_cast<const void*>(&probeGetTickCount)},
    {"KERNEL32.dll", "GetTickCount64", reinterpret_cast<const void*>(&probeGetTickCount64)},
    {"KERNEL32.dll", "QueryPerformanceCounter", reinterpret_cast<const void*>(&probeQueryPerformanceCounter)},
    {"msvcrt.dll", "time", reinterpret_cast<const void*>(&probeTime32)},
    {"msvcrt.dll", "_time32", reinterpret_cast<const void*>(&probeTime32)},
    {"msvcrt.dll", "_time64", reinterpret_cast<const void*>(&probeTime64)},
    {"msvcrt.dll", "_ftime", reinterpret_cast<const void*>(&probeFtime)},
    {"msvcrt.dll", "_ftime32", reinterpret_cast<const void*>(&probeFtime)},
    {"msvcrt.dll", "clock", reinterpret_cast<const void*>(&probeClock)},
};

// Once set it stays set, for every library whose GetProcAddress has been redirected.
bool g_probing = false;

// GetProcAddress for a library: the clock functions of the system, looked
// up at run time, are the simulated clock and the probes, as their imports
// would be.
FARPROC WINAPI lookUp(HMODULE module, LPCSTR name) {
  // The real lookup comes first, so a function this Windows lacks stays null and the library can
  // fall back as it normally would.
  const FARPROC found = GetProcAddress(module, name);
  // A name value up to 0xFFFF is an ordinal, not a pointer, and strcmp would fault on it.
  if (!found || reinterpret_cast<std::uintptr_t>(name) <= 0xFFFF) return found;
  const bool kernel =
      module == GetModuleHandleA("kernel32.dll") || module == GetModuleHandleA("kernelbase.dll");
  // Decided before g_probing is tested, so the simulated clock is handed out even when the other
  // clocks are not probed.
  if (kernel && std::strcmp(name, "GetLocalTime") == 0)
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&stub::localTime));
  if (!g_probing) return found;
  // A lookup in kernelbase.dll matches the KERNEL32.dll rows too, since it exports the same
  // functions.
  for (const Probe& p : kProbes)
    if (std::strcmp(name, p.function) == 0 &&
        (module == GetModuleHandleA(p.dll) || (kernel && std::strcmp(p.dll, "KERNEL32.dll") == 0)))
      return reinterpret_cast<FARPROC>(const_cast<void*>(p.stub));
  return found;
}

}  // namespace

bool simulate(HMODULE library) {
  // The result is ignored, as a library need not import GetProcAddress; the return value speaks of
  // GetLocalTime alone.
  redirectImport(library, "KERNEL32.dll", "GetProcAddress", reinterpret_cast<const void*>(&lookUp));
  return redirectImport(library, "KERNEL32.dll", "GetLocalTime",
                        reinterpret_cast<const void*>(&stub::localTime));
}

// Run-time lookups reach the probes only if simulate() has redirected this library's
// GetProcAddress.
void probeOthers(HMODULE library) {
  g_probing = true;
  for (const Probe& p : kProbes) redirectImport(library, p.dll, p.function, p.stub);
}

// Keeps the date already shown, and does not match it to the weekday. Expects 0 to 86,399,999 ms:
// 45,296,789 becomes 12:34:56.789. Sunday, 7 in ISO, becomes 0 as SYSTEMTIME counts it.
void set(std::int32_t msOfDay, std::int32_t isoWeekday) {
  SYSTEMTIME t = stub::now;
  t.wHour = static_cast<WORD>(msOfDay / 3'600'000);
  t.wMinute = static_cast<WORD>(msOfDay / 60'000 % 60);
  t.wSecond = static_cast<WORD>(msOfDay / 1000 % 60);
  t.wMilliseconds = static_cast<WORD>(msOfDay % 1000);
  t.wDayOfWeek = static_cast<WORD>(isoWeekday % 7);
  stub::now = t;
}

void set(const SYSTEMTIME& time) { stub::now = time; }

void showRealTime(bool real) { stub::real = real; }

// The order follows SYSTEMTIME, where the weekday stands between month and day.
void set(const text::LocalTime& t) {
  set(SYSTEMTIME{static_cast<WORD>(t.year), static_cast<WORD>(t.month),
                 static_cast<WORD>(t.dayOfWeekFromSunday), static_cast<WORD>(t.day),
                 static_cast<WORD>(t.hour), static_cast<WORD>(t.minute), static_cast<WORD>(t.second),
                 static_cast<WORD>(t.millisecond)});
}

// A running total that nothing here resets; compare the values before and after a call.
int reads() { return stub::reads; }

const char* otherClockRead() { return g_otherClock; }
// Clears only the noted name; the redirected imports stay in place.
void resetProbes() { g_otherClock = nullptr; }

}  // namespace host::library::clock

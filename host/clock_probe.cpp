/*
 * Finds out whether a library reads the time by other means than GetLocalTime, while still giving
 * it the real time. installClockProbe points the library's clock imports at the stubs; each stub
 * notes a name in g_used and then forwards the call with its arguments and result unchanged.
 * otherClockRead returns what was noted, and resetClockProbe clears it before the next stretch to
 * be watched; the redirections stay in place.
 */
#include "host/clock_probe.h"

#include <sys/timeb.h>

#include <ctime>

#include "host/block_library.h"

namespace host {
namespace {

// Points at a string literal passed by a stub, so the name needs no copy and stays valid. Null
// means no stub has run since the start or the last reset.
const char* g_used = nullptr;

// Looks the function up in the DLL's own exports, not through the library's import, which now
// leads back to the stub. F must match the real signature and calling convention, since the casts
// check neither.
template <class F>
F real(const char* dll, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(dll), name)));
}

void note(const char* name) {
  // The first name stays: GetTickCount followed by clock reads as GetTickCount until a reset.
  if (!g_used) g_used = name;
}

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
// Serves the imports time and _time32 alike, so both are reported as "time". A long has 32 bits on
// Windows, as _time32 needs.
long __cdecl probeTime32(long* t) {
  note("time");
  return real<long(__cdecl*)(long*)>("msvcrt.dll", "_time32")(t);
}
long long __cdecl probeTime64(long long* t) {
  note("_time64");
  return real<long long(__cdecl*)(long long*)>("msvcrt.dll", "_time64")(t);
}
// Reported as "_ftime" for _ftime32 too. The buffer is only passed on, so its layout is not needed
// here.
void __cdecl probeFtime(void* t) {
  note("_ftime");
  real<void(__cdecl*)(void*)>("msvcrt.dll", "_ftime")(t);
}
long __cdecl probeClock() {
  note("clock");
  return real<long(__cdecl*)()>("msvcrt.dll", "clock")();
}

}  // namespace

void installClockProbe(HMODULE library) {
  struct Probe {
    const char* dll;
    const char* function;
    const void* stub;
  } probes[] = {
      {"KERNEL32.dll", "GetSystemTime", reinterpret_cast<const void*>(&probeGetSystemTime)},
      {"KERNEL32.dll", "GetSystemTimeAsFileTime",
       reinterpret_cast<const void*>(&probeGetSystemTimeAsFileTime)},
      {"KERNEL32.dll", "GetSystemTimePreciseAsFileTime",
       reinterpret_cast<const void*>(&probeGetSystemTimePreciseAsFileTime)},
      {"KERNEL32.dll", "GetTickCount", reinterpret_cast<const void*>(&probeGetTickCount)},
      {"KERNEL32.dll", "GetTickCount64", reinterpret_cast<const void*>(&probeGetTickCount64)},
      {"KERNEL32.dll", "QueryPerformanceCounter",
       reinterpret_cast<const void*>(&probeQueryPerformanceCounter)},
      {"msvcrt.dll", "time", reinterpret_cast<const void*>(&probeTime32)},
      {"msvcrt.dll", "_time32", reinterpret_cast<const void*>(&probeTime32)},
      {"msvcrt.dll", "_time64", reinterpret_cast<const void*>(&probeTime64)},
      {"msvcrt.dll", "_ftime", reinterpret_cast<const void*>(&probeFtime)},
      {"msvcrt.dll", "_ftime32", reinterpret_cast<const void*>(&probeFtime)},
      {"msvcrt.dll", "clock", reinterpret_cast<const void*>(&probeClock)},
  };
  for (const Probe& p : probes) redirectImport(library, p.dll, p.function, p.stub);
}

const char* otherClockRead() { return g_used; }
void resetClockProbe() { g_used = nullptr; }

}  // namespace host

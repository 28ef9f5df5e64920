#include "host/library/clock.h"

#include <cstring>

#include "host/library/clock_stub.h"
#include "host/library/imports.h"

namespace host::library::clock {
namespace {

// GetProcAddress for a library: GetLocalTime of the system, looked up at
// run time, is the simulated clock, as its import would be.
FARPROC WINAPI lookUp(HMODULE module, LPCSTR name) {
  const FARPROC found = GetProcAddress(module, name);
  if (!found || reinterpret_cast<std::uintptr_t>(name) <= 0xFFFF) return found;
  const bool kernel =
      module == GetModuleHandleA("kernel32.dll") || module == GetModuleHandleA("kernelbase.dll");
  if (kernel && std::strcmp(name, "GetLocalTime") == 0)
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&stub::localTime));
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

void set(const ClockReading& time) { std::memcpy(&stub::now, &time, sizeof stub::now); }

void showRealTime(bool real) { stub::real = real; }

// A running total that nothing here resets; compare the values before and after a call.
int reads() { return stub::reads; }

const void* simulatedTime() { return &stub::now; }

const void* readCount() { return &stub::reads; }

}  // namespace host::library::clock

#include "host/child/child_main.h"

#include <windows.h>

#include "host/library/clock.h"
#include "host/library/imports.h"

// The breakpoint is the routine's first instruction, so that the parent
// knows it by the routine's address.
asm(".text\n"
    ".globl _blockhostPark\n"
    "_blockhostPark:\n"
    "1:\tint3\n"
    "\tjmp 1b\n");

namespace host::child {
namespace {

// Commits the stack below this frame, where the parent builds the frames
// of its calls.
__attribute__((noinline)) void commitStack() {
  volatile unsigned char room[64 * 1024];
  for (std::size_t i = 0; i < sizeof room; i += 1024) room[i] = 0;
}

}  // namespace

void runChild() {
  // No message box of the system's for a library's fault: the parent sees it.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  commitStack();
  blockhostPark();
  for (;;) Sleep(INFINITE);
}

}  // namespace host::child

std::uint32_t blockhostSimulateClock(std::uint32_t module) {
  return host::library::clock::simulate(reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(module))) ? 1
                                                                                                        : 0;
}

std::uint32_t blockhostRealClock(std::uint32_t module) {
  const void* real =
      reinterpret_cast<const void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetLocalTime"));
  return host::library::redirectImport(reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(module)),
                                       "KERNEL32.dll", "GetLocalTime", real)
             ? 1
             : 0;
}

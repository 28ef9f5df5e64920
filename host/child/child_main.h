// The child's side of a supervised child: `blockhost --child` prepares
// its thread and parks it at a breakpoint, where the parent takes it over
// and makes every call on it. The child runs nothing of its own after
// that: only the calls the parent makes, into the library or into the
// routines of blockhost's that a command gives it. Windows only.
#pragma once

#include <cstdint>

namespace host::child {

inline constexpr const char* kChildArgument = "--child";

// The entry of `blockhost --child`: never returns.
[[noreturn]] void runChild();

// A routine of blockhost's that the parent calls in its child, with the
// address of its parameters (in the shared area) in EAX; its result
// returns in EAX.
using Routine = std::uint32_t(__attribute__((regparm(3))) *)(std::uint32_t parameters);

}  // namespace host::child

// Where the child's thread waits for the parent: a breakpoint, and again.
extern "C" void blockhostPark();

// The child's routine that points a loaded library's clock at the
// simulated one (EAX: the module); 1 where it imports GetLocalTime.
extern "C" __attribute__((regparm(3))) std::uint32_t blockhostSimulateClock(std::uint32_t module);

// The child's routine that points a loaded library's GetLocalTime back at
// the system's own (EAX: the module).
extern "C" __attribute__((regparm(3))) std::uint32_t blockhostRealClock(std::uint32_t module);

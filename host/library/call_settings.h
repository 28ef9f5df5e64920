// How blockhost calls a library: the thread's FPU settings and the
// registers around a call, as a host may have them. Portable.
#pragma once

#include <cstdint>

namespace host::library {

// The x87 control word a thread starts with: every exception masked,
// 64-bit precision, rounding to nearest.
inline constexpr std::uint16_t kDefaultControlWord = 0x037F;
// The same with the invalid-operation, zero-divide and overflow exceptions
// unmasked, as some hosts run.
inline constexpr std::uint16_t kTrappingControlWord = 0x1332;
// MXCSR as a thread starts: every SSE exception masked, rounding to nearest.
inline constexpr std::uint32_t kDefaultMxcsr = 0x1F80;

// The x87 exception flags (the low six bits of the status word).
inline constexpr std::uint16_t kExceptionFlags = 0x003F;

// How a call is made: the x87 control word the caller's thread runs with,
// exception flags it already has raised (masked ones only, or the first
// waiting instruction traps), the stack alignment, what the upper 24 bits
// of a channel index register hold, and the values placed in the registers
// the callee must keep.
struct CallSettings {
  std::uint16_t controlWord = kDefaultControlWord;
  std::uint16_t presetFlags = 0;
  std::uint32_t espModulo16 = 0;
  std::uint32_t channelHighBits = 0;
  std::uint32_t keptRegisterSeed = 0x5EED0000;
};

// The values the callee-saved registers hold for a call made with `seed`.
struct KeptRegisters {
  std::uint32_t ebx, esi, edi, ebp;
};
constexpr KeptRegisters keptRegisters(std::uint32_t seed) {
  return {seed ^ 0x0B0B0B0Bu, seed ^ 0x05050505u, seed ^ 0x0D0D0D0Du, seed ^ 0x0E0E0E0Eu};
}

// The user slots blockhost gives a library in every command: a block's own
// layout lies far below.
inline constexpr std::size_t kUserSlotsGiven = 4096;
// The guard slots past the outputs that checks watch.
inline constexpr std::size_t kGuardSlots = 64;

}  // namespace host::library

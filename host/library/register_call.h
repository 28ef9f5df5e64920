// Calls an export the way the host does: parameters in EAX, EDX and ECX set
// by hand-written assembly, with chosen values in the callee-saved
// registers, a chosen stack alignment and a chosen x87 control word, and a
// record of every register, the direction flag, the FPU environment and
// MXCSR before and after. The 64 bytes above the return address, which a
// caller's frame would hold, are filled with canaries and read back.
#pragma once

#include <cstdint>
#include <string>

namespace host::library {

// 28-byte x87 environment as FNSTENV stores it in 32-bit protected mode.
struct FpuEnvironment {
  std::uint16_t controlWord, reserved0;
  std::uint16_t statusWord, reserved1;
  std::uint16_t tagWord, reserved2;
  std::uint32_t rest[4];
};
static_assert(sizeof(FpuEnvironment) == 28);

inline constexpr std::uint32_t kCanaryWords = 16;

// The layout is shared with register_call.S: keep the offsets.
struct RegisterCall {
  const void* function;               // 0
  std::uint32_t eax, edx, ecx;        // 4, 8, 12: parameters
  std::uint32_t ebx, esi, edi, ebp;   // 16..28: values the callee must keep
  std::uint32_t espModulo16;          // 32: ESP mod 16 at the call instruction
  std::uint16_t controlWord;          // 36: x87 control word during the call
  std::uint16_t presetFlags;          // 38: x87 exception flags set before the call
  std::uint32_t eaxAfter, ebxAfter;   // 40, 44
  std::uint32_t esiAfter, ediAfter;   // 48, 52
  std::uint32_t ebpAfter;             // 56
  std::uint32_t espBefore, espAfter;  // 60, 64
  FpuEnvironment fpuBefore;           // 68
  FpuEnvironment fpuAfter;            // 96
  std::uint32_t mxcsrBefore;          // 124: stored where the processor has SSE
  std::uint32_t mxcsrAfter;           // 128
  std::uint32_t hasSse;               // 132: set by callWithRegisters' caller
  std::uint32_t eflagsAfter;          // 136: the direction flag is bit 10
  std::uint32_t canaryChanged;        // 140: the first canary word changed, or kCanaryWords
};
static_assert(sizeof(RegisterCall) == 144);

// Whether this processor has SSE (and so MXCSR).
bool processorHasSse();

extern "C" void callWithRegisters(RegisterCall* call);

// What the call did against the convention, or "" when it kept it: the
// callee-saved registers, ESP, the direction flag, the caller's stack
// above the return address, an empty x87 stack, the control word, the
// status word's exception flags and stack top, and MXCSR.
std::string conventionBreach(const RegisterCall& call);

}  // namespace host::library

// Calls an export the way the host does, from code in the same process:
// parameters in EAX, EDX and ECX set by hand-written assembly, with chosen
// values in the callee-saved registers, a chosen stack alignment and a
// chosen x87 control word, and a record of every register, the direction
// flag, the FPU environment and MXCSR before and after. The 64 bytes above
// the return address, which a caller's frame would hold, are filled with
// canaries and read back. The routines blockhost's child runs for a
// command's batches of calls use it; the parent judges the record it
// reports. Windows only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/library/convention.h"

namespace host::library {

// 28-byte x87 environment as FNSTENV stores it in 32-bit protected mode.
struct FpuEnvironment {
  std::uint16_t controlWord, reserved0;
  std::uint16_t statusWord, reserved1;
  std::uint16_t tagWord, reserved2;
  std::uint32_t rest[4];
};
static_assert(sizeof(FpuEnvironment) == 28);

// The layout is shared with register_call.S, which addresses each field
// by the offset asserted here.
struct RegisterCall {
  const void* function;
  std::uint32_t eax, edx, ecx;       // parameters
  std::uint32_t ebx, esi, edi, ebp;  // values the callee must keep
  std::uint32_t espModulo16;         // ESP mod 16 at the call instruction
  std::uint16_t controlWord;         // x87 control word during the call
  std::uint16_t presetFlags;         // x87 exception flags set before the call
  std::uint32_t eaxAfter, ebxAfter;
  std::uint32_t esiAfter, ediAfter;
  std::uint32_t ebpAfter;
  std::uint32_t espBefore, espAfter;
  FpuEnvironment fpuBefore;
  FpuEnvironment fpuAfter;
  std::uint32_t mxcsrBefore;  // stored where the processor has SSE
  std::uint32_t mxcsrAfter;
  std::uint32_t hasSse;         // set by callWithRegisters' caller
  std::uint32_t eflagsAfter;    // the direction flag is bit 10
  std::uint32_t canaryChanged;  // the first canary word changed, or kCanaryWords
};
static_assert(offsetof(RegisterCall, function) == 0);
static_assert(offsetof(RegisterCall, eax) == 4 && offsetof(RegisterCall, edx) == 8 &&
              offsetof(RegisterCall, ecx) == 12);
static_assert(offsetof(RegisterCall, ebx) == 16 && offsetof(RegisterCall, esi) == 20 &&
              offsetof(RegisterCall, edi) == 24 && offsetof(RegisterCall, ebp) == 28);
static_assert(offsetof(RegisterCall, espModulo16) == 32);
static_assert(offsetof(RegisterCall, controlWord) == 36 && offsetof(RegisterCall, presetFlags) == 38);
static_assert(offsetof(RegisterCall, eaxAfter) == 40 && offsetof(RegisterCall, ebxAfter) == 44);
static_assert(offsetof(RegisterCall, esiAfter) == 48 && offsetof(RegisterCall, ediAfter) == 52);
static_assert(offsetof(RegisterCall, ebpAfter) == 56);
static_assert(offsetof(RegisterCall, espBefore) == 60 && offsetof(RegisterCall, espAfter) == 64);
static_assert(offsetof(RegisterCall, fpuBefore) == 68 && offsetof(RegisterCall, fpuAfter) == 96);
static_assert(offsetof(RegisterCall, fpuBefore) + offsetof(FpuEnvironment, statusWord) == 72);
static_assert(offsetof(RegisterCall, mxcsrBefore) == 124 && offsetof(RegisterCall, mxcsrAfter) == 128);
static_assert(offsetof(RegisterCall, hasSse) == 132 && offsetof(RegisterCall, eflagsAfter) == 136);
static_assert(offsetof(RegisterCall, canaryChanged) == 140);
static_assert(sizeof(RegisterCall) == 144);
static_assert(kCanaryWords == 16, "register_call.S fills and checks 16 canary words");

// Whether this processor has SSE (and so MXCSR).
bool processorHasSse();

extern "C" void callWithRegisters(RegisterCall* call);
// The instruction right after the thunk's call: each call through it returns here.
extern "C" void blockhostCallReturned();

// The thread's state before and after the call, as the record holds it.
ThreadState stateBefore(const RegisterCall& call);
ThreadState stateAfter(const RegisterCall& call);

// What the call did against the convention, or "" when it kept it.
std::string conventionBreach(const RegisterCall& call);

}  // namespace host::library

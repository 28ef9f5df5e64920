// What a call must keep of its thread, and the one judgement of whether it
// did: the callee-saved registers, ESP, the direction flag, the caller's
// stack above the return address, an empty x87 stack, the control word,
// the status word's exception flags and stack top, and MXCSR. Both the
// parent, from the thread states it reads through the debugger, and the
// child's calling thunk, from what it stored, judge with it. Portable.
#pragma once

#include <cstdint>
#include <string>

namespace host::library {

// The canary words above the return address that a call may not write.
inline constexpr std::uint32_t kCanaryWords = 16;

// A thread's state at a call instruction or right after the return.
struct ThreadState {
  std::uint32_t ebx = 0, esi = 0, edi = 0, ebp = 0;
  std::uint32_t esp = 0;  // at the call instruction, and after the return
  std::uint32_t eflags = 0;
  std::uint16_t controlWord = 0, statusWord = 0, tagWord = 0xFFFF;
  std::uint32_t mxcsr = 0;
};

// What a call changed that it must keep, or "" when it kept everything:
// `canaryChanged` is the first canary word it wrote (kCanaryWords for
// none); MXCSR is compared where `hasMxcsr`.
std::string conventionBreach(const ThreadState& before, const ThreadState& after, std::uint32_t canaryChanged,
                             bool hasMxcsr);

// Bit 6 of the x87 control word is reserved: the system may report it set
// whatever was loaded, so it is not compared.
inline constexpr std::uint16_t kComparedControlBits = 0xFFBF;
// Exception flags, stack fault, error summary and stack top.
inline constexpr std::uint16_t kComparedStatusBits = 0x38FF;
inline constexpr std::uint32_t kDirectionFlag = 0x400;

}  // namespace host::library

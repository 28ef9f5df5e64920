// The caller's x87 environment, kept intact around a block's arithmetic.
#pragma once

#include <cstdint>

#include "frame/pin.h"

namespace frame {

// Masks every x87 exception for the life of the guard and then puts the
// caller's control word and exception flags back exactly as they were. In
// between, the caller's precision and rounding control stay in force, so a
// block computes as the host's thread would, but no pin value can trap and
// no exception flag the block raises survives the call. The whole
// environment is rewritten only in the rare case that flags were raised
// while the caller already had some set.
class FpuEnvironmentGuard {
 public:
  FpuEnvironmentGuard() {
    asm volatile("fnstcw %0\n\tfnstsw %1" : "=m"(control_), "=m"(status_) : : "memory");
    const std::uint16_t masked = control_ | kExceptionMask;
    asm volatile("fldcw %0" : : "m"(masked) : "memory");
  }

  ~FpuEnvironmentGuard() {
    std::uint16_t status;
    asm volatile("fnstsw %0" : "=m"(status) : : "memory");
    if (((status ^ status_) & kFlags) != 0) restoreFlags();
    asm volatile("fldcw %0" : : "m"(control_) : "memory");
  }

  FpuEnvironmentGuard(const FpuEnvironmentGuard&) = delete;
  FpuEnvironmentGuard& operator=(const FpuEnvironmentGuard&) = delete;

 private:
  static constexpr std::uint16_t kExceptionMask = 0x003F;
  static constexpr std::uint16_t kFlags = 0x00FF;  // exceptions, stack fault, error summary

  void restoreFlags() const {
    if ((status_ & kFlags) == 0) {
      asm volatile("fnclex" : : : "memory");
      return;
    }
    // 28 bytes in 32-bit protected mode; the status word is the second field.
    struct {
      std::uint16_t words[14];
    } env;
    asm volatile("fnstenv %0" : "=m"(env) : : "memory");
    env.words[2] = static_cast<std::uint16_t>((env.words[2] & ~kFlags) | (status_ & kFlags));
    asm volatile("fldenv %0" : : "m"(env) : "memory");
  }

  std::uint16_t control_;
  std::uint16_t status_;
};

// Rounds a pin value to a signed 64-bit integer under the thread's rounding
// control. Returns false, without executing any instruction that could raise
// the invalid-operation exception, when the value is not a finite number or
// its rounded value lies outside the signed 64-bit range.
inline bool roundToInt64(const PinValue& v, std::int64_t& result) {
  const PinClass c = classify(v);
  if (c != PinClass::Zero && c != PinClass::Denormal && c != PinClass::Normal) return false;
  long double rounded;
  asm("frndint" : "=t"(rounded) : "0"(toLongDouble(v)));
  if (!(rounded >= -0x1p63L && rounded < 0x1p63L)) return false;
  asm("fistpll %0" : "=m"(result) : "t"(rounded) : "st");
  return true;
}

}  // namespace frame

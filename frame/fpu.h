// The caller's x87 environment, kept intact around a block's arithmetic.
#pragma once

#include <cstdint>

#include "frame/pin.h"

namespace frame {

// Saves the whole x87 environment (control word, status word, tag word) and
// masks every exception; the destructor puts the saved environment back.
// In between, the caller's precision and rounding control stay in force, so
// a block computes as the host's thread would, but no pin value can trap
// and no exception flag the block raises survives the call.
class FpuEnvironmentGuard {
 public:
  FpuEnvironmentGuard() { asm volatile("fnstenv %0" : "=m"(env_) : : "memory"); }
  ~FpuEnvironmentGuard() { asm volatile("fldenv %0" : : "m"(env_) : "memory"); }
  FpuEnvironmentGuard(const FpuEnvironmentGuard&) = delete;
  FpuEnvironmentGuard& operator=(const FpuEnvironmentGuard&) = delete;

 private:
  // 28 bytes in 32-bit protected mode.
  struct {
    std::uint32_t words[7];
  } env_;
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

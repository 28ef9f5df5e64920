// The caller's x87 environment, kept intact around a block's arithmetic.
#pragma once

#include <cstdint>
#include <limits>

#include "frame/pin.h"

namespace frame {

// Masks every x87 exception for the life of the guard and then puts the
// caller's control word and exception flags back exactly as they were. In
// between, the caller's precision and rounding control stay in force, so a
// block computes as the host's thread would, but no pin value can trap and
// no exception flag the block raises survives the call. The control word is
// written only when the caller has exceptions unmasked, and the whole
// environment only in the rare case that flags were raised while the caller
// already had some set.
class FpuEnvironmentGuard {
 public:
  FpuEnvironmentGuard() {
    asm volatile("fnstcw %0\n\tfnstsw %1" : "=m"(control_), "=m"(status_) : : "memory");
    if ((control_ & kExceptionMask) != kExceptionMask) {
      const std::uint16_t masked = control_ | kExceptionMask;
      asm volatile("fldcw %0" : : "m"(masked) : "memory");
    }
  }

  ~FpuEnvironmentGuard() {
    std::uint16_t status;
    asm volatile("fnstsw %0" : "=m"(status) : : "memory");
    if (((status ^ status_) & kFlags) != 0) restoreFlags();
    if ((control_ & kExceptionMask) != kExceptionMask) asm volatile("fldcw %0" : : "m"(control_) : "memory");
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

// The rounding control of the thread's x87 control word.
enum class Rounding : std::uint8_t { Nearest = 0, Down = 1, Up = 2, TowardZero = 3 };

// The thread's x87 control word, read with FNSTCW, which changes nothing
// and raises nothing.
inline std::uint16_t controlWord() {
  std::uint16_t control;
  asm volatile("fnstcw %0" : "=m"(control));
  return control;
}

// The precision control of the control word (bits 8-9: 0 = 24 bits,
// 2 = 53 bits, 3 = 64 bits).
inline std::uint16_t precisionControl() { return static_cast<std::uint16_t>((controlWord() >> 8) & 3); }

// Whether the thread's precision control is the full 64-bit significand.
inline bool fullPrecision() { return precisionControl() == 3; }

inline Rounding roundingControl() { return static_cast<Rounding>((controlWord() >> 10) & 3); }

// Whether rounding moves a magnitude away from zero under `mode`, given its
// lowest integer bit, the first bit below the point and whether any bit
// below that is set. Without branches, as the bits are the reading's; a
// fixed mode folds away.
constexpr bool roundsAway(Rounding mode, bool negative, bool lowest, bool half, bool rest) {
  const bool nearest = mode == Rounding::Nearest;
  const bool directedAway = (mode == Rounding::Down && negative) || (mode == Rounding::Up && !negative);
  return (nearest & half & (rest | lowest)) | (directedAway & (half | rest));
}

// Rounds a pin value to a signed 64-bit integer as FRNDINT and FISTP would
// under `mode`, in integer code from the ten bytes. Returns false when the
// value is not a finite number or its rounded value lies outside the
// signed 64-bit range.
constexpr bool roundToInt64(const PinValue& v, Rounding mode, std::int64_t& result) {
  const bool negative = signBit(v);
  const std::uint64_t m = significand(v);
  const unsigned e = biasedExponent(v);
  const auto high = static_cast<std::uint32_t>(m >> 32), low = static_cast<std::uint32_t>(m);
  // The common case, 1 <= |v| < 2^31, in 32-bit words: the integer and the
  // first bit below the point lie in the high word, and the low word only
  // adds to what lies below.
  if (e - 16383u <= 30u && (high >> 31) != 0) {
    const unsigned belowPoint = 16383u + 31u - e;  // bits of the high word: 1 to 31
    const std::uint32_t magnitude = high >> belowPoint;
    const std::uint32_t fraction = high << (32u - belowPoint);  // its first bit on top
    const std::uint32_t rounded = magnitude + roundsAway(mode, negative, (magnitude & 1u) != 0,
                                                         (fraction >> 31) != 0, ((fraction << 1) | low) != 0);
    result = negative ? -static_cast<std::int64_t>(rounded) : static_cast<std::int64_t>(rounded);
    return true;
  }
  const PinClass c = classify(v);
  if (c != PinClass::Zero && c != PinClass::Denormal && c != PinClass::Normal) return false;
  const int exponent = static_cast<int>(e) - 16383;  // the value is m * 2^(exponent - 63)
  std::uint64_t magnitude, below;                    // below: the bits below the point, as a 64-bit fraction
  if (c == PinClass::Zero) {
    magnitude = 0, below = 0;
  } else if (c == PinClass::Denormal || exponent < -1) {
    magnitude = 0, below = 1;  // 0 < |v| < 0.5
  } else if (exponent >= 63) {
    // Integers of 2^63 and more: only -2^63 fits.
    if (exponent > 63 || !negative || m != std::uint64_t{1} << 63) return false;
    result = std::numeric_limits<std::int64_t>::min();
    return true;
  } else {
    magnitude = exponent < 0 ? 0 : m >> (63 - exponent);
    below = m << (exponent + 1);
  }
  magnitude += roundsAway(mode, negative, (magnitude & 1u) != 0, (below >> 63) != 0, (below << 1) != 0);
  if (magnitude > (negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1)) return false;
  result = negative ? static_cast<std::int64_t>(std::uint64_t{0} - magnitude)
                    : static_cast<std::int64_t>(magnitude);
  return true;
}

// roundToInt64 under the thread's rounding control. The mode chooses one
// of four inline forms, each with its mode fixed: a branch the processor
// predicts (a thread seldom changes its mode), where the mode used as data
// would make every step of the rounding wait for the control word's read.
__attribute__((always_inline)) inline bool roundToInt64(const PinValue& v, std::int64_t& result) {
  switch (roundingControl()) {
    case Rounding::Nearest:
      return roundToInt64(v, Rounding::Nearest, result);
    case Rounding::Down:
      return roundToInt64(v, Rounding::Down, result);
    case Rounding::Up:
      return roundToInt64(v, Rounding::Up, result);
    default:
      return roundToInt64(v, Rounding::TowardZero, result);
  }
}

}  // namespace frame

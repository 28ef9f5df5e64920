// LimitHold<N>: N readings, each valid only below 320.
//
// A valid reading passes through and is remembered as the channel's last
// valid reading. A reading of 320 or more, or one that does not compare at
// all (NaN, unsupported encodings), is invalid: the output repeats the last
// valid reading and the channel's bit is set in the alarm word on output N.
// The block does no arithmetic; the comparison with 320 is made on the bits,
// for all channels first, and the readings then move as whole runs.
#pragma once

#include <cstdint>

#include "frame/block.h"
#include "frame/pin_moves.h"

namespace limit_hold {

using frame::ClockReading;
using frame::ConstPinArray;
using frame::PinArray;
using frame::PinName;
using frame::PinValue;

template <unsigned N>
struct LimitHold {
  static_assert(N >= 1 && N <= 32, "the alarm word has 32 bits");

  static constexpr std::uint8_t kNumInputs = N;
  static constexpr std::uint8_t kNumOutputs = N + 1;
  static constexpr std::uint32_t kUserSlots = N;  // 0 to N-1: last valid reading
  static constexpr bool kReadsClock = false;
  static constexpr bool kFpuGuardAroundCall = false;

  static constexpr PinValue kInvalidLimit = frame::fromInt32(320);
  static constexpr frame::SpecialName kAlarmName = frame::specialName("Meldung");

  static void inputName(std::uint8_t channel, PinName& name) {
    frame::writeNumberedName(name, "IN", channel + 1u);
  }

  static void outputName(std::uint8_t channel, PinName& name) {
    frame::writeNumberedName(name, "OUT", channel + 1u);
    if (channel == N) frame::writeSpecialName(name, kAlarmName);
  }

  static void simStart(ConstPinArray, PinArray, PinArray user, ClockReading) {
    for (unsigned c = 0; c < N; ++c) user[c] = PinValue{};
  }

  static void calculate(ConstPinArray in, PinArray out, PinArray user, ClockReading) {
    const std::uint32_t alarm = frame::notBelowMask<N, kInvalidLimit>(in);
    // Every reading passes and is remembered, but the invalid ones: their
    // output repeats the last valid reading, which their slot keeps.
    frame::passExceptHeld<N>(out, in, user, alarm);
    // Bit 31 is the sign bit of the delivered word.
    out[N] = frame::fromInt32(static_cast<std::int32_t>(alarm));
  }
};

}  // namespace limit_hold

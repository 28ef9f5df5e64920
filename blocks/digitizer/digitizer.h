// Digitizer<N>: one input rounded to an integer and split into N bits.
//
// The input is rounded to a signed 64-bit integer under the thread's
// rounding mode; output b carries 5.0 when bit b of it is set and 0.0 when
// it is clear. An input that is not a finite number, or whose rounded value
// lies outside the signed 64-bit range, clears every output. Digitizer20
// replaces a negative input by 0 first; Digitizer32 shows the two's
// complement bits of a negative integer.
#pragma once

#include <cstdint>

#include "frame/block.h"
#include "frame/fpu.h"
#include "frame/pin_moves.h"

namespace digitizer {

using frame::ClockReading;
using frame::ConstPinArray;
using frame::PinArray;
using frame::PinName;
using frame::PinValue;

enum class Negative { ReplacedByZero, TwosComplement };

template <unsigned N, Negative kNegative>
struct Digitizer {
  static_assert(N >= 4 && N <= 32, "the bits are chosen by a 32-bit mask");

  static constexpr std::uint8_t kNumInputs = 1;
  static constexpr std::uint8_t kNumOutputs = N;
  static constexpr std::uint32_t kUserSlots = 1;  // 0: the input of the last cycle
  static constexpr bool kReadsClock = false;
  // The rounding is done in integer code: no x87 arithmetic to guard.
  static constexpr bool kFpuGuardAroundCall = false;

  static constexpr PinValue kHighLevel = frame::fromInt32(5);
  static constexpr frame::SpecialName kInputName = frame::specialName("E");

  // Only channel 0 has an input name; any other request leaves the buffer
  // as the host passed it.
  static void inputName(std::uint8_t channel, PinName& name) {
    if (channel == 0) frame::writeSpecialName(name, kInputName);
  }

  static void outputName(std::uint8_t channel, PinName& name) {
    frame::writeNumberedName(name, "D", channel);
  }

  static void simStart(ConstPinArray, PinArray out, PinArray, ClockReading) {
    for (unsigned b = 0; b < N; ++b) out[b] = PinValue{};
  }

  static void calculate(ConstPinArray in, PinArray out, PinArray user, ClockReading) {
    PinValue work = in[0];
    // Negative zero is not negative; NaNs and unsupported encodings do not
    // compare below zero either.
    if (kNegative == Negative::ReplacedByZero && frame::signBit(work) && frame::isOrdered(work) &&
        frame::classify(work) != frame::PinClass::Zero)
      work = PinValue{};
    user[0] = work;

    std::int64_t k = 0;
    const bool representable = frame::roundToInt64(work, k);
    frame::levelPins<N, kHighLevel>(out, representable ? static_cast<std::uint32_t>(k) : 0);
  }
};

using Digitizer20 = Digitizer<20, Negative::ReplacedByZero>;
using Digitizer32 = Digitizer<32, Negative::TwosComplement>;

}  // namespace digitizer

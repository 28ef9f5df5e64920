// RateLimit: one reading whose output may change by at most a given step
// per cycle.
//
// The output follows the reading, but never moves further from its last
// value than the step (its size; the sign does not matter, hence ±STEP) in
// one cycle. A
// reading that is not a number holds the output at its last value. The
// step limits the output only while it is a number; a step that is not
// lets the reading through.
#pragma once

#include <cmath>
#include <cstdint>

#include "frame/block.h"
#include "frame/utf8_name.h"

namespace rate_limit {

using frame::ClockReading;
using frame::ConstPinArray;
using frame::PinArray;
using frame::PinName;
using frame::PinValue;

struct RateLimit {
  static constexpr std::uint8_t kNumInputs = 2;
  static constexpr std::uint8_t kNumOutputs = 1;
  static constexpr std::uint32_t kUserSlots = 1;  // 0: the last output
  static constexpr bool kReadsClock = false;
  static constexpr bool kFpuGuardAroundCall = true;  // sums and comparisons on the x87 in every call

  static constexpr frame::SpecialName kReadingName = frame::specialName("IN");
  static constexpr frame::SpecialName kStepName = frame::utf8Name(u8"±STEP");
  static constexpr frame::SpecialName kOutputName = frame::specialName("OUT");

  // Channels without a pin leave the buffer as the host passed it.
  static void inputName(std::uint8_t channel, PinName& name) {
    if (channel == 0) frame::writeSpecialName(name, kReadingName);
    if (channel == 1) frame::writeSpecialName(name, kStepName);
  }

  static void outputName(std::uint8_t channel, PinName& name) {
    if (channel == 0) frame::writeSpecialName(name, kOutputName);
  }

  static void simStart(ConstPinArray in, PinArray out, PinArray user, ClockReading) {
    out[0] = in[0];
    user[0] = in[0];
  }

  static void calculate(ConstPinArray in, PinArray out, PinArray user, ClockReading) {
    if (!frame::isOrdered(in[0])) {
      out[0] = user[0];  // hold
      return;
    }
    const long double x = frame::toLongDouble(in[0]);
    const long double last = frame::toLongDouble(user[0]);
    const long double step = std::fabs(frame::toLongDouble(in[1]));
    // Quiet comparisons: a step or a last value that is not a number limits nothing.
    if (std::isgreater(x, last + step))
      user[0] = frame::fromLongDouble(last + step);
    else if (std::isless(x, last - step))
      user[0] = frame::fromLongDouble(last - step);
    else
      user[0] = in[0];  // within the step: the reading's own ten bytes
    out[0] = user[0];
  }
};

}  // namespace rate_limit

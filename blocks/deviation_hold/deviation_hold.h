// DeviationHold: eight readings that may not jump.
//
// A reading within +-tolerance of the channel's last accepted reading passes
// through and becomes the new accepted reading. A reading outside that band
// is held back: the output keeps the accepted reading and the channel's
// alarm bit is set, for as long as the jump lasts but no longer than 2,900 ms
// after its first cycle; a jump that outlasts that is taken over. Holds are
// timed on the local clock in milliseconds since midnight and carried across
// midnight by moving their start back one day when the weekday changes.
#pragma once

#include <cmath>
#include <cstdint>

#include "frame/block.h"
#include "frame/fpu.h"
#include "frame/pin_moves.h"

namespace deviation_hold {

using frame::ClockReading;
using frame::ConstPinArray;
using frame::PinArray;
using frame::PinName;
using frame::PinValue;

struct DeviationHold {
  static constexpr std::uint8_t kNumInputs = 9;
  static constexpr std::uint8_t kNumOutputs = 9;
  static constexpr std::uint32_t kUserSlots = 81;
  static constexpr bool kReadsClock = true;
  static constexpr bool kUsesFpu = true;

  static constexpr unsigned kChannels = 8;
  static constexpr std::uint8_t kTolerancePin = 8;  // input
  static constexpr std::uint8_t kAlarmPin = 8;      // output
  static constexpr std::int32_t kHoldMs = 2900;
  static constexpr long double kDayMs = 86'400'000.0L;

  // User array slots.
  static constexpr unsigned kAccepted = 0;    // 0-7: last accepted reading
  static constexpr unsigned kHoldStart = 21;  // 21-28: ms of day the hold began, 0 = none
  static constexpr unsigned kWeekday = 80;    // ISO weekday at the last check

  static constexpr frame::SpecialName kToleranceName = frame::specialName(
      "\xB1"
      "Abweich");
  static constexpr frame::SpecialName kAlarmName = frame::specialName("Meldung");

  static void inputName(std::uint8_t channel, PinName& name) {
    frame::writeNumberedName(name, "IN", channel + 1u);
    if (channel == kTolerancePin) frame::writeSpecialName(name, kToleranceName);
  }

  static void outputName(std::uint8_t channel, PinName& name) {
    frame::writeNumberedName(name, "OUT", channel + 1u);
    if (channel == kAlarmPin) frame::writeSpecialName(name, kAlarmName);
  }

  static void simStart(ConstPinArray in, PinArray, PinArray user, ClockReading clock) {
    user[kWeekday] = frame::fromInt32(clock.isoWeekday);
    for (unsigned c = 0; c < kChannels; ++c) {
      user[kAccepted + c] = in[c];
      user[kHoldStart + c] = PinValue{};
    }
  }

  static void calculate(ConstPinArray in, PinArray out, PinArray user, ClockReading clock) {
    const long double now = clock.msOfDay;

    // A new day: running holds move back one day so that their age goes on
    // counting across midnight. The slot holds the weekday exactly as
    // written, so its ten bytes tell.
    if (user[kWeekday] != frame::fromInt32(clock.isoWeekday)) {
      for (unsigned c = 0; c < kChannels; ++c) {
        const long double start = frame::toLongDouble(user[kHoldStart + c]);
        if (start != 0) user[kHoldStart + c] = frame::fromLongDouble(start - kDayMs);
      }
      user[kWeekday] = frame::fromInt32(clock.isoWeekday);
    }

    // The last cycle of a hold is the last one with now <= start + 2,900;
    // compared as now - 2,900 <= start, which is exact.
    const long double holdLimit = clock.msOfDay - kHoldMs;
    const long double tolerance = frame::toLongDouble(in[kTolerancePin]);
    // A reading equal to its accepted one lies in the band whenever the
    // tolerance is a number of 0 or more and the sums keep 64 bits: then
    // a - tolerance <= a <= a + tolerance in any rounding mode.
    const PinValue& t = in[kTolerancePin];
    const bool unchangedInBand = frame::isOrdered(t) &&
                                 (!frame::signBit(t) || frame::classify(t) == frame::PinClass::Zero) &&
                                 frame::fullPrecision();
    std::uint32_t outOfBand = 0;
    for (unsigned c = 0; c < kChannels; ++c) {
      if (unchangedInBand && in[c] == user[kAccepted + c] && frame::isOrdered(in[c]) &&
          frame::classify(in[c]) != frame::PinClass::Infinite)
        continue;
      const long double x = frame::toLongDouble(in[c]);
      const long double a = frame::toLongDouble(user[kAccepted + c]);
      // Quiet comparisons: anything unordered is out of band.
      const bool inBand = std::islessequal(x, a + tolerance) && std::isgreaterequal(x, a - tolerance);
      outOfBand |= static_cast<std::uint32_t>(!inBand) << c;
    }
    std::uint32_t alarm = 0;
    frame::forEachBit(outOfBand, [&](unsigned c) {
      // A hold starts now when none is running, or when its start lies
      // ahead of now because the clock was set back.
      PinValue& start = user[kHoldStart + c];
      // The start just written is compared as the value it holds, not read
      // back: a ten-byte load of two fresh smaller stores would wait for
      // them to reach the cache.
      long double s = frame::toLongDouble(start);
      if (s == 0 || std::isgreater(s, now)) {
        start = frame::fromInt32(clock.msOfDay);
        s = now;
      }
      if (std::islessequal(holdLimit, s)) alarm |= 1u << c;
    });
    // Every reading passes and is accepted, but those held: their output
    // keeps the accepted reading, which their slot keeps too.
    frame::passExceptHeld<kChannels>(out, in, user + kAccepted, alarm);
    frame::forEachBit(~alarm & 0xFFu, [&](unsigned c) { user[kHoldStart + c] = PinValue{}; });
    out[kAlarmPin] = frame::fromInt32(static_cast<std::int32_t>(alarm));
  }
};

}  // namespace deviation_hold

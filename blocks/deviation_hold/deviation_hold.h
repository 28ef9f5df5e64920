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

#include <bit>
#include <cmath>
#include <cstdint>

#include "frame/block.h"
#include "frame/fpu.h"
#include "frame/pin_lanes.h"
#include "frame/pin_moves.h"
#include "frame/utf8_name.h"

namespace deviation_hold {

using frame::ClockReading;
using frame::ConstPinArray;
using frame::PinArray;
using frame::PinName;
using frame::PinValue;

// The alarm word for each of the 256 sets of held channels, looked up
// rather than built: the set varies from call to call, and so would the
// branches.
struct AlarmWords {
  PinValue words[256];
  constexpr AlarmWords() : words{} {
    for (std::int32_t n = 0; n < 256; ++n) words[n] = frame::fromInt32(n);
  }
};
inline constexpr AlarmWords kAlarmWords{};

struct DeviationHold {
  static constexpr std::uint8_t kNumInputs = 9;
  static constexpr std::uint8_t kNumOutputs = 9;
  static constexpr std::uint32_t kUserSlots = 81;
  static constexpr bool kReadsClock = true;
  // The FPU guard sits here, around the sums and the day change, and only
  // when they are made: readings that have not changed need none.
  static constexpr bool kFpuGuardAroundCall = false;

  static constexpr unsigned kChannels = 8;
  static constexpr std::uint8_t kTolerancePin = 8;  // input
  static constexpr std::uint8_t kAlarmPin = 8;      // output
  static constexpr std::int32_t kHoldMs = 2900;
  static constexpr long double kDayMs = 86'400'000.0L;

  // User array slots.
  static constexpr unsigned kAccepted = 0;    // 0-7: last accepted reading
  static constexpr unsigned kHoldStart = 21;  // 21-28: ms of day the hold began, 0 = none
  static constexpr unsigned kWeekday = 80;    // ISO weekday at the last check

  static constexpr PinValue kNoHolds[kChannels] = {};

  static constexpr frame::SpecialName kToleranceName = frame::utf8Name(u8"±Abweich");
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
    // A new day: running holds move back one day so that their age goes on
    // counting across midnight. The slot holds the weekday exactly as
    // written, so its ten bytes tell.
    if (user[kWeekday] != frame::fromInt32(clock.isoWeekday)) [[unlikely]] {
      const frame::FpuEnvironmentGuard guard;
      for (unsigned c = 0; c < kChannels; ++c) {
        const long double start = frame::toLongDouble(user[kHoldStart + c]);
        if (start != 0) user[kHoldStart + c] = frame::fromLongDouble(start - kDayMs);
      }
      user[kWeekday] = frame::fromInt32(clock.isoWeekday);
    }

    // Where the processor has the lanes, the cycle runs there; what
    // follows is the cycle channel by channel, for the calls it leaves.
#if FRAME_HAS_SSE2_FORMS
    std::uint32_t held;
    if (frame::useAvx2 && cycleInLanes(in, out, user, clock.msOfDay, held)) {
      out[kAlarmPin] = kAlarmWords.words[held];
      return;
    }
#endif
    // Readings that all equal their accepted ones need no arithmetic: none
    // is out of band, so the outputs repeat them, what is accepted stays
    // as it is and any hold ends.
    if (unchangedInBand(in, user)) {
      frame::copyPins<kChannels>(out, in);
      frame::copyPins<kChannels>(user + kHoldStart, kNoHolds);
      out[kAlarmPin] = PinValue{};
      return;
    }
    // Most readings lie clearly inside their band or clearly outside it,
    // and their top bytes tell; the FPU's sums decide the rest.
    std::uint32_t outOfBand;
    if (!frame::bandByKeys8(in, user + kAccepted, in[kTolerancePin], outOfBand)) {
      const frame::FpuEnvironmentGuard guard;
      outOfBand = outOfBandMask(in, user + kAccepted);
    }
    std::uint32_t alarm = 0, restart = 0;
    if (!holdsByBits(user + kHoldStart, outOfBand, clock.msOfDay, alarm, restart)) [[unlikely]] {
      const frame::FpuEnvironmentGuard guard;
      restart = 0;
      alarm = holdMask(user + kHoldStart, outOfBand, clock.msOfDay, restart);
    }

    // Every reading passes and is accepted, but those held: their output
    // keeps the accepted reading, which their slot keeps too. A hold that
    // ends clears its start, one that begins writes now as its start, and
    // one that goes on keeps it.
    frame::passExceptHeld<kChannels>(out, in, user + kAccepted, alarm);
    frame::keepOrSet<kChannels>(user + kHoldStart, alarm, restart, frame::fromInt32(clock.msOfDay));
    out[kAlarmPin] = kAlarmWords.words[alarm];
  }

#if FRAME_HAS_SSE2_FORMS
  // The cycle in eight lanes, where the processor has them: unchanged
  // readings found as unchangedInBand() finds them, or else the bands from
  // the keys and the holds from the bits of their starts, and the pins
  // moved in 32-byte pieces, in one function and without a branch per
  // channel (its branches only choose the unchanged case, or give up).
  // Integer instructions only (the control word is read, not
  // changed), so the FPU needs no guard. False, with nothing written, where
  // a band lies too close to an edge to tell from the keys, or a start is
  // not an exact integer (the host wrote it): the rest of calculate()
  // decides those.
  __attribute__((target("avx2"), noinline)) static bool cycleInLanes(ConstPinArray in, PinArray out,
                                                                     PinArray user, std::int32_t msOfDay,
                                                                     std::uint32_t& held) {
    if (frame::avx2::sameBytesInline<10 * kChannels>(in, user + kAccepted) &&
        unchangedStaysInBand(in[kTolerancePin]) && frame::avx2::finite8Inline(in)) {
      frame::avx2::copyBytesInline<10 * kChannels>(out, in);
      frame::avx2::copyBytesInline<10 * kChannels>(user + kHoldStart, kNoHolds);
      held = 0;
      return true;
    }
    const frame::PinKey tolerance = frame::keyOf(in[kTolerancePin]);
    std::uint32_t outOfBand = 0xFF;  // an unordered tolerance makes every sum a NaN
    if (!tolerance.unordered() &&
        !(tolerance.number() && frame::avx2::bandOf8Inline(in, user + kAccepted, tolerance, outOfBand)))
      return false;
    // Out of band, a channel is held where its hold starts now (a start of
    // 0: none runs; or one ahead of now, as the clock was set back) or
    // began at most 2,900 ms ago, and it restarts where it starts now.
    std::uint32_t heldIfOut, restartIfOut;
    if (!frame::avx2::zeroOrAbove8Inline(user + kHoldStart, msOfDay - kHoldMs - 1, msOfDay, heldIfOut,
                                         restartIfOut))
      return false;
    held = outOfBand & heldIfOut;
    frame::avx2::passExceptHeldInline<kChannels>(out, in, user + kAccepted, held);
    frame::avx2::keepOrSetInline<kChannels>(user + kHoldStart, held, outOfBand & restartIfOut,
                                            frame::wordsOf(frame::fromInt32(msOfDay)));
    return true;
  }
#endif

  // Whether every reading equals its accepted one and so lies in the band:
  // with a tolerance of 0 or more and sums that keep 64 bits,
  // a - tolerance <= a <= a + tolerance holds for every finite a in any
  // rounding mode. Integer code only, and read only: no FPU state is touched.
  static bool unchangedInBand(ConstPinArray in, ConstPinArray user) {
    // The readings first: where they vary, this fails at once, the same way
    // every call.
    if (in[0] != user[kAccepted] || !frame::samePins<kChannels>(in, user + kAccepted) ||
        !unchangedStaysInBand(in[kTolerancePin]))
      return false;
    bool finite = true;
    for (unsigned c = 0; c < kChannels; ++c) finite &= frame::isFinite(in[c]);
    return finite;
  }

  // What an unchanged finite reading needs to lie in its band: a tolerance
  // of 0 or more, and sums to 64 bits.
  static bool unchangedStaysInBand(const PinValue& t) {
    return frame::isOrdered(t) && !(frame::signBit(t) && frame::classify(t) != frame::PinClass::Zero) &&
           frame::fullPrecision();
  }

  // The channels whose reading lies outside accepted -+ tolerance,
  // by the FPU's sums in the caller's precision and rounding. Quiet
  // comparisons: anything unordered is out of band. Both are made, without
  // a branch between them: readings vary.
  static std::uint32_t outOfBandMask(ConstPinArray in, ConstPinArray accepted) {
    const long double tolerance = frame::toLongDouble(in[kTolerancePin]);
    std::uint32_t outOfBand = 0;
    for (unsigned c = 0; c < kChannels; ++c) {
      const long double x = frame::toLongDouble(in[c]);
      const long double a = frame::toLongDouble(accepted[c]);
      const bool inBand = std::islessequal(x, a + tolerance) & std::isgreaterequal(x, a - tolerance);
      outOfBand |= static_cast<std::uint32_t>(!inBand) << c;
    }
    return outOfBand;
  }

  // The decisions of holdMask() in integer code, for starts that hold exact
  // integers, as every start this block writes does. False where one does
  // not, with `held` and `restart` left to be discarded.
  static bool holdsByBits(ConstPinArray starts, std::uint32_t outOfBand, std::int32_t msOfDay,
                          std::uint32_t& held, std::uint32_t& restart) {
    for (std::uint32_t m = outOfBand; m != 0; m &= m - 1) {
      const unsigned c = static_cast<unsigned>(std::countr_zero(m));
      std::int32_t s;
      if (!frame::exactInt32(starts[c], s)) return false;
      const bool startsNow = s == 0 || s > msOfDay;
      restart |= static_cast<std::uint32_t>(startsNow) << c;
      held |= static_cast<std::uint32_t>(startsNow || s >= msOfDay - kHoldMs) << c;
    }
    return true;
  }

  // The channels of `outOfBand` that are held: those whose hold starts now
  // (none runs, or its start lies ahead of now because the clock was set
  // back; these are also set in `restart`) and those whose hold began at
  // most 2,900 ms ago. The last cycle of a hold is the last one with
  // now <= start + 2,900, compared as now - 2,900 <= start, which is exact.
  static std::uint32_t holdMask(ConstPinArray starts, std::uint32_t outOfBand, std::int32_t msOfDay,
                                std::uint32_t& restart) {
    const long double now = msOfDay;
    const long double holdLimit = msOfDay - kHoldMs;
    std::uint32_t held = 0;
    frame::forEachBit(outOfBand, [&](unsigned c) {
      const long double s = frame::toLongDouble(starts[c]);
      const bool startsNow = (s == 0) | std::isgreater(s, now);
      restart |= static_cast<std::uint32_t>(startsNow) << c;
      held |= static_cast<std::uint32_t>(startsNow | std::islessequal(holdLimit, s)) << c;
    });
    return held;
  }
};

}  // namespace deviation_hold

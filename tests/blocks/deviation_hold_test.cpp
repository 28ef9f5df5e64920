/*
 * Drives the DeviationHold block through hand-computed scenarios, slot and name checks, and random
 * cycles compared with a plain model of the same calculation. A reading within the accepted value
 * plus or minus the tolerance passes at once; one outside leaves the old value on the output until
 * its hold has run for more than 2,900 ms. A run starts with simStart, which takes the current
 * inputs as accepted, and each calculate then works on the state the previous one left in the user
 * slots: accepted values in 0 to 7, hold starts in 21 to 28, the weekday in 80.
 */
#include "blocks/deviation_hold/deviation_hold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "tests/harness.h"

namespace {

using namespace test;
using deviation_hold::DeviationHold;
using Dh = Instance<DeviationHold>;

// Weekday numbers as the clock's isoWeekday carries them. The block compares them only for being
// equal or not, so Monday to Thursday counts as one day change, just as Monday to Tuesday does.
constexpr std::int32_t kMonday = 1, kTuesday = 2, kThursday = 4;

// One cycle of a scenario. All eight channels get the same reading, so each
// cycle checks every channel at once: the alarm word is 0 or 255.
struct Cycle {
  // Milliseconds since midnight, so it starts again near 0 when a scenario crosses into the next
  // day.
  std::int32_t ms;
  std::int32_t weekday;
  PinValue reading;
  PinValue tolerance;
  // What all eight outputs must show after this cycle: the reading if it was accepted, otherwise
  // the value accepted last.
  PinValue expected;
  // True where the hold is still running, including the cycle that starts it; false again in the
  // cycle that takes the new reading over.
  bool held;
};

struct Scenario {
  // Also becomes the name of the generated test, so it must be unique in the suite and made of
  // characters GoogleTest allows in a name.
  const char* name;
  std::int32_t startMs;
  // The reading present at SimStart, and so the accepted value the first cycle's band is built
  // around.
  PinValue start;
  std::vector<Cycle> cycles;
};

// GoogleTest finds this by argument-dependent lookup and shows the scenario's name where it would
// otherwise dump the object's bytes.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class DeviationHoldScenario : public testing::TestWithParam<Scenario> {};

// One block lives through the whole scenario, because each cycle's result depends on the accepted
// values and hold starts left by those before it. The assertions are fatal for the same reason:
// after a first mismatch the later cycles would say nothing new.
TEST_P(DeviationHoldScenario, OutputsAndAlarms) {
  const Scenario& s = GetParam();
  Dh block;
  // The weekday comes from the first cycle, so that cycle never sees a day change. A scenario that
  // wants one has to change the weekday between two of its cycles.
  block.clock = {s.startMs, s.cycles.front().weekday};
  for (unsigned c = 0; c < 8; ++c) block.in[c] = s.start;
  block.simStart();
  int n = 0;
  for (const Cycle& cycle : s.cycles) {
    SCOPED_TRACE(testing::Message() << "cycle " << ++n << " at ms " << cycle.ms);
    block.clock = {cycle.ms, cycle.weekday};
    for (unsigned c = 0; c < 8; ++c) block.in[c] = cycle.reading;
    block.in[8] = cycle.tolerance;
    block.calculate();
    for (unsigned c = 0; c < 8; ++c) ASSERT_EQ(block.out[c], cycle.expected) << "channel " << c;
    ASSERT_EQ(block.out[8], frame::fromInt32(cycle.held ? 255 : 0));
  }
}

const PinValue k0 = pv(0), k1 = pv(1), k5 = pv(5), k10 = pv(10), k50 = pv(50);
// The next long double above 10. With 9 accepted and a tolerance of 1 the upper limit is exactly
// 10, so this value is out of the band by the smallest possible step.
const PinValue kTenPlus = pv(std::nextafter(10.0L, 11.0L));

// The times follow from one rule: a hold lasts while now - 2900 <= start. A hold begun at 10000 is
// still on at 12900, since 10000 <= 10000, and ends at 12901; the output then takes the reading of
// that cycle, 70, and not the 50 that began the hold. Across midnight the start is moved back a
// day: 86,399,000 becomes -1000, so at 1900 the limit is -1000 and the hold is on, and at 1901 it
// is -999 and the hold is over.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviationHoldScenario,
    testing::Values(Scenario{"BandLimitsAreInclusive",
                             0,
                             k10,
                             {{1000, kMonday, pv(11), k1, pv(11), false},
                              {1100, kMonday, k10, k1, k10, false},
                              {1200, kMonday, pv(9), k1, pv(9), false},
                              {1300, kMonday, kTenPlus, k1, pv(9), true},
                              {1400, kMonday, pv(8), k1, pv(8), false}}},
                    // 1 + 2^-59 lies outside 1 +- 2^-60: a build that formed the band in
                    // double precision would see it inside.
                    Scenario{"BandIsFormedInExtendedPrecision",
                             0,
                             k1,
                             {{1000, kMonday, pv(1 + 0x1p-59L), pv(0x1p-60L), k1, true},
                              {1100, kMonday, pv(1 + 0x1p-60L), pv(0x1p-60L), pv(1 + 0x1p-60L), false},
                              {1200, kMonday, pv(1 - 0x1p-62L), pv(0x1p-61L), pv(1 + 0x1p-60L), true}}},
                    Scenario{"ShortSpikeNeverReachesTheOutput",
                             0,
                             k0,
                             {{1000, kMonday, k0, k1, k0, false},
                              {1100, kMonday, k50, k1, k0, true},
                              {3000, kMonday, pv(70), k1, k0, true},
                              {3100, kMonday, k0, k1, k0, false},
                              {3200, kMonday, k0, k1, k0, false}}},
                    Scenario{"PersistentStepIsTakenOverAfter2900ms",
                             0,
                             k0,
                             {{10000, kMonday, k50, k1, k0, true},
                              {11000, kMonday, pv(60), k1, k0, true},
                              {12900, kMonday, pv(60), k1, k0, true},
                              {12901, kMonday, pv(70), k1, pv(70), false},
                              {13000, kMonday, pv(70.5L), k1, pv(70.5L), false}}},
                    Scenario{"StartValuesFarFromTheReadings",
                             0,
                             pv(100),
                             {{1000, kMonday, k0, k1, pv(100), true},
                              {3900, kMonday, k0, k1, pv(100), true},
                              {3901, kMonday, k0, k1, k0, false}}},
                    Scenario{"ToleranceZeroTakesChangesOverInSteps",
                             0,
                             k1,
                             {{1000, kMonday, k1, k0, k1, false},
                              {1100, kMonday, pv(2), k0, k1, true},
                              {2000, kMonday, pv(3), k0, k1, true},
                              {4001, kMonday, pv(4), k0, pv(4), false},
                              {4100, kMonday, pv(5), k0, pv(4), true},
                              {7001, kMonday, pv(6), k0, pv(6), false}}},
                    Scenario{"NegativeToleranceHoldsEveryCycleButTheLastOfEachHold",
                             0,
                             k5,
                             {{1000, kMonday, k5, pv(-1), k5, true},
                              {3900, kMonday, k5, pv(-1), k5, true},
                              {3901, kMonday, pv(6), pv(-1), pv(6), false},
                              {4000, kMonday, pv(6), pv(-1), pv(6), true}}},
                    Scenario{"ToleranceIsReadInEveryCycle",
                             0,
                             k0,
                             {{1000, kMonday, k5, k1, k0, true}, {1100, kMonday, k5, k10, k5, false}}},
                    Scenario{"HoldAcrossMidnightLasts2900ms",
                             86'399'000,
                             k0,
                             {{86'399'000, kMonday, k50, k1, k0, true},
                              {500, kTuesday, k50, k1, k0, true},
                              {1900, kTuesday, k50, k1, k0, true},
                              {1901, kTuesday, k50, k1, k50, false}}},
                    Scenario{"IdleChannelStartsAFreshHoldAfterMidnight",
                             86'399'000,
                             k0,
                             {{86'399'000, kMonday, k0, k1, k0, false},
                              {100, kTuesday, k50, k1, k0, true},
                              {3000, kTuesday, k50, k1, k0, true},
                              {3001, kTuesday, k50, k1, k50, false}}},
                    // After a pause of days the hold is moved back one day only.
                    Scenario{"PauseOfSeveralDaysMovesTheHoldOneDay",
                             0,
                             k0,
                             {{86'399'000, kMonday, k50, k1, k0, true},
                              {1000, kThursday, k50, k1, k0, true},
                              {1901, kThursday, k50, k1, k50, false}}},
                    Scenario{"PauseOfAWholeWeekMovesNothing",
                             0,
                             k0,
                             {{50'000'000, kMonday, k50, k1, k0, true},
                              {50'001'000, kMonday, k50, k1, k0, true},
                              {50'002'901, kMonday, k50, k1, k50, false}}},
                    // A hold whose first cycle is millisecond 0 stores 0 and so counts as
                    // idle: the next out-of-band cycle starts it anew.
                    Scenario{"HoldBeginningAtMillisecondZeroStartsAgain",
                             0,
                             k0,
                             {{0, kMonday, k50, k1, k0, true},
                              {1000, kMonday, k50, k1, k0, true},
                              {3900, kMonday, k50, k1, k0, true},
                              {3901, kMonday, k50, k1, k50, false}}},
                    // The clock goes back an hour: the hold restarts at the new time
                    // instead of lasting an hour.
                    Scenario{"ClockSetBackRestartsTheHold",
                             0,
                             k0,
                             {{10'800'000, kMonday, k50, k1, k0, true},
                              {7'200'500, kMonday, k50, k1, k0, true},
                              {7'203'400, kMonday, k50, k1, k0, true},
                              {7'203'401, kMonday, k50, k1, k50, false}}},
                    // Values that do not compare are out of band, and are taken over
                    // byte for byte when the hold ends.
                    Scenario{"NaNReadingIsHeldThenTakenOver",
                             0,
                             k5,
                             {{1000, kMonday, kNegativeNaN, k1, k5, true},
                              {3901, kMonday, kNegativeNaN, k1, kNegativeNaN, false},
                              {4000, kMonday, kNegativeNaN, k1, kNegativeNaN, true}}},
                    Scenario{"UnsupportedEncodingsAreOutOfBand",
                             0,
                             k5,
                             {{1000, kMonday, kPseudoNaN, k1, k5, true},
                              {1100, kMonday, kUnnormal, k1, k5, true},
                              {1200, kMonday, kSignallingNaN, k1, k5, true},
                              {3901, kMonday, kUnnormal, k1, kUnnormal, false}}},
                    Scenario{"NaNToleranceMakesTheBandEmpty",
                             0,
                             k5,
                             {{1000, kMonday, k5, kQuietNaN, k5, true},
                              {1100, kMonday, k5, kSignallingNaN, k5, true}}},
                    Scenario{"InfiniteToleranceTakesEveryNumber",
                             0,
                             k5,
                             {{1000, kMonday, kLargest, kPlusInfinity, kLargest, false},
                              {1100, kMonday, kMinusInfinity, kPlusInfinity, kMinusInfinity, false},
                              // -inf + inf has no value: nothing is in band any more.
                              {1200, kMonday, k0, kPlusInfinity, kMinusInfinity, true}}},
                    Scenario{"NegativeZeroPassesThroughUnchanged",
                             0,
                             k0,
                             {{1000, kMonday, kNegativeZero, k0, kNegativeZero, false}}}),
    [](const auto& p) { return p.param.name; });

// Channel c owns bit c of the word, so channels 1 and 3 give 2 + 8 = 10. Each channel accepts its
// own number at the start, which would also expose an output that takes its value from another
// channel.
TEST(DeviationHold, AlarmWordHasOneBitPerHeldChannel) {
  struct Case {
    std::vector<unsigned> jumping;
    std::int32_t alarm;
  } cases[] = {{{0}, 1}, {{7}, 128}, {{1, 3}, 10}, {{0, 1, 2, 3, 4, 5, 6, 7}, 255}, {{}, 0}};
  for (const auto& c : cases) {
    Dh block;
    for (unsigned ch = 0; ch < 8; ++ch) block.in[ch] = pv(ch);
    block.simStart();
    block.in[8] = k1;
    for (unsigned ch : c.jumping) block.in[ch] = pv(100);
    block.clock.msOfDay = 500;
    block.calculate();
    EXPECT_EQ(block.out[8], frame::fromInt32(c.alarm));
    for (unsigned ch = 0; ch < 8; ++ch) EXPECT_EQ(block.out[ch], pv(ch)) << ch;  // held or unchanged
  }
}

// A reading equal to its accepted one: in the band only where the sums say
// so. With a 64-bit significand they do for any tolerance of 0 or more;
// with less precision a + 0 may round below a, and the reading is out.
TEST(DeviationHold, AnUnchangedReadingIsInTheBandAsTheSumsDecide) {
  // Fits the 53-bit significand of double precision but not the 24 bits of single precision, where
  // adding 0 rounds it to 1.0.
  const PinValue fine = pv(1.0L + 0x1p-40L);  // needs 41 significand bits
  struct Case {
    std::uint16_t controlWord;
    PinValue reading, tolerance;
    bool held;
  } cases[] = {
      {0x037F, fine, k0, false},
      {0x037F, fine, kNegativeZero, false},
      {0x037F, fine, kPlusInfinity, false},
      {0x037F, fine, pv(-1), true},
      {0x037F, fine, kQuietNaN, true},
      {0x037F, kPlusInfinity, k1, false},
      {0x037F, kPlusInfinity, kPlusInfinity, true},
      {0x007F, fine, k0, true},
      {0x0B7F, pv(1.5L), k0, false},
      {0x007F, pv(1.5L), k0, false},
  };
  // The x87 control word sets how the sums round: 0x037F is 64-bit precision to nearest, 0x007F is
  // 24-bit precision, and 0x0B7F is 64-bit precision rounding up. Under 0x007F the upper limit for
  // the first reading is 1.0, below the reading itself, so it is held; 1.5 needs two bits and
  // stays in the band. An infinite reading with an infinite tolerance is held because infinity
  // minus infinity is a NaN.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.controlWord << " " << hex(c.reading) << " "
                                    << hex(c.tolerance));
    Dh block;
    for (unsigned ch = 0; ch < 8; ++ch) block.in[ch] = c.reading;
    block.in[8] = c.tolerance;
    block.simStart();
    block.clock.msOfDay = 500;
    // The special mode surrounds the calculation alone. The caller's word is put back before the
    // expectation, so that a failing check cannot carry reduced precision into later cases.
    const std::uint16_t saved = frame::controlWord();
    setControlWord(c.controlWord);
    block.calculate();
    setControlWord(saved);
    EXPECT_EQ(block.out[8], frame::fromInt32(c.held ? 255 : 0));
  }
}

TEST(DeviationHold, TouchesOnlyItsOwnSlots) {
  Dh block;
  // Input 8 is the tolerance and gets 8 here, so the later jump of channel 0 from 0 to 100 is well
  // outside its band.
  for (unsigned c = 0; c < 9; ++c) block.in[c] = pv(c);
  block.simStart();
  // SimStart must leave the outputs alone; it only prepares the accepted values, the hold starts
  // and the weekday.
  EXPECT_EQ(Dh::written(block.out), (std::set<std::size_t>{}));
  auto stateSlots = range(0, 7);
  stateSlots.merge(range(21, 28));
  stateSlots.insert(80);
  EXPECT_EQ(Dh::written(block.user), stateSlots);

  // Holds running across a day change: every slot the cycle may write.
  block.in[0] = pv(100);
  const auto inputBefore = block.in;
  // The first cycle stores a hold start of 86,399,000. The second sees a new weekday and moves it
  // to -1000, and the hold goes on because 10 - 2900 is below that. Both ways of writing a hold
  // start are thus used before the slots are compared.
  block.clock = {86'399'000, 1};
  block.calculate();
  block.clock = {10, 2};
  block.calculate();
  EXPECT_EQ(Dh::written(block.out), range(0, 8));
  EXPECT_EQ(Dh::written(block.user), stateSlots);
  EXPECT_EQ(block.in, inputBefore);
}

TEST(DeviationHold, SimStartReinitialisesARun) {
  Dh block;
  block.in[0] = pv(3);
  block.simStart();
  block.in[0] = pv(100);
  block.in[8] = k1;
  block.clock = {1000, 1};
  block.calculate();
  ASSERT_EQ(block.out[8], frame::fromInt32(1));
  // A new run accepts the current inputs and forgets the hold.
  block.clock = {1100, 3};
  block.simStart();
  EXPECT_EQ(block.user[0], pv(100));
  EXPECT_EQ(block.user[21], PinValue{});
  EXPECT_EQ(block.user[80], frame::fromInt32(3));
  // The input still reads 100, which was out of the band in the old run. It passes at once now
  // because SimStart made it the accepted value.
  block.calculate();
  EXPECT_EQ(block.out[0], pv(100));
  EXPECT_EQ(block.out[8], PinValue{});
}

TEST(DeviationHold, TwoInstancesDoNotInfluenceEachOther) {
  Dh a, b;
  a.in[0] = b.in[0] = k0;
  a.simStart();
  b.simStart();
  a.in[8] = b.in[8] = k1;
  // Only the first block's input jumps, and that block is calculated first. State kept outside the
  // user slots would then show up as an alarm or a changed output in the second block.
  a.in[0] = k50;
  a.clock = b.clock = {1000, 1};
  a.calculate();
  b.calculate();
  EXPECT_EQ(a.out[8], frame::fromInt32(1));
  EXPECT_EQ(b.out[8], PinValue{});
  EXPECT_EQ(b.out[0], k0);
}

// The block as plainly written: every sum and comparison on the FPU, every
// value moved as its ten bytes, run with exceptions masked.
void referenceCalculate(const PinValue* in, PinValue* out, PinValue* user, frame::ClockReading clock) {
  const long double now = clock.msOfDay;
  // This has to come before the channels are looked at. Otherwise a start from late yesterday
  // would be greater than now, count as a clock set back, and begin the hold again.
  if (user[80] != frame::fromInt32(clock.isoWeekday)) {
    for (unsigned c = 0; c < 8; ++c) {
      const long double start = ld(user[21 + c]);
      // A start of 0 marks an idle channel and stays 0. Moved back a day it would look like a hold
      // long expired, and the next jump would reach the output at once.
      if (start != 0) user[21 + c] = pv(start - 86'400'000.0L);
    }
    user[80] = frame::fromInt32(clock.isoWeekday);
  }
  // Negative during the first 2,900 ms of a day, which is what lets it be compared with starts
  // that were moved back across midnight.
  const long double holdLimit = clock.msOfDay - 2900;
  const long double t = ld(in[8]);
  std::int32_t alarm = 0;
  for (unsigned c = 0; c < 8; ++c) {
    const long double x = ld(in[c]), a = ld(user[c]);
    // A comparison with a NaN is false, so a NaN reading, tolerance or accepted value puts the
    // channel out of the band.
    if (fpuInBand(x, a, t)) {
      out[c] = user[c] = in[c];
      user[21 + c] = PinValue{};
      continue;
    }
    long double s = ld(user[21 + c]);
    // No hold is running yet, or the clock was set back behind its start; both begin a hold now. A
    // NaN start is neither 0 nor greater than now, so it is kept, fails the test below as well,
    // and the reading is taken over in this cycle. The quiet comparison functions keep a quiet NaN
    // from raising the invalid flag.
    if (s == 0 || std::isgreater(s, now)) {
      user[21 + c] = frame::fromInt32(clock.msOfDay);
      s = now;
    }
    // True without exception for a hold begun in this cycle, since now - 2900 <= now. Even the
    // first reading out of the band is therefore held for at least one cycle.
    if (std::islessequal(holdLimit, s)) {
      alarm |= 1 << c;
      out[c] = user[c];
    } else {
      // The hold has run out: the reading of this cycle becomes the accepted value, and the
      // cleared start lets the next jump begin a hold of its own.
      out[c] = user[c] = in[c];
      user[21 + c] = PinValue{};
    }
  }
  out[8] = frame::fromInt32(alarm);
}

std::uint16_t statusFlags() {
  std::uint16_t w;
  asm volatile("fnstsw %0" : "=m"(w));
  // Keeps the six exception flags. The condition codes and the stack top in the same word change
  // with ordinary comparisons and loads and say nothing about exceptions.
  return w & 0x3F;
}

// Random cycles that wander inside the band, sit on its edges, jump out of
// it, repeat the accepted readings exactly, carry every special encoding,
// and meet tolerances of every class, holds that run out, clocks that go
// back and days that change: the block gives the plain form's bytes under
// every precision and rounding control, and leaves the caller's control
// word and exception flags as they were.
TEST(DeviationHold, AgreesWithThePlainFormInEveryMode) {
  const auto specials = frame::special::all();
  std::mt19937_64 random(2026);
  const auto unit = [&] { return unitDraw(random); };
  const auto pick = [&](const auto& v) { return v[random() % v.size()]; };
  const std::uint16_t saved = frame::controlWord();
  // Three precisions, four roundings, and exceptions masked or unmasked make 24 modes, each run
  // for 3,000 cycles on a fresh block. With the masks at 0, an exception the block lets through
  // traps instead of only leaving a flag.
  for (std::uint16_t precision : {0x0000, 0x0200, 0x0300}) {
    for (std::uint16_t rounding : {0x0000, 0x0400, 0x0800, 0x0C00}) {
      for (std::uint16_t masks : {0x003F, 0x0000}) {
        const auto mode = static_cast<std::uint16_t>(0x1040 | precision | rounding | masks);
        SCOPED_TRACE(testing::Message() << "control word " << std::hex << mode);
        Dh block;
        std::vector<PinValue> out(9), user(81);
        for (unsigned c = 0; c < 8; ++c) block.in[c] = pv(100 * unit());
        block.clock = {40'000'000, kMonday};
        block.simStart();
        // The model gets its own copy of the state SimStart produced. From here on the two advance
        // separately, so an error in one cycle stays visible in the slots.
        std::copy(block.user.begin(), block.user.begin() + 81, user.begin());
        long double level[8];
        for (auto& l : level) l = 300 * unit();
        for (int cycle = 0; cycle < 3000; ++cycle) {
          SCOPED_TRACE(testing::Message() << "cycle " << cycle);
          // The edge readings below are built from this t, so they sit on the block's real band
          // only when the tolerance pin also gets t. In the other cases they are merely further
          // readings.
          const long double t = 1 + 20 * unit();
          const double kind = static_cast<double>(unit());
          block.in[8] = kind < 0.85   ? pv(t)
                        : kind < 0.9  ? pick(specials)
                        : kind < 0.95 ? pv(-t)
                                      : pv(std::ldexp(t, static_cast<int>(random() % 200) - 100));
          const bool repeat = random() % 8 == 0;
          for (unsigned c = 0; c < 8; ++c) {
            const long double a = ld(user[c]);
            const double u = static_cast<double>(unit());
            // The accepted value is copied as its bytes and not converted, so a special encoding
            // accepted earlier comes back exactly as it was.
            if (repeat || u < 0.1) {
              block.in[c] = user[c];
            } else if (u < 0.3) {
              // On an edge of the band, to the last bit, either side.
              const long double edge = random() % 2 ? a + t : a - t;
              block.in[c] =
                  pv(random() % 3 == 0 ? edge : std::nextafter(edge, random() % 2 ? 1e30L : -1e30L));
            } else if (u < 0.38) {
              block.in[c] = pick(specials);
            } else if (u < 0.45) {
              // A jump around the level without moving it, so later readings return to where the
              // channel was and make short spikes.
              block.in[c] = pv(level[c] + 1000 * (unit() - 0.5L));
            } else {
              level[c] += unit() - 0.5L;
              block.in[c] = pv(level[c]);
            }
          }
          if (random() % 50 == 0) {
            // A hold start the host changed: not an integer, or not a number.
            const std::size_t slot = 21 + random() % 8;
            // Written to both copies of the state, or the comparison at the end of the cycle would
            // fail on the test's own change.
            user[slot] = block.user[slot] = random() % 2 ? pv(unit() * 1e7L) : pick(specials);
          }
          std::int32_t ms = block.clock.msOfDay + static_cast<std::int32_t>(random() % 1500);
          std::int32_t day = block.clock.isoWeekday;
          if (random() % 40 == 0) ms -= 5000;  // the clock set back
          // Both assignments belong to the if. Besides the natural wrap at midnight, about one
          // cycle in 300 changes the weekday with the time of day running on, as after a pause.
          if (ms >= 86'400'000 || random() % 300 == 0) ms %= 86'400'000, day = day % 7 + 1;
          block.clock = {ms < 0 ? 0 : ms, day};

          // The model runs with the same precision and rounding, so its sums round as the block's
          // should, but with exceptions masked, because special values may raise them in its plain
          // arithmetic.
          setControlWord(static_cast<std::uint16_t>(mode | 0x3F));
          referenceCalculate(block.in.data(), out.data(), user.data(), block.clock);
          // Drops the flags the model raised. Left standing, they would be pending exceptions once
          // the masks are opened, and would trap at the next waiting FPU instruction.
          asm volatile("fnclex");
          if (random() % 2) {
            volatile long double third = 1.0L / 3;  // the inexact flag raised beforehand
            (void)third;
          }
          const std::uint16_t flagsBefore = statusFlags();
          setControlWord(mode);
          block.calculate();
          const std::uint16_t modeAfter = frame::controlWord();
          const std::uint16_t flagsAfter = statusFlags();
          // The caller's mode returns before the assertions, since a fatal one leaves the function
          // at once and would otherwise leave the test program in the special mode.
          setControlWord(saved);
          ASSERT_EQ(modeAfter, mode);
          ASSERT_EQ(flagsAfter, flagsBefore);
          for (unsigned p = 0; p < 9; ++p) ASSERT_EQ(block.out[p], out[p]) << "output " << p;
          for (unsigned slot = 0; slot < 81; ++slot)
            ASSERT_EQ(block.user[slot], user[slot]) << "slot " << slot;
        }
      }
    }
  }
  setControlWord(saved);
}

// Channels count from 0 and names from 1, while channel 8 has the two fixed names. Channel 255
// must give 256, so the addition may not wrap in a byte. The fixed input name is split after \xB1
// because the letters A and b are hex digits and would be read as part of the escape.
TEST(DeviationHold, PinNames) {
  struct Case {
    std::uint8_t channel;
    const char* input;
    const char* output;
  } cases[] = {{0, "IN1", "OUT1"},
               {7, "IN8", "OUT8"},
               {8,
                "\xB1"
                "Abweich",
                "Meldung"},
               {9, "IN10", "OUT10"},
               {255, "IN256", "OUT256"}};
  for (const auto& c : cases) {
    frame::PinName name;
    DeviationHold::inputName(c.channel, name);
    EXPECT_EQ(nameOf(name), c.input);
    DeviationHold::outputName(c.channel, name);
    EXPECT_EQ(nameOf(name), c.output);
  }
}

// The hold test in the FPU agrees with the one in integer code wherever
// both apply (starts that are integers), and for starts that are not, a
// hold lasts while now - 2,900 <= start: to the cycle, either side.
TEST(DeviationHold, HoldTestsAgreeAndEndToTheMillisecond) {
  const std::int32_t nows[] = {0, 1, 2899, 2900, 2901, 43'200'000, 86'399'999};
  const long double offsets[] = {0,       0.25, 0.5,     1,      1.5,  2899, 2899.5,
                                 2899.75, 2900, 2900.25, 2900.5, 2901, 5000};
  for (std::int32_t now : nows)
    for (long double off : offsets)
      for (int ahead = 0; ahead < 2; ++ahead) {
        // Either side of now: a start behind it tests the length of the hold, one ahead of it
        // stands for a clock that was set back.
        const long double start = ahead ? now + off : now - off;
        if (start < 0 || start > 86'399'999) continue;
        PinValue starts[8] = {};
        // Only channel 3 is filled and asked for, so comparing whole masks also shows a bit set
        // for a wrong channel.
        starts[3] = frame::fromLongDouble(start);
        std::uint32_t restart = 0;
        const std::uint32_t held = DeviationHold::holdMask(starts, 1u << 3, now, restart);
        const bool startsNow = start == 0 || start > now;
        // With now at 43,200,000 the limit is 43,197,100. An offset of 2900 lands on it and is
        // held; 2900.25 lies a quarter of a millisecond before it and is not.
        EXPECT_EQ(held, (startsNow || now - 2900 <= start) ? 1u << 3 : 0u)
            << now << " " << static_cast<double>(start);
        EXPECT_EQ(restart, startsNow ? 1u << 3 : 0u) << now << " " << static_cast<double>(start);
        // The integer form is compared for whole starts only, and there it must also return true,
        // which is why that check is fatal: without it the two masks would mean nothing.
        if (start != std::floor(start)) continue;
        std::uint32_t bitsHeld = 0, bitsRestart = 0;
        ASSERT_TRUE(DeviationHold::holdsByBits(starts, 1u << 3, now, bitsHeld, bitsRestart));
        EXPECT_EQ(bitsHeld, held) << now << " " << static_cast<double>(start);
        EXPECT_EQ(bitsRestart, restart) << now << " " << static_cast<double>(start);
      }
}

}  // namespace

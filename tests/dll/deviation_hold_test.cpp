// DeviationHold through the shipped DLL: the simulated clock drives the
// time-dependent cases, one test uses the real clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "frame/special_values.h"
#include "host/library/clock.h"
#include "host/library/imports.h"
#include "tests/dll/libraries.h"

namespace dlltest {
namespace {

struct DeviationHoldDll : testing::Test {
  Loaded l{"DeviationHold"};
  GuardedArray in{9}, out{9}, user{81};

  void start(std::int32_t ms, std::int32_t weekday, long double value) {
    for (int c = 0; c < 8; ++c) in[c] = pv(value);
    host::library::clock::set(ms, weekday);
    l.lib.simStart(in.data(), out.data(), user.data());
  }
  // One cycle with the same reading on all channels; returns the alarm word.
  long double cycle(std::int32_t ms, std::int32_t weekday, const PinValue& reading,
                    const PinValue& tolerance) {
    for (int c = 0; c < 8; ++c) in[c] = reading;
    in[8] = tolerance;
    host::library::clock::set(ms, weekday);
    l.lib.calculate(in.data(), out.data(), user.data());
    for (int c = 1; c < 8; ++c) EXPECT_EQ(out[c], out[0]);
    return frame::toLongDouble(out[8]);
  }
};

TEST_F(DeviationHoldDll, ReadsTheClockOncePerSimStartAndCalculate) {
  const int before = host::library::clock::reads();
  start(1000, 1, 0);
  cycle(1100, 1, pv(0), pv(1));
  cycle(1200, 1, pv(50), pv(1));
  EXPECT_EQ(host::library::clock::reads() - before, 3);
}

TEST_F(DeviationHoldDll, HoldsAndTakesOverOnTheSimulatedClock) {
  struct Step {
    std::int32_t ms, weekday;
    long double reading, output, alarm;
  } steps[] = {
      {1000, 1, 0, 0, 0},          {1100, 1, 50, 0, 255},   // spike
      {2000, 1, 0, 0, 0},          {10000, 1, 50, 0, 255},  // persistent step
      {12900, 1, 60, 0, 255},      {12901, 1, 70, 70, 0},
      {86'399'000, 1, 0, 70, 255},  // hold across midnight
      {1900, 2, 0, 70, 255},       {1901, 2, 0, 0, 0},
      {10'800'000, 2, 9, 0, 255},  // clock set back an hour
      {7'200'500, 2, 9, 0, 255},   {7'203'400, 2, 9, 0, 255},
      {7'203'401, 2, 9, 9, 0},
  };
  start(1000, 1, 0);
  for (const auto& s : steps) {
    SCOPED_TRACE(s.ms);
    EXPECT_EQ(cycle(s.ms, s.weekday, pv(s.reading), pv(1)), s.alarm);
    EXPECT_EQ(out[0], pv(s.output));
  }
  EXPECT_EQ(l.lib.breaches, std::vector<std::string>{});
}

// The band is formed in the caller's precision: with a 64-bit significand
// 1 + 2^-60 lies inside 1 +- 2^-60 and 1 + 2^-59 outside; rounded to a
// 53-bit significand the band shrinks to the single value 1.
TEST_F(DeviationHoldDll, BandFollowsTheCallersPrecisionControl) {
  struct Case {
    std::uint16_t controlWord;
    long double reading;
    bool held;
  } cases[] = {{0x037F, 1 + 0x1p-60L, false},
               {0x037F, 1 + 0x1p-59L, true},
               {0x1332, 1 + 0x1p-59L, true},
               {0x027F, 1 + 0x1p-60L, true},
               {0x027F, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.controlWord);
    l.lib.settings.controlWord = c.controlWord;
    start(1000, 1, 1);
    EXPECT_EQ(cycle(1100, 1, pv(c.reading), pv(0x1p-60L)), c.held ? 255 : 0);
  }
  EXPECT_EQ(l.lib.breaches, std::vector<std::string>{});
}

TEST_F(DeviationHoldDll, SpecialValuesAreOutOfBandAndPassThroughAsBytes) {
  l.lib.settings.controlWord = 0x1332;
  for (const PinValue& v : specialValues()) {
    SCOPED_TRACE(hex(v));
    start(1000, 1, 5);
    const long double alarm = cycle(1100, 1, v, pv(1));
    const bool comparable = frame::isOrdered(v) && std::abs(frame::toLongDouble(v) - 5) <= 1;
    EXPECT_EQ(alarm, comparable ? 0 : 255);
    // When the hold ends the reading is taken over byte for byte.
    cycle(4001, 1, v, pv(1));
    EXPECT_EQ(out[0], v);
    EXPECT_EQ(user[0], v);
  }
  // A NaN tolerance puts every reading out of band; a sum that overflows
  // or has no value does not trap.
  start(1000, 1, 5);
  EXPECT_EQ(cycle(1100, 1, pv(5), frame::special::kSignallingNaN), 255);
  start(1000, 1, 0);
  const PinValue largest = frame::special::kLargest, infinity = frame::special::kPlusInfinity;
  EXPECT_EQ(cycle(1100, 1, largest, largest), 0);
  EXPECT_EQ(cycle(1200, 1, largest, largest), 0);  // largest + largest overflows
  start(1000, 1, -INFINITY);
  EXPECT_EQ(cycle(1100, 1, pv(0), infinity), 255);  // -inf + inf has no value
  EXPECT_EQ(l.lib.breaches, std::vector<std::string>{});
}

TEST(DeviationHoldRealClock, StepIsHeldForAbout2900msThenTakenOver) {
  Loaded l("DeviationHold");
  // The real GetLocalTime, not the simulated one.
  ASSERT_TRUE(host::library::redirectImport(
      l.lib.module(), "KERNEL32.dll", "GetLocalTime",
      reinterpret_cast<const void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetLocalTime"))));
  GuardedArray in(9), out(9), user(81);
  for (int c = 0; c < 9; ++c) in[c] = pv(c == 8 ? 1 : 0);
  l.lib.simStart(in.data(), out.data(), user.data());
  in[0] = pv(100);
  const auto begin = std::chrono::steady_clock::now();
  double heldFor = -1;
  while (std::chrono::steady_clock::now() - begin < std::chrono::seconds(6)) {
    l.lib.calculate(in.data(), out.data(), user.data());
    if (out[0] == pv(100)) {
      heldFor = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
      break;
    }
    ASSERT_EQ(out[0], pv(0));
    ASSERT_EQ(out[8], pv(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GT(heldFor, 2.85);
  EXPECT_LT(heldFor, 3.5);
  EXPECT_EQ(out[8], pv(0));
}

}  // namespace
}  // namespace dlltest

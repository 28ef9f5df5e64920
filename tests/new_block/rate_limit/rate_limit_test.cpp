/*
 * Runs the limiter one cycle at a time through the harness's Instance. The first test sets the
 * last output and both inputs by hand, then checks the output and the stored slot; the others
 * check which elements a call writes and how the pins are named.
 */
#include "tests/new_block/rate_limit/rate_limit.h"

#include <gtest/gtest.h>

#include "tests/harness.h"

namespace {

using namespace test;
using rate_limit::RateLimit;

// One cycle from a last output: what the output becomes.
TEST(RateLimit, MovesByAtMostTheStep) {
  struct Case {
    const char* what;
    PinValue last, reading, step, output;
  } cases[] = {
      {"within the step", pv(10), pv(11), pv(2), pv(11)},
      {"up by the step", pv(10), pv(20), pv(2), pv(12)},
      {"down by the step", pv(10), pv(-20), pv(2), pv(8)},
      {"the step's sign does not matter", pv(10), pv(20), pv(-5), pv(15)},
      {"a step of 0 holds", pv(-3), pv(5), pv(0), pv(-3)},
      {"a reading that is not a number holds", pv(5), kQuietNaN, pv(1), pv(5)},
      {"a step that is not a number lets the reading through", pv(5), pv(-40), kQuietNaN, pv(-40)},
      {"infinity is limited", pv(4), kPlusInfinity, pv(1), pv(5)},
      {"a reading within the step keeps its ten bytes", pv(0), kNegativeZero, pv(1), kNegativeZero},
  };
  for (const Case& c : cases) {
    Instance<RateLimit> b;
    // Setting the slot directly takes the place of an earlier cycle, so simStart is not needed.
    // From 10 with reading 20 and step -5, the bound is 10 + 5 = 15.
    b.user[0] = c.last;
    b.in[0] = c.reading;
    b.in[1] = c.step;
    b.calculate();
    EXPECT_EQ(b.out[0], c.output) << c.what;
    EXPECT_EQ(b.user[0], c.output) << c.what << ": the next cycle starts from the output";
  }
}

TEST(RateLimit, TouchesOnlyItsOutputAndItsSlot) {
  Instance<RateLimit> b;
  b.in[0] = pv(3);
  b.in[1] = pv(1);
  b.simStart();
  EXPECT_EQ(b.out[0], pv(3)) << "the first output is the first reading";
  // simStart has already written both places; the reset keeps its writes from counting as
  // calculate's.
  b.resetSentinels();
  b.in[0] = pv(7);
  b.in[1] = pv(1);
  b.calculate();
  EXPECT_EQ(Instance<RateLimit>::written(b.out), range(0, 0));
  EXPECT_EQ(Instance<RateLimit>::written(b.user), range(0, 0));
}

TEST(RateLimit, NamesItsPinsInCodePage1252) {
  frame::PinName name{};
  RateLimit::inputName(1, name);
  // The header spells the sign in UTF-8, two bytes; the pin name carries the single byte 0xB1.
  EXPECT_EQ(nameOf(name), "\xB1STEP");
  RateLimit::outputName(0, name);
  EXPECT_EQ(nameOf(name), "OUT");
}

}  // namespace

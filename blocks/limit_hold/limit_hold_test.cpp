#include "blocks/limit_hold/limit_hold.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "tests/harness.h"

namespace {

using namespace test;
using limit_hold::LimitHold;

template <class B>
class LimitHoldTest : public testing::Test {};
using Variants = testing::Types<LimitHold<16>, LimitHold<20>, LimitHold<32>>;
TYPED_TEST_SUITE(LimitHoldTest, Variants);

TYPED_TEST(LimitHoldTest, JudgesEveryReadingExactlyAgainst320) {
  const PinValue last = pv(21.5L);
  struct Case {
    PinValue reading;
    bool valid;
  } cases[] = {
      {pv(320), false},
      {pv(319.999L), true},
      {pv(std::nextafter(320.0L, 0.0L)), true},
      {pv(std::nextafter(320.0L, 1000.0L)), false},
      {pv(-5), true},
      {kNegativeZero, true},
      {PinValue{}, true},
      {kSmallestDenormal, true},
      {kPlusInfinity, false},
      {kMinusInfinity, true},
      {kLargest, false},
      {kLowest, true},
      {kQuietNaN, false},
      {kNegativeNaN, false},
      {kSignallingNaN, false},
      {kPseudoNaN, false},
      {kPseudoInfinity, false},
      {kUnnormal, false},
      {kNegativeUnnormal, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.reading));
    Instance<TypeParam> block;
    block.simStart();
    for (unsigned ch = 0; ch < TypeParam::kNumInputs; ++ch) block.in[ch] = last;
    block.calculate();
    // Only channel 1 gets the reading under test.
    block.in[1] = c.reading;
    block.calculate();
    EXPECT_EQ(block.out[1], c.valid ? c.reading : last);
    EXPECT_EQ(block.user[1], c.valid ? c.reading : last);
    EXPECT_EQ(block.out[TypeParam::kNumInputs], frame::fromInt32(c.valid ? 0 : 2));
    EXPECT_EQ(block.out[0], last);
  }
}

TYPED_TEST(LimitHoldTest, HoldsTheLastValidReadingUntilTheNextOne) {
  Instance<TypeParam> block;
  block.simStart();
  const unsigned ch = TypeParam::kNumInputs - 1;
  const unsigned alarm = TypeParam::kNumInputs;
  for (unsigned c = 0; c < TypeParam::kNumInputs; ++c) block.in[c] = pv(1);
  struct Step {
    long double reading, output;
    bool alarmed;
  } steps[] = {
      {400, 0, true}, {21.5L, 21.5L, false}, {400, 21.5L, true}, {500, 21.5L, true}, {22, 22, false}};
  for (const auto& s : steps) {
    block.in[ch] = pv(s.reading);
    block.calculate();
    EXPECT_EQ(block.out[ch], pv(s.output)) << static_cast<double>(s.reading);
    EXPECT_EQ(block.out[alarm],
              frame::fromInt32(s.alarmed ? static_cast<std::int32_t>(std::uint32_t{1} << ch) : 0));
  }
}

TYPED_TEST(LimitHoldTest, AlarmWordOfAllChannels) {
  Instance<TypeParam> block;
  block.simStart();
  for (unsigned c = 0; c < TypeParam::kNumInputs; ++c) block.in[c] = pv(1000);
  block.calculate();
  const long double expected =
      TypeParam::kNumInputs == 32 ? -1.0L : std::ldexp(1.0L, TypeParam::kNumInputs) - 1;
  EXPECT_EQ(block.out[TypeParam::kNumInputs], pv(expected));
  for (unsigned c = 0; c < TypeParam::kNumInputs; ++c) EXPECT_EQ(block.out[c], PinValue{});
}

TEST(LimitHold32, Channel31IsTheSignBit) {
  Instance<LimitHold<32>> block;
  block.simStart();
  block.in[31] = kPlusInfinity;
  block.calculate();
  EXPECT_EQ(block.out[32], pv(INT32_MIN));
}

TYPED_TEST(LimitHoldTest, TouchesOnlyItsOwnSlots) {
  constexpr unsigned n = TypeParam::kNumInputs;
  Instance<TypeParam> block;
  for (unsigned c = 0; c < n; ++c) block.in[c] = pv(c % 2 ? c + 0.5L : 1000);  // valid and invalid
  const auto inputBefore = block.in;
  block.simStart();
  EXPECT_EQ(Instance<TypeParam>::written(block.out), (std::set<std::size_t>{}));
  EXPECT_EQ(Instance<TypeParam>::written(block.user), range(0, n - 1));
  block.calculate();
  EXPECT_EQ(Instance<TypeParam>::written(block.out), range(0, n));
  EXPECT_EQ(Instance<TypeParam>::written(block.user), range(0, n - 1));
  EXPECT_EQ(block.in, inputBefore);
}

TYPED_TEST(LimitHoldTest, TwoInstancesDoNotInfluenceEachOther) {
  Instance<TypeParam> a, b;
  a.simStart();
  b.simStart();
  a.in[0] = pv(7);
  b.in[0] = pv(8);
  a.calculate();
  b.calculate();
  a.in[0] = b.in[0] = pv(999);
  a.calculate();
  b.calculate();
  EXPECT_EQ(a.out[0], pv(7));
  EXPECT_EQ(b.out[0], pv(8));
}

TYPED_TEST(LimitHoldTest, PinNames) {
  constexpr std::uint8_t n = TypeParam::kNumInputs;
  frame::PinName name;
  for (std::uint32_t ch : {0u, 1u, n - 1u, static_cast<unsigned>(n), n + 1u, 255u}) {
    SCOPED_TRACE(ch);
    TypeParam::inputName(static_cast<std::uint8_t>(ch), name);
    EXPECT_EQ(nameOf(name), numbered("IN", ch + 1));
    TypeParam::outputName(static_cast<std::uint8_t>(ch), name);
    EXPECT_EQ(nameOf(name), ch == n ? std::string("Meldung") : numbered("OUT", ch + 1));
  }
}

}  // namespace

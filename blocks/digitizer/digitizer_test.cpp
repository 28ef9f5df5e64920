#include "blocks/digitizer/digitizer.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>

#include "tests/harness.h"

namespace {

using namespace test;
using digitizer::Digitizer20;
using digitizer::Digitizer32;

const PinValue kHigh = pv(5);

// The outputs as a bit mask: bit b set when output b is 5.0; fails on any
// output that is neither 5.0 nor 0.0.
template <class B>
std::uint64_t outputBits(const Instance<B>& block) {
  std::uint64_t bits = 0;
  for (unsigned b = 0; b < B::kNumOutputs; ++b) {
    if (block.out[b] == kHigh)
      bits |= std::uint64_t{1} << b;
    else
      EXPECT_EQ(block.out[b], PinValue{}) << "output " << b;
  }
  return bits;
}

template <class B>
std::uint64_t digitize(const PinValue& input, PinValue* workValue = nullptr) {
  Instance<B> block;
  block.simStart();
  block.in[0] = input;
  block.calculate();
  if (workValue) *workValue = block.user[0];
  return outputBits(block);
}

struct Case {
  PinValue input;
  std::uint64_t d20, d32;
};

TEST(Digitizer, SplitsTheRoundedInputIntoBits) {
  const Case cases[] = {
      {pv(0), 0, 0},
      {pv(5), 0b101, 0b101},
      {pv(0.5L), 0, 0},
      {pv(1.5L), 0b10, 0b10},
      {pv(2.5L), 0b10, 0b10},
      {pv(3.5L), 0b100, 0b100},
      {pv(1048575), 0xFFFFF, 0xFFFFF},
      {pv(1048576), 0, 0x100000},
      {pv(4294967295.0L), 0xFFFFF, 0xFFFFFFFF},
      {pv(4294967296.0L), 0, 0},
      {pv(-0.4L), 0, 0},
      {pv(-0.6L), 0, 0xFFFFFFFF},
      {pv(-2), 0, 0xFFFFFFFE},
      {pv(-1e6L), 0, 0xFFF0BDC0},
      {kNegativeZero, 0, 0},
      {kSmallestDenormal, 0, 0},
      // The edges of the signed 64-bit range, and beyond.
      {pv(0x1p63L - 1), 0xFFFFF, 0xFFFFFFFF},
      {pv(-0x1p63L), 0, 0},
      {pv(0x1p63L), 0, 0},
      {pv(0x1p63L - 0.5L), 0, 0},
      {pv(-0x1p63L - 1), 0, 0},
      {pv(1e20L), 0, 0},
      {kLargest, 0, 0},
      {kPlusInfinity, 0, 0},
      {kMinusInfinity, 0, 0},
      {kQuietNaN, 0, 0},
      {kSignallingNaN, 0, 0},
      {kPseudoNaN, 0, 0},
      {kUnnormal, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.input));
    EXPECT_EQ(digitize<Digitizer20>(c.input), c.d20);
    EXPECT_EQ(digitize<Digitizer32>(c.input), c.d32);
  }
}

TEST(Digitizer, FollowsTheThreadsRoundingMode) {
  struct ModeCase {
    int mode;
    long double input;
    std::uint64_t d32;
  } cases[] = {{FE_DOWNWARD, 2.5L, 2},           {FE_UPWARD, 2.5L, 3},  {FE_TOWARDZERO, -2.7L, 0xFFFFFFFE},
               {FE_DOWNWARD, -0.4L, 0xFFFFFFFF}, {FE_UPWARD, -0.6L, 0}, {FE_TOWARDZERO, 3.9L, 3}};
  for (const auto& c : cases) {
    ASSERT_EQ(std::fesetround(c.mode), 0);
    const auto bits = digitize<Digitizer32>(pv(c.input));
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(bits, c.d32) << c.mode << " " << static_cast<double>(c.input);
  }
}

TEST(Digitizer, WorkValueKeepsTheInputOrItsReplacement) {
  struct WorkCase {
    PinValue input, work20, work32;
  } cases[] = {
      {pv(-2), PinValue{}, pv(-2)},
      {kMinusInfinity, PinValue{}, kMinusInfinity},
      {pv(-1e-4940L), PinValue{}, pv(-1e-4940L)},
      {kNegativeZero, kNegativeZero, kNegativeZero},
      {kNegativeNaN, kNegativeNaN, kNegativeNaN},
      {kNegativeUnnormal, kNegativeUnnormal, kNegativeUnnormal},
      {pv(7.25L), pv(7.25L), pv(7.25L)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.input));
    PinValue work;
    digitize<Digitizer20>(c.input, &work);
    EXPECT_EQ(work, c.work20);
    digitize<Digitizer32>(c.input, &work);
    EXPECT_EQ(work, c.work32);
  }
}

template <class B>
void checkSlots() {
  Instance<B> block;
  block.in[0] = pv(12345);
  const auto inputBefore = block.in;
  block.simStart();
  EXPECT_EQ(Instance<B>::written(block.user), (std::set<std::size_t>{}));
  EXPECT_EQ(Instance<B>::written(block.out), range(0, B::kNumOutputs - 1));
  EXPECT_EQ(outputBits(block), 0u);  // all 0.0 until the first cycle
  block.resetSentinels();
  block.in[0] = pv(12345);
  block.calculate();
  EXPECT_EQ(Instance<B>::written(block.user), (std::set<std::size_t>{0}));
  EXPECT_EQ(Instance<B>::written(block.out), range(0, B::kNumOutputs - 1));
  EXPECT_EQ(block.in, inputBefore);
}

TEST(Digitizer, TouchesOnlyItsOwnSlots) {
  checkSlots<Digitizer20>();
  checkSlots<Digitizer32>();
}

template <class B>
void checkNames() {
  frame::PinName name;
  std::memset(&name, 0x5A, sizeof name);
  const frame::PinName untouched = name;
  for (unsigned ch : {1u, 2u, 255u}) {
    B::inputName(static_cast<std::uint8_t>(ch), name);
    EXPECT_EQ(std::memcmp(&name, &untouched, sizeof name), 0) << ch;
  }
  B::inputName(0, name);
  EXPECT_EQ(nameOf(name), "E");
  for (unsigned ch : {0u, 1u, B::kNumOutputs - 1u, 255u}) {
    B::outputName(static_cast<std::uint8_t>(ch), name);
    EXPECT_EQ(nameOf(name), numbered("D", ch));
  }
}

TEST(Digitizer, PinNames) {
  checkNames<Digitizer20>();
  checkNames<Digitizer32>();
}

}  // namespace

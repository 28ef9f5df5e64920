/*
 * Checks the building blocks under the pins: how 80-bit values are built, classified, compared and
 * rounded from their bits, how pin names are written, how a clock reading is formed and how
 * processor features are judged. Most tests walk a table of cases and name the failing row through
 * a trace or message. Where the FPU can answer the same question, its answer is the reference, so
 * the bit-level code has to agree with it for odd encodings too. The rounding test changes the
 * thread's rounding mode and puts it back to nearest for the tests after it.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <climits>
#include <cmath>
#include <random>

#include "frame/clock.h"
#include "frame/cpu.h"
#include "frame/fpu.h"
#include "frame/pin.h"
#include "frame/pin_name.h"
#include "frame/utf8_name.h"
#include "tests/harness.h"

namespace {

using namespace test;
using frame::PinClass;
using frame::PinName;

// A 64-bit significand holds every 32-bit integer, so equality is exact here. INT32_MIN is the
// edge to watch: its magnitude, 2^31, does not fit a std::int32_t, so a plain negation would
// overflow.
TEST(PinValue, FromInt32IsExact) {
  for (std::int32_t n : {0, 1, -1, 2, 5, 7, 255, 320, 2900, 65535, 1048575, 86399999, -86400000, INT32_MAX,
                         INT32_MIN, INT32_MIN + 1}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(frame::fromInt32(n), pv(static_cast<long double>(n)));
  }
  // 5 is 1.25 x 2^2: the exponent field is 16383 + 2 = 0x4001, and the significand 1.01 in binary,
  // with its leading 1 stored, starts with 0xA0.
  EXPECT_EQ(hex(frame::fromInt32(5)), "4001a000000000000000");
  EXPECT_EQ(frame::fromInt32(0), PinValue{});
}

// The x87 format stores the significand's leading bit, so exponent and leading bit can disagree. A
// nonzero exponent with that bit clear is unsupported and compares as unordered, like a NaN;
// exponent 0 with the bit set is still a usable number and counts as denormal.
TEST(PinValue, ClassifiesEncodingsAsTheFpuDoes) {
  struct Case {
    PinValue v;
    PinClass c;
  } cases[] = {
      {PinValue{}, PinClass::Zero},
      {kNegativeZero, PinClass::Zero},
      {kSmallestDenormal, PinClass::Denormal},
      {kPseudoDenormal, PinClass::Denormal},
      {pv(1.5L), PinClass::Normal},
      {kLargest, PinClass::Normal},
      {kPlusInfinity, PinClass::Infinite},
      {kMinusInfinity, PinClass::Infinite},
      {kQuietNaN, PinClass::QuietNaN},
      {kNegativeNaN, PinClass::QuietNaN},
      {kSignallingNaN, PinClass::SignallingNaN},
      {kPseudoNaN, PinClass::Unsupported},
      {kPseudoInfinity, PinClass::Unsupported},
      {kUnnormal, PinClass::Unsupported},
  };
  for (const auto& [v, c] : cases) {
    SCOPED_TRACE(hex(v));
    EXPECT_EQ(frame::classify(v), c);
    // The FPU's own quiet comparison agrees on which values are ordered.
    EXPECT_EQ(frame::isOrdered(v), !std::isunordered(ld(v), 0.0L));
    EXPECT_EQ(frame::isFinite(v), c == PinClass::Zero || c == PinClass::Denormal || c == PinClass::Normal);
  }
}

// Integers below 2^31 in magnitude read back from their bits; anything
// with a fraction, too large, or not a number does not.
TEST(PinValue, ExactInt32ReadsBackSmallIntegersOnly) {
  for (std::int32_t n :
       {0, 1, -1, 2, 3, 5, 2900, 65535, 86399999, -86400000, -86399999, INT32_MAX, INT32_MIN + 1}) {
    SCOPED_TRACE(n);
    // No case equals 12345, so a call that returns true without storing a result fails the next
    // check.
    std::int32_t back = 12345;
    ASSERT_TRUE(frame::exactInt32(frame::fromInt32(n), back));
    EXPECT_EQ(back, n);
  }
  std::int32_t back;
  ASSERT_TRUE(frame::exactInt32(kNegativeZero, back));
  EXPECT_EQ(back, 0);
  // The bound is on the magnitude, so -2^31 is refused although it would fit the type. In the last
  // two rows the exponent is 30, which leaves the low 33 bits as the fraction: the first has
  // fraction bits set, and the second has its leading bit clear, which makes it an unnormal.
  for (const PinValue& v : {pv(0.5L), pv(1.5L), pv(-2.25L), pv(86399999.5L), pv(0x1p31L), pv(-0x1p31L),
                            pv(1e12L), kSmallestDenormal, kPseudoDenormal, kPlusInfinity, kQuietNaN,
                            kUnnormal, frame::makePinValue(false, 16383 + 30, 0xFFFFFFFF00000001u),
                            frame::makePinValue(false, 16383 + 30, 0x7FFFFFFF00000000u)}) {
    SCOPED_TRACE(hex(v));
    EXPECT_FALSE(frame::exactInt32(v, back));
  }
}

// The bit comparison must give exactly what the FPU's quiet comparison
// gives, for every encoding.
TEST(PinValue, IsBelowMatchesTheFpuComparison) {
  const PinValue limit = frame::fromInt32(320);
  std::vector<PinValue> values = {PinValue{},
                                  kNegativeZero,
                                  kSmallestDenormal,
                                  kPseudoDenormal,
                                  kPlusInfinity,
                                  kMinusInfinity,
                                  kQuietNaN,
                                  kNegativeNaN,
                                  kSignallingNaN,
                                  kPseudoNaN,
                                  kPseudoInfinity,
                                  kUnnormal,
                                  kNegativeUnnormal,
                                  kLargest,
                                  kLowest,
                                  limit,
                                  pv(319.999L),
                                  pv(-320.0L),
                                  pv(320.0000001L),
                                  pv(1e-4000L),
                                  pv(std::nextafter(320.0L, 0.0L)),
                                  pv(std::nextafter(320.0L, 1000.0L))};
  std::mt19937_64 random(12345);
  // A random exponent would almost never meet the limit's, so each round also adds a value that
  // shares it: 320 is 1.25 x 2^8, and 16383 + 8 = 0x4007. With the leading bit forced on, those
  // values have magnitudes from 256 up to 512, on both sides of the limit.
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t m = random();
    const auto se = static_cast<std::uint16_t>(random());
    values.push_back(frame::makePinValue((se & 0x8000) != 0, se & 0x7FFF, m));
    // Values near the limit, where only the significand decides.
    values.push_back(frame::makePinValue((se & 1) != 0, 0x4007, m | 0x8000000000000000u));
  }
  for (const auto& v : values) {
    SCOPED_TRACE(hex(v));
    // std::isless is false for unordered operands, so a NaN or an unsupported encoding must come
    // out as not below the limit.
    ASSERT_EQ(frame::isBelow(v, limit), std::isless(ld(v), 320.0L));
  }
}

// Whether a value fits is judged after rounding. 2^63 - 0.5 lies halfway between 2^63 - 1 and
// 2^63; nearest picks the even one, 2^63, which is too large, while rounding down gives INT64_MAX,
// which fits.
TEST(PinValue, RoundToInt64FollowsTheRoundingModeAndRejectsWhatDoesNotFit) {
  // k is compared only where fits is true, so the 0 in the refused rows is a filler.
  struct Case {
    int mode;
    long double x;
    bool fits;
    std::int64_t k;
  } cases[] = {
      {FE_TONEAREST, 2.5L, true, 2},
      {FE_TONEAREST, 3.5L, true, 4},
      {FE_TONEAREST, -0.6L, true, -1},
      {FE_DOWNWARD, 2.5L, true, 2},
      {FE_UPWARD, 2.5L, true, 3},
      {FE_TOWARDZERO, -2.7L, true, -2},
      {FE_TONEAREST, -0x1p63L, true, INT64_MIN},
      {FE_TONEAREST, 0x1p63L - 1, true, INT64_MAX},
      {FE_TONEAREST, 0x1p63L - 0.5L, false, 0},  // rounds to 2^63
      {FE_DOWNWARD, 0x1p63L - 0.5L, true, INT64_MAX},
      {FE_TONEAREST, 0x1p63L, false, 0},
      {FE_TONEAREST, -0x1p63L - 1, false, 0},
      {FE_TONEAREST, 1e20L, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " x " << static_cast<double>(c.x));
    ASSERT_EQ(std::fesetround(c.mode), 0);
    std::int64_t k = 12345;
    const bool fits = frame::roundToInt64(pv(c.x), frame::roundingControl(), k);
    // Restored before the checks, so that a failed one cannot leave its mode to later code.
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(fits, c.fits);
    if (c.fits) {
      EXPECT_EQ(k, c.k);
    }
  }
  std::int64_t k = 0;
  for (const auto& v : {kPlusInfinity, kMinusInfinity, kQuietNaN, kSignallingNaN, kPseudoNaN, kUnnormal}) {
    // Cleared for each value, so that a flag found afterwards is this call's own. FISTP would
    // raise the invalid flag for these operands; the integer rounding must refuse them without
    // leaving a trace in the FPU state.
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_FALSE(frame::roundToInt64(v, frame::Rounding::Nearest, k)) << hex(v);
    EXPECT_FALSE(std::fetestexcept(FE_INVALID)) << hex(v);
  }
}

TEST(PinName, NumberedNamesAreDecimalWithALengthByte) {
  struct Case {
    const char* prefix;
    std::uint32_t number;
    const char* expected;
  } cases[] = {{"IN", 1, "IN1"},
               {"OUT", 9, "OUT9"},
               {"D", 0, "D0"},
               {"IN", 256, "IN256"},
               {"", 4294967295u, "4294967295"}};
  for (const auto& c : cases) {
    PinName name;
    // The fill makes a stray write visible: the byte just after the name must still be 0xEE, which
    // also shows that no terminating NUL is added.
    std::memset(&name, 0xEE, sizeof name);
    frame::writeNumberedName(name, c.prefix, c.number);
    EXPECT_EQ(nameOf(name), c.expected);
    // Nothing past the name is touched.
    EXPECT_EQ(static_cast<std::uint8_t>(name.chars[name.length]), 0xEE);
  }
}

// The length is a single byte, so 254 + 3 = 257 characters would wrap to 1 if not cut. Only the
// first digit of 123 still fits; with a prefix of 300, the number is lost altogether.
TEST(PinName, LongNamesAreCutTo255Characters) {
  const std::string prefix(254, 'x');
  PinName name;
  std::memset(&name, 0, sizeof name);
  frame::writeNumberedName(name, prefix, 123);
  EXPECT_EQ(name.length, 255);
  EXPECT_EQ(nameOf(name), prefix + "1");
  frame::writeNumberedName(name, std::string(300, 'y'), 7);
  EXPECT_EQ(nameOf(name), std::string(255, 'y'));
}

TEST(PinName, SpecialNamesAreCopiedWithTheirLength) {
  static constexpr auto special = frame::utf8Name(u8"±Abweich");
  PinName name;
  // Leaves an older name with length 3 behind, so the special name has to replace the length as
  // well as the characters.
  frame::writeNumberedName(name, "IN", 9);
  frame::writeSpecialName(name, special);
  EXPECT_EQ(name.length, 8);
  // The sign takes two bytes in UTF-8 but one, 0xB1, in the pin name, hence length 8 rather than
  // 9. The literal is split because the A and b that follow would otherwise be read as digits of
  // the hex escape.
  EXPECT_EQ(nameOf(name),
            "\xB1"
            "Abweich");
}

TEST(Clock, ReadingCountsMillisecondsOfTheDayAndIsoWeekdays) {
  EXPECT_EQ(frame::clockReading(0, 0, 0, 0, 1).msOfDay, 0);
  EXPECT_EQ(frame::clockReading(23, 59, 59, 999, 1).msOfDay, 86399999);
  // 12 x 3600000 + 34 x 60000 + 56 x 1000 + 789 = 45296789.
  EXPECT_EQ(frame::clockReading(12, 34, 56, 789, 1).msOfDay, 45296789);
  // The weekday argument counts from Sunday as 0, and only that value is remapped; 1 to 6 already
  // match the ISO numbers.
  EXPECT_EQ(frame::clockReading(0, 0, 0, 0, 0).isoWeekday, 7);  // Sunday
  EXPECT_EQ(frame::clockReading(0, 0, 0, 0, 1).isoWeekday, 1);  // Monday
  EXPECT_EQ(frame::clockReading(0, 0, 0, 0, 6).isoWeekday, 6);  // Saturday
}

// The forms chosen from the bits a processor and its system report: SSE2
// from leaf 1 EDX alone, AVX2 only with AVX, XSAVE turned on, the YMM state
// kept by the system, and AVX2 itself.
TEST(Cpu, ChoicesFollowTheBitsGiven) {
  // These bits belong to different registers: SSE and SSE2 to leaf 1 EDX, XSAVE and AVX to leaf 1
  // ECX, and AVX2 to leaf 7 EBX. A bit counts only in its own place in a row.
  constexpr std::uint32_t kSse = 1u << 25, kSse2 = 1u << 26, kOsXsave = 1u << 27, kAvx = 1u << 28,
                          kAvx2 = 1u << 5;
  // The last number in each set of features is the mask of register states the system keeps: bit 1
  // for XMM and bit 2 for YMM. AVX2 needs both, so 7 passes while 3 (no YMM) and 5 (no XMM) do
  // not. The refusing rows around the accepted one mostly take away a single condition, so a check
  // that is dropped shows up by name.
  struct Case {
    const char* what;
    frame::CpuFeatures f;
    bool sse2, avx2;
  } cases[] = {
      {"no leaf 1", {false, kOsXsave | kAvx, kSse | kSse2, true, kAvx2, 6}, false, false},
      {"a processor before SSE2", {true, 0, kSse, false, 0, 0}, false, false},
      {"SSE2 alone", {true, 0, kSse | kSse2, false, 0, 0}, true, false},
      {"the SSE2 bit in ECX", {true, kSse2, kSse, false, 0, 0}, false, false},
      {"AVX2 and the state kept", {true, kOsXsave | kAvx, kSse | kSse2, true, kAvx2, 7}, true, true},
      {"AVX2, YMM state not kept", {true, kOsXsave | kAvx, kSse | kSse2, true, kAvx2, 3}, true, false},
      {"AVX2, XMM state not kept", {true, kOsXsave | kAvx, kSse | kSse2, true, kAvx2, 5}, true, false},
      {"AVX2 without XSAVE turned on", {true, kAvx, kSse | kSse2, true, kAvx2, 7}, true, false},
      {"AVX2 without AVX", {true, kOsXsave, kSse | kSse2, true, kAvx2, 7}, true, false},
      {"AVX without AVX2", {true, kOsXsave | kAvx, kSse | kSse2, true, 0, 7}, true, false},
      {"no leaf 7", {true, kOsXsave | kAvx, kSse | kSse2, false, kAvx2, 7}, true, false},
      {"the AVX2 bit in the wrong place",
       {true, kOsXsave | kAvx, kSse | kSse2, true, 1u << 4, 7},
       true,
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frame::hasSse2(c.f), c.sse2) << c.what;
    EXPECT_EQ(frame::hasAvx2(c.f), c.avx2) << c.what;
  }
}

}  // namespace

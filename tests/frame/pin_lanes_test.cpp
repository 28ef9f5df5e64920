// Band decisions from pin keys: never one that the FPU's sums contradict in
// any precision or rounding mode, a decision wherever the keys make it
// plain, and the same answers in eight lanes as one channel at a time.
#include "frame/pin_lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <vector>

#include "frame/fpu.h"
#include "tests/harness.h"

namespace {

using namespace test;
using frame::Band;
using frame::bandOf;
using frame::keyOf;

struct Triple {
  PinValue x, a, t;
};

std::ostream& operator<<(std::ostream& os, const Triple& c) {
  return os << "x " << testing::PrintToString(c.x) << ", a " << testing::PrintToString(c.a) << ", t "
            << testing::PrintToString(c.t);
}

// Readings inside and outside bands of every width and scale, on and near
// the band's edges as the current control word rounds them, in steps of
// the keys' unit and of the last bit, and every special encoding in every
// place.
std::vector<Triple> triples(std::mt19937_64& random) {
  const auto unit = [&] { return unitDraw(random); };
  const auto& specials = frame::special::all();
  std::vector<Triple> v;
  for (int i = 0; i < 20000; ++i) {
    const int scale = static_cast<int>(random() % 41) - 20;
    const long double a = std::ldexp(unit() - 0.3L, scale);
    long double t = std::ldexp(unit(), scale - static_cast<int>(random() % 24));
    if (random() % 10 == 0) t = -t;
    const long double edge = random() % 2 ? a + t : a - t;
    // The keys' unit at the largest exponent of the three, give or take.
    const long double keyUnit = std::ldexp(1.0L, std::ilogb(std::fmax(std::fabs(a), std::fabs(t))) - 15);
    long double x;
    switch (random() % 4) {
      case 0:
        x = edge + keyUnit * (static_cast<long double>(random() % 13) - 6 + unit());
        break;
      case 1:
        x = edge;
        for (int k = static_cast<int>(random() % 4); k > 0; --k)
          x = std::nextafter(x, random() % 2 ? 1e30L : -1e30L);
        break;
      case 2:
        x = a + 2 * t * (unit() - 0.5L) * 1.2L;
        break;
      default:
        x = std::ldexp(unit() - 0.5L, static_cast<int>(random() % 80) - 40);
        break;
    }
    Triple c{pv(x), pv(a), pv(t)};
    if (random() % 8 == 0) {
      PinValue* slot[] = {&c.x, &c.a, &c.t};
      *slot[random() % 3] = specials[random() % specials.size()];
    }
    if (random() % 50 == 0)
      c = {pv(std::ldexp(unit(), 16300)), pv(std::ldexp(unit(), 16300)), pv(std::ldexp(unit(), 16300))};
    if (random() % 50 == 0)
      c = {pv(std::ldexp(unit(), -16370)), pv(std::ldexp(unit(), -16370)), pv(std::ldexp(unit(), -16375))};
    v.push_back(c);
  }
  return v;
}

TEST(PinLanes, KeysDecideOnlyWhatTheSumsConfirm) {
  std::mt19937_64 random(11);
  const std::uint16_t saved = frame::controlWord();
  for (std::uint16_t precision : {0x0000, 0x0200, 0x0300}) {
    for (std::uint16_t rounding : {0x0000, 0x0400, 0x0800, 0x0C00}) {
      const auto mode = static_cast<std::uint16_t>(0x107F | precision | rounding);
      SCOPED_TRACE(testing::Message() << "control word " << std::hex << mode);
      setControlWord(mode);
      std::size_t decided = 0;
      const std::vector<Triple> cases = triples(random);
      for (const Triple& c : cases) {
        const Band b = bandOf(keyOf(c.x), keyOf(c.a), keyOf(c.t));
        if (b == Band::Unsure) continue;
        ++decided;
        const bool inside = fpuInBand(ld(c.x), ld(c.a), ld(c.t));
        if (inside != (b == Band::Inside)) {
          setControlWord(saved);
          FAIL() << c << ": the keys say " << (b == Band::Inside ? "inside" : "outside");
        }
      }
      // Most of these lie near an edge; still, the keys decide the clear ones.
      EXPECT_GT(decided, cases.size() / 3);
      asm volatile("fnclex");
    }
  }
  setControlWord(saved);
}

TEST(PinLanes, KeysDecideWhatIsPlain) {
  struct Case {
    const char* what;
    PinValue x, a, t;
    Band expected;
  };
  const Case cases[] = {
      {"well inside", pv(101.25L), pv(100), pv(5), Band::Inside},
      {"well inside, below", pv(-3.5L), pv(-1), pv(4), Band::Inside},
      {"well above", pv(200), pv(100), pv(5), Band::Outside},
      {"well below", pv(-50), pv(100), pv(5), Band::Outside},
      {"a jump across the 32-bit range", pv(-2.1e9L), pv(150.75L), pv(296), Band::Outside},
      {"zeros in a wide band", kNegativeZero, PinValue{}, pv(296), Band::Inside},
      {"a negative tolerance empties the band", pv(100), pv(100), pv(-1e9L), Band::Outside},
      {"NaN reading", kQuietNaN, pv(1), pv(1), Band::Outside},
      {"signalling NaN reading", kSignallingNaN, pv(1), pv(1), Band::Outside},
      {"pseudo-NaN accepted reading", pv(1), kPseudoNaN, pv(1), Band::Outside},
      {"NaN tolerance", pv(1), pv(1), kIndefinite, Band::Outside},
      {"exactly on the top edge", pv(105), pv(100), pv(5), Band::Unsure},
      {"just past the bottom edge", pv(94.9999L), pv(100), pv(5), Band::Unsure},
      {"a tolerance below the keys' resolution", pv(1), pv(1), pv(1e-30L), Band::Unsure},
      {"an infinity, or a NaN with low bits only", kPlusInfinity, pv(1), pv(1), Band::Unsure},
      {"an infinite tolerance", pv(1), pv(1), kPlusInfinity, Band::Unsure},
      {"an unsupported encoding that might compare", kUnnormal, pv(1), pv(1e6L), Band::Unsure},
      {"sums that may overflow", kLargest, frame::makePinValue(false, 0x7FFD, 1ull << 63), kLargest,
       Band::Unsure},
      {"denormals only", kSmallestDenormal, PinValue{}, kPseudoDenormal, Band::Unsure},
      {"no exponent past 16", frame::makePinValue(false, 16, 1ull << 63), PinValue{},
       frame::makePinValue(false, 0, 1ull << 62), Band::Unsure},
      // A denormal's exponent reads as 0 but scales as 1: near the smallest
      // normals its top bits are worth twice what they seem.
      {"denormals beside the smallest normals", frame::makePinValue(false, 0, 0xFFFF000000000000u),
       frame::makePinValue(false, 1, 1ull << 63), frame::makePinValue(false, 0, 1ull << 62), Band::Unsure},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bandOf(keyOf(c.x), keyOf(c.a), keyOf(c.t)), c.expected) << c.what;
    // Eight channels alike: the lanes decide them all, or none.
    const PinValue x[8] = {c.x, c.x, c.x, c.x, c.x, c.x, c.x, c.x},
                   a[8] = {c.a, c.a, c.a, c.a, c.a, c.a, c.a, c.a};
    std::uint32_t outside = 0;
    if (frame::bandByKeys8(x, a, c.t, outside)) {
      EXPECT_NE(c.expected, Band::Unsure) << c.what;
      EXPECT_EQ(outside, c.expected == Band::Outside ? 0xFFu : 0u) << c.what;
    } else {
      EXPECT_TRUE(c.expected == Band::Unsure || !frame::useAvx2) << c.what;
    }
  }
}

// The lanes against one channel at a time, over keys that mix every class:
// whatever the lanes decide, each channel decides alike, and they decide
// every set of eight that each channel decides.
TEST(PinLanes, EightLanesDecideAsOneChannelAtATime) {
  if (!frame::useAvx2) GTEST_SKIP() << "the AVX2 lanes do not run here; the FPU decides every band";
  std::mt19937_64 random(8);
  const auto unit = [&] { return unitDraw(random); };
  const auto& specials = frame::special::all();
  const auto value = [&](int scale) {
    switch (random() % 6) {
      case 0:
        return specials[random() % specials.size()];
      case 1:
        return frame::makePinValue(random() % 2, static_cast<std::uint16_t>(random()), random());
      case 2:
        return pv(std::ldexp(unit() - 0.5L, scale + static_cast<int>(random() % 40) - 20));
      default:
        return pv(std::ldexp(unit() - 0.3L, scale));
    }
  };
  int allDecided = 0;
  for (int i = 0; i < 50000; ++i) {
    const int scale = static_cast<int>(random() % 200) - 100;
    PinValue x[8], a[8];
    const PinValue t = random() % 4 == 0 ? value(scale) : pv(std::ldexp(unit(), scale));
    for (int c = 0; c < 8; ++c) {
      a[c] = value(scale);
      x[c] = random() % 4 == 0 ? value(scale) : pv(ld(a[c]) + 2 * ld(t) * (unit() - 0.5L));
    }
    bool each = true;
    std::uint32_t outside = 0;
    for (unsigned c = 0; c < 8; ++c) {
      const Band b = bandOf(keyOf(x[c]), keyOf(a[c]), keyOf(t));
      each &= b != Band::Unsure;
      outside |= static_cast<std::uint32_t>(b == Band::Outside) << c;
    }
    std::uint32_t lanesOutside = 0xDEAD;
    const bool lanes = frame::bandByKeys8(x, a, t, lanesOutside);
    SCOPED_TRACE(testing::Message() << "round " << i << ", tolerance " << testing::PrintToString(t));
    if (lanes) {
      ASSERT_TRUE(each);
      ASSERT_EQ(lanesOutside, outside);
    }
    if (each && keyOf(t).number()) {
      ASSERT_TRUE(lanes);
    }
    allDecided += lanes;
  }
  EXPECT_GT(allDecided, 5000);
}

// The starts' lanes read each pin as exactInt32() does, or give up, and
// compare its value with two limits: over exact integers of every size and
// sign, values a bit away from them and every special encoding, in every
// lane, with the limits on and beside the values.
TEST(PinLanes, EightLanesReadIntegersAsOneAtATime) {
  if (!frame::hasAvx2(frame::readCpuFeatures())) GTEST_SKIP() << "this processor has no AVX2";
  std::vector<PinValue> values = {PinValue{}, kNegativeZero};
  for (std::int64_t n : {1LL, -1LL, 2LL, 2900LL, 86'399'999LL, -86'400'000LL, (1LL << 30) + 1,
                         (1LL << 31) - 1, -((1LL << 31) - 1), 1LL << 31, -(1LL << 31), 1LL << 40}) {
    values.push_back(pv(static_cast<long double>(n)));
    values.push_back(pv(static_cast<long double>(n) + 0.5L));
    PinValue lowBit = pv(static_cast<long double>(n));
    lowBit.bytes[0] |= 1;  // a fraction far below the point, or an unnormal's bit
    values.push_back(lowBit);
  }
  for (const PinValue& v : frame::special::all()) values.push_back(v);
  // Exponent 0 with bits in the high half of the significand only: no zero.
  values.push_back(frame::makePinValue(false, 0, 1ull << 63));
  values.push_back(frame::makePinValue(true, 0, 1ull << 32));
  std::mt19937_64 random(31);
  for (int i = 0; i < 20000; ++i) {
    PinValue pins[8];
    std::int32_t n[8] = {};
    bool allExact = true;
    // Mostly small integers, so that all eight are often exact.
    for (auto& p : pins)
      p = random() % 10 < 7 ? frame::fromInt32(static_cast<std::int32_t>(random() % 20'000) - 5'000)
                            : values[random() % values.size()];
    for (int c = 0; c < 8; ++c) allExact &= frame::exactInt32(pins[c], n[c]);
    // One limit on or just below a value, the other anywhere near them.
    const std::int64_t nearValue = std::int64_t{n[random() % 8]} - static_cast<std::int64_t>(random() % 3);
    const auto limitA = static_cast<std::int32_t>(std::max<std::int64_t>(nearValue, INT32_MIN));
    const auto limitB = static_cast<std::int32_t>(random() % 20'000) - 5'000;
    std::uint32_t a = 0xDEAD, b = 0xDEAD;
    SCOPED_TRACE(testing::Message() << "round " << i);
    ASSERT_EQ(frame::avx2::zeroOrAbove8(pins, limitA, limitB, a, b), allExact);
    if (!allExact) continue;
    std::uint32_t expectedA = 0, expectedB = 0;
    for (unsigned c = 0; c < 8; ++c) {
      expectedA |= static_cast<std::uint32_t>(n[c] == 0 || n[c] > limitA) << c;
      expectedB |= static_cast<std::uint32_t>(n[c] == 0 || n[c] > limitB) << c;
    }
    ASSERT_EQ(a, expectedA);
    ASSERT_EQ(b, expectedB);
  }
}

}  // namespace

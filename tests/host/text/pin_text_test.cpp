// Pin values as text, both ways: the spellings, the shortest decimals, the
// range, and the fast paths against the exact ones (the C library's strtold
// and snprintf alone) over random and hand-picked values. Built natively and
// for win32, whose C library converts otherwise: the win32 run is the one
// that counts.
#include "host/text/pin_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

using namespace test;
using host::text::formatPinValue;
using host::text::parsePinValue;

std::string hexOf(const PinValue& v) {
  char t[32];
  std::snprintf(t, sizeof t, "0x%04x%016llx", static_cast<unsigned>(frame::signAndExponent(v)),
                static_cast<unsigned long long>(frame::significand(v)));
  return t;
}

std::string exactText(const PinValue& v) {
  char t[host::text::kMaxPinText];
  return std::string(t, host::text::exact::formatPinValue(v, t));
}

PinValue read(const std::string& text) {
  PinValue v{};
  EXPECT_TRUE(parsePinValue(text, v)) << text;
  return v;
}

// What the fast path gives for `text` is what strtold gives, the text the
// value is written as is the exact path's and reads back, and the text the
// reader found from the digits, where it did, is that text.
void agree(const std::string& text) {
  PinValue fast{}, slow{};
  host::text::PinDigits shortest;
  const bool fastOk = parsePinValue(text, fast, nullptr, &shortest),
             slowOk = host::text::exact::parsePinValue(text, slow);
  ASSERT_EQ(fastOk, slowOk) << text;
  if (!fastOk) return;
  ASSERT_EQ(hexOf(fast), hexOf(slow)) << text;
  const std::string written = formatPinValue(fast);
  ASSERT_EQ(written, exactText(fast)) << text;
  if (shortest.count) {
    char t[host::text::kMaxPinText];
    ASSERT_EQ(std::string(t, host::text::formatDigits(shortest, t)), written) << text;
  }
  PinValue back{};
  ASSERT_TRUE(host::text::exact::parsePinValue(written, back)) << written;
  ASSERT_EQ(hexOf(back), hexOf(fast)) << text << " written as " << written;
}

TEST(PinText, NumbersAreWrittenAsTheirShortestDecimal) {
  const struct {
    PinValue value;
    std::string text;
  } cases[] = {
      {pv(1), "1"},
      {frame::makePinValue(false, 0x3FFF, 0x8000000000000000u), "1"},  // 0x3fff8000000000000000
      {pv(21.5L), "21.5"},
      {pv(-0.001L), "-0.001"},
      {read("0.1"), "0.1"},
      {read("21.37"), "21.37"},
      {read("1.000"), "1"},
      {read("00012.50"), "12.5"},
      {pv(2147483647), "2147483647"},
      {pv(-2147483648.0L), "-2147483648"},
      {pv(4294967295.0L), "4294967295"},
      {pv(1e20L), "100000000000000000000"},
      {pv(1e21L), "1e+21"},
      {read("1e-7"), "0.0000001"},
      {read("1.5e-8"), "1.5e-8"},
      {read("123456789012345678"), "123456789012345678"},
      {read("0.30000000000000000001"), "0.3"},  // more digits than the value holds
      {read("1e4000"), "1e+4000"},
      {read("-2.5e-4000"), "-2.5e-4000"},
      {kNegativeZero, "-0"},
      {pv(0), "0"},
      {kPlusInfinity, "inf"},
      {kMinusInfinity, "-inf"},
      {kQuietNaN, "nan"},
      {kIndefinite, "-nan"},
      {kSignallingNaN, "0x7fffa000000000000001"},
      {kPseudoDenormal, hexOf(kPseudoDenormal)},
      {kUnnormal, hexOf(kUnnormal)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatPinValue(c.value), c.text) << hexOf(c.value);
    EXPECT_EQ(exactText(c.value), c.text) << hexOf(c.value);
  }
  // 1/3 takes 20 digits.
  EXPECT_EQ(formatPinValue(pv(1.0L / 3)), "0.33333333333333333334");
}

TEST(PinText, TheUsualSpellingsOfSpecialValuesAreRead) {
  for (const char* nan : {"nan", "NaN", "NAN", "+nan", "1.#QNAN", "1.#IND"})
    EXPECT_EQ(read(nan), kQuietNaN) << nan;
  for (const char* nan : {"-nan", "-NaN", "-1.#IND"}) EXPECT_EQ(read(nan), kIndefinite) << nan;
  for (const char* inf : {"inf", "Inf", "INF", "+inf", "infinity", "Infinity", "INFINITY", "1.#INF"})
    EXPECT_EQ(read(inf), kPlusInfinity) << inf;
  for (const char* inf : {"-inf", "-Inf", "-INF", "-Infinity", "-1.#INF"})
    EXPECT_EQ(read(inf), kMinusInfinity) << inf;
  for (const char* bad : {"", "abc", "1,5", "0x12", "nan(1)", "infinit", "0x1p3", "1e", "--1", ".", "-",
                          "1e+", "1.5.2", " 1", "1 ", "e5", "in f"}) {
    PinValue v;
    const char* problem = nullptr;
    EXPECT_FALSE(parsePinValue(bad, v, &problem)) << bad;
    EXPECT_STREQ(problem, "is not a number") << bad;
  }
}

TEST(PinText, DecimalsBeyondTheRangeAreRefusedAndLongOnesRead) {
  for (const char* beyond : {"1e99999", "-1e99999", "1e-99999", "-1e-99999", "1.2e4933", "1e-4952"}) {
    PinValue v;
    const char* problem = nullptr;
    EXPECT_FALSE(parsePinValue(beyond, v, &problem)) << beyond;
    EXPECT_STREQ(problem, "lies outside the range of an 80-bit value") << beyond;
  }
  for (const char* zero : {"0", "-0.000", "0e99999", "0.0e-99999", "000"}) {
    PinValue v;
    EXPECT_TRUE(parsePinValue(zero, v)) << zero;
    EXPECT_EQ(frame::classify(v), frame::PinClass::Zero) << zero;
  }
  EXPECT_EQ(frame::classify(read("1e-4950")), frame::PinClass::Denormal);
  // Hundreds of digits: 1/3 to 400 places reads as the nearest value to it.
  EXPECT_EQ(read("0." + std::string(400, '3')), pv(1.0L / 3));
  EXPECT_EQ(read(std::string(500, '1') + "e-499"), pv(10.0L / 9));
  EXPECT_EQ(read("1" + std::string(30, '0')), read("1e30"));  // zeros beyond 19 digits
}

// Every encoding reads back to its ten bytes, and every number is written
// as a decimal.
TEST(PinText, EveryEncodingReadsBackToItsBytes) {
  std::mt19937_64 random(99);
  std::vector<PinValue> values = {kNegativeZero, kSmallestDenormal, kPseudoDenormal, kQuietNaN,
                                  kNegativeNaN,  kSignallingNaN,    kPseudoNaN,      kUnnormal,
                                  kLargest,      kLowest,           kPlusInfinity,   kMinusInfinity,
                                  pv(0.1L),      pv(-1e-4940L)};
  for (int i = 0; i < 20000; ++i) {
    const auto se = static_cast<std::uint16_t>(random());
    values.push_back(frame::makePinValue(se & 0x8000, se & 0x7FFF, random() | (i % 2 ? 1ull << 63 : 0)));
  }
  for (const auto& v : values) {
    const std::string text = formatPinValue(v);
    PinValue back;
    ASSERT_TRUE(parsePinValue(text, back)) << text;
    ASSERT_EQ(back, v) << text;
    const frame::PinClass c = frame::classify(v);
    if (c == frame::PinClass::Normal ||
        (c == frame::PinClass::Denormal && (frame::significand(v) >> 63) == 0)) {
      ASSERT_NE(text.rfind("0x", 0), 0u) << "a number in hex: " << text;
    }
  }
}

// The fast paths agree with the exact ones on every text a reading may
// have: random decimals of 1 to 22 digits and every exponent the fast path
// takes and some beyond, values as sensors give them (with leading and
// trailing zeros and signs), halfway cases between two 80-bit values, and
// the edges of the fast path's range.
TEST(PinText, FastPathsAgreeWithTheExactOnes) {
  std::mt19937_64 random(2026);
  auto digitsOf = [&](int n) {
    std::string d;
    for (int i = 0; i < n; ++i) d += static_cast<char>('0' + (i == 0 ? 1 + random() % 9 : random() % 10));
    return d;
  };
  for (int i = 0; i < 40000; ++i) {
    const int n = 1 + static_cast<int>(random() % 22);
    const int exponent = static_cast<int>(random() % 80) - 40;
    std::string text = (random() % 4 == 0 ? "-" : "") + digitsOf(n);
    if (random() % 2 && n > 1) text.insert(text.size() - static_cast<std::size_t>(random() % n), ".");
    text += "e" + std::to_string(exponent);
    agree(text);
  }
  // Readings: a few decimals, a sign.
  for (int i = 0; i < 40000; ++i) {
    const long long whole = static_cast<long long>(random() % 2000000) - 500000;
    const int decimals = static_cast<int>(random() % 7);
    std::string text = std::to_string(whole);
    if (decimals) text.insert(text.size() - std::min<std::size_t>(text.size() - (whole < 0), decimals), ".");
    agree(text);
    agree(text + (decimals ? "00" : ".00"));
    agree((whole < 0 ? "-00" + text.substr(1) : "+0" + text) + "e" +
          std::to_string(static_cast<int>(random() % 40) - 20));
  }
  // Halfway between two neighbours: the decimal of a + ulp/2, and a hair
  // either side of it; 19, 20 and 21 digits.
  for (int i = 0; i < 3000; ++i) {
    const PinValue a = frame::makePinValue(false, static_cast<std::uint16_t>(0x3FFF + random() % 60 - 30),
                                           random() | (1ull << 63));
    const long double x = frame::toLongDouble(a);
    for (int p : {19, 20, 21, 25, 30}) {
      char t[80];
      std::snprintf(t, sizeof t, "%.*Le", p - 1, x);
      agree(t);
    }
    char t[80];
    std::snprintf(t, sizeof t, "%.40Le", x + (std::nextafter(x, 2 * x) - x) / 2);
    agree(t);
  }
  // The edges: 19 digits, powers up to 27 and one beyond, around 1e-9 and 1e28.
  for (const char* t : {"9999999999999999999",
                        "18446744073709551615",
                        "18446744073709551616",
                        "9223372036854775808",
                        "1e27",
                        "1e28",
                        "9999999999999999999e27",
                        "1e-27",
                        "1e-28",
                        "1234567890123456789e-27",
                        "0.000000001",
                        "0.00000000099999999999",
                        "1e-9",
                        "9.9999999999999999999e27",
                        "5e-324",
                        "0.1",
                        "0.2",
                        "0.3",
                        "1.7976931348623157e308",
                        "3.4028235e38"})
    agree(t);
}

}  // namespace

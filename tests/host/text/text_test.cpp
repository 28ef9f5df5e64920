// Text as blockhost handles it: local times, encodings, quoted fields and
// pin values as text.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "host/text/local_time.h"
#include "host/text/messages.h"
#include "host/text/pin_text.h"
#include "host/text/utf.h"
#include "tests/harness.h"

namespace {

using namespace test;

TEST(LocalTime, ParsesDatesWithTheirWeekday) {
  struct Case {
    const char* text;
    bool valid;
    int weekday, ms;
  } cases[] = {
      {"2026-10-25T02:59:58.500", true, 0, 500},
      {"2026-12-22T00:00:00", true, 2, 0},
      {"2024-02-29T12:00:00.000", true, 4, 0},
      {"1970-01-01 00:00:00.001", true, 4, 1},
      {"2026-02-29T00:00:00.000", false, 0, 0},
      {"2026-13-01T00:00:00.000", false, 0, 0},
      {"2026-10-25T24:00:00.000", false, 0, 0},
      {"2026-10-25T02:59:58.5", false, 0, 0},
      {"2026-10-25", false, 0, 0},
      {"2026-1x-25T02:59:58.500", false, 0, 0},
  };
  for (const auto& c : cases) {
    host::text::LocalTime t;
    EXPECT_EQ(host::text::parseLocalTime(c.text, t), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(t.dayOfWeekFromSunday, c.weekday) << c.text;
      EXPECT_EQ(t.millisecond, c.ms) << c.text;
    }
  }
}

TEST(Text, Utf16AndBackAndQuotedForMessages) {
  const std::string text = "St\xC3\xB6rung \xE2\x82\xAC \xF0\x9F\x98\x80";
  EXPECT_EQ(host::text::utf8ToUtf16(text), u"St\u00F6rung \u20AC \U0001F600");
  EXPECT_EQ(host::text::utf16ToUtf8(host::text::utf8ToUtf16(text)), text);
  EXPECT_EQ(host::text::utf8ToUtf16("a\xFF"
                                    "b"),
            u"a\uFFFDb");
  EXPECT_EQ(host::text::utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");

  EXPECT_EQ(host::text::quoteField("abc"), "'abc'");
  EXPECT_EQ(host::text::quoteField(std::string("1\0x\t\r\xFF", 6)), "'1\\x00x\\t\\r\\xFF'");
  EXPECT_EQ(host::text::quoteField("it's"), "'it\\'s'");
  EXPECT_EQ(host::text::quoteField(std::string(10'000'000, '9'), 5), "'99999'... (10000000 bytes)");
  EXPECT_EQ(host::text::quoteField("\xC3\xB6\xC3\xB6\xC3\xB6", 2), "'\xC3\xB6\xC3\xB6'... (6 bytes)");

  EXPECT_EQ(host::text::csvField("OUT1"), "OUT1");
  EXPECT_EQ(host::text::csvField("St\xC3\xB6rung, \"neu\""), "\"St\xC3\xB6rung, \"\"neu\"\"\"");
  EXPECT_EQ(host::text::csvField(" x"), "\" x\"");
  EXPECT_EQ(host::text::csvField("a,b"), "\"a,b\"");
  EXPECT_EQ(host::text::csvField("a;b", ';'), "\"a;b\"");
}

TEST(PinText, DecimalsBeyondTheRangeAreRefusedAndLongOnesRead) {
  for (const char* beyond : {"1e99999", "-1e99999", "1e-99999", "-1e-99999", "1.2e4933", "1e-4952"}) {
    PinValue v;
    const char* problem = nullptr;
    EXPECT_FALSE(host::text::parsePinValue(beyond, v, &problem)) << beyond;
    EXPECT_STREQ(problem, "lies outside the range of an 80-bit value") << beyond;
  }
  PinValue v;
  const char* problem = nullptr;
  EXPECT_FALSE(host::text::parsePinValue("abc", v, &problem));
  EXPECT_STREQ(problem, "is not a number");
  for (const char* zero : {"0", "-0.000", "0e99999", "0.0e-99999"})
    EXPECT_TRUE(host::text::parsePinValue(zero, v)) << zero;
  EXPECT_TRUE(host::text::parsePinValue("1e-4950", v));  // a denormal
  EXPECT_EQ(frame::classify(v), frame::PinClass::Denormal);
  // Hundreds of digits: 1/3 to 400 places reads as the nearest value to it.
  const std::string third = "0." + std::string(400, '3');
  ASSERT_TRUE(host::text::parsePinValue(third, v));
  EXPECT_EQ(v, pv(1.0L / 3));
  ASSERT_TRUE(host::text::parsePinValue(std::string(500, '1') + "e-499", v));
  EXPECT_EQ(v, pv(10.0L / 9));
}

TEST(PinText, EveryEncodingReadsBackToItsBytes) {
  std::mt19937_64 random(99);
  std::vector<PinValue> values = {kNegativeZero, kSmallestDenormal, kPseudoDenormal, kQuietNaN,
                                  kNegativeNaN,  kSignallingNaN,    kPseudoNaN,      kUnnormal,
                                  kLargest,      kLowest,           kPlusInfinity,   kMinusInfinity,
                                  pv(0.1L),      pv(-1e-4940L)};
  for (int i = 0; i < 20000; ++i) {
    const auto se = static_cast<std::uint16_t>(random());
    values.push_back(frame::makePinValue(se & 0x8000, se & 0x7FFF, random()));
  }
  for (const auto& v : values) {
    const std::string text = host::text::formatPinValue(v);
    PinValue back;
    ASSERT_TRUE(host::text::parsePinValue(text, back)) << text;
    ASSERT_EQ(back, v) << text;
  }
  EXPECT_EQ(host::text::formatPinValue(pv(21.5L)), "21.5");
  EXPECT_EQ(host::text::formatPinValue(kNegativeZero), "-0");
  EXPECT_EQ(host::text::formatPinValue(kSignallingNaN), "0x7fffa000000000000001");
  for (const char* bad : {"", "abc", "1,5", "0x12", "nan(1)", "infinity", "0x1p3", "1e", "--1"}) {
    PinValue v;
    EXPECT_FALSE(host::text::parsePinValue(bad, v)) << bad;
  }
}

TEST(PinText, Cp1252NamesShowAsUtf8) {
  EXPECT_EQ(host::text::cp1252ToUtf8("\xB1"
                                     "Abweich"),
            "\xC2\xB1"
            "Abweich");
  EXPECT_EQ(host::text::cp1252ToUtf8("\x80"), "\xE2\x82\xAC");  // the euro sign
  EXPECT_EQ(host::text::cp1252ToUtf8("IN1"), "IN1");
}

}  // namespace

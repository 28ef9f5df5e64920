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

// Every form a scenario may write, and the calendar: the 400-year leap
// rule and weekdays before 1970.
TEST(LocalTime, ParsesDatesWithTheirWeekday) {
  // Weekdays count from Sunday as 0, so 2026-10-25 is 0 and 2026-10-24 is 6. Fraction digits past
  // the third are cut, not rounded: .9999 gives 999 ms.
  struct Case {
    const char* text;
    bool valid;
    int weekday, hour, minute, second, ms;
  } cases[] = {
      {"2026-10-25T02:59:58.500", true, 0, 2, 59, 58, 500},
      {"2026-10-25 02:59:58.5", true, 0, 2, 59, 58, 500},
      {"2026-10-25T02:59:58,25", true, 0, 2, 59, 58, 250},
      {"2026-10-25T02:59:58.123456", true, 0, 2, 59, 58, 123},
      {"2026-10-25T02:59:58.9999", true, 0, 2, 59, 58, 999},
      {"2026-10-24 23:59", true, 6, 23, 59, 0, 0},
      {"2026-12-22T00:00:00", true, 2, 0, 0, 0, 0},
      {"24.10.2026 23:59:50", true, 6, 23, 59, 50, 0},
      {"24.10.2026 23:59:50,125", true, 6, 23, 59, 50, 125},
      {"4.1.2026 8:05", true, 0, 8, 5, 0, 0},
      {"2024-02-29T12:00:00.000", true, 4, 12, 0, 0, 0},
      {"2000-02-29T00:00:00", true, 2, 0, 0, 0, 0},
      {"1970-01-01 00:00:00.001", true, 4, 0, 0, 0, 1},
      {"1969-12-31 23:59:59", true, 3, 23, 59, 59, 0},
      {"1601-01-01 00:00", true, 1, 0, 0, 0, 0},
      {"1900-02-29T00:00:00.000", false, 0, 0, 0, 0, 0},
      {"2026-02-29T00:00:00.000", false, 0, 0, 0, 0, 0},
      {"2026-13-01T00:00:00.000", false, 0, 0, 0, 0, 0},
      {"2026-10-25T24:00:00.000", false, 0, 0, 0, 0, 0},
      {"2026-10-25T23:60", false, 0, 0, 0, 0, 0},
      {"2026-10-25T02:59:58.", false, 0, 0, 0, 0, 0},
      {"2026-10-25T02:59:5", false, 0, 0, 0, 0, 0},
      {"2026-10-25", false, 0, 0, 0, 0, 0},
      {"2026-10-25T", false, 0, 0, 0, 0, 0},
      {"2026-1x-25T02:59:58.500", false, 0, 0, 0, 0, 0},
      {"24.10.26 23:59", false, 0, 0, 0, 0, 0},
      {"24.10.2026T23:59", false, 0, 0, 0, 0, 0},
      {"2026-10-25T02:59:58.500Z", false, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // A fresh value for each case, so that no field left by an earlier text can satisfy a later
    // check.
    host::text::LocalTime t;
    EXPECT_EQ(host::text::parseLocalTime(c.text, t), c.valid) << c.text;
    // For a refused text only the return value counts; the zeros in its row are fillers.
    if (!c.valid) continue;
    EXPECT_EQ(t.dayOfWeekFromSunday, c.weekday) << c.text;
    // The time of day is compared as one number: 02:59:58.500 is 10,798,500 ms. The date itself is
    // checked only through its weekday.
    EXPECT_EQ(t.hour * 3'600'000 + t.minute * 60'000 + t.second * 1000 + t.millisecond,
              c.hour * 3'600'000 + c.minute * 60'000 + c.second * 1000 + c.ms)
        << c.text;
  }
  // A simulated clock's times, either side of 1970.
  EXPECT_EQ(host::text::localTimeText(host::text::localTimeAt(1'767'225'600'500)), "2026-01-01T00:00:00.500");
  // One millisecond before the epoch must round down to the previous day; division toward zero
  // would stay on 1970-01-01 with a negative time.
  const host::text::LocalTime before = host::text::localTimeAt(-1);
  EXPECT_EQ(host::text::localTimeText(before), "1969-12-31T23:59:59.999");
  EXPECT_EQ(before.dayOfWeekFromSunday, 3);
  // The calendar both ways, over some 5,500 years either side of 1970.
  for (long long days = -2'000'000; days <= 2'000'000; days += 997) {
    // This checks only that the two conversions undo each other; an error common to both would
    // pass here. The range reaches below year 0.
    int y = 0, m = 0, d = 0;
    host::text::civilFromDays(days, y, m, d);
    ASSERT_EQ(host::text::daysFromCivil(y, m, d), days) << y << "-" << m << "-" << d;
  }
}

TEST(Text, Utf16AndBackAndQuotedForMessages) {
  // Sequences of two, three and four bytes; the last one needs a surrogate pair in UTF-16.
  const std::string text = "St\xC3\xB6rung \xE2\x82\xAC \xF0\x9F\x98\x80";
  EXPECT_EQ(host::text::utf8ToUtf16(text), u"St\u00F6rung \u20AC \U0001F600");
  EXPECT_EQ(host::text::utf16ToUtf8(host::text::utf8ToUtf16(text)), text);
  // The literal is split because b is a hex digit and would extend the escape. A stray byte
  // becomes U+FFFD and the text after it survives.
  EXPECT_EQ(host::text::utf8ToUtf16("a\xFF"
                                    "b"),
            u"a\uFFFDb");
  // A high surrogate without its partner becomes U+FFFD as well, here as three UTF-8 bytes.
  EXPECT_EQ(host::text::utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");

  EXPECT_EQ(host::text::quoteField("abc"), "'abc'");
  // The explicit length of 6 keeps the zero byte and what follows it in the string.
  EXPECT_EQ(host::text::quoteField(std::string("1\0x\t\r\xFF", 6)), "'1\\x00x\\t\\r\\xFF'");
  EXPECT_EQ(host::text::quoteField("it's"), "'it\\'s'");
  EXPECT_EQ(host::text::quoteField(std::string(10'000'000, '9'), 5), "'99999'... (10000000 bytes)");
  // The limit counts characters, the note bytes: two characters keep four of the six bytes.
  EXPECT_EQ(host::text::quoteField("\xC3\xB6\xC3\xB6\xC3\xB6", 2), "'\xC3\xB6\xC3\xB6'... (6 bytes)");

  EXPECT_EQ(host::text::csvField("OUT1"), "OUT1");
  // A quote inside the field is doubled.
  EXPECT_EQ(host::text::csvField("St\xC3\xB6rung, \"neu\""), "\"St\xC3\xB6rung, \"\"neu\"\"\"");
  EXPECT_EQ(host::text::csvField(" x"), "\" x\"");
  EXPECT_EQ(host::text::csvField("a,b"), "\"a,b\"");
  // The separator passed in decides what needs quoting.
  EXPECT_EQ(host::text::csvField("a;b", ';'), "\"a;b\"");
}

TEST(PinText, Cp1252NamesShowAsUtf8) {
  EXPECT_EQ(host::text::cp1252ToUtf8("\xB1"
                                     "Abweich"),
            "\xC2\xB1"
            "Abweich");
  // Latin-1 has a control character at 0x80, so widening the byte would not do.
  EXPECT_EQ(host::text::cp1252ToUtf8("\x80"), "\xE2\x82\xAC");  // the euro sign
  EXPECT_EQ(host::text::cp1252ToUtf8("IN1"), "IN1");
}

}  // namespace

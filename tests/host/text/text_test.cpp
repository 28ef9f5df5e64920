// Text as blockhost handles it: local times, encodings, quoted fields and
// pin values as text.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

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
  // Weekdays count from Sunday as 0, so 2026-10-24, a Saturday, is 6. Fractions are padded to
  // milliseconds and then cut, not rounded: ".5" gives 500, ",25" gives 250 and ".9999" stays 999
  // instead of carrying into the next second. The zeros in the invalid rows are fillers that
  // nothing compares.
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
    host::text::LocalTime t;
    EXPECT_EQ(host::text::parseLocalTime(c.text, t), c.valid) << c.text;
    // After a failed parse only the return value counts; what is left in t is not checked.
    if (!c.valid) continue;
    EXPECT_EQ(t.dayOfWeekFromSunday, c.weekday) << c.text;
    // The time is folded into milliseconds of the day so that one comparison covers four fields:
    // 02:59:58.500 is 7,200,000 + 3,540,000 + 58,000 + 500 = 10,798,500.
    EXPECT_EQ(t.hour * 3'600'000 + t.minute * 60'000 + t.second * 1000 + t.millisecond,
              c.hour * 3'600'000 + c.minute * 60'000 + c.second * 1000 + c.ms)
        << c.text;
  }
  // A simulated clock's times, either side of 1970.
  EXPECT_EQ(host::text::localTimeText(host::text::localTimeAt(1'767'225'600'500)), "2026-01-01T00:00:00.500");
  // One millisecond before the epoch has to round down to day -1 with 86,399,999 ms. Division that
  // truncates towards zero would give day 0 and a negative time.
  const host::text::LocalTime before = host::text::localTimeAt(-1);
  EXPECT_EQ(host::text::localTimeText(before), "1969-12-31T23:59:59.999");
  EXPECT_EQ(before.dayOfWeekFromSunday, 3);
  // The calendar both ways, over some 5,500 years either side of 1970.
  for (long long days = -2'000'000; days <= 2'000'000; days += 997) {
    // The step of 997 days is prime, so it shares no factor with the week or with the 146,097 days
    // of the 400-year cycle. The roughly 4,000 samples therefore drift through months and leap
    // years instead of meeting the same dates again.
    int y = 0, m = 0, d = 0;
    host::text::civilFromDays(days, y, m, d);
    ASSERT_EQ(host::text::daysFromCivil(y, m, d), days) << y << "-" << m << "-" << d;
  }
}

TEST(Text, Utf16AndBackAndQuotedForMessages) {
  // One character of each UTF-8 length from one to four bytes. The last lies above U+FFFF and so
  // needs a surrogate pair in UTF-16.
  const std::string text = "St\xC3\xB6rung \xE2\x82\xAC \xF0\x9F\x98\x80";
  EXPECT_EQ(host::text::utf8ToUtf16(text), u"St\u00F6rung \u20AC \U0001F600");
  EXPECT_EQ(host::text::utf16ToUtf8(host::text::utf8ToUtf16(text)), text);
  // The bad byte costs one U+FFFD and decoding resumes at the next byte. The literal is split
  // because b is a hex digit and would otherwise be read as part of the \xFF escape.
  EXPECT_EQ(host::text::utf8ToUtf16("a\xFF"
                                    "b"),
            u"a\uFFFDb");
  // A high surrogate with no low one after it is replaced alone; the x that follows must not be
  // swallowed as its other half.
  EXPECT_EQ(host::text::utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");

  EXPECT_EQ(host::text::quoteField("abc"), "'abc'");
  // The length is given because the string holds a NUL, at which construction from a plain literal
  // would stop.
  EXPECT_EQ(host::text::quoteField(std::string("1\0x\t\r\xFF", 6)), "'1\\x00x\\t\\r\\xFF'");
  EXPECT_EQ(host::text::quoteField("it's"), "'it\\'s'");
  // The second argument caps how much is quoted, so a huge field cannot flood a message; the full
  // size is added in its place.
  EXPECT_EQ(host::text::quoteField(std::string(10'000'000, '9'), 5), "'99999'... (10000000 bytes)");
  // The cap counts characters while the size counts bytes: a cap of 2 keeps four bytes here, and
  // no character is cut in half.
  EXPECT_EQ(host::text::quoteField("\xC3\xB6\xC3\xB6\xC3\xB6", 2), "'\xC3\xB6\xC3\xB6'... (6 bytes)");

  EXPECT_EQ(host::text::csvField("OUT1"), "OUT1");
  // The comma and the quotes each call for quoting, and inside the quotes every quote is doubled.
  // Text without such characters, like OUT1 above, stays bare.
  EXPECT_EQ(host::text::csvField("St\xC3\xB6rung, \"neu\""), "\"St\xC3\xB6rung, \"\"neu\"\"\"");
  EXPECT_EQ(host::text::csvField(" x"), "\" x\"");
  EXPECT_EQ(host::text::csvField("a,b"), "\"a,b\"");
  // The separator is a parameter, so a semicolon forces quotes when it is the one in use.
  EXPECT_EQ(host::text::csvField("a;b", ';'), "\"a;b\"");
}

TEST(PinText, Cp1252NamesShowAsUtf8) {
  EXPECT_EQ(host::text::cp1252ToUtf8("\xB1"
                                     "Abweich"),
            "\xC2\xB1"
            "Abweich");
  EXPECT_EQ(host::text::cp1252ToUtf8("\x80"), "\xE2\x82\xAC");  // the euro sign
  EXPECT_EQ(host::text::cp1252ToUtf8("IN1"), "IN1");
}

// The code page test takes its UTF-8 from appendUtf8 through this helper; Utf8AtEveryBoundary
// checks that function against bytes written out by hand.
std::string utf8Of(char32_t cp) {
  std::string s;
  host::text::appendUtf8(s, cp);
  return s;
}

// The whole code page both ways: every byte to its character and back, and
// every code point to its byte or to '?'. Bytes 0x80 to 0x9F as Windows
// reads them, the five it leaves undefined as the C1 controls of the same
// number.
TEST(Text, Cp1252IsTheWholeCodePageBothWays) {
  // Indexed by byte minus 0x80: 0x80 reads as U+20AC and 0x85 as U+2026. The entries equal to
  // their own byte are the five undefined ones: 0x81, 0x8D, 0x8F, 0x90 and 0x9D.
  const char32_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                             0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                             0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                             0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  // The reverse map, indexed by code point, with -1 where no byte exists. The first loop fills it
  // and the second reads it, so their order matters.
  std::vector<int> byteOf(0x110000, -1);
  for (int b = 0; b < 256; ++b) {
    const char32_t cp = b >= 0x80 && b < 0xA0 ? high[b - 0x80] : static_cast<char32_t>(b);
    const std::string one(1, static_cast<char>(b));
    ASSERT_EQ(host::text::cp1252ToUtf8(one), utf8Of(cp)) << "byte " << b;
    ASSERT_EQ(host::text::utf8ToCp1252(utf8Of(cp)), one) << "byte " << b;
    // Has to come before the store: a duplicate in the table would overwrite the earlier byte, and
    // the map would no longer be one to one.
    ASSERT_EQ(byteOf[cp], -1) << "two bytes read as U+" << std::hex << static_cast<unsigned>(cp);
    byteOf[cp] = b;
  }
  for (char32_t cp = 0; cp < 0x110000; ++cp) {
    // Surrogates have no valid UTF-8 form, so they cannot be given as input.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    // U+0085 is expected as '?', since byte 0x85 belongs to U+2026. For U+003F the same '?' is the
    // real byte and not the fallback.
    const std::string expected(1, byteOf[cp] < 0 ? '?' : static_cast<char>(byteOf[cp]));
    ASSERT_EQ(host::text::utf8ToCp1252(utf8Of(cp)), expected)
        << "U+" << std::hex << static_cast<unsigned>(cp);
  }
  // A whole text of every byte, and text that is not UTF-8.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(host::text::utf8ToCp1252(host::text::cp1252ToUtf8(all)), all);
  EXPECT_EQ(host::text::encode(host::text::cp1252ToUtf8(all), host::text::Encoding::Cp1252), all);
  EXPECT_EQ(host::text::utf8ToCp1252("a\xFF"
                                     "b\xE2\x82"),
            "a?b??");
}

// UTF-8 at every boundary of its lengths and of the code points it may
// carry, both ways and through UTF-16.
TEST(Text, Utf8AtEveryBoundary) {
  // The first and last code point of each encoded length, and the neighbours of the surrogate gap.
  // The NUL row is built with an explicit length, as a literal would come out empty.
  struct Valid {
    char32_t cp;
    std::string bytes;
    std::u16string units;
  } valid[] = {
      {0x0000, std::string(1, '\0'), std::u16string(1, u'\0')},
      {0x007F, "\x7F", u"\u007F"},
      {0x0080, "\xC2\x80", u"\u0080"},
      {0x07FF, "\xDF\xBF", u"\u07FF"},
      {0x0800, "\xE0\xA0\x80", u"\u0800"},
      {0xD7FF, "\xED\x9F\xBF", u"\uD7FF"},
      {0xE000, "\xEE\x80\x80", u"\uE000"},
      {0xFFFD, "\xEF\xBF\xBD", u"\uFFFD"},
      {0xFFFF, "\xEF\xBF\xBF", u"\uFFFF"},
      {0x10000, "\xF0\x90\x80\x80", u"\U00010000"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const auto& c : valid) {
    SCOPED_TRACE(static_cast<unsigned>(c.cp));
    EXPECT_EQ(utf8Of(c.cp), c.bytes);
    // decodeUtf8 reads at this offset and moves it past the sequence. The ok flag is needed
    // because U+FFFD is also a legitimate character, which its value alone would not tell from a
    // replacement.
    std::size_t at = 0;
    bool ok = false;
    EXPECT_EQ(host::text::decodeUtf8(c.bytes, at, ok), c.cp);
    EXPECT_TRUE(ok);
    EXPECT_EQ(at, c.bytes.size());
    EXPECT_TRUE(host::text::isValidUtf8(c.bytes));
    EXPECT_EQ(host::text::utf8ToUtf16(c.bytes), c.units);
    EXPECT_EQ(host::text::utf16ToUtf8(c.units), c.bytes);
  }
  // Overlong forms, surrogates, beyond U+10FFFF, cut short, stray
  // continuations and bytes that start nothing: each byte replaced alone.
  struct Invalid {
    std::string bytes;
    // Equals the byte count in each row: the cut-off E2 82 gives two replacements, where a decoder
    // that replaces the broken sequence as a whole would give one.
    std::size_t replaced;
  } invalid[] = {
      {"\xC0\x80", 2},
      {"\xC1\xBF", 2},
      {"\xE0\x9F\xBF", 3},
      {"\xF0\x8F\xBF\xBF", 4},
      {"\xED\xA0\x80", 3},
      {"\xED\xBF\xBF", 3},
      {"\xF4\x90\x80\x80", 4},
      {"\xF8\x88\x80\x80\x80", 5},
      {"\xE2\x82", 2},
      {"\xF0\x9F\x98", 3},
      {"\x80", 1},
      {"\xBF", 1},
      {"\xFE", 1},
      {"\xFF", 1},
  };
  for (const auto& c : invalid) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_FALSE(host::text::isValidUtf8(c.bytes));
    EXPECT_EQ(host::text::utf8ToUtf16(c.bytes), std::u16string(c.replaced, u'\uFFFD'));
  }
  // Every code point: the length its range gives, and back to itself.
  for (char32_t cp = 0; cp < 0x110000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string s = utf8Of(cp);
    ASSERT_EQ(s.size(), cp < 0x80      ? 1u
                        : cp < 0x800   ? 2u
                        : cp < 0x10000 ? 3u
                                       : 4u)
        << static_cast<unsigned>(cp);
    std::size_t at = 0;
    bool ok = false;
    ASSERT_EQ(host::text::decodeUtf8(s, at, ok), cp);
    ASSERT_TRUE(ok && at == s.size()) << static_cast<unsigned>(cp);
    // Above U+FFFF this passes through a surrogate pair, so both halves of the pair arithmetic are
    // covered for each such code point.
    ASSERT_EQ(host::text::utf16ToUtf8(host::text::utf8ToUtf16(s)), s) << static_cast<unsigned>(cp);
  }
  // Lone surrogates in UTF-16 are replaced.
  EXPECT_EQ(host::text::utf16ToUtf8(u"\xDC00"), "\xEF\xBF\xBD");
  // The first D800 is followed by another high surrogate and is replaced alone. The second must
  // then be tried afresh, since with DC00 it forms U+10000.
  EXPECT_EQ(host::text::utf16ToUtf8(std::u16string{0xD800, 0xD800, 0xDC00}), "\xEF\xBF\xBD\xF0\x90\x80\x80");
}

// A library's names as blockhost shows them: one line, nothing a terminal
// would act on, and distinct names distinct.
TEST(Text, NamesAreShownOnOneLineAndNeverObeyed) {
  struct Case {
    // A name stays bare unless it is empty, starts with a quote, has a space at either end or
    // holds a comma. A quote is escaped only inside quotes, but a backslash is doubled everywhere,
    // so a typed backslash cannot pass for an escape.
    std::string name, shown;
  } cases[] = {
      {"IN1", "IN1"},
      {"\xC2\xB1"
       "Abweich",
       "\xC2\xB1"
       "Abweich"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\x1B]0;owned\x07", "\\x1B]0;owned\\x07"},  // a window title
      {"\x1B[2J\x1B[H", "\\x1B[2J\\x1B[H"},        // a clear screen
      {"IN\x1B"
       "c",
       "IN\\x1Bc"},
      {"OUT\nblockhost: error", "OUT\\nblockhost: error"},
      {"a\r\nb", "a\\r\\nb"},
      {"a\tb", "a\\tb"},
      {std::string("IN\0x", 4), "IN\\x00x"},
      {"a\x7F", "a\\x7F"},
      {"x\xC2\x81", "x\\x81"},
      {"x\xC2\x8D", "x\\x8D"},
      {"x\xC2\x8F", "x\\x8F"},
      {"x\xC2\x9B"
       "2J",
       "x\\x9B2J"},  // the one-byte CSI
      {"IN\xC2\xAD"
       "1",
       "IN\\xAD1"},  // a soft hyphen
      {"a\xE2\x80\xAE"
       "b",
       "a\\u202Eb"},  // right-to-left override
      {"a\xE2\x80\xA8"
       "b",
       "a\\u2028b"},  // line separator
      {"a\xEF\xBB\xBF", "a\\uFEFF"},
      {"\xF3\xA0\x80\x81", "\\U000E0001"},
      {"a\xFF"
       "b",
       "a\\xFFb"},
      {"C:\\in", "C:\\\\in"},
      {"it's", "it's"},
      {"'IN1", "'\\'IN1'"},
      {"", "''"},
      {"   ", "'   '"},
      {" IN1", "' IN1'"},
      {"IN1 ", "'IN1 '"},
      {"IN1\xC2\xA0", "'IN1\xC2\xA0'"},
      {"a,b", "'a,b'"},
      {"Ein,\"A\"\x07", "'Ein,\"A\"\\x07'"},
      {"=cmd|' /C calc'!A0", "=cmd|' /C calc'!A0"},
      {"+OUT", "+OUT"},
      {"-OUT", "-OUT"},
      {"@OUT", "@OUT"},
  };
  // Gathers the results across all rows; insert reports false when two names come out alike.
  std::set<std::string> shown;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.name));
    const std::string s = host::text::shownName(c.name);
    EXPECT_EQ(s, c.shown);
    // Taken as unsigned char because UTF-8 bytes from 0x80 up may be negative as plain char and
    // would fail the range check.
    for (unsigned char b : s) EXPECT_TRUE(b >= 0x20 && b != 0x7F) << "byte " << unsigned{b};
    // Holds even for the row whose name is not valid UTF-8, because its stray byte is written out
    // as an ASCII escape.
    EXPECT_TRUE(host::text::isValidUtf8(s));
    EXPECT_TRUE(shown.insert(s).second) << "shown like another name";
  }
  // A field the user gave, as messages quote it: the same escapes.
  EXPECT_EQ(host::text::quoteField("x\xC2\x81\x1B[2J"), "'x\\x81\\x1B[2J'");
}

TEST(Text, PinListsFoldRunsOfNumberedNames) {
  // Crosses from one digit to two, so IN9 must be followed by IN10 in number and not in text
  // order.
  std::vector<std::string> in3to30;
  for (int i = 3; i <= 30; ++i) in3to30.push_back("IN" + std::to_string(i));
  struct Case {
    std::vector<std::string> names;
    // Only three or more names in a row fold, each with the same prefix and a number one higher;
    // order is kept and repeats are listed. Leading zeros must fit the width: D09 to D10 continues
    // a run, D09 to D010 does not. The ends of a run are written as shownName would write them.
    std::string list;
  } cases[] = {
      {{}, ""},
      {{"IN1"}, "IN1"},
      {{"IN1", "IN2"}, "IN1, IN2"},
      {{"IN1", "IN2", "IN3"}, "IN1 to IN3"},
      {in3to30, "IN3 to IN30"},
      {{"IN1", "IN3", "IN4", "IN5", "Meldung"}, "IN1, IN3 to IN5, Meldung"},
      {{"D8", "D9", "D10", "D11"}, "D8 to D11"},
      {{"D08", "D09", "D10"}, "D08 to D10"},
      {{"D09", "D010", "D011"}, "D09, D010, D011"},
      {{"1", "2", "3"}, "1 to 3"},
      {{"IN3", "IN2", "IN1"}, "IN3, IN2, IN1"},
      {{"IN1", "IN1", "IN1"}, "IN1, IN1, IN1"},
      {{"A1", "B2", "B3", "B4"}, "A1, B2 to B4"},
      {{"IN1", "OUT2", "IN3"}, "IN1, OUT2, IN3"},
      {{"x\n1", "x\n2", "x\n3"}, "x\\n1 to x\\n3"},
      {{"a,1", "a,2", "a,3"}, "'a,1' to 'a,3'"},
      {{"", " ", "IN1"}, "'', ' ', IN1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.names));
    EXPECT_EQ(host::text::pinList(c.names), c.list);
  }
}

}  // namespace

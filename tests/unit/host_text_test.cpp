// The portable parts of the host tools: scenario text and pin value text.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "harness.h"
#include "host/pin_text.h"
#include "host/scenario.h"
#include "host/text.h"

namespace {

using namespace test;

// Weekdays count from Sunday as 0, so 2026-10-25, a Sunday, gives 0 and 1970-01-01, a Thursday,
// gives 4. Date and time may be joined by T or a space. The fraction is left out or has exactly
// three digits: ".500" passes, ".5" does not. Calendar rules apply too, as 2026 has no 29 February
// and hour 24 is refused.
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
    host::LocalTime t;
    EXPECT_EQ(host::parseLocalTime(c.text, t), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(t.dayOfWeekFromSunday, c.weekday) << c.text;
      EXPECT_EQ(t.millisecond, c.ms) << c.text;
    }
  }
}

TEST(Csv, SplitsRowsAndKnowsTheirColumns) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // Columns count from 1 and leave out the three-byte mark at the start: "time," fills 1 to 5, the
  // blank is 6, so IN1 starts at 7. In the data row the time takes 19 bytes, and the empty last
  // field sits at 23, just past the final comma.
  std::fputs("\xEF\xBB\xBFtime, IN1 ,IN2\r\n\n2026-01-01T00:00:00,1,\n", f);
  std::rewind(f);
  host::CsvReader csv(f);
  std::vector<host::CsvField> row;
  ASSERT_TRUE(csv.next(row));
  ASSERT_EQ(row.size(), 3u);
  EXPECT_EQ(row[1].text, "IN1");
  EXPECT_EQ(row[1].column, 7);
  EXPECT_EQ(row[2].text, "IN2");
  ASSERT_TRUE(csv.next(row));
  EXPECT_EQ(csv.line(), 3);  // the blank line is skipped but counted
  ASSERT_EQ(row.size(), 3u);
  EXPECT_EQ(row[2].text, "");
  EXPECT_EQ(row[2].column, 23);
  EXPECT_FALSE(csv.next(row));
  std::fclose(f);
}

// Rows from text: the reader's errors and its handling of quotes, of a
// last line without a break and of lines beyond the limit.
struct Read {
  std::vector<std::vector<std::string>> rows;
  std::string error;
  int line = 0, column = 0;
};

Read readCsv(const std::string& text) {
  std::FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  host::CsvReader csv(f);
  Read r;
  std::vector<host::CsvField> row;
  // next() returns false both at the end of the input and on an error, so error() has to be read
  // after the loop; an empty text means the input simply ended.
  while (csv.next(row)) {
    r.rows.emplace_back();
    for (const auto& field : row) r.rows.back().push_back(field.text);
  }
  r.error = csv.error();
  r.line = csv.line();
  r.column = csv.errorColumn();
  std::fclose(f);
  return r;
}

TEST(Csv, QuotedFieldsLastLinesAndErrors) {
  // Inside quotes a comma is text and a doubled quote stands for one, giving Ein,"A" for the first
  // field. Blanks between the closing quote and the comma are dropped.
  const Read quoted = readCsv("\"Ein,\"\"A\"\"\" , b\n\"\",2\n3,4");
  ASSERT_EQ(quoted.error, "");
  ASSERT_EQ(quoted.rows.size(), 3u);
  EXPECT_EQ(quoted.rows[0], (std::vector<std::string>{"Ein,\"A\"", "b"}));
  EXPECT_EQ(quoted.rows[1], (std::vector<std::string>{"", "2"}));
  EXPECT_EQ(quoted.rows[2], (std::vector<std::string>{"3", "4"}));  // no line break after the last row

  struct Case {
    std::string text, error;
    int line, column;
  } cases[] = {
      {"IN1\r1\r2\r", "a carriage return inside a line; if the file's lines end in CR alone", 1, 4},
      {"IN1\n\"1,2\n", "a quoted field without its closing quote", 2, 1},
      {"IN1\n\"1\"x\n", "text after the closing quote of a field", 2, 4},
      {"IN1\n" + std::string(host::kMaxLineBytes + 1, '1') + "\n2\n", "a line longer than 1048576 bytes", 2,
       0},
      {"IN1\n" + std::string(host::kMaxLineBytes + 10, '1'), "a line longer than 1048576 bytes", 2, 0},
  };
  for (const auto& c : cases) {
    const Read r = readCsv(c.text);
    // rfind with position 0 matches only at the start, so the expected text is a prefix and the
    // message may go on after it. Column 0 goes with the overlong lines, where no single byte is
    // at fault.
    EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
    EXPECT_EQ(r.line, c.line) << c.error;
    EXPECT_EQ(r.column, c.column) << c.error;
  }
  // A line of exactly the limit is read.
  EXPECT_EQ(readCsv("IN1\r\n" + std::string(host::kMaxLineBytes, '1') + "\r\n").rows.size(), 2u);
}

TEST(Text, Utf16AndBackAndQuotedForMessages) {
  const std::string text = "St\xC3\xB6rung \xE2\x82\xAC \xF0\x9F\x98\x80";
  EXPECT_EQ(host::utf8ToUtf16(text), u"St\u00F6rung \u20AC \U0001F600");
  EXPECT_EQ(host::utf16ToUtf8(host::utf8ToUtf16(text)), text);
  // The literal is split because b is a hex digit and would otherwise be read as part of the \xFF
  // escape.
  EXPECT_EQ(host::utf8ToUtf16("a\xFF"
                              "b"),
            u"a\uFFFDb");
  EXPECT_EQ(host::utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");

  EXPECT_EQ(host::quoteField("abc"), "'abc'");
  // The explicit length 6 keeps the bytes after the NUL, which a plain C string would cut off.
  EXPECT_EQ(host::quoteField(std::string("1\0x\t\r\xFF", 6)), "'1\\x00x\\t\\r\\xFF'");
  EXPECT_EQ(host::quoteField("it's"), "'it\\'s'");
  EXPECT_EQ(host::quoteField(std::string(10'000'000, '9'), 5), "'99999'... (10000000 bytes)");
  // The limit counts characters, the number in brackets bytes: two of three two-byte letters are
  // shown, out of 6 bytes.
  EXPECT_EQ(host::quoteField("\xC3\xB6\xC3\xB6\xC3\xB6", 2), "'\xC3\xB6\xC3\xB6'... (6 bytes)");

  EXPECT_EQ(host::csvField("OUT1"), "OUT1");
  EXPECT_EQ(host::csvField("St\xC3\xB6rung, \"neu\""), "\"St\xC3\xB6rung, \"\"neu\"\"\"");
  // A leading blank forces quotes, since CsvReader strips blanks around unquoted fields and the
  // text would not read back the same.
  EXPECT_EQ(host::csvField(" x"), "\" x\"");
  EXPECT_EQ(host::csvField("a,b"), "\"a,b\"");
  EXPECT_EQ(host::csvField("a;b", ';'), "\"a;b\"");
}

TEST(PinText, DecimalsBeyondTheRangeAreRefusedAndLongOnesRead) {
  // Values too large are not turned into infinity, nor values too small into zero. The last two
  // lie just outside: the largest finite value is about 1.19e4932, the smallest denormal about
  // 3.6e-4951.
  for (const char* beyond : {"1e99999", "-1e99999", "1e-99999", "-1e-99999", "1.2e4933", "1e-4952"}) {
    PinValue v;
    const char* problem = nullptr;
    EXPECT_FALSE(host::parsePinValue(beyond, v, &problem)) << beyond;
    EXPECT_STREQ(problem, "lies outside the range of an 80-bit value") << beyond;
  }
  PinValue v;
  const char* problem = nullptr;
  EXPECT_FALSE(host::parsePinValue("abc", v, &problem));
  EXPECT_STREQ(problem, "is not a number");
  // Zero digits make the value zero whatever the exponent, so the range check must not look at the
  // exponent alone.
  for (const char* zero : {"0", "-0.000", "0e99999", "0.0e-99999"})
    EXPECT_TRUE(host::parsePinValue(zero, v)) << zero;
  EXPECT_TRUE(host::parsePinValue("1e-4950", v));  // a denormal
  EXPECT_EQ(frame::classify(v), frame::PinClass::Denormal);
  // Hundreds of digits: 1/3 to 400 places reads as the nearest value to it.
  const std::string third = "0." + std::string(400, '3');
  ASSERT_TRUE(host::parsePinValue(third, v));
  EXPECT_EQ(v, pv(1.0L / 3));
  // 500 ones scaled by e-499 are 1.111..., which differs from 10/9 far beyond the last mantissa
  // bit.
  ASSERT_TRUE(host::parsePinValue(std::string(500, '1') + "e-499", v));
  EXPECT_EQ(v, pv(10.0L / 9));
}

TEST(PinText, EveryEncodingReadsBackToItsBytes) {
  // The fixed seed yields the same values on each run, so a failure can be repeated.
  std::mt19937_64 random(99);
  std::vector<PinValue> values = {kNegativeZero, kSmallestDenormal, kPseudoDenormal, kQuietNaN,
                                  kNegativeNaN,  kSignallingNaN,    kPseudoNaN,      kUnnormal,
                                  kLargest,      kLowest,           kPlusInfinity,   kMinusInfinity,
                                  pv(0.1L),      pv(-1e-4940L)};
  for (int i = 0; i < 20000; ++i) {
    const auto se = static_cast<std::uint16_t>(random());
    // The mantissa is drawn independently of the exponent, so its top bit is often clear under a
    // nonzero exponent. This brings in many encodings that ordinary arithmetic does not produce.
    values.push_back(frame::makePinValue(se & 0x8000, se & 0x7FFF, random()));
  }
  for (const auto& v : values) {
    const std::string text = host::formatPinValue(v);
    PinValue back;
    ASSERT_TRUE(host::parsePinValue(text, back)) << text;
    // This cannot be floating-point equality, under which the NaNs in the list would never match
    // themselves.
    ASSERT_EQ(back, v) << text;
  }
  EXPECT_EQ(host::formatPinValue(pv(21.5L)), "21.5");
  EXPECT_EQ(host::formatPinValue(kNegativeZero), "-0");
  // The raw form has 20 hex digits: 7fff for sign and exponent, then 16 for the mantissa. It keeps
  // the NaN's payload, which a plain name would lose.
  EXPECT_EQ(host::formatPinValue(kSignallingNaN), "0x7fffa000000000000001");
  // Hex is taken only as a full encoding, so the short 0x12 and the hex float 0x1p3 both fail. A
  // decimal comma and an exponent without digits fail as well.
  for (const char* bad : {"", "abc", "1,5", "0x12", "nan(1)", "infinity", "0x1p3", "1e", "--1"}) {
    PinValue v;
    EXPECT_FALSE(host::parsePinValue(bad, v)) << bad;
  }
}

TEST(PinText, Cp1252NamesShowAsUtf8) {
  EXPECT_EQ(host::cp1252ToUtf8("\xB1"
                               "Abweich"),
            "\xC2\xB1"
            "Abweich");
  // Bytes from 0x80 to 0x9F need a table, as their Unicode code points differ from the byte value;
  // 0xB1 above maps to U+00B1 directly.
  EXPECT_EQ(host::cp1252ToUtf8("\x80"), "\xE2\x82\xAC");  // the euro sign
  EXPECT_EQ(host::cp1252ToUtf8("IN1"), "IN1");
}

}  // namespace

// The portable parts of the host tools: scenario text and pin value text.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "harness.h"
#include "host/pin_text.h"
#include "host/scenario.h"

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
    const std::string text = host::formatPinValue(v);
    PinValue back;
    ASSERT_TRUE(host::parsePinValue(text, back)) << text;
    ASSERT_EQ(back, v) << text;
  }
  EXPECT_EQ(host::formatPinValue(pv(21.5L)), "21.5");
  EXPECT_EQ(host::formatPinValue(kNegativeZero), "-0");
  EXPECT_EQ(host::formatPinValue(kSignallingNaN), "0x7fffa000000000000001");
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
  EXPECT_EQ(host::cp1252ToUtf8("\x80"), "\xE2\x82\xAC");  // the euro sign
  EXPECT_EQ(host::cp1252ToUtf8("IN1"), "IN1");
}

}  // namespace

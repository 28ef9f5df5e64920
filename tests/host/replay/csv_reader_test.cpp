// CSV files as the scenario reader splits them: fields, their columns,
// quotes, encodings, line ends, and the errors it names.
#include "host/replay/csv_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

TEST(Csv, SplitsRowsAndKnowsTheirColumns) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fputs("\xEF\xBB\xBFtime, IN1 ,IN2\r\n\n2026-01-01T00:00:00,1,\n", f);
  std::rewind(f);
  host::replay::CsvReader csv(f);
  std::vector<host::replay::CsvField> row;
  ASSERT_TRUE(csv.next(row));
  ASSERT_EQ(row.size(), 3u);
  EXPECT_EQ(row[1].text, "IN1");
  EXPECT_EQ(csv.columnOf(row[1].offset), 7);
  EXPECT_TRUE(csv.form().byteOrderMark);
  EXPECT_TRUE(csv.form().crlf);
  EXPECT_EQ(row[2].text, "IN2");
  ASSERT_TRUE(csv.next(row));
  EXPECT_EQ(csv.line(), 3);  // the blank line is skipped but counted
  ASSERT_EQ(row.size(), 3u);
  EXPECT_EQ(row[2].text, "");
  EXPECT_EQ(csv.columnOf(row[2].offset), 23);
  EXPECT_FALSE(csv.next(row));
  std::fclose(f);
}

// Rows from text: the reader's errors and its handling of quotes, of a
// last line without a break and of lines beyond the limit.
struct Read {
  std::vector<std::vector<std::string>> rows;
  std::string error;
  int line = 0, column = 0;
  host::replay::TextForm form;
  char separator = 0;
};

Read readCsv(const std::string& text, char separator = 0) {
  std::FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  host::replay::CsvReader csv(f, separator);
  Read r;
  std::vector<host::replay::CsvField> row;
  while (csv.next(row)) {
    r.rows.emplace_back();
    for (const auto& field : row) r.rows.back().emplace_back(field.text);
  }
  r.error = csv.error();
  r.line = csv.line();
  r.column = csv.errorColumn();
  r.form = csv.form();
  r.separator = csv.separator();
  std::fclose(f);
  return r;
}

std::string utf16(const std::u16string& text, bool little, bool mark) {
  std::string out = mark ? (little ? "\xFF\xFE" : "\xFE\xFF") : "";
  for (char16_t u : text) {
    const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
    out += little ? lo : hi;
    out += little ? hi : lo;
  }
  return out;
}

using host::text::Encoding;
using Rows = std::vector<std::vector<std::string>>;

// The files spreadsheets and loggers write: code page 1252, UTF-16 with
// and without a mark, rows of separators alone, one column.
TEST(Csv, ReadsTheEncodingsAndFormsOfTheFilesPeopleHave) {
  const Read cp1252 = readCsv(
      "time;\xB1"
      "Abweich;IN1\r\n24.10.2026 23:59:50;1,5;2\r\n;;\r\n;;\r\n");
  EXPECT_EQ(cp1252.form.encoding, Encoding::Cp1252);
  EXPECT_TRUE(cp1252.form.crlf);
  EXPECT_EQ(cp1252.rows, (Rows{{"time",
                                "\xC2\xB1"
                                "Abweich",
                                "IN1"},
                               {"24.10.2026 23:59:50", "1,5", "2"}}));

  const Read utf8 = readCsv(
      "\xC2\xB1"
      "Abweich\n1\n");
  EXPECT_EQ(utf8.form.encoding, Encoding::Utf8);
  EXPECT_FALSE(utf8.form.byteOrderMark);
  EXPECT_FALSE(utf8.form.crlf);

  for (bool little : {true, false})
    for (bool mark : {true, false}) {
      const Read r = readCsv(utf16(u"IN1,\u00B1Abweich\r\n1.5,\U0001F600\r\n", little, mark));
      EXPECT_EQ(r.error, "") << little << mark;
      EXPECT_EQ(r.form.encoding, little ? Encoding::Utf16Le : Encoding::Utf16Be);
      EXPECT_EQ(r.form.byteOrderMark, mark);
      EXPECT_TRUE(r.form.crlf);
      EXPECT_EQ(r.rows, (Rows{{"IN1",
                               "\xC2\xB1"
                               "Abweich"},
                              {"1.5", "\xF0\x9F\x98\x80"}}));
    }
  // A surrogate pair split between two reads of the file.
  const std::u16string padding(32765, u'x');
  const Read split = readCsv(utf16(padding + u"\n\U0001F600\n", true, true));
  ASSERT_EQ(split.rows.size(), 2u);
  EXPECT_EQ(split.rows[1], (std::vector<std::string>{"\xF0\x9F\x98\x80"}));

  // One column: the first row with a decimal mark tells the dialect, and
  // the caller may say it.
  EXPECT_EQ(readCsv("IN1\n1\n2\n-1,5\n").separator, ';');
  EXPECT_EQ(readCsv("IN1\n1\n2\n-1.5\n").separator, ',');
  EXPECT_EQ(readCsv("IN1\n1\n2\n").separator, ',');
  const Read told = readCsv("IN1\n1,5\n", ';');
  EXPECT_EQ(told.rows, (Rows{{"IN1"}, {"1,5"}}));
}

TEST(Csv, QuotedFieldsLastLinesAndErrors) {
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
      {"IN1\n" + std::string(host::replay::kMaxLineBytes + 1, '1') + "\n2\n",
       "a line longer than 1048576 bytes", 2, 0},
      {"IN1\n" + std::string(host::replay::kMaxLineBytes + 10, '1'), "a line longer than 1048576 bytes", 2,
       0},
  };
  for (const auto& c : cases) {
    const Read r = readCsv(c.text);
    EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
    EXPECT_EQ(r.line, c.line) << c.error;
    EXPECT_EQ(r.column, c.column) << c.error;
  }
  // A line of exactly the limit is read.
  EXPECT_EQ(readCsv("IN1\r\n" + std::string(host::replay::kMaxLineBytes, '1') + "\r\n").rows.size(), 2u);
}

}  // namespace

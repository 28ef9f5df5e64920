// CSV files as the scenario reader splits them: fields, their columns,
// quotes, encodings, line ends, and the errors it names.
#include "host/replay/csv_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using host::replay::ReadOutcome;

TEST(Csv, SplitsRowsAndKnowsTheirColumns) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fputs("\xEF\xBB\xBFtime, IN1 ,IN2\r\n\n2026-01-01T00:00:00,1,\n", f);
  std::rewind(f);
  host::replay::CsvReader csv(f);
  std::vector<host::replay::CsvField> row;
  ASSERT_EQ(csv.next(row), ReadOutcome::Row);
  ASSERT_EQ(row.size(), 3u);
  EXPECT_EQ(row[1].text, "IN1");
  EXPECT_EQ(csv.columnOf(row[1].offset), 7);
  EXPECT_TRUE(csv.form().byteOrderMark);
  EXPECT_TRUE(csv.form().crlf);
  EXPECT_EQ(row[2].text, "IN2");
  ASSERT_EQ(csv.next(row), ReadOutcome::Row);
  EXPECT_EQ(csv.line(), 3);  // the blank line is skipped but counted
  ASSERT_EQ(row.size(), 3u);
  EXPECT_EQ(row[2].text, "");
  EXPECT_EQ(csv.columnOf(row[2].offset), 23);
  EXPECT_EQ(csv.next(row), ReadOutcome::End);
  EXPECT_EQ(csv.next(row), ReadOutcome::End);
  std::fclose(f);
}

// Rows from text: the reader's errors and its handling of quotes, of a
// last line without a break and of lines beyond the limit.
struct Read {
  std::vector<std::vector<std::string>> rows;
  std::vector<int> lines;  // where each row starts
  std::string error;
  int line = 0, column = 0;  // the error's
  host::replay::TextForm form;
  host::replay::CsvDialect dialect;
};

Read readCsv(const std::string& text, char separator = 0) {
  std::FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  host::replay::CsvReader csv(f, separator);
  Read r;
  std::vector<host::replay::CsvField> row;
  ReadOutcome read;
  while ((read = csv.next(row)) == ReadOutcome::Row) {
    r.rows.emplace_back();
    r.lines.push_back(csv.line());
    for (const auto& field : row) r.rows.back().emplace_back(field.text);
  }
  EXPECT_EQ(read == ReadOutcome::Error, !csv.error().empty()) << csv.error();
  r.error = csv.error();
  r.line = csv.errorLine();
  r.column = csv.errorColumn();
  r.form = csv.form();
  r.dialect = csv.dialect();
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
  EXPECT_EQ(readCsv("IN1\n1\n2\n-1,5\n").dialect.separator, ';');
  EXPECT_EQ(readCsv("IN1\n1\n2\n-1.5\n").dialect.separator, ',');
  EXPECT_EQ(readCsv("IN1\n1\n2\n").dialect.separator, ',');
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

// The header tells the separator; where it cannot (one column, or tabs,
// which say nothing of the decimal mark), the first row with a decimal mark
// in a field that is not a time tells the mark.
TEST(Csv, TellsTheDialectFromTheHeaderAndTheFirstRowsWithADecimalMark) {
  struct Case {
    std::string text;
    char told, separator, decimal;
    Rows rows;
  } cases[] = {
      {"a,b\n1.5,2\n", 0, ',', '.', {{"a", "b"}, {"1.5", "2"}}},
      {"a;b\n1,5;2\n", 0, ';', ',', {{"a", "b"}, {"1,5", "2"}}},
      // Both in the header: commas, the semicolon is part of a name.
      {"a;b,c\n1,2\n", 0, ',', '.', {{"a;b", "c"}, {"1", "2"}}},
      {"\"a,b\";c\n1,5;2\n", 0, ';', ',', {{"a,b", "c"}, {"1,5", "2"}}},
      // Tabs separate, and are not trimmed as blanks; spaces are.
      {"a\tb\n 1.5 \t2\n", 0, '\t', '.', {{"a", "b"}, {"1.5", "2"}}},
      {"a\tb\n1\t2\n-1,5\t2\n", 0, '\t', ',', {{"a", "b"}, {"1", "2"}, {"-1,5", "2"}}},
      {"a\t\"b,c\"\n1\t2\n", 0, '\t', '.', {{"a", "b,c"}, {"1", "2"}}},
      // A time's points and commas are not the decimal mark.
      {"time\tb\n24.10.2026 23:59:50,5\t1,5\n",
       0,
       '\t',
       ',',
       {{"time", "b"}, {"24.10.2026 23:59:50,5", "1,5"}}},
      {"time\tb\n2026-10-24T23:59:50.5\t1,5\n",
       0,
       '\t',
       ',',
       {{"time", "b"}, {"2026-10-24T23:59:50.5", "1,5"}}},
      {"time\tb\n2026-10-24T23:59:50,5\t1\n", 0, '\t', '.', {{"time", "b"}, {"2026-10-24T23:59:50,5", "1"}}},
      // As the caller says.
      {"a,b\n1,5\n", '\t', '\t', ',', {{"a,b"}, {"1,5"}}},
      {"a;b\n1;5\n", ',', ',', '.', {{"a;b"}, {"1;5"}}},
      {"a,b\n1,5\n", ';', ';', ',', {{"a,b"}, {"1,5"}}},
  };
  for (const auto& c : cases) {
    const Read r = readCsv(c.text, c.told);
    EXPECT_EQ(r.error, "") << c.text;
    EXPECT_EQ(r.dialect.separator, c.separator) << c.text;
    EXPECT_EQ(r.dialect.decimal, c.decimal) << c.text;
    EXPECT_EQ(r.rows, c.rows) << c.text;
  }
  // The rows read ahead are the lines after the header, up to the limit.
  for (std::size_t at : {host::replay::kLookAheadLines, host::replay::kLookAheadLines + 1}) {
    std::string text = "IN1\n";
    for (std::size_t i = 1; i < at; ++i) text += "1\n";
    const Read r = readCsv(text + "-1,5\n");
    EXPECT_EQ(r.dialect.separator, at <= host::replay::kLookAheadLines ? ';' : ',') << at;
    ASSERT_EQ(r.rows.size(), at + 1);
    EXPECT_EQ(r.rows.back().size(), at <= host::replay::kLookAheadLines ? 1u : 2u) << at;
  }
}

// A quoted field runs on over line breaks, which it keeps as the file has
// them; a carriage return is text inside quotes and an error outside.
TEST(Csv, QuotedFieldsHoldLineBreaks) {
  struct Case {
    std::string text;
    Rows rows;
    std::vector<int> lines;
    bool crlf;
  } cases[] = {
      {"\"l\nf\",b\n1,2\n", {{"l\nf", "b"}, {"1", "2"}}, {1, 3}, false},
      {"\"l\nf\",b\r\n1,2\r\n", {{"l\nf", "b"}, {"1", "2"}}, {1, 3}, true},
      {"\"l\r\nf\",b\n1,2\n", {{"l\r\nf", "b"}, {"1", "2"}}, {1, 3}, false},
      {"\"a\rb\",\"c\r\"\n", {{"a\rb", "c\r"}}, {1}, false},
      {"x,\"a\n\n\"\"b\"\"\n\"\n1,2", {{"x", "a\n\n\"b\"\n"}, {"1", "2"}}, {1, 5}, false},
      {"x;\"a\nb\";y\n1;2;3\n", {{"x", "a\nb", "y"}, {"1", "2", "3"}}, {1, 3}, false},
      {"a\t\"b\tc\nd\"\n1\t2\n", {{"a", "b\tc\nd"}, {"1", "2"}}, {1, 3}, false},
  };
  for (const auto& c : cases) {
    const Read r = readCsv(c.text);
    EXPECT_EQ(r.error, "") << c.text;
    EXPECT_EQ(r.rows, c.rows) << c.text;
    EXPECT_EQ(r.lines, c.lines) << c.text;
    EXPECT_EQ(r.form.crlf, c.crlf) << c.text;
  }
  // In UTF-16 too.
  const Read wide = readCsv(utf16(u"\"\u00B1\nA\",b\n1,2\n", false, true));
  EXPECT_EQ(wide.rows, (Rows{{"\xC2\xB1\nA", "b"}, {"1", "2"}}));

  // Errors name the line and column where they lie within the row.
  struct Error {
    std::string text, error;
    int line, column;
  } errors[] = {
      {"a,b\n1,\"x\ny\"z\n", "text after the closing quote of a field", 3, 3},
      {"a,b\n\"1\n2\n3,4\n", "a quoted field without its closing quote", 2, 1},
      {"a,b\n1,\"x\ny\"\r2\n", "a carriage return inside a line", 3, 3},
      {"a,b\n\"x\ny\",\xC3\xA4\r1\n", "a carriage return inside a line", 3, 5},
      {"a,b\n1,\"" + std::string(600'000, 'x') + "\n" + std::string(600'000, 'x') + "\n\"\n",
       "a quoted field without its closing quote within 1048576 bytes of its row", 2, 3},
  };
  for (const auto& e : errors) {
    const Read r = readCsv(e.text);
    EXPECT_EQ(r.error.rfind(e.error, 0), 0u) << r.error;
    EXPECT_EQ(r.line, e.line) << e.error;
    EXPECT_EQ(r.column, e.column) << e.error;
  }
  // A row of exactly the limit, its line breaks counted, is read; one byte more is not.
  for (std::size_t size : {host::replay::kMaxLineBytes, host::replay::kMaxLineBytes + 1}) {
    const std::string row = "\"" + std::string(size - 5, 'x') + "\r\ny\"";  // 5: the quotes, CR LF, y
    ASSERT_EQ(row.size(), size);
    const Read r = readCsv("a\r\n" + row + "\r\n");
    EXPECT_EQ(r.rows.size(), size == host::replay::kMaxLineBytes ? 2u : 1u) << size;
    EXPECT_EQ(r.error.empty(), size == host::replay::kMaxLineBytes) << r.error;
  }
}

}  // namespace

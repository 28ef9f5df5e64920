// CSV files as the scenario reader splits them: fields, their columns,
// quotes, and the errors it names.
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
  host::replay::CsvReader csv(f);
  Read r;
  std::vector<host::replay::CsvField> row;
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

// Splits a CSV file into rows of fields, one line at a time, so that
// memory does not grow with the file. Portable.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace host::replay {

struct CsvField {
  std::string text;
  int column;  // 1-based character column where the field starts
};

// The longest line a scenario may have, in bytes without its line break.
inline constexpr std::size_t kMaxLineBytes = 1u << 20;

// Splits a CSV file into rows of fields. Fields are separated by commas, or
// by semicolons where the header has a semicolon and no comma (as
// spreadsheets in many European locales save CSV), and trimmed of spaces; a
// field in double quotes may hold separators and doubled quotes. Blank lines
// are skipped; the last line needs no line break.
class CsvReader {
 public:
  explicit CsvReader(std::FILE* file) : file_(file) {}
  // ',' or ';': known once the header is read, or for a header of one
  // field, once a row shows a decimal comma or point (until then ',').
  char separator() const { return separator_; }
  // The next row, or false at the end of the file or on an error, which
  // error() then describes (with the column where it lies, if any).
  bool next(std::vector<CsvField>& fields);
  int line() const { return line_; }
  const std::string& error() const { return error_; }
  int errorColumn() const { return errorColumn_; }

 private:
  bool readLine();
  bool split(std::vector<CsvField>& fields);
  void decideDialect();
  void lookAhead();

  std::FILE* file_;
  int line_ = 0;
  std::string buffer_, error_;
  int errorColumn_ = 0;
  char separator_ = ',';
  bool dialectKnown_ = false, headerRead_ = false;
  char chunk_[65536];
  std::size_t chunkAt_ = 0, chunkEnd_ = 0;
};

}  // namespace host::replay

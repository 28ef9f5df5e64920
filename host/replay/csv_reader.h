// Splits a CSV file into rows of fields, one line at a time, so that
// memory does not grow with the file. Portable.
#pragma once

#include <cstdio>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "host/text/utf.h"

namespace host::replay {

// A field of the row last read: its text stays valid until the next row
// is read.
struct CsvField {
  std::string_view text;
  std::size_t offset = 0;  // the byte in the line (as UTF-8) where the field starts
  std::size_t length = 0;  // its bytes in the line, trimmed (for a field not in quotes)
  bool quoted = false;
  std::string unquoted;  // a quoted field's text, its quotes undone
};

// How a file writes its text, which a file written in answer keeps.
using text::Encoding;
struct TextForm {
  Encoding encoding = Encoding::Utf8;
  bool byteOrderMark = false;
  bool crlf = false;  // lines end in CR LF
};

// The longest line a scenario may have, in bytes without its line break.
inline constexpr std::size_t kMaxLineBytes = 1u << 20;

// Splits a CSV file into rows of fields. The text is UTF-8, or UTF-16 with
// a byte order mark (or without one, where the first character shows it),
// or code page 1252 where the first line is not valid UTF-8 (as spreadsheets
// in Western Europe save it); a UTF-8 mark is passed over. Fields are
// separated by commas, or by semicolons where the header has a semicolon
// and no comma (as spreadsheets in many European locales save CSV), and
// trimmed of spaces; a field in double quotes may hold separators and
// doubled quotes. Blank lines, and lines of separators alone, are skipped;
// the last line needs no line break.
class CsvReader {
 public:
  // `separator`: ',' or ';' as the caller knows it, or 0 to tell from the file.
  explicit CsvReader(std::FILE* file, char separator = 0);
  // ',' or ';': known once the header is read; for a header of one field,
  // from the first of the next lines with a decimal comma or point (until
  // then ',').
  char separator() const { return separator_; }
  // Known once the header is read.
  const TextForm& form() const { return form_; }
  // The next row, or false at the end of the file or on an error, which
  // error() then describes (with the column where it lies, if any).
  bool next(std::vector<CsvField>& fields);
  int line() const { return line_; }
  const std::string& error() const { return error_; }
  int errorColumn() const { return errorColumn_; }
  // The 1-based character column of a byte of the current line.
  int columnOf(std::size_t offset) const;

 private:
  bool fill();
  bool readRawLine(std::string& line);
  bool readLine();
  bool split(std::vector<CsvField>& fields);
  void decideForm();
  void decideDialect();

  std::FILE* file_;
  int line_ = 0;
  std::string buffer_, error_, deferred_;
  int errorColumn_ = 0;
  char separator_ = ',';
  bool dialectKnown_ = false, formKnown_ = false, started_ = false;
  TextForm form_;
  std::deque<std::string> pending_;  // lines read ahead to tell the dialect
  // The file's bytes as read, and as UTF-8 (the same bytes unless UTF-16).
  std::string raw_, chunk_;
  std::size_t chunkAt_ = 0;
};

}  // namespace host::replay

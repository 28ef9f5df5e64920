// Splits a CSV file into rows of fields, one row at a time, so that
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
  std::size_t offset = 0;  // the byte in the row (as UTF-8) where the field starts
  std::size_t length = 0;  // its bytes in the row, trimmed (for a field not in quotes)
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

// How a file writes its fields, which a file written in answer keeps:
// commas and a decimal point; semicolons and a decimal comma, as
// spreadsheets in German and other European locales save CSV; or tabs,
// with either decimal mark.
struct CsvDialect {
  char separator = ',';
  char decimal = '.';
};

// The longest row, in bytes without its line break (the line breaks of
// its quoted fields count).
inline constexpr std::size_t kMaxLineBytes = 1u << 20;
// The rows after the header read ahead, at most, to find the decimal mark
// of a file of one column or of tabs.
inline constexpr std::size_t kLookAheadLines = 4096;

// What reading a row found.
enum class ReadOutcome { Row, End, Error };

// Splits a CSV file into rows of fields. The text is UTF-8, or UTF-16 with
// a byte order mark (or without one, where the first character shows it),
// or code page 1252 where the first row is not valid UTF-8 (as spreadsheets
// in Western Europe save it); a UTF-8 mark is passed over. Fields are
// separated by commas; by semicolons where the header has a semicolon and
// no comma; by tabs where it has a tab and neither. They are trimmed of
// spaces (and of tabs, where tabs do not separate); a field in double
// quotes may hold separators, doubled quotes and line breaks. Blank lines,
// and lines of separators alone, are skipped; the last line needs no line
// break.
class CsvReader {
 public:
  // `separator`: ',', ';' or '\t' as the caller knows it, or 0 to tell
  // from the file.
  explicit CsvReader(std::FILE* file, char separator = 0);
  // The separator is known once the header is read. The decimal mark of a
  // file of one column, or of tabs, is that of the first of the next rows
  // with one in a field that is not a time (until then a point), and a
  // file of one column whose mark is a comma separates with semicolons.
  const CsvDialect& dialect() const { return dialect_; }
  // Known once the header is read.
  const TextForm& form() const { return form_; }
  ReadOutcome next(std::vector<CsvField>& fields);
  // The line where the row last read starts.
  int line() const { return line_; }
  // The line and the 1-based character column of a byte of that row.
  int lineOf(std::size_t offset) const;
  int columnOf(std::size_t offset) const;
  // After ReadOutcome::Error: what it was, its line, and its column (0
  // where it is the line's as a whole).
  const std::string& error() const { return error_; }
  int errorLine() const { return errorLine_; }
  int errorColumn() const { return errorColumn_; }

 private:
  bool fill();
  bool readRawLine(std::string& line);
  bool nextLine(std::string& line, bool& cr);
  bool readRow();
  bool split(std::vector<CsvField>& fields);
  void decideSeparator();
  void decideDecimal();
  bool blank(char c) const { return c == ' ' || (c == '\t' && dialect_.separator != '\t'); }
  bool fail(std::string message, int line, int column);

  std::FILE* file_;
  int line_ = 0, lines_ = 0;  // the row's first line; the lines read
  std::string buffer_, more_, error_, deferred_;
  int errorLine_ = 0, errorColumn_ = 0;
  CsvDialect dialect_;
  bool separatorKnown_ = false, decimalKnown_ = false, formKnown_ = false, started_ = false;
  TextForm form_;
  std::deque<std::string> pending_;  // lines read ahead to tell the decimal mark
  // The file's bytes as read, and as UTF-8 (the same bytes unless UTF-16).
  std::string raw_, chunk_;
  std::size_t chunkAt_ = 0;
};

}  // namespace host::replay

// A CSV of pin values by name, as a scenario and blockhost's output CSV
// are: an optional time column first, then a column per pin with the pin's
// name as its header. How a header field holds a name, both ways, and the
// reading of such a file that scenarios and references share. Portable.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/pin.h"
#include "host/replay/csv_reader.h"
#include "host/text/local_time.h"
#include "host/text/pin_text.h"

namespace host::replay {

// The header of the time column, which a reader takes in any case.
inline constexpr std::string_view kTimeHeader = "time";
bool isTimeHeader(std::string_view field);

// A pin's name as its header field holds it (before the CSV's quoting): a
// name that a spreadsheet would run as a formula (one that starts with =,
// +, -, @, a tab or a CR), or that would read back as the time column, is
// written behind an apostrophe, as spreadsheets mark text; so is such a
// name behind apostrophes of its own. pinName undoes it, and leaves every
// other field as it is, so that each name reads back as itself.
std::string headerText(std::string_view name);
std::string_view pinName(std::string_view field);

// A pin's name as a header written with `separator` holds it: headerText,
// quoted as the CSV needs, and quoted as well where it holds the separator
// of another dialect, so that the header tells a reader the file's own.
std::string headerField(std::string_view name, char separator);

class PinTable {
 public:
  PinTable() = default;
  PinTable(const PinTable&) = delete;
  PinTable& operator=(const PinTable&) = delete;
  ~PinTable();

  // Opens the file and reads its header; `separator` as for CsvReader.
  // False with a one-line message naming the file (and the line and
  // column, where the error has them).
  bool open(const std::string& path, char separator, std::string& error);
  // Whether the file that open refused is a Windows executable.
  bool executable() const { return executable_; }

  // The header's fields as the file has them, without the empty ones that
  // end it (a spreadsheet's trailing separator), whose column must be
  // empty in every row; and where each lies.
  struct HeaderField {
    std::string text;
    int line = 0, column = 0;
  };
  const std::vector<HeaderField>& header() const { return header_; }
  bool timeColumn() const { return !header_.empty() && isTimeHeader(header_.front().text); }
  const CsvDialect& dialect() const { return csv_->dialect(); }
  const TextForm& form() const { return csv_->form(); }
  const std::string& path() const { return path_; }

  // Reads the next row, with a field for each header field; the message
  // on an error. `oneColumnHint` is added to the error of a row whose
  // fields do not match a header of one column.
  ReadOutcome next(std::string& error, std::string_view oneColumnHint = {});
  const std::vector<CsvField>& row() const { return row_; }
  int line() const { return csv_->line(); }

  // "PATH:LINE:COLUMN: " for a byte of the row last read, and for a field
  // of the header; "PATH:LINE: " for the header's line.
  std::string where(std::size_t offset) const;
  std::string where(const HeaderField& field) const;
  std::string whereHeader() const;

  // A field's value in the file's dialect, and a field as a local time;
  // false with the message.
  bool value(const CsvField& field, frame::PinValue& v, text::PinDigits* shortest, std::string& error) {
    // Inline, as every field of a replay comes this way: a decimal point
    // needs no more.
    if (!decimalComma_ && text::parsePinValue(field.text, v, &problem_, shortest)) return true;
    return decimalComma_ ? commaValue(field, v, shortest, error) : valueError(field, error);
  }
  bool time(const CsvField& field, text::LocalTime& t, std::string& error) const;

 private:
  std::string readError() const;
  bool commaValue(const CsvField& field, frame::PinValue& v, text::PinDigits* shortest, std::string& error);
  bool valueError(const CsvField& field, std::string& error) const;

  std::string path_, text_;
  std::FILE* file_ = nullptr;
  std::unique_ptr<CsvReader> csv_;
  std::vector<HeaderField> header_;
  std::vector<CsvField> row_;
  std::size_t unnamed_ = 0;  // the empty fields that end the header
  int headerLine_ = 0;
  bool separatorGiven_ = false, executable_ = false, decimalComma_ = false;
  const char* problem_ = nullptr;
};

}  // namespace host::replay

#include "host/replay/pin_table.h"

#include <algorithm>

#include "host/text/files.h"
#include "host/text/messages.h"

namespace host::replay {
namespace {

// Whether a name needs the apostrophe: after any apostrophes of its own,
// the start of a formula, or the time column's header.
bool marked(std::string_view name) {
  const std::size_t at = name.find_first_not_of('\'');
  if (at == std::string_view::npos) return false;
  const std::string_view rest = name.substr(at);
  const char c = rest.front();
  return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r' || isTimeHeader(rest);
}

}  // namespace

bool isTimeHeader(std::string_view field) {
  if (field.size() != kTimeHeader.size()) return false;
  for (std::size_t i = 0; i < field.size(); ++i)
    if ((field[i] | 0x20) != kTimeHeader[i]) return false;
  return true;
}

std::string headerText(std::string_view name) {
  return marked(name) ? "'" + std::string(name) : std::string(name);
}

std::string headerField(std::string_view name, char separator) {
  const std::string text = headerText(name);
  // csvField quotes a field that holds the separator it is given.
  const std::size_t other = text.find_first_of(",;\t");
  return text::csvField(text, other == std::string::npos ? separator : text[other]);
}

std::string_view pinName(std::string_view field) {
  return !field.empty() && field.front() == '\'' && marked(field.substr(1)) ? field.substr(1) : field;
}

PinTable::~PinTable() {
  if (file_) std::fclose(file_);
}

std::string PinTable::where(std::size_t offset) const {
  return path_ + ":" + std::to_string(csv_->lineOf(offset)) + ":" + std::to_string(csv_->columnOf(offset)) +
         ": ";
}

std::string PinTable::where(const HeaderField& field) const {
  return path_ + ":" + std::to_string(field.line) + ":" + std::to_string(field.column) + ": ";
}

std::string PinTable::whereHeader() const { return path_ + ":" + std::to_string(headerLine_) + ": "; }

std::string PinTable::readError() const {
  return path_ + ":" + std::to_string(csv_->errorLine()) +
         (csv_->errorColumn() ? ":" + std::to_string(csv_->errorColumn()) : "") + ": " + csv_->error();
}

bool PinTable::open(const std::string& path, char separator, std::string& error) {
  path_ = path;
  separatorGiven_ = separator != 0;
  file_ = text::openFile(path, "rb");
  if (!file_) {
    error = text::cannotOpen(path);
    return false;
  }
  char magic[2] = {};
  executable_ = std::fread(magic, 1, 2, file_) == 2 && magic[0] == 'M' && magic[1] == 'Z';
  if (executable_) {
    error = path + ": a Windows executable, not a CSV file";
    return false;
  }
  std::rewind(file_);
  csv_ = std::make_unique<CsvReader>(file_, separator);
  switch (csv_->next(row_)) {
    case ReadOutcome::Row:
      break;
    case ReadOutcome::End:
      error = path + ": empty, no header";
      return false;
    case ReadOutcome::Error:
      error = readError();
      return false;
  }
  headerLine_ = csv_->line();
  decimalComma_ = csv_->dialect().decimal == ',';
  std::size_t named = row_.size();
  while (named > 1 && row_[named - 1].text.empty()) --named;
  unnamed_ = row_.size() - named;
  for (std::size_t i = 0; i < named; ++i)
    header_.push_back(
        {std::string(row_[i].text), csv_->lineOf(row_[i].offset), csv_->columnOf(row_[i].offset)});
  return true;
}

ReadOutcome PinTable::next(std::string& error, std::string_view oneColumnHint) {
  error.clear();
  switch (csv_->next(row_)) {
    case ReadOutcome::Row:
      break;
    case ReadOutcome::End:
      return ReadOutcome::End;
    case ReadOutcome::Error:
      error = readError();
      return ReadOutcome::Error;
  }
  const std::size_t named = header_.size(), all = named + unnamed_;
  if (row_.size() < named || row_.size() > all) {
    error = where(row_.back().offset) + std::to_string(row_.size()) + " fields, the header has " +
            std::to_string(all);
    if (all == 1 && !separatorGiven_) error += oneColumnHint;
    return ReadOutcome::Error;
  }
  for (std::size_t i = named; i < row_.size(); ++i)
    if (!row_[i].text.empty()) {
      error = where(row_[i].offset) + text::quoteField(row_[i].text) + " in a column without a header";
      return ReadOutcome::Error;
    }
  return ReadOutcome::Row;
}

bool PinTable::commaValue(const CsvField& field, frame::PinValue& v, text::PinDigits* shortest,
                          std::string& error) {
  // "1.5" in a file of decimal commas may be meant as 15 (a thousands
  // separator): refused rather than guessed.
  if (field.text.find('.') != std::string_view::npos) {
    const char separator = csv_->dialect().separator;
    error = where(field.offset) + text::quoteField(field.text) +
            " has a decimal point, but this file separates " +
            (separator == '\t' ? std::string("fields with tabs")
                               : "fields with '" + std::string(1, separator) + "'") +
            " and writes decimals with a comma";
    return false;
  }
  text_ = field.text;
  std::replace(text_.begin(), text_.end(), ',', '.');
  return text::parsePinValue(text_, v, &problem_, shortest) || valueError(field, error);
}

bool PinTable::valueError(const CsvField& field, std::string& error) const {
  error = where(field.offset) + text::quoteField(field.text) + " " + problem_;
  return false;
}

bool PinTable::time(const CsvField& field, text::LocalTime& t, std::string& error) const {
  if (text::parseLocalTime(field.text, t)) return true;
  error = where(field.offset) + text::quoteField(field.text) +
          " is not a local time like 2026-10-25T02:59:58.500, 2026-10-25 02:59 or 25.10.2026 02:59:58,5";
  return false;
}

}  // namespace host::replay

#include "host/replay/csv_reader.h"

#include <cstring>

#include "host/text/utf.h"

namespace host::replay {

// Reads the next line into buffer_, without its line break; false at the
// end of the file, or when the line is longer than kMaxLineBytes.
bool CsvReader::readLine() {
  buffer_.clear();
  bool any = false;
  for (;;) {
    if (chunkAt_ == chunkEnd_) {
      chunkEnd_ = std::fread(chunk_, 1, sizeof chunk_, file_);
      chunkAt_ = 0;
      if (chunkEnd_ == 0) {
        if (std::ferror(file_)) error_ = "cannot be read";
        return any && error_.empty();
      }
    }
    any = true;
    const char* begin = chunk_ + chunkAt_;
    const void* newline = std::memchr(begin, '\n', chunkEnd_ - chunkAt_);
    const std::size_t n =
        newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - begin) : chunkEnd_ - chunkAt_;
    if (buffer_.size() + n > kMaxLineBytes + 1) {  // + 1: a CR before the LF
      error_ = "a line longer than " + std::to_string(kMaxLineBytes) + " bytes";
      return false;
    }
    buffer_.append(begin, n);
    chunkAt_ += n + (newline ? 1 : 0);
    if (newline) return true;
  }
}

namespace {

// The 1-based character column of byte `at` of a UTF-8 line.
int columnOf(const std::string& line, std::size_t at) {
  return 1 + static_cast<int>(text::codePoints(std::string_view(line).substr(0, at)));
}

bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool CsvReader::split(std::vector<CsvField>& fields) {
  fields.clear();
  const std::string& b = buffer_;
  std::size_t at = 0;
  for (;;) {
    while (at < b.size() && blank(b[at])) ++at;
    const std::size_t start = at;
    std::string text;
    if (at < b.size() && b[at] == '"') {
      for (++at;; ++at) {
        if (at >= b.size()) {
          error_ = "a quoted field without its closing quote";
          errorColumn_ = columnOf(b, start);
          return false;
        }
        if (b[at] == '"') {
          if (at + 1 < b.size() && b[at + 1] == '"') {
            text += '"';
            ++at;
            continue;
          }
          ++at;
          break;
        }
        text += b[at];
      }
      while (at < b.size() && blank(b[at])) ++at;
      if (at < b.size() && b[at] != separator_) {
        error_ = "text after the closing quote of a field";
        errorColumn_ = columnOf(b, at);
        return false;
      }
    } else {
      std::size_t end = b.find(separator_, at);
      if (end == std::string::npos) end = b.size();
      std::size_t last = end;
      while (last > at && blank(b[last - 1])) --last;
      text = b.substr(at, last - at);
      at = end;
    }
    fields.push_back({std::move(text), columnOf(b, start)});
    if (at >= b.size()) return true;
    ++at;  // the separator
  }
}

void CsvReader::decideDialect() {
  // Quoted text aside: a semicolon and no comma in the header means
  // semicolons; a header of one field says nothing, and then the first row
  // with a comma (a decimal comma: it cannot be a separator) or a point
  // decides.
  bool quoted = false, comma = false, semicolon = false, point = false;
  for (char ch : buffer_) {
    if (ch == '"') quoted = !quoted;
    comma |= !quoted && ch == ',';
    semicolon |= !quoted && ch == ';';
    point |= !quoted && ch == '.';
  }
  const bool header = !headerRead_;
  headerRead_ = true;
  if (header && (comma || semicolon)) {
    separator_ = semicolon && !comma ? ';' : ',';
    dialectKnown_ = true;
  } else if (!header && (comma || point)) {
    separator_ = comma ? ';' : ',';
    dialectKnown_ = true;
  } else if (header) {
    lookAhead();
  }
}

// After a header of one field: the rest of the file decides, by its first
// comma (a decimal comma) or point, and is then read again from here. A
// file that cannot be read twice keeps commas.
void CsvReader::lookAhead() {
  const long here = std::ftell(file_);
  if (here < 0) return;
  const long rowStart = here - static_cast<long>(chunkEnd_ - chunkAt_);
  for (;;) {
    for (; chunkAt_ < chunkEnd_; ++chunkAt_)
      if (chunk_[chunkAt_] == ',' || chunk_[chunkAt_] == '.') {
        separator_ = chunk_[chunkAt_] == ',' ? ';' : ',';
        dialectKnown_ = true;
        break;
      }
    if (dialectKnown_) break;
    chunkEnd_ = std::fread(chunk_, 1, sizeof chunk_, file_);
    chunkAt_ = 0;
    if (chunkEnd_ == 0) break;
  }
  std::clearerr(file_);
  if (std::fseek(file_, rowStart, SEEK_SET) != 0) error_ = "cannot be read";
  chunkAt_ = chunkEnd_ = 0;
}

bool CsvReader::next(std::vector<CsvField>& fields) {
  if (!error_.empty()) return false;
  for (;;) {
    if (!readLine()) {
      if (!error_.empty()) ++line_;
      return false;
    }
    ++line_;
    if (!buffer_.empty() && buffer_.back() == '\r') buffer_.pop_back();
    if (line_ == 1 && buffer_.rfind("\xEF\xBB\xBF", 0) == 0) buffer_.erase(0, 3);  // a UTF-8 mark
    if (const std::size_t cr = buffer_.find('\r'); cr != std::string::npos) {
      error_ =
          "a carriage return inside a line; if the file's lines end in CR alone, save it with LF or CR LF "
          "line ends";
      errorColumn_ = columnOf(buffer_, cr);
      return false;
    }
    if (buffer_.size() > kMaxLineBytes) {
      error_ = "a line longer than " + std::to_string(kMaxLineBytes) + " bytes";
      return false;
    }
    bool empty = true;
    for (char ch : buffer_)
      if (!blank(ch)) empty = false;
    if (empty) continue;
    if (!dialectKnown_) decideDialect();
    return split(fields);
  }
}

}  // namespace host::replay

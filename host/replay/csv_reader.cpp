#include "host/replay/csv_reader.h"

#include <algorithm>
#include <cstring>

#include "host/text/utf.h"

namespace host::replay {
namespace {

constexpr std::size_t kChunkBytes = 256 * 1024;

bool blankLine(const std::string& line) {
  for (char c : line)
    if (c != ' ' && c != '\t') return false;
  return true;
}

bool highBytes(const std::string& line) {
  for (char c : line)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// Removes a CR that ends a line; whether there was one.
bool dropCr(std::string& line) {
  if (line.empty() || line.back() != '\r') return false;
  line.pop_back();
  return true;
}

// Where a row stands at the end of what has been read of it: inside a
// quoted field, and at the start of a field. `separator` 0: any of the
// three, as the header is read before its separator is known.
struct QuoteScan {
  bool quoted = false, fieldStart = true;
  std::size_t opened = 0;  // where the quoted field began
  void run(std::string_view s, std::size_t from, char separator) {
    for (std::size_t i = from; i < s.size(); ++i) {
      const char c = s[i];
      if (quoted) {
        if (c != '"') continue;
        if (i + 1 < s.size() && s[i + 1] == '"')
          ++i;
        else
          quoted = false;
      } else if (separator ? c == separator : c == ',' || c == ';' || c == '\t') {
        fieldStart = true;
      } else if (c == '"' && fieldStart) {
        quoted = true, fieldStart = false, opened = i;
      } else if (c != ' ' && c != '\t') {
        fieldStart = false;
      }
    }
  }
};

// The first decimal mark in a line's fields that are not quoted and not
// times (which hold a colon, and may hold points and commas of their
// own): ',' or '.', or 0 for none. `separator` 0: the line is one field.
char decimalMarkIn(std::string_view line, char separator) {
  bool quoted = false;
  char mark = 0;
  bool time = false;
  auto fieldEnd = [&] {
    const char m = time ? 0 : mark;
    mark = 0, time = false;
    return m;
  };
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (separator && c == separator) {
      if (const char m = fieldEnd()) return m;
    } else if (c == ':') {
      time = true;
    } else if ((c == ',' || c == '.') && !mark) {
      mark = c;
    }
  }
  return fieldEnd();
}

}  // namespace

CsvReader::CsvReader(std::FILE* file, char separator) : file_(file) {
  if (separator) {
    dialect_.separator = separator, separatorKnown_ = true;
    if (separator != '\t') dialect_.decimal = separator == ';' ? ',' : '.', decimalKnown_ = true;
  }
}

int CsvReader::lineOf(std::size_t offset) const {
  const auto end = buffer_.begin() + static_cast<std::ptrdiff_t>(std::min(offset, buffer_.size()));
  return line_ + static_cast<int>(std::count(buffer_.begin(), end, '\n'));
}

int CsvReader::columnOf(std::size_t offset) const {
  const std::string_view row = std::string_view(buffer_).substr(0, offset);
  const std::size_t newline = row.rfind('\n');
  const std::size_t begin = newline == std::string_view::npos ? 0 : newline + 1;
  return 1 + static_cast<int>(text::codePoints(row.substr(begin)));
}

bool CsvReader::fail(std::string message, int line, int column) {
  error_ = std::move(message);
  errorLine_ = line;
  errorColumn_ = column;
  return false;
}

// The next chunk of the file as UTF-8 into chunk_; false at the end.
bool CsvReader::fill() {
  chunkAt_ = 0;
  // Read straight into the chunk, which is the text itself unless UTF-16.
  chunk_.resize(kChunkBytes);
  const std::size_t n = std::fread(chunk_.data(), 1, kChunkBytes, file_);
  const char* bytes = chunk_.data();
  if (n == 0) {
    chunk_.clear();
    if (std::ferror(file_)) error_ = "cannot be read";
    if (!raw_.empty()) {  // half a UTF-16 character at the end
      text::appendUtf8(chunk_, text::kReplacement);
      raw_.clear();
      return true;
    }
    return false;
  }
  std::size_t skip = 0;
  if (!started_) {
    started_ = true;
    const auto b = [&](std::size_t i) { return i < n ? static_cast<unsigned char>(bytes[i]) : 0x100u; };
    if (b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) {
      form_.byteOrderMark = true, skip = 3;
    } else if (b(0) == 0xFF && b(1) == 0xFE) {
      form_.encoding = Encoding::Utf16Le, form_.byteOrderMark = true, skip = 2;
    } else if (b(0) == 0xFE && b(1) == 0xFF) {
      form_.encoding = Encoding::Utf16Be, form_.byteOrderMark = true, skip = 2;
    } else if (n >= 2 && b(0) != 0 && b(1) == 0) {
      form_.encoding = Encoding::Utf16Le;  // an ASCII character, then its zero byte
    } else if (n >= 2 && b(0) == 0 && b(1) != 0) {
      form_.encoding = Encoding::Utf16Be;
    }
  }
  if (form_.encoding != Encoding::Utf16Le && form_.encoding != Encoding::Utf16Be) {
    chunk_.resize(n);
    chunkAt_ = skip;
    return true;
  }
  raw_.append(bytes + skip, n - skip);
  chunk_.clear();
  const bool little = form_.encoding == Encoding::Utf16Le;
  auto unit = [&](std::size_t i) -> char32_t {
    const auto lo = static_cast<unsigned char>(raw_[i + (little ? 0 : 1)]);
    const auto hi = static_cast<unsigned char>(raw_[i + (little ? 1 : 0)]);
    return static_cast<char32_t>(lo | hi << 8);
  };
  std::size_t i = 0;
  for (; i + 2 <= raw_.size(); i += 2) {
    const char32_t u = unit(i);
    if (u >= 0xD800 && u < 0xDC00) {
      if (i + 4 > raw_.size()) break;  // its other half comes with the next chunk
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        text::appendUtf8(chunk_, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
      } else {
        text::appendUtf8(chunk_, text::kReplacement);
      }
    } else {
      text::appendUtf8(chunk_, u >= 0xDC00 && u < 0xE000 ? text::kReplacement : u);
    }
  }
  raw_.erase(0, i);
  return true;
}

// The next line as the file has it, without its LF; false at the end of
// the file, or when the line is longer than kMaxLineBytes.
bool CsvReader::readRawLine(std::string& line) {
  line.clear();
  bool any = false;
  for (;;) {
    if (chunkAt_ == chunk_.size() && !fill()) return any && error_.empty();
    any = true;
    const char* begin = chunk_.data() + chunkAt_;
    const std::size_t left = chunk_.size() - chunkAt_;
    const char* newline = text::findByte(begin, begin + left, '\n');
    const std::size_t n = newline ? static_cast<std::size_t>(newline - begin) : left;
    if (line.size() + n > kMaxLineBytes + 1) {  // + 1: a CR before the LF
      error_ = "a line longer than " + std::to_string(kMaxLineBytes) + " bytes";
      return false;
    }
    line.append(begin, n);
    chunkAt_ += n + (newline ? 1 : 0);
    if (newline) return true;
  }
}

// The next line, from those read ahead first, without its line break (and
// whether it ended in CR LF); false at the end of the file or on an error.
bool CsvReader::nextLine(std::string& line, bool& cr) {
  if (!pending_.empty()) {
    line = std::move(pending_.front());
    pending_.pop_front();
  } else if (!deferred_.empty()) {
    return fail(std::move(deferred_), lines_ + 1,
                0);  // met while reading ahead, on the line after those read
  } else if (!readRawLine(line)) {
    if (!error_.empty()) errorLine_ = lines_ + 1;
    return false;
  }
  ++lines_;
  cr = dropCr(line);
  return true;
}

// The next row into buffer_, as UTF-8 without its line break: a line, and
// the lines after it while a quoted field runs on.
bool CsvReader::readRow() {
  std::string& b = buffer_;
  bool cr = false;
  if (!nextLine(b, cr)) return false;
  line_ = lines_;
  QuoteScan scan;
  // Most rows hold no quote, and are passed over four bytes a step.
  if (text::findByte(b.data(), b.data() + b.size(), '"'))
    scan.run(b, 0, separatorKnown_ ? dialect_.separator : 0);
  while (scan.quoted) {
    bool moreCr = false;
    if (!nextLine(more_, moreCr)) {
      if (!error_.empty()) return false;
      break;  // split names the quote that is not closed
    }
    if (b.size() + (cr ? 2 : 1) + more_.size() > kMaxLineBytes)
      return fail("a quoted field without its closing quote within " + std::to_string(kMaxLineBytes) +
                      " bytes of its row",
                  lineOf(scan.opened), columnOf(scan.opened));
    b += cr ? "\r\n" : "\n";
    const std::size_t from = b.size();
    b += more_;
    cr = moreCr;
    scan.run(b, from, separatorKnown_ ? dialect_.separator : 0);
  }
  if (b.size() > kMaxLineBytes)
    return fail("a line longer than " + std::to_string(kMaxLineBytes) + " bytes", line_, 0);
  if (!formKnown_) {
    formKnown_ = true;
    form_.crlf = cr;
    if (form_.encoding == Encoding::Utf8 && !text::isValidUtf8(b)) form_.encoding = Encoding::Cp1252;
  }
  if (form_.encoding == Encoding::Cp1252 && highBytes(b)) b = text::cp1252ToUtf8(b);
  return true;
}

bool CsvReader::split(std::vector<CsvField>& fields) {
  const std::string& b = buffer_;
  const char separator = dialect_.separator;
  auto carriageReturn = [&](std::size_t at) {
    return fail(
        "a carriage return inside a line; if the file's lines end in CR alone, save it with LF or CR LF line "
        "ends",
        lineOf(at), columnOf(at));
  };
  std::size_t at = 0, count = 0;
  for (;;) {
    if (count == fields.size()) fields.emplace_back();
    CsvField& f = fields[count++];
    while (at < b.size() && blank(b[at])) ++at;
    const std::size_t start = at;
    f.offset = start;
    f.quoted = at < b.size() && b[at] == '"';
    if (f.quoted) {
      f.unquoted.clear();
      for (++at;; ++at) {
        if (at >= b.size())
          return fail("a quoted field without its closing quote", lineOf(start), columnOf(start));
        if (b[at] == '"') {
          if (at + 1 < b.size() && b[at + 1] == '"') {
            f.unquoted += '"';
            ++at;
            continue;
          }
          ++at;
          break;
        }
        f.unquoted += b[at];
      }
      while (at < b.size() && blank(b[at])) ++at;
      if (at < b.size() && b[at] != separator) {
        if (b[at] == '\r') return carriageReturn(at);
        return fail("text after the closing quote of a field", lineOf(at), columnOf(at));
      }
    } else {
      std::size_t end = at;
      while (end < b.size() && b[end] != separator) {  // fields are short
        if (b[end] == '\r') return carriageReturn(end);
        ++end;
      }
      std::size_t last = end;
      while (last > at && blank(b[last - 1])) --last;
      f.length = last - at;
      at = end;
    }
    if (at >= b.size()) {
      fields.resize(count);
      // The views last: adding a field may have moved the others.
      for (CsvField& field : fields)
        field.text = field.quoted ? std::string_view(field.unquoted)
                                  : std::string_view(b).substr(field.offset, field.length);
      return true;
    }
    ++at;  // the separator
  }
}

// Quoted text aside: a comma in the header means commas; else a semicolon
// means semicolons, and else a tab tabs. A header of one field says
// nothing: a file of one column separates with commas, or with semicolons
// where its decimal mark is a comma.
void CsvReader::decideSeparator() {
  separatorKnown_ = true;
  bool quoted = false, comma = false, semicolon = false, tab = false;
  for (char c : buffer_) {
    if (c == '"') quoted = !quoted;
    comma |= !quoted && c == ',';
    semicolon |= !quoted && c == ';';
    tab |= !quoted && c == '\t';
  }
  if (comma || semicolon) {
    dialect_ = semicolon && !comma ? CsvDialect{';', ','} : CsvDialect{',', '.'};
    decimalKnown_ = true;
  } else if (tab) {
    dialect_.separator = '\t';
  } else {
    dialect_.separator = 0;  // one column, until its decimal mark tells
  }
}

// The first of the next rows with a decimal mark tells it.
void CsvReader::decideDecimal() {
  decimalKnown_ = true;
  const bool oneColumn = dialect_.separator == 0;
  char mark = 0;
  std::string line;
  while (pending_.size() < kLookAheadLines && error_.empty() && readRawLine(line)) {
    pending_.push_back(line);
    if ((mark = decimalMarkIn(line, dialect_.separator))) break;
  }
  deferred_ = std::move(error_);  // for when its line is reached
  error_.clear();
  if (oneColumn) dialect_ = mark == ',' ? CsvDialect{';', ','} : CsvDialect{',', '.'};
  if (!oneColumn) dialect_.decimal = mark ? mark : '.';
}

ReadOutcome CsvReader::next(std::vector<CsvField>& fields) {
  if (!error_.empty()) return ReadOutcome::Error;
  for (;;) {
    if (!readRow()) return error_.empty() ? ReadOutcome::End : ReadOutcome::Error;
    if (blankLine(buffer_)) continue;
    if (!separatorKnown_) decideSeparator();
    if (!decimalKnown_) decideDecimal();
    if (!split(fields)) return ReadOutcome::Error;
    bool empty = true;
    for (const CsvField& f : fields) empty &= f.text.empty();
    if (!empty) return ReadOutcome::Row;  // a line of separators alone, as spreadsheets leave them, is blank
  }
}

}  // namespace host::replay

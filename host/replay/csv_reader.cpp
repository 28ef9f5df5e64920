#include "host/replay/csv_reader.h"

#include <cstring>

#include "host/text/utf.h"

namespace host::replay {
namespace {

constexpr std::size_t kChunkBytes = 256 * 1024;
// Lines read ahead, at most, to tell the dialect of a file of one column.
constexpr std::size_t kLookAheadLines = 4096;

bool blank(char c) { return c == ' ' || c == '\t'; }

bool blankLine(const std::string& line) {
  for (char c : line)
    if (!blank(c)) return false;
  return true;
}

bool highBytes(const std::string& line) {
  for (char c : line)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

}  // namespace

CsvReader::CsvReader(std::FILE* file, char separator) : file_(file) {
  if (separator) separator_ = separator, dialectKnown_ = true;
}

int CsvReader::columnOf(std::size_t offset) const {
  return 1 + static_cast<int>(text::codePoints(std::string_view(buffer_).substr(0, offset)));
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

// The next line into buffer_, as UTF-8 without its line break.
bool CsvReader::readLine() {
  if (!pending_.empty()) {
    buffer_ = std::move(pending_.front());
    pending_.pop_front();
  } else if (!deferred_.empty()) {
    error_ = std::move(deferred_);  // met while reading ahead, on the line after those read
    ++line_;
    return false;
  } else if (!readRawLine(buffer_)) {
    if (!error_.empty()) ++line_;
    return false;
  }
  ++line_;
  const bool cr = !buffer_.empty() && buffer_.back() == '\r';
  if (cr) buffer_.pop_back();
  if (!formKnown_) {
    formKnown_ = true;
    form_.crlf = cr;
    if (form_.encoding == Encoding::Utf8 && !text::isValidUtf8(buffer_)) form_.encoding = Encoding::Cp1252;
  }
  if (buffer_.size() > kMaxLineBytes) {
    error_ = "a line longer than " + std::to_string(kMaxLineBytes) + " bytes";
    return false;
  }
  if (form_.encoding == Encoding::Cp1252 && highBytes(buffer_)) buffer_ = text::cp1252ToUtf8(buffer_);
  if (const char* r = text::findByte(buffer_.data(), buffer_.data() + buffer_.size(), '\r')) {
    const auto at = static_cast<std::size_t>(r - buffer_.data());
    error_ =
        "a carriage return inside a line; if the file's lines end in CR alone, save it with LF or CR LF line "
        "ends";
    errorColumn_ = columnOf(at);
    return false;
  }
  return true;
}

bool CsvReader::split(std::vector<CsvField>& fields) {
  const std::string& b = buffer_;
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
        if (at >= b.size()) {
          error_ = "a quoted field without its closing quote";
          errorColumn_ = columnOf(start);
          return false;
        }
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
      if (at < b.size() && b[at] != separator_) {
        error_ = "text after the closing quote of a field";
        errorColumn_ = columnOf(at);
        return false;
      }
    } else {
      std::size_t end = at;
      while (end < b.size() && b[end] != separator_) ++end;  // fields are short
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

// Quoted text aside: a semicolon and no comma in the header means
// semicolons; a header of one field says nothing, and then the first of
// the next lines with a comma (a decimal comma: it cannot be a separator)
// or a point decides.
void CsvReader::decideDialect() {
  dialectKnown_ = true;
  auto scan = [](const std::string& line, bool& comma, bool& semicolon, bool& point) {
    bool quoted = false;
    for (char ch : line) {
      if (ch == '"') quoted = !quoted;
      comma |= !quoted && ch == ',';
      semicolon |= !quoted && ch == ';';
      point |= !quoted && ch == '.';
    }
  };
  bool comma = false, semicolon = false, point = false;
  scan(buffer_, comma, semicolon, point);
  if (comma || semicolon) {
    separator_ = semicolon && !comma ? ';' : ',';
    return;
  }
  std::string line;
  while (pending_.size() < kLookAheadLines && error_.empty() && readRawLine(line)) {
    pending_.push_back(line);
    comma = semicolon = point = false;
    scan(line, comma, semicolon, point);
    if (comma || point) {
      separator_ = comma ? ';' : ',';
      return;
    }
  }
  deferred_ = std::move(error_);  // for when its line is reached
  error_.clear();
}

bool CsvReader::next(std::vector<CsvField>& fields) {
  if (!error_.empty()) return false;
  for (;;) {
    if (!readLine()) return false;
    if (blankLine(buffer_)) continue;
    if (!dialectKnown_) decideDialect();
    if (!split(fields)) return false;
    bool empty = true;
    for (const CsvField& f : fields) empty &= f.text.empty();
    if (!empty) return true;  // a line of separators alone, as spreadsheets leave them, is blank
  }
}

}  // namespace host::replay

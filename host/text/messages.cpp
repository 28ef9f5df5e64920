#include "host/text/messages.h"

#include <cstdint>
#include <cstdio>

#include "host/text/utf.h"

namespace host::text {
namespace {

// The format characters and separators that a terminal draws as nothing,
// or that reorder or break the line around them (the bidirectional
// controls, the soft hyphen, the zero-width spaces and joiners, the line
// and paragraph separators, the byte order mark, the tag characters).
bool invisible(char32_t cp) {
  static constexpr struct {
    char32_t first, last;
  } kRanges[] = {{0x00AD, 0x00AD}, {0x061C, 0x061C}, {0x180E, 0x180E}, {0x200B, 0x200F},  {0x2028, 0x202E},
                 {0x2060, 0x206F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0xE0000, 0xE007F}};
  for (const auto& r : kRanges)
    if (cp >= r.first && cp <= r.last) return true;
  return false;
}

// The spaces of Unicode: a name that starts or ends with one would seem
// to start or end elsewhere.
bool blank(char32_t cp) {
  return cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// What a message writes as an escape: control characters (C0, DEL, C1)
// and those a terminal draws as nothing.
bool escaped(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || invisible(cp); }

void appendEscape(std::string& out, char32_t cp) {
  char text[16];
  if (cp == '\t') {
    out += "\\t";
  } else if (cp == '\r') {
    out += "\\r";
  } else if (cp == '\n') {
    out += "\\n";
  } else {
    std::snprintf(text, sizeof text,
                  cp < 0x100     ? "\\x%02X"
                  : cp < 0x10000 ? "\\u%04X"
                                 : "\\U%08X",
                  static_cast<unsigned>(cp));
    out += text;
  }
}

// Appends `text` with its control and invisible characters escaped, and a
// backslash and (where `quote`) a single quote escaped by a backslash, up to
// `limit` characters; returns the offset it reached.
std::size_t appendEscaped(std::string& out, std::string_view text, bool quote, std::size_t limit) {
  std::size_t characters = 0, at = 0;
  bool valid;
  while (at < text.size() && characters < limit) {
    const std::size_t begin = at;
    const char32_t cp = decodeUtf8(text, at, valid);
    ++characters;
    if (!valid)
      appendEscape(out, static_cast<unsigned char>(text[begin]));
    else if (escaped(cp))
      appendEscape(out, cp);
    else {
      if (cp == '\\' || (quote && cp == '\'')) out += '\\';
      out.append(text.substr(begin, at - begin));
    }
  }
  return at;
}

// Whether a name is shown in quotes: where its edges, or a comma that a
// list would take for its own, would mislead.
bool needsQuotes(std::string_view name) {
  if (name.empty() || name.front() == '\'' || name.find(',') != std::string_view::npos) return true;
  bool valid;
  std::size_t at = 0;
  char32_t last = decodeUtf8(name, at, valid);
  if (blank(last)) return true;
  while (at < name.size()) last = decodeUtf8(name, at, valid);
  return blank(last);
}

// A name that ends in a number: the text before the digits, the number, and
// the number of digits where they are padded with zeros (0 where not).
struct Numbered {
  std::string_view prefix;
  std::uint64_t value = 0;
  std::size_t padding = 0;
};

bool numbered(std::string_view name, Numbered& n) {
  std::size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  const std::size_t width = name.size() - digits;
  if (width == 0 || width > 18) return false;
  n.prefix = name.substr(0, digits);
  n.value = 0;
  for (std::size_t i = digits; i < name.size(); ++i)
    n.value = n.value * 10 + static_cast<unsigned>(name[i] - '0');
  n.padding = width > 1 && name[digits] == '0' ? width : 0;
  return true;
}

// Whether `next` is the name after `name` in a run: the same text before a
// number one greater, padded as the first.
bool follows(std::string_view name, std::string_view next) {
  Numbered a, b;
  if (!numbered(name, a) || !numbered(next, b) || a.prefix != b.prefix || b.value != a.value + 1)
    return false;
  std::string digits = std::to_string(b.value);
  if (digits.size() < a.padding) digits.insert(0, a.padding - digits.size(), '0');
  return next.substr(b.prefix.size()) == digits;
}

}  // namespace

bool hasControlCharacter(std::string_view utf8) {
  bool valid;
  for (std::size_t at = 0; at < utf8.size();) {
    const char32_t cp = decodeUtf8(utf8, at, valid);
    if (!valid || escaped(cp)) return true;
  }
  return false;
}

std::string quoteField(std::string_view text, std::size_t limit) {
  std::string out = "'";
  const std::size_t at = appendEscaped(out, text, true, limit);
  out += '\'';
  if (at < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

std::string shownName(std::string_view utf8name) {
  const bool quoted = needsQuotes(utf8name);
  std::string out = quoted ? "'" : "";
  appendEscaped(out, utf8name, quoted, std::string_view::npos);
  if (quoted) out += '\'';
  return out;
}

std::string pinList(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size();) {
    std::size_t end = i + 1;
    while (end < names.size() && follows(names[end - 1], names[end])) ++end;
    if (end - i < 3) end = i + 1;
    if (!out.empty()) out += ", ";
    out += shownName(names[i]);
    if (end - i >= 3) out += " to " + shownName(names[end - 1]);
    i = end;
  }
  return out;
}

std::string csvField(std::string_view text, char separator) {
  bool quote = !text.empty() &&
               (text.front() == ' ' || text.front() == '\t' || text.back() == ' ' || text.back() == '\t');
  for (char c : text) quote |= c == separator || c == '"' || c == '\n' || c == '\r';
  if (!quote) return std::string(text);
  std::string out = "\"";
  // say "hi" becomes "say ""hi""".
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string secondsText(double seconds) {
  char text[32];
  // %g keeps six significant digits: 1234567 gives 1.23457e+06.
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

std::string counted(std::size_t n, std::string_view singular, std::string_view plural) {
  std::string out = std::to_string(n) + " ";
  // Zero takes the plural: 0 inputs.
  if (n == 1) return out.append(singular);
  if (!plural.empty()) return out.append(plural);
  return out.append(singular).append("s");
}

std::string pinCounts(std::size_t inputs, std::size_t outputs) {
  return counted(inputs, "input") + ", " + counted(outputs, "output");
}

}  // namespace host::text

namespace host::text {

std::string oneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7F) {
      out += c;
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\r') {
      out += "\\r";
    } else if (b == '\t') {
      out += "\\t";
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out;
}

}  // namespace host::text

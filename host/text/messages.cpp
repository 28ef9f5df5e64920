#include "host/text/messages.h"

#include <cstdio>

#include "host/text/utf.h"

namespace host::text {

std::string quoteField(std::string_view text, std::size_t limit) {
  std::string out = "'";
  std::size_t characters = 0, at = 0;
  bool valid;
  while (at < text.size() && characters < limit) {
    const std::size_t begin = at;
    const char32_t cp = decodeUtf8(text, at, valid);
    ++characters;
    if (!valid || cp < 0x20 || cp == 0x7F) {
      const unsigned char b = static_cast<unsigned char>(text[begin]);
      if (b == '\t')
        out += "\\t";
      else if (b == '\r')
        out += "\\r";
      else if (b == '\n')
        out += "\\n";
      else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", b);
        out += hex;
      }
    } else {
      if (cp == '\\' || cp == '\'') out += '\\';
      out.append(text.substr(begin, at - begin));
    }
  }
  out += '\'';
  if (at < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

std::string csvField(std::string_view text, char separator) {
  bool quote = !text.empty() &&
               (text.front() == ' ' || text.front() == '\t' || text.back() == ' ' || text.back() == '\t');
  for (char c : text) quote |= c == separator || c == '"' || c == '\n' || c == '\r';
  if (!quote) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

std::string counted(std::size_t n, std::string_view singular, std::string_view plural) {
  std::string out = std::to_string(n) + " ";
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

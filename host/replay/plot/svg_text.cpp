/*
 * Builds the text elements of a plot's SVG, measuring and cutting by code points, so a multi-byte
 * character counts once.
 */
#include "host/replay/plot/svg_text.h"

#include <cstdio>

#include "host/text/utf.h"

namespace host::replay::svg {

std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else if (c == '"')
      out += "&quot;";
    else if ((static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) || static_cast<unsigned char>(c) >= 0x80)
      out += c;  // control characters have no place in XML text
  }
  return out;
}

std::string cut(const std::string& s, std::size_t limit) {
  if (text::codePoints(s) <= limit) return s;
  // The ellipsis takes one of the places: at a limit of 24, a name of 30 characters keeps 23. The
  // limit must be at least 1 here, as limit - 1 is unsigned.
  return s.substr(0, text::offsetOfCodePoint(s, limit - 1)) + "\xE2\x80\xA6";
}

double textWidth(const std::string& s, double font) {
  return static_cast<double>(text::codePoints(s)) * 0.62 * font;
}

std::string number(double v) {
  char t[32];
  std::snprintf(t, sizeof t, "%.1f", v);
  return t;
}

std::string text(double x, double y, const std::string& s, const char* anchor, double font,
                 const char* extra) {
  std::string t = "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\"";
  if (std::string(anchor) != "start") t += std::string(" text-anchor=\"") + anchor + "\"";
  if (font != kFont) t += " font-size=\"" + number(font) + "\"";
  // Unlike s, extra goes in unescaped, so it has to be finished attributes with a leading space.
  return t + extra + ">" + escape(s) + "</text>\n";
}

}  // namespace host::replay::svg

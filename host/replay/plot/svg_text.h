// The pieces of SVG text a plot is written with: numbers, escaped texts and
// their widths, and names cut to fit. Portable.
#pragma once

#include <cstddef>
#include <string>

namespace host::replay::svg {

inline constexpr double kFont = 12;

// Text that XML takes inside an element or an attribute: markup characters
// escaped, control characters left out.
std::string escape(const std::string& s);

// At most `limit` characters of a UTF-8 text, an ellipsis marking a cut.
std::string cut(const std::string& s, std::size_t limit);

// How wide a text is drawn: a generous average for sans-serif.
double textWidth(const std::string& s, double font = kFont);

// A coordinate: one decimal.
std::string number(double v);

// A <text> element.
std::string text(double x, double y, const std::string& s, const char* anchor = "start", double font = kFont,
                 const char* extra = "");

}  // namespace host::replay::svg

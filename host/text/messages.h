// Texts as blockhost's messages and outputs show them: a user's field
// quoted readably whatever it holds, a CSV field quoted where a reader
// needs it, seconds and counts as people read them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host::text {

// A field as a message quotes it: in single quotes, control characters and
// bytes that are not UTF-8 escaped (\t, \r, \n, \xNN), cut after `limit`
// characters with the length of the whole said.
std::string quoteField(std::string_view text, std::size_t limit = 40);

// A field of an output CSV: as it is, or in double quotes (with quotes
// doubled) where it holds the separator, a quote, a line break or leading or
// trailing blanks that a reader would trim.
std::string csvField(std::string_view text, char separator = ',');

// Seconds as a message gives them: 5, 0.25, 1e+03.
std::string secondsText(double seconds);

// A count with its noun, singular for one: "1 input", "9 inputs".
std::string counted(std::size_t n, std::string_view singular, std::string_view plural = "");
// A library's pin counts: "1 input, 32 outputs".
std::string pinCounts(std::size_t inputs, std::size_t outputs);

}  // namespace host::text

namespace host::text {

// A text as one line: line breaks, tabs and other control characters
// written as escapes (\n, \t, \x1B), so that nothing a library chose can
// begin another line or steer a terminal.
std::string oneLine(std::string_view text);

}  // namespace host::text

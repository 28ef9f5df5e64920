// Texts as blockhost's messages and outputs show them: a user's field
// quoted readably whatever it holds, a library's pin names shown and never
// obeyed, a CSV field quoted where a reader needs it, seconds and counts as
// people read them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace host::text {

// A field as a message quotes it: in single quotes, with the escapes of
// shownName and \' for a quote, cut after `limit` characters with the
// length of the whole said.
std::string quoteField(std::string_view text, std::size_t limit = 40);

// A pin name as the terminal and every message show it, on one line and
// never read by the terminal as a command: a backslash as \\, control
// characters as \t, \r, \n or \xNN (C1 controls too: \x81), the format
// characters a terminal draws as nothing or uses to reorder a line as
// \uNNNN, and a byte that is not UTF-8 as \xNN. A name that is empty,
// starts or ends with a blank, starts with a quote or holds a comma is shown
// in single quotes (a quote inside as \'), so that distinct names are shown
// distinctly, in a table as in a list.
std::string shownName(std::string_view utf8name);

// Names as a message lists them: shown, joined by ", ", and three or more
// that number on in one run folded: "IN1, IN3 to IN30, Meldung".
std::string pinList(const std::vector<std::string>& names);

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

// Whether a text holds a character a message writes as an escape: a
// control character (C0, DEL, C1), one a terminal draws as nothing, or a
// byte that is not UTF-8.
bool hasControlCharacter(std::string_view utf8);

// A text as one line: line breaks, tabs and other control characters
// written as escapes (\n, \t, \x1B), so that nothing a library chose can
// begin another line or steer a terminal.
std::string oneLine(std::string_view text);

}  // namespace host::text

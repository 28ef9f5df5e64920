#include "host/commands/help_format.h"

#include "host/text/utf.h"

namespace host::commands {
namespace {

// Where a line's description begins: after its leading spaces, its first
// words (an option's names) and a gap of two spaces or more, or after the
// indentation of a description on a line of its own; 0 for a line of text
// alone.
std::size_t descriptionColumn(const std::string& line) {
  if (line.rfind("  ", 0) != 0) return 0;
  const std::size_t at = line.find_first_not_of(' ');
  if (at == std::string::npos) return 0;
  if (at > 2) return at;  // a description on a line of its own
  const std::size_t gap = line.find("  ", at);
  if (gap == std::string::npos) return 0;
  const std::size_t start = line.find_first_not_of(' ', gap);
  return start == std::string::npos ? 0 : start;
}

void wrapLine(const std::string& line, std::size_t width, std::string& out) {
  if (text::codePoints(line) <= width) {
    out += line;
    return;
  }
  const std::size_t indent = descriptionColumn(line) < width / 2 ? descriptionColumn(line) : 0;
  std::string rest = line;
  bool first = true;
  while (text::codePoints(rest) > width) {
    const std::size_t limit = text::offsetOfCodePoint(rest, width);
    std::size_t cut = rest.rfind(' ', limit);
    if (cut == std::string::npos || cut <= (first ? 0 : indent)) cut = rest.find(' ', limit);
    if (cut == std::string::npos) break;
    out += rest.substr(0, cut) + "\n";
    const std::size_t next = rest.find_first_not_of(' ', cut);
    rest = std::string(indent, ' ') + (next == std::string::npos ? "" : rest.substr(next));
    first = false;
  }
  out += rest;
}

}  // namespace

std::string wrapHelp(const std::string& text, std::size_t width) {
  std::string out;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = text.find('\n', at);
    wrapLine(text.substr(at, end == std::string::npos ? std::string::npos : end - at), width, out);
    if (end == std::string::npos) break;
    out += '\n';
    at = end + 1;
  }
  return out;
}

std::string placeholder(const CLI::Option& option) {
  // CLI11 joins the type name and its checks' descriptions with ':'.
  const std::string type = option.get_type_name();
  return type.substr(0, type.find(':'));
}

bool isSwitch(const CLI::Option& option) { return option.get_expected_max() == 0; }

WrappingFormatter::WrappingFormatter() {
  label("Positionals", "Arguments");
  label("SUBCOMMAND", "COMMAND");
}

std::string WrappingFormatter::make_help(const CLI::App* app, std::string name,
                                         CLI::AppFormatMode mode) const {
  return wrapHelp(CLI::Formatter::make_help(app, std::move(name), mode));
}

// An argument shows its name alone ("LIB ..." for several); a switch
// nothing; an option its placeholder.
std::string WrappingFormatter::make_option_opts(const CLI::Option* option) const {
  if (option->get_positional()) return option->get_items_expected_max() > 1 ? " ..." : "";
  if (isSwitch(*option)) return "";
  return " " + placeholder(*option);
}

std::string WrappingFormatter::make_option_desc(const CLI::Option* option) const {
  const std::string byDefault = option->get_default_str();
  return option->get_description() + (byDefault.empty() ? "" : " (default " + byDefault + ")");
}

}  // namespace host::commands

// Help text in blockhost's words that fits a terminal of 100 columns:
// CLI11's layout with our labels (commands, arguments), each option with
// its placeholder alone (N, SECONDS, PATH) and its default at the end of
// its description, and every longer line wrapped between words, its
// continuation indented to where the line's description begins. Footers
// are paragraphs with no line breaks of their own.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <string>

namespace host::commands {

inline constexpr std::size_t kHelpColumns = 100;

std::string wrapHelp(const std::string& text, std::size_t width = kHelpColumns);

// What stands for an option's value in the help and in the messages: its
// type name ("N", "PATH"), without the descriptions of its checks.
std::string placeholder(const CLI::Option& option);

// Whether an option is a switch, which takes no value.
bool isSwitch(const CLI::Option& option);

class WrappingFormatter : public CLI::Formatter {
 public:
  WrappingFormatter();
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
  std::string make_option_opts(const CLI::Option* option) const override;
  std::string make_option_desc(const CLI::Option* option) const override;
};

}  // namespace host::commands

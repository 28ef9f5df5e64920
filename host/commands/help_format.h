// Help text that fits a terminal of 100 columns: CLI11's own layout, with
// every longer line wrapped at a space, its continuation indented to where
// the line's description begins.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <string>

namespace host::commands {

inline constexpr std::size_t kHelpColumns = 100;

std::string wrapHelp(const std::string& text, std::size_t width = kHelpColumns);

class WrappingFormatter : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
    return wrapHelp(CLI::Formatter::make_help(app, std::move(name), mode));
  }
};

}  // namespace host::commands

// blockhost's command line read against the CLI11 definitions of its
// commands before CLI11 parses it, so that every fault is one line in our
// own words: which option or argument, what it takes and what was given,
// and where the command's help is. What CLI11 then parses is unambiguous:
// each value is joined to its option (a value that starts with '-' stays a
// value) and the arguments follow a "--".
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace host::commands {

struct CommandLine {
  std::vector<std::string> args;  // for CLI11: the command, its options, "--" and its arguments
  std::string fault;              // the first fault, without "blockhost: "; empty when there is none
};

// Reads `args` (without the program's name) against `blockhost`, whose
// subcommands are the commands. A --help anywhere (not as a value) asks for
// the help of the command it follows, whatever else is wrong.
CommandLine readCommandLine(CLI::App& blockhost, const std::vector<std::string>& args);

}  // namespace host::commands

// A command of blockhost as the command table holds it: its name, a one-line
// summary, the set-up of its options on its CLI11 app, and its body. Each
// command keeps its options in its own file.
#pragma once

#include <CLI/CLI.hpp>

#include "host/text/failure.h"

namespace host::commands {

struct Command {
  const char* name;
  const char* summary;
  void (*setUp)(CLI::App& app);
  text::ExitStatus (*run)();
};

// Each command's file defines its `extern const Command`; the command
// table (host/command_table.cpp) names them.

}  // namespace host::commands

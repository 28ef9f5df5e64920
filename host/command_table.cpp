#include "host/command_table.h"

// The commands, in the order help lists them: each is one file of
// host/commands/ and one name here.
#define COMMANDS(X) X(kInfo) X(kValidate) X(kRun) X(kBench)

namespace host {
namespace commands {
#define DECLARE(command) extern const Command command;
COMMANDS(DECLARE)
#undef DECLARE
}  // namespace commands

const std::vector<const commands::Command*>& commandTable() {
#define ENTRY(command) &commands::command,
  static const std::vector<const commands::Command*> table = {COMMANDS(ENTRY)};
#undef ENTRY
  return table;
}

}  // namespace host

#include "host/command_table.h"

namespace host {

const std::vector<const commands::Command*>& commandTable() {
  static const std::vector<const commands::Command*> table = {&commands::kInfo, &commands::kValidate,
                                                              &commands::kRun, &commands::kBench};
  return table;
}

}  // namespace host

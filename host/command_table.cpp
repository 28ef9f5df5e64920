/*
 * Lists the commands and child roles in function-local tables, built on the first call and
 * returned by reference from then on.
 */
#include "host/command_table.h"

#include "host/bench/measure.h"
#include "host/checks/runner.h"
#include "host/replay/replay.h"

namespace host {

const std::vector<const commands::Command*>& commandTable() {
  static const std::vector<const commands::Command*> table = {&commands::kInfo, &commands::kValidate,
                                                              &commands::kRun, &commands::kBench};
  return table;
}

// Each name is what a request carries under "role": the bench command sends "bench", which belongs
// to serveBench. Change both sides together.
const std::vector<child::Role>& childRoles() {
  static const std::vector<child::Role> roles = {{"info", commands::serveInfo},
                                                 {"check", checks::serveCheck},
                                                 {"replay", replay::serveReplay},
                                                 {"bench", bench::serveBench}};
  return roles;
}

}  // namespace host

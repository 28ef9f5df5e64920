// Running a check: in a supervised child of its own, where a crash, a hang
// or the end of the process is a finding, or in blockhost's own process
// (for a debugger). Windows only.
#pragma once

#include <string>

#include "host/checks/registry.h"
#include "host/child/session.h"

namespace host::checks {

struct CheckRun {
  bool started;  // false: no child could be started, `detail` says why
  bool ok;
  std::string detail;
};

// Runs `check` on `library` in a child that may take `seconds` (and the
// check's time per cycle).
CheckRun runInChild(const Check& check, const std::string& library, const Parameters& parameters,
                    double seconds);

CheckRun runHere(const Check& check, const std::string& library, const Parameters& parameters);

// The child's role "check": runs the check its request names.
void serveCheck(child::Session& session);

}  // namespace host::checks

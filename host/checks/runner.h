// Running a check: in a supervised child of its own, driven by the parent,
// where a crash, a hang, a thread or the end of the process is a finding.
// Windows only.
#pragma once

#include <string>

#include "host/checks/registry.h"

namespace host::checks {

struct CheckRun {
  enum class Status { Passed, Failed, NotRun };
  Status status;
  std::string text;  // what it found, its finding, or why blockhost could not run it
};

CheckRun runCheck(const Check& check, const std::string& library, const Parameters& parameters);

}  // namespace host::checks

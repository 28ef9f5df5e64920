// `validate`'s checks, each in a child process of its own so that a crash
// or a hang is a finding, not the end of the run. Windows only.
#pragma once

#include <string>

namespace host {

struct CheckRun {
  bool started, ok;
  std::string detail;  // the reason of a failure, what an ok check found, or why no child started
};

// Runs the check named `check` on `library` in a child process of this
// program, which ends itself after `seconds`.
CheckRun runCheckInChild(const std::string& check, const std::string& library, double seconds);

// The child's side: runs the check, prints its "ok ..." or "FAIL ..." line
// and returns the exit status.
int runCheckHere(const std::string& check, const std::string& library, double seconds);

}  // namespace host

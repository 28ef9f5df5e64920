// `validate`'s checks, each in a child process of its own so that a crash
// or a hang is a finding, not the end of the run. Windows only.
#pragma once

#include <cstdint>
#include <string>

namespace host {

struct CheckRun {
  bool started, ok;
  std::string detail;  // the reason of a failure, what an ok check found, or why no child started
};

// Runs the check named `check` on `library` in a child process of this
// program, which ends itself after `seconds`.
CheckRun runCheckInChild(const std::string& check, const std::string& library, double seconds);

// The randomised check (`fuzz`) in a child process: `cycles` cycles from
// `seed`, which may take `seconds`.
CheckRun runFuzzInChild(const std::string& library, std::uint64_t cycles, std::uint64_t seed, double seconds);

// The child's side: runs the check (for `fuzz`, with `cycles` and `seed`),
// prints its "ok ..." or "FAIL ..." line and returns the exit status.
int runCheckHere(const std::string& check, const std::string& library, double seconds,
                 std::uint64_t cycles = 0, std::uint64_t seed = 0);

}  // namespace host

// Running a program and capturing what it prints.
#pragma once

#include <windows.h>

#include <string>

namespace host {

struct ProcessResult {
  bool started;
  DWORD exitCode;  // the exception code when the program crashed
  bool timedOut;
  std::string output, errors;
  std::string startError;  // why it could not be started
};

// Runs `commandLine` (UTF-8) in `folder` (this process's own where empty),
// waits up to `timeoutMs` for it to end (and ends it after that) and
// returns its exit code and what it wrote to standard output and standard
// error.
ProcessResult runProcess(const std::string& commandLine, DWORD timeoutMs, const std::string& folder = "");

// The full path of this program, as UTF-8.
std::string ownPath();

}  // namespace host

// Processes: a command line built from arguments so that the C runtime
// splits it back into the same arguments, this program's own path, and
// running a program to capture what it prints (for tests). Windows only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace host::child {

// One argument as the C runtime's command-line splitting reads it back:
// in double quotes, with quotes and the backslashes before them escaped.
std::string quoteArgument(const std::string& argument);

// A command line of a program and its arguments, each quoted.
std::string commandLine(const std::string& program, const std::vector<std::string>& arguments);

// The full path of this program, as UTF-8.
std::string ownPath();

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

}  // namespace host::child

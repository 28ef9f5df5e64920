// Running a program and capturing what it prints.
#pragma once

#include <windows.h>

#include <string>

namespace host {

struct ProcessResult {
  bool started;
  DWORD exitCode;  // the exception code when the program crashed
  std::string output, errors;
};

// Runs `commandLine`, waits up to `timeoutMs` for it to end and returns its
// exit code and what it wrote to standard output and standard error.
ProcessResult runProcess(const std::string& commandLine, DWORD timeoutMs);

}  // namespace host

// Turns a library that faults or hangs into one line and an exit status.
// Every call into a library is made inside a CallScope; an exception that
// nothing handles, or a call that outlives its time limit, is reported by
// the process's reporter with the name of the call and ends the process at
// once, after removing the temporary files it had open. Windows only.
#pragma once

#include <windows.h>

#include <string>

namespace host {

// Receives "Calculate raised exception 0xC0000005 (access violation)" or
// "Calculate did not return within 5 s" and ends the process.
using FatalReporter = void (*)(const std::string& what);

// Installs the crash filter and starts the watchdog. With `perCall`, each
// call may take up to `seconds`; without, the whole process may.
void watchLibraryCalls(FatalReporter reporter, double seconds, bool perCall);

// Marks a call into the library: `what` names it ("Calculate", "loading").
// `seconds`, where given, replaces the per-call limit for this scope.
class CallScope {
 public:
  explicit CallScope(const char* what, double seconds = 0);
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  const char* outer_;
  DWORD outerLimitMs_, outerStart_;
};

// Where a report of a crash or a hang gets more to say: `describe(data)`
// is appended to it (the fuzzer names its seed, cycle and inputs). Null
// clears it.
void setFatalContext(std::string (*describe)(const void*), const void* data);

// An exception code with its meaning: "0xC0000005 (access violation)".
std::string describeException(DWORD code);

// Temporary files removed when the process ends through the reporter.
void removeOnFatalExit(const std::wstring& path);
void keepOnFatalExit(const std::wstring& path);
void removeFatalExitFiles();

// Ends the process at once with `code`, after flushing the standard streams.
[[noreturn]] void endProcess(UINT code);

}  // namespace host

/*
 * Two paths lead to report(): the unhandled-exception filter, which runs on the faulting thread,
 * and a watchdog thread that polls every 50 ms. Both learn which call is in progress from atomics
 * that CallScope sets and restores. The first to arrive builds the message, hands it to the
 * reporter and ends the process. watchLibraryCalls must come before the first library load and
 * before any CallScope without its own limit, because g_seconds is zero until then.
 */
#include "host/watchdog.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "host/text.h"

namespace host {
namespace {

FatalReporter g_reporter = nullptr;
double g_seconds = 0;
bool g_perCall = true;
DWORD g_processStart = 0;

// The call in progress; written by the calling thread, read by the watchdog.
std::atomic<const char*> g_call{nullptr};
std::atomic<DWORD> g_callLimitMs{0};
std::atomic<DWORD> g_callStart{0};  // GetTickCount; differences survive its wrap
// Set once and never cleared, so a crash and a timeout at the same moment give one report.
std::atomic<bool> g_reported{false};

std::string (*g_describe)(const void*) = nullptr;
const void* g_describeData = nullptr;

std::mutex g_filesMutex;
std::vector<std::wstring> g_files;

// Does not return: the first thread ends in endProcess, a later one sleeps until the process is
// gone.
void report(const std::string& what) {
  if (g_reported.exchange(true)) {
    Sleep(INFINITE);  // the other thread is ending the process
  }
  g_reporter(g_describe ? what + "; " + g_describe(g_describeData) : what);
  // Reached only if the reporter returns instead of ending the process itself.
  endProcess(1);
}

LONG WINAPI crashed(EXCEPTION_POINTERS* e) {
  // Without this, the next x87 instruction here could raise the pending exception again, inside
  // the filter.
  asm volatile("fninit");  // the library may have left exceptions unmasked and pending
  const char* call = g_call.load();
  report(std::string(call ? call : "blockhost") + " raised exception " +
         describeException(e->ExceptionRecord->ExceptionCode));
  return EXCEPTION_EXECUTE_HANDLER;
}

DWORD WINAPI watch(LPVOID) {
  for (;;) {
    Sleep(50);
    const DWORD now = GetTickCount();
    const char* call = g_call.load();
    if (g_perCall) {
      // Between calls no limit runs in this mode, so the host's own work is not timed.
      if (!call) continue;
      const DWORD limit = g_callLimitMs.load();
      // Unsigned subtraction gives the right age across the wrap: start 0xFFFFFFF0 and now 0x10
      // make 32 ms. The name is loaded again so that a call which ended since the first load is
      // not blamed.
      if (now - g_callStart.load() > limit && call == g_call.load())
        report(std::string(call) + " did not return within " + secondsText(limit / 1000.0) + " s");
    } else if (static_cast<double>(now - g_processStart) / 1000.0 > g_seconds) {
      report(std::string(call ? call : "the check") + " did not return within " + secondsText(g_seconds) +
             " s");
    }
  }
}

}  // namespace

void watchLibraryCalls(FatalReporter reporter, double seconds, bool perCall) {
  g_reporter = reporter;
  g_seconds = seconds;
  g_perCall = perCall;
  g_processStart = GetTickCount();
  // An error dialog would hold the process until someone closed it.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(crashed);
  // Started before any library is loaded: a thread made later would wait
  // for the loader lock that a hanging DllMain holds.
  HANDLE thread = CreateThread(nullptr, 0, watch, nullptr, 0, nullptr);
  // This gives up only the handle; the thread runs on.
  if (thread) CloseHandle(thread);
}

// Saves the enclosing call's name, limit and start, so that scopes can nest.
CallScope::CallScope(const char* what, double seconds)
    : outer_(g_call.load()), outerLimitMs_(g_callLimitMs.load()), outerStart_(g_callStart.load()) {
  const double limit = seconds > 0 ? seconds : g_seconds;
  // The cap keeps the conversion within a DWORD, where a larger double would be undefined: 5 s
  // becomes 5000, while 5,000,000 s becomes 4,000,000,000.
  g_callLimitMs = limit * 1000 < 4e9 ? static_cast<DWORD>(limit * 1000) : 4'000'000'000u;
  g_callStart = GetTickCount();
  // The name goes last, so a watchdog that sees it also sees the limit and start that belong to
  // it.
  g_call = what;
}

CallScope::~CallScope() {
  g_call = outer_;
  // The outer call gets its original start back, so time spent in the inner scope counts towards
  // its limit.
  g_callStart = outerStart_;
  g_callLimitMs = outerLimitMs_;
}

void setFatalContext(std::string (*describe)(const void*), const void* data) {
  g_describe = describe;
  g_describeData = data;
}

// A code outside this list comes back as its hexadecimal value alone.
std::string describeException(DWORD code) {
  const char* what = code == EXCEPTION_FLT_INVALID_OPERATION   ? " (floating-point invalid operation)"
                     : code == EXCEPTION_FLT_DIVIDE_BY_ZERO    ? " (floating-point divide by zero)"
                     : code == EXCEPTION_FLT_OVERFLOW          ? " (floating-point overflow)"
                     : code == EXCEPTION_FLT_UNDERFLOW         ? " (floating-point underflow)"
                     : code == EXCEPTION_FLT_INEXACT_RESULT    ? " (floating-point inexact result)"
                     : code == EXCEPTION_FLT_DENORMAL_OPERAND  ? " (floating-point denormal operand)"
                     : code == EXCEPTION_FLT_STACK_CHECK       ? " (x87 stack fault)"
                     : code == EXCEPTION_INT_DIVIDE_BY_ZERO    ? " (integer divide by zero)"
                     : code == EXCEPTION_INT_OVERFLOW          ? " (integer overflow)"
                     : code == EXCEPTION_ACCESS_VIOLATION      ? " (access violation)"
                     : code == EXCEPTION_STACK_OVERFLOW        ? " (stack overflow)"
                     : code == EXCEPTION_ILLEGAL_INSTRUCTION   ? " (illegal instruction)"
                     : code == EXCEPTION_PRIV_INSTRUCTION      ? " (privileged instruction)"
                     : code == EXCEPTION_BREAKPOINT            ? " (breakpoint)"
                     : code == EXCEPTION_ARRAY_BOUNDS_EXCEEDED ? " (array bounds exceeded)"
                     : code == EXCEPTION_DATATYPE_MISALIGNMENT ? " (misaligned data)"
                     : code == EXCEPTION_IN_PAGE_ERROR         ? " (page could not be read)"
                     : code == 0xE06D7363                      ? " (C++ exception)"
                                                               : "";
  char text[80];
  std::snprintf(text, sizeof text, "0x%08lX%s", code, what);
  return text;
}

void removeOnFatalExit(const std::wstring& path) {
  std::lock_guard lock(g_filesMutex);
  g_files.push_back(path);
}

void keepOnFatalExit(const std::wstring& path) {
  std::lock_guard lock(g_filesMutex);
  for (auto i = g_files.begin(); i != g_files.end(); ++i)
    if (*i == path) {
      // One entry goes per call: a path registered twice needs two calls. An unknown path changes
      // nothing.
      g_files.erase(i);
      break;
    }
}

void removeFatalExitFiles() {
  // No lock: the thread that holds it may be the one that hangs.
  for (const auto& f : g_files) DeleteFileW(f.c_str());
}

void endProcess(UINT code) {
  // TerminateProcess skips the C runtime's exit work, so buffered output would be lost without
  // these flushes.
  std::fflush(stdout);
  std::fflush(stderr);
  removeFatalExitFiles();
  // Not ExitProcess: a library stuck in DllMain holds the loader lock.
  TerminateProcess(GetCurrentProcess(), code);
  for (;;) Sleep(INFINITE);
}

}  // namespace host

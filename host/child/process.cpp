#include "host/child/process.h"

#include <cstdio>
#include <vector>

#include "host/text/files.h"
#include "host/text/utf.h"

namespace host::child {
namespace {

using text::fromWide;
using text::toWide;

// A temporary file the child writes to and this process reads back
// through the same handle; deleted on close, so that none stays however
// this process ends.
struct Capture {
  HANDLE handle = INVALID_HANDLE_VALUE;

  Capture() {
    wchar_t folder[MAX_PATH + 1], file[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"bh", 0, file) == 0) return;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    handle = CreateFileW(file, GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) DeleteFileW(file);
  }
  std::string take() {
    std::string text;
    if (handle == INVALID_HANDLE_VALUE ||
        SetFilePointer(handle, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
      return text;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(handle, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
    return text;
  }
  ~Capture() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

}  // namespace

ProcessResult runProcess(const std::string& commandLine, DWORD timeoutMs, const std::string& folder) {
  ProcessResult r{false, 0, false, "", "", ""};
  Capture out, err;
  if (out.handle == INVALID_HANDLE_VALUE || err.handle == INVALID_HANDLE_VALUE) {
    r.startError = "no temporary file for its output can be made";
    return r;
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = out.handle;
  si.hStdError = err.handle;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  std::wstring line = toWide(commandLine);
  // CreateProcessW may write into the command line, so it gets a mutable buffer with its own
  // terminator.
  line.push_back(L'\0');
  const std::wstring directory = toWide(text::windowsPath(folder));
  // Handle inheritance must be on, or the child could not use the capture files as its output.
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                     folder.empty() ? nullptr : directory.c_str(), &si, &pi)) {
    r.started = true;
    if (WaitForSingleObject(pi.hProcess, timeoutMs) != WAIT_OBJECT_0) {
      r.timedOut = true;
      TerminateProcess(pi.hProcess, WAIT_TIMEOUT);
      // TerminateProcess returns before the process is gone; the wait, at most 5 seconds, lets the
      // exit code settle and the last output reach the files.
      WaitForSingleObject(pi.hProcess, 5000);
    }
    GetExitCodeProcess(pi.hProcess, &r.exitCode);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  } else {
    // GetLastError must be read before any other system call can overwrite it.
    r.startError = "Windows error " + std::to_string(GetLastError());
  }
  r.output = out.take();
  r.errors = err.take();
  return r;
}

std::string quoteArgument(const std::string& a) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : a) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only before a quote. One backslash and a quote become three
    // backslashes and the quote, while a backslash before a letter stays single.
    out += std::string(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  // Trailing backslashes are doubled, or the last would escape the closing quote. An empty
  // argument still yields a pair of quotes and so is not lost.
  return out + std::string(2 * backslashes, '\\') + "\"";
}

std::string commandLine(const std::string& program, const std::vector<std::string>& arguments) {
  std::string line = quoteArgument(program);
  for (const std::string& a : arguments) line += " " + quoteArgument(a);
  return line;
}

std::string ownPath() {
  std::wstring name(32768, L'\0');
  // Cut to the length returned, which does not count the terminator.
  name.resize(GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size())));
  return fromWide(name);
}

}  // namespace host::child

/*
 * Runs a command line as a child process and hands back its exit code and printed text. Two
 * temporary files serve as the child's standard output and error; they are read once the wait is
 * over and deleted when the function returns. If the process does not start, both texts come back
 * empty.
 */
#include "host/process.h"

#include <cstdio>
#include <vector>

namespace host {
namespace {

// A temporary file the child writes to; read and deleted afterwards.
struct Capture {
  std::string path;
  HANDLE handle = INVALID_HANDLE_VALUE;

  Capture() {
    char folder[MAX_PATH], file[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    GetTempFileNameA(folder, "bh", 0, file);
    path = file;
    // TRUE makes the handle inheritable; without it the child could not write through the handle
    // it is given in STARTUPINFOA.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    handle = CreateFileA(file, GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY,
                         nullptr);
  }
  std::string take() {
    CloseHandle(handle);
    // Marked as closed so that the destructor does not close it a second time.
    handle = INVALID_HANDLE_VALUE;
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
      char buffer[4096];
      std::size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
      std::fclose(f);
    }
    return text;
  }
  ~Capture() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    DeleteFileA(path.c_str());
  }
};

}  // namespace

ProcessResult runProcess(const std::string& commandLine, DWORD timeoutMs) {
  Capture out, err;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = out.handle;
  si.hStdError = err.handle;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  std::vector<char> line(commandLine.begin(), commandLine.end());
  // CreateProcessA takes a writable, zero-terminated buffer, which a const string does not offer.
  line.push_back(0);
  ProcessResult r{false, 0, "", ""};
  if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    r.started = true;
    if (WaitForSingleObject(pi.hProcess, timeoutMs) != WAIT_OBJECT_0)
      TerminateProcess(pi.hProcess, WAIT_TIMEOUT);
    GetExitCodeProcess(pi.hProcess, &r.exitCode);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  r.output = out.take();
  r.errors = err.take();
  return r;
}

}  // namespace host

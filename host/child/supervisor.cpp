/*
 * Starts this program again as a child under a debugger, watches it, and decides what went wrong
 * if it does not finish as agreed. Two threads work on it: debugLoop creates the child and handles
 * its debug events, while the caller's thread waits for replies and checks the time limits. Both
 * record into one verdict under a mutex, and the first entry stands, because the termination that
 * follows would otherwise hide the cause. Call start first, then awaitReply, with send before each
 * further reply, and awaitEnd last.
 */
#include "host/child/supervisor.h"

// after windows.h
#include <psapi.h>

#include <cstdio>
#include <cstring>

#include "host/child/process.h"
#include "host/library/phase.h"
#include "host/text/messages.h"
#include "host/text/utf.h"

namespace host::child {
namespace {

using library::Phase;
using library::phaseName;

const char* phaseText(std::uint32_t phase) { return phaseName(static_cast<Phase>(phase)); }

std::string hex(std::uintptr_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(v));
  return text;
}

// What address `at` is to the call in progress: a part of the memory it
// was handed, or the forbidden page right after one; "" when it is neither.
std::string touched(const volatile Status& s, std::uintptr_t at, bool write) {
  // In a call that asks for a pin's name only the first memory entry means anything: it is the
  // name buffer, not the input array.
  const bool name = s.phase == static_cast<std::uint32_t>(library::phaseOf(library::Export::InputName)) ||
                    s.phase == static_cast<std::uint32_t>(library::phaseOf(library::Export::OutputName));
  static const char* const arrays[3] = {"input", "output", "user"};
  for (int i = 0; i < 3; ++i) {
    const std::uintptr_t begin = s.memory[i][0], end = s.memory[i][1];
    const std::size_t pins = s.memory[i][2];
    // A region that begins at 0 was not handed over in this call.
    if (begin == 0 || (name && i > 0)) continue;
    // Byte numbers count from the buffer's start: an address 320 bytes after begin is byte 256,
    // the first one beyond bytes 0 to 255.
    if (name) {
      // 64 guard bytes, then the 256-byte buffer.
      if (at >= end && at - end < 4096)
        return "past the end of the 256-byte name buffer (byte " + std::to_string(at - begin - 64) + ")";
      continue;
    }
    const std::string what = arrays[i];
    if (at >= begin && at < end) {
      if (i == 0 && write) return "the input array, which a library may only read";
      // A slot takes 10 bytes, so an address 25 bytes in lies in slot 2.
      return what + " slot " + std::to_string((at - begin) / 10);
    }
    // Only the one page after the array is put down to an overrun; an address further away says
    // nothing about this array.
    if (at >= end && at - end < 4096) {
      // With 4 inputs, an address 40 bytes after begin is slot 4, one past the last slot, 3.
      const std::size_t slot = (at - begin) / 10;
      if (i == 0)
        return "input slot " + std::to_string(slot) + ", past the last input (" +
               text::counted(pins, "input") + ")";
      if (i == 1) return "past the output array's " + std::to_string(end - begin) + " bytes";
      return "user slot " + std::to_string(slot) + ", past the last user slot";
    }
  }
  return "";
}

std::string exitCodeText(DWORD code) {
  // Codes from 0xC0000000 up are shown as exceptions: 0xC0000005 reads "0xC0000005 (access
  // violation)", while exit code 3 stays "3".
  return code >= 0xC0000000u ? describeException(code) : std::to_string(code);
}

}  // namespace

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

Supervisor::Supervisor(std::size_t dataBytes) { channel_.create(dataBytes); }

// Terminating the child makes its exit event arrive, which ends debugLoop. The thread is joined
// before the handles are closed because it uses them until then.
Supervisor::~Supervisor() {
  if (process_ && !exited_) TerminateProcess(process_, WAIT_TIMEOUT);
  if (debugger_.joinable()) debugger_.join();
  if (process_) CloseHandle(process_);
  if (started_) CloseHandle(started_);
}

bool Supervisor::start(const nlohmann::json& request, const Limits& limits, std::string& error) {
  limits_ = limits;
  if (!channel_.mapping() || !channel_.data()) {
    error = "no shared memory for a child process can be made";
    return false;
  }
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  // A value that differs from start to start; every reply must repeat it, so stray data in the
  // reply area is not taken for an answer.
  nonce_ = (static_cast<std::uint64_t>(t.QuadPart) * 0x9E3779B97F4A7C15u) ^ GetCurrentProcessId();
  Header& h = channel_.header();
  h.nonce = nonce_;
  // The child's replied count starts at 0 in the cleared header, so number 1 stands for a request
  // not yet answered.
  h.requestNumber = 1;
  if (!channel_.writeRequest(request.dump())) {
    error = "the request to a child process is too long";
    return false;
  }
  // Inherited handles keep their values in the child, so they can be passed as plain decimal
  // numbers.
  auto handle = [](HANDLE x) { return std::to_string(reinterpret_cast<std::uintptr_t>(x)); };
  const std::string line = commandLine(ownPath(), {"--child", handle(channel_.mapping()),
                                                   handle(channel_.toChild()), handle(channel_.toParent())});
  started_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The child has to be created on the thread that will wait for its debug events, since Windows
  // delivers them only there.
  debugger_ = std::thread(&Supervisor::debugLoop, this, text::toWide(line));
  // Until this event is set, process_ and startError_ belong to the other thread.
  WaitForSingleObject(started_, INFINITE);
  if (!process_) {
    debugger_.join();
    error = "a child process cannot be started (Windows error " + std::to_string(startError_) + ")";
    return false;
  }
  // A provisional start; checkLimits sets both ticks again once the child reports that it is
  // ready.
  startTick_ = progressTick_ = GetTickCount64();
  return true;
}

void Supervisor::debugLoop(std::wstring line) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  // The child's standard streams lead to NUL, so whatever a library prints does not mix with the
  // command's own output.
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherited, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = si.hStdOutput = si.hStdError = nul;
  PROCESS_INFORMATION pi{};
  line.push_back(L'\0');
  const BOOL created = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                      DEBUG_ONLY_THIS_PROCESS | CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!created) {
    startError_ = GetLastError();
    // Signalled on failure too, or start would wait for ever; it sees the null process_ and
    // reports the error.
    SetEvent(started_);
    return;
  }
  CloseHandle(pi.hThread);
  mainThread_ = pi.dwThreadId;
  // The thread id and process handle must be stored before the event is set, because the caller
  // uses process_ as soon as it wakes.
  process_ = pi.hProcess;
  SetEvent(started_);

  DEBUG_EVENT ev;
  for (;;) {
    if (!WaitForDebugEvent(&ev, INFINITE)) break;
    DWORD answer = DBG_CONTINUE;
    switch (ev.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        // The debugger owns the file handle that comes with this event and with each DLL load, and
        // has to close it.
        if (ev.u.CreateProcessInfo.hFile) CloseHandle(ev.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (ev.u.LoadDll.hFile) CloseHandle(ev.u.LoadDll.hFile);
        break;
      case CREATE_THREAD_DEBUG_EVENT: {
        // blockhost's child starts no thread of its own: once the library
        // is being loaded, a new thread is the library's. Its phase is the
        // one the child saw it start in, else the phase in progress now.
        // (Before that, a thread is the system's: a loader's worker.)
        const volatile Status& s = channel_.status();
        // The child's own record is preferred because the phase in progress may have moved on by
        // the time this event is handled.
        const std::uint32_t phase = s.threadPhase != 0 ? s.threadPhase : s.phase;
        if (phase == static_cast<std::uint32_t>(library::Phase::None) && s.libraryBase == 0) break;
        const std::string start = where(reinterpret_cast<std::uintptr_t>(ev.u.CreateThread.lpStartAddress));
        std::lock_guard lock(mutex_);
        // Noted even when a verdict already stands, so that a later exception in this thread can
        // be traced to where it was started.
        threads_.push_back({ev.dwThreadId, phase, start});
        if (verdict_.kind == Verdict::Kind::None) {
          verdict_ = {Verdict::Kind::StartedThread, std::string("the library started a thread in ") +
                                                        phaseText(phase) + " (at " + start + ")"};
          // A thread of the library's is a failure in itself, so the child is stopped at once. The
          // loop runs on until the exit event.
          TerminateProcess(process_, WAIT_TIMEOUT);
        }
        break;
      }
      case EXCEPTION_DEBUG_EVENT: {
        const EXCEPTION_RECORD& r = ev.u.Exception.ExceptionRecord;
        // The loader stops once at the start of every process that has a debugger.
        if (r.ExceptionCode == EXCEPTION_BREAKPOINT && !sawLoaderBreakpoint_) {
          sawLoaderBreakpoint_ = true;
          break;
        }
        answer = DBG_EXCEPTION_NOT_HANDLED;  // the child's own handlers see it first
        // A first-chance exception may still be handled inside the child. Only the second chance,
        // when no handler took it, counts as a crash.
        if (ev.u.Exception.dwFirstChance) break;
        // Nothing in the child handled it.
        const volatile Status& s = channel_.status();
        std::string what = describeException(r.ExceptionCode);
        // For an access violation the first parameter is the kind of access, 1 for writing and 8
        // for executing, and the second is the address.
        if (r.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r.NumberParameters >= 2)
          what += std::string(r.ExceptionInformation[0] == 1   ? " writing "
                              : r.ExceptionInformation[0] == 8 ? " executing "
                                                               : " reading ") +
                  "address " + hex(r.ExceptionInformation[1]);
        std::lock_guard lock(mutex_);
        if (verdict_.kind == Verdict::Kind::None) {
          std::string text;
          // The phase in the status describes the main thread's calls, so an exception on another
          // thread is told by where that thread was started.
          if (ev.dwThreadId != mainThread_) {
            std::string started = "a thread";
            for (const ThreadSeen& t : threads_)
              if (t.id == ev.dwThreadId)
                started = std::string("a thread the library started in ") + phaseText(t.phase) + " (at " +
                          t.start + ")";
            text = started + " raised exception " + what;
          } else if (s.inCall) {
            text = std::string(phaseText(s.phase)) + " raised exception " + what;
            if (r.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r.NumberParameters >= 2)
              if (const std::string part =
                      touched(s, r.ExceptionInformation[1], r.ExceptionInformation[0] == 1);
                  !part.empty())
                text += ": " + part;
          } else {
            // Between calls: the library's code, or blockhost's after the
            // library may have damaged its memory; the library's doing either way.
            const auto at = reinterpret_cast<std::uintptr_t>(r.ExceptionAddress);
            const bool inLibrary = s.libraryBase != 0 && at >= s.libraryBase && at < s.libraryEnd;
            text = inLibrary ? "the library's code raised exception " + what + " after " +
                                   phaseText(s.phase) + " had returned"
                             : std::string(phaseText(s.phase)) + " left the process damaged: exception " +
                                   what + " at " + where(at) + " after it returned";
          }
          verdict_ = {Verdict::Kind::Crashed, text};
        }
        // The process is ended here rather than left to the system's own handling of the crash.
        // The verdict is already recorded by now.
        TerminateProcess(process_, r.ExceptionCode);
        break;
      }
      case EXIT_PROCESS_DEBUG_EVENT:
        // Read by ended() only after it has joined this thread.
        exitCode_ = ev.u.ExitProcess.dwExitCode;
        break;
      default:
        break;
    }
    // The child stays frozen until this call, so every case has to reach it, the exit event
    // included.
    ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, answer);
    if (ev.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) break;
  }
  // Tells the destructor that there is nothing left to terminate.
  exited_ = true;
}

// Gives an address as module file name plus offset, which stays the same wherever the module was
// loaded. An address outside any loaded image is given as a bare number.
std::string Supervisor::where(std::uintptr_t address) const {
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQueryEx(process_, reinterpret_cast<const void*>(address), &info, sizeof info) == 0 ||
      info.Type != MEM_IMAGE)
    return hex(address);
  wchar_t name[MAX_PATH];
  const DWORD n = GetMappedFileNameW(process_, info.AllocationBase, name, MAX_PATH);
  if (n == 0) return hex(address);
  std::wstring file(name, n);
  // Keeps what follows the last separator. With none found, npos + 1 wraps to 0 and the whole name
  // stays.
  file = file.substr(file.find_last_of(L"\\/") + 1);
  return text::fromWide(file) + "+" + hex(address - reinterpret_cast<std::uintptr_t>(info.AllocationBase));
}

void Supervisor::kill(Verdict verdict) {
  {
    std::lock_guard lock(mutex_);
    // If the debugger thread recorded a crash just before a limit ran out, that crash stays the
    // verdict.
    if (verdict_.kind == Verdict::Kind::None) verdict_ = std::move(verdict);
  }
  TerminateProcess(process_, WAIT_TIMEOUT);
}

// Called on every turn of the waiting loops. Returns true while the child may go on; otherwise it
// has stopped the child, waited for its end and filled in the verdict.
bool Supervisor::checkLimits(Verdict& verdict) {
  const volatile Status& s = channel_.status();
  const ULONGLONG now = GetTickCount64();
  // The limits count from the moment the child runs: starting a process
  // may take long on a busy machine, and is none of the library's doing.
  if (!running_) {
    if (s.ready) {
      running_ = true;
      startTick_ = progressTick_ = now;
    } else if (now - startTick_ > kStartMs) {
      kill({Verdict::Kind::Hung,
            "the child process did not start within " + text::secondsText(kStartMs / 1000.0) + " s"});
      verdict = ended();
      return false;
    } else {
      return true;
    }
  }
  const std::uint32_t progress = s.progress;
  // Compared for change and not for size, so the counter may wrap. Any entry, return or step() of
  // the child starts the call limit afresh, but not the limit on the whole.
  if (progress != progressSeen_) progressSeen_ = progress, progressTick_ = now;
  const char* phase = phaseText(s.phase);
  const bool inCall = s.inCall != 0;
  // A whole limit of 0 means none. It is tested first, so it names the failure when both limits
  // have run out.
  if (limits_.wholeSeconds > 0 && static_cast<double>(now - startTick_) > limits_.wholeSeconds * 1000) {
    kill({Verdict::Kind::Hung,
          inCall ? std::string(phase) + " did not return within " + text::secondsText(limits_.wholeSeconds) +
                       " s"
                 : "did not end within " + text::secondsText(limits_.wholeSeconds) + " s, after " + phase});
  } else if (inCall && static_cast<double>(now - progressTick_) > limits_.callSeconds * 1000) {
    kill({Verdict::Kind::Hung,
          std::string(phase) + " did not return within " + text::secondsText(limits_.callSeconds) + " s"});
  } else {
    return true;
  }
  // Takes the recorded verdict and not the one passed to kill, since the debugger may have been
  // first.
  verdict = ended();
  return false;
}

Verdict Supervisor::ended() {
  WaitForSingleObject(process_, INFINITE);
  // Joined before the lock is taken: the debugger thread may need the same mutex to finish, and
  // its exit code is final only after it ends.
  if (debugger_.joinable()) debugger_.join();
  std::lock_guard lock(mutex_);
  if (verdict_.kind != Verdict::Kind::None) return verdict_;
  const volatile Status& s = channel_.status();
  // Both signs are required; an exit code alone, without the flag, is reported as the library
  // ending the process.
  if (exitCode_ == kChildDone && s.finished) return {};  // as it should
  const std::string code = exitCodeText(exitCode_);
  // With no phase entered yet, no call into the library can be blamed.
  if (s.phase == static_cast<std::uint32_t>(Phase::None))
    return {Verdict::Kind::Ended, "the child ended before the library was loaded, exit code " + code};
  return {Verdict::Kind::Ended, std::string("the library ended the process ") +
                                    (s.inCall ? "in " : "after ") + phaseText(s.phase) + ", exit code " +
                                    code};
}

bool Supervisor::awaitReply(nlohmann::json& reply, Verdict& verdict) {
  Header& h = channel_.header();
  for (;;) {
    const HANDLE waits[2] = {channel_.toParent(), process_};
    // When both are signalled the lower index wins, so a reply sent just before the child ended is
    // still read. The 50 ms timeout is what gets the limits checked.
    const DWORD r = WaitForMultipleObjects(2, waits, FALSE, 50);
    if (r == WAIT_OBJECT_0) {
      // A signal without a reply to the current request is ignored.
      if (h.status.replied != h.requestNumber) continue;
      try {
        reply = nlohmann::json::parse(channel_.reply());
      } catch (const nlohmann::json::exception&) {
        reply = nullptr;
      }
      // Text that is not JSON was turned into null above and is refused here, like a reply without
      // the right nonce.
      if (!reply.is_object() || !reply.contains("nonce") || reply["nonce"] != nonce_) {
        kill({Verdict::Kind::BadReply, "the child's reply cannot be read"});
        verdict = ended();
        return false;
      }
      return true;
    }
    if (r == WAIT_OBJECT_0 + 1) {
      verdict = ended();
      // An orderly end is still a failure here, because the caller is waiting for a reply.
      if (verdict.kind == Verdict::Kind::None)
        verdict = {Verdict::Kind::BadReply, "the child ended without replying"};
      return false;
    }
    if (!checkLimits(verdict)) return false;
  }
}

nlohmann::json Supervisor::context() {
  std::uint32_t n = 0;
  if (dataBytes() < 4) return nullptr;
  std::memcpy(&n, data(), 4);
  // The length is written by the child, so it is checked against the data area before anything is
  // read. Zero means that no context was published.
  if (n == 0 || n > dataBytes() - 4) return nullptr;
  try {
    return nlohmann::json::parse(std::string(reinterpret_cast<const char*>(data()) + 4, n));
  } catch (const nlohmann::json::exception&) {
    return nullptr;
  }
}

void Supervisor::send(const nlohmann::json& request) {
  Header& h = channel_.header();
  // A request that is too long is replaced by null, so the child does not take the previous
  // request for a new one.
  if (!channel_.writeRequest(request.dump())) channel_.writeRequest("null");
  // Raised after the text is written and before the event, because the child's next() wakes,
  // compares this number and then reads the request.
  h.requestNumber = h.requestNumber + 1;
  SetEvent(channel_.toChild());
}

bool Supervisor::awaitEnd(Verdict& verdict) {
  for (;;) {
    // The limits still apply while the child unloads the library, so a library that hangs there is
    // stopped as well.
    if (WaitForSingleObject(process_, 50) == WAIT_OBJECT_0) break;
    if (!checkLimits(verdict)) return false;
  }
  verdict = ended();
  // An empty verdict is the one ended() gives for the agreed exit code together with the finished
  // flag.
  return verdict.kind == Verdict::Kind::None;
}

}  // namespace host::child

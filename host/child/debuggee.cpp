/*
 * Starts a copy of the running program as a debugged child, then makes calls on its one parked
 * thread by rewriting that thread's context and letting it run. start() waits for the park
 * breakpoint and prepares the trap page, the watches and the shared area; after that begin()
 * writes a frame and registers, and end() turns debug events into a return or a finding. The state
 * that ties these together is the pending debug event: while one is held the child stands still,
 * and its memory and registers can be changed. resume() gives that event up, so it comes last in
 * every step. A finding ends the child, and later calls are refused.
 */
#include "host/child/debuggee.h"

#include <psapi.h>

#include <algorithm>
#include <cstring>

#include "host/child/child_main.h"
#include "host/child/process.h"
#include "host/child/protection.h"
#include "host/child/watch_table.h"
#include "host/text/messages.h"
#include "host/text/utf.h"

namespace host::child {
namespace {

// How long the child may take to start and park, on a busy machine; none
// of the library's doing, which is not loaded yet.
constexpr double kStartSeconds = 60;

// The performance counter does not jump when the system's time is set, so deadlines and measured
// durations hold. The frequency is fixed while the system runs and is read once.
double seconds() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / frequency;
}

// The added millisecond keeps a short rest from becoming a wait of zero: 0.0004 s left gives 1.4,
// cut to 1. The cap of one hour keeps the cast in range and away from INFINITE, so a wait may end
// before its deadline and end() looks at the clock again.
DWORD millisecondsUntil(double deadline) {
  const double left = deadline - seconds();
  return left <= 0 ? 0 : static_cast<DWORD>(std::min(left * 1000 + 1, 3.6e6));
}

// The extended registers are the FXSAVE image, the part of the context that holds MXCSR; the
// floating-point part alone carries just the x87 state.
constexpr DWORD kContextFlags = CONTEXT_FULL | CONTEXT_FLOATING_POINT | CONTEXT_EXTENDED_REGISTERS;

// Nothing is lost in the narrowing: parent and child are both 32-bit, as the use of Eip and Esp in
// CONTEXT requires.
std::uint32_t address(const void* p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

std::wstring baseName(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The child is ended before the handles are closed, since endChild() terminates and waits through
// process_.
Debuggee::~Debuggee() {
  kill();
  if (thread_) CloseHandle(thread_);
  if (process_) CloseHandle(process_);
}

// A partial copy counts as a failure, and the buffer may then hold some of the bytes.
bool Debuggee::read(std::uint32_t at, void* to, std::size_t bytes) const {
  SIZE_T n = 0;
  return ReadProcessMemory(process_, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(at)), to,
                           bytes, &n) &&
         n == bytes;
}

bool Debuggee::write(std::uint32_t at, const void* from, std::size_t bytes) {
  SIZE_T n = 0;
  return WriteProcessMemory(process_, reinterpret_cast<void*>(static_cast<std::uintptr_t>(at)), from, bytes,
                            &n) &&
         n == bytes;
}

// The protection changes for every page the range touches, not just for the bytes named.
bool Debuggee::protect(std::uint32_t at, std::size_t bytes, DWORD protection) {
  DWORD old = 0;
  return VirtualProtectEx(process_, reinterpret_cast<void*>(static_cast<std::uintptr_t>(at)), bytes,
                          protection, &old) != 0;
}

// The flush makes the child's thread fetch the new byte; without it a breakpoint just set or
// removed could be missed or hit once more.
bool Debuggee::setByte(std::uint32_t at, std::uint8_t value) {
  const bool ok = write(at, &value, 1);
  FlushInstructionCache(process_, reinterpret_cast<void*>(static_cast<std::uintptr_t>(at)), 1);
  return ok;
}

// The flags say which parts of the context the system fills in, so they are set before the call.
// The registers mean something only while the thread is stopped at a debug event.
bool Debuggee::getContext(CONTEXT& context) const {
  context = {};
  context.ContextFlags = kContextFlags;
  return GetThreadContext(thread_, &context) != 0;
}

bool Debuggee::setContext(const CONTEXT& context) const { return SetThreadContext(thread_, &context) != 0; }

// An event may be continued once. The flag is cleared first, so a second resume() for the same
// event does nothing; onEvent() and endChild() rely on this when the process has already ended.
void Debuggee::resume(DWORD how) {
  if (!hasPending_) return;
  hasPending_ = false;
  ContinueDebugEvent(pending_.dwProcessId, pending_.dwThreadId, how);
}

// Both processes run the same executable, so an address keeps its offset from the image's base.
// With the image at 0x00400000 here and at 0x00A00000 in the child, 0x00401230 becomes 0x00A01230.
std::uint32_t Debuggee::ownAddress(const void* function) const {
  const auto here = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
  return imageBase_ + static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(function) - here);
}

// The function is looked up in this process, and its offset in the module is then applied to the
// base that module has in the child.
std::uint32_t Debuggee::systemFunction(const char* dll, const char* name) const {
  const HMODULE module = GetModuleHandleA(dll);
  if (!module) return 0;
  const auto found =
      reinterpret_cast<std::uintptr_t>(reinterpret_cast<const void*>(GetProcAddress(module, name)));
  if (found == 0) return 0;
  // A forwarded export ends in another module: find it, and its base in the child.
  HMODULE owner = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(found), &owner))
    return 0;
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(owner, path, MAX_PATH);
  const std::wstring own = baseName(std::wstring(path, n));
  // File names are compared without their folders and without regard to case, because the child's
  // paths come from file handles and are spelled differently from GetModuleFileNameW's.
  for (const Module& m : modules_)
    if (CompareStringOrdinal(baseName(m.file).c_str(), -1, own.c_str(), -1, TRUE) == CSTR_EQUAL)
      return m.base + static_cast<std::uint32_t>(found - reinterpret_cast<std::uintptr_t>(owner));
  return 0;
}

// Takes over the file handle and closes it: the debugger owns the handle that a create-process or
// load event brings.
void Debuggee::recordModule(std::uint32_t base, HANDLE file) {
  std::wstring name;
  if (file) {
    std::wstring path(32768, L'\0');
    const DWORD n = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), 0);
    // A result as large as the buffer or larger is the length needed, not a path written, so the
    // name stays empty then.
    if (n > 0 && n < path.size()) name = path.substr(0, n);
    CloseHandle(file);
  }
  IMAGE_DOS_HEADER dos{};
  IMAGE_NT_HEADERS32 nt{};
  // Where the headers cannot be read, the module counts as one page, so that its base at least is
  // still known.
  std::uint32_t size = 0x1000;
  if (read(base, &dos, sizeof dos) && read(base + static_cast<std::uint32_t>(dos.e_lfanew), &nt, sizeof nt))
    size = nt.OptionalHeader.SizeOfImage;
  // A base stands in the list once; a module loaded where another was replaces the old entry.
  modules_.erase(
      std::remove_if(modules_.begin(), modules_.end(), [&](const Module& m) { return m.base == base; }),
      modules_.end());
  modules_.push_back({base, base + size, name});
}

std::wstring Debuggee::moduleFile(std::uint32_t base) const {
  for (const Module& m : modules_)
    if (m.base == base) return m.file;
  return L"";
}

// The end of a module is exclusive, and a module without a file name is passed over, so an address
// in it comes out as plain hex.
std::string Debuggee::where(std::uint32_t at) const {
  for (const Module& m : modules_)
    if (at >= m.base && at < m.end && !m.file.empty())
      return text::fromWide(baseName(m.file)) + "+" + hex32(at - m.base);
  return hex32(at);
}

std::optional<text::Failure> Debuggee::start(std::size_t sharedBytes) {
  if (!shared_.create(sharedBytes)) return text::internalError("no memory to share with a child process");
  std::wstring line = text::toWide(commandLine(ownPath(), {std::string(kChildArgument)}));
  line.push_back(L'\0');
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // Nothing of this process is inherited: not its files, not its console.
  if (!startRestricted(line, DEBUG_ONLY_THIS_PROCESS | DETACHED_PROCESS, si, pi))
    return text::internalError("a child process cannot be started (Windows error " +
                               std::to_string(GetLastError()) + ")");
  process_ = pi.hProcess;
  thread_ = pi.hThread;
  processId_ = pi.dwProcessId;
  threadId_ = pi.dwThreadId;
  // Set before the wait, so that kill() ends a child that fails to park. If the child ended by
  // itself, awaitPark() has cleared it again and kill() does nothing.
  alive_ = true;
  if (auto failure = awaitPark()) {
    kill();
    return failure;
  }
  return std::nullopt;
}

// Runs the child from event to event until its first thread reaches blockhostPark, and returns
// with that breakpoint event still held or, after prepare(), with a later one at the trap. The
// first begin() needs such a held event to start from.
std::optional<text::Failure> Debuggee::awaitPark() {
  const double deadline = seconds() + kStartSeconds;
  const auto here = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
  for (;;) {
    DEBUG_EVENT ev;
    if (!WaitForDebugEvent(&ev, millisecondsUntil(deadline)))
      return text::internalError("the child process did not start within " +
                                 std::to_string(static_cast<int>(kStartSeconds)) + " s");
    // Kept before it is looked at, so that a return from inside the switch leaves it for
    // endChild() or begin() to continue.
    pending_ = ev;
    hasPending_ = true;
    DWORD how = DBG_CONTINUE;
    switch (ev.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        imageBase_ = address(ev.u.CreateProcessInfo.lpBaseOfImage);
        park_ =
            imageBase_ + static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&blockhostPark) - here);
        recordModule(imageBase_, ev.u.CreateProcessInfo.hFile);
        if (ev.u.CreateProcessInfo.hThread) {
          // The debugger's own handle to the thread; ours from CreateProcess serves.
        }
        break;
      case LOAD_DLL_DEBUG_EVENT:
        recordModule(address(ev.u.LoadDll.lpBaseOfDll), ev.u.LoadDll.hFile);
        break;
      case CREATE_THREAD_DEBUG_EVENT:
        // Threads that appear before the park come from the system's start-up, as the library is
        // not loaded yet. onException() uses this list to leave their exceptions to them.
        systemThreads_.push_back(ev.dwThreadId);
        break;
      case EXIT_PROCESS_DEBUG_EVENT:
        alive_ = false;
        // The exit event must be continued too, or the process stays held by the debugger.
        resume(DBG_CONTINUE);
        return text::internalError("the child process ended while it started, exit code " +
                                   exitCodeText(ev.u.ExitProcess.dwExitCode));
      case EXCEPTION_DEBUG_EVENT: {
        const EXCEPTION_RECORD& r = ev.u.Exception.ExceptionRecord;
        // Both the thread and the address must match; another breakpoint on the way is continued
        // as handled, and other exceptions go to the child's own handlers.
        if (r.ExceptionCode == EXCEPTION_BREAKPOINT && ev.dwThreadId == threadId_ &&
            address(r.ExceptionAddress) == park_) {
          // This context is the template for every later call: begin() copies it and replaces the
          // registers that a call defines.
          if (!getContext(parked_)) return text::internalError("the child's thread cannot be read");
          return prepare();
        }
        // The loader stops once at the start of every debugged process.
        if (r.ExceptionCode != EXCEPTION_BREAKPOINT) how = DBG_EXCEPTION_NOT_HANDLED;
        break;
      }
      default:
        break;
    }
    resume(how);
  }
}

}  // namespace host::child

namespace host::child {
namespace {

// A page of breakpoints that every call returns to.
constexpr std::size_t kTrapBytes = 4096;
// STATUS_INVALID_HANDLE.
constexpr DWORD kInvalidHandle = 0xC0000008;

}  // namespace

// The order matters: call() returns through the trap page and builds its frame at frameBase_, so
// both exist before the child is made to map the shared area. The mapping and the closing are
// ordinary calls, made on the parked thread.
std::optional<text::Failure> Debuggee::prepare() {
  // Below the parked thread's frame, in the stack it has committed.
  frameBase_ = (parked_.Esp - 1024) & ~15u;
  void* trap = VirtualAllocEx(process_, nullptr, kTrapBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (!trap) return text::internalError("no memory in the child process");
  trap_ = address(trap);
  // 0xCC is the one-byte breakpoint instruction, so a thread that lands anywhere in the page
  // stops. The page is filled while writable and then made execute-read, so that a stray write
  // into it faults.
  const std::vector<std::uint8_t> traps(kTrapBytes, 0xCC);
  if (!write(trap_, traps.data(), traps.size()) || !protect(trap_, kTrapBytes, PAGE_EXECUTE_READ))
    return text::internalError("the child process's memory cannot be written");
  installWatches();
  // The shared area, mapped by the child and its handle closed again, so
  // that nothing but this one view of it is there once the library is.
  HANDLE remote = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), shared_.section(), process_, &remote, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return text::internalError("the shared memory cannot be handed to the child process");
  // The duplicated handle is a number valid in the child, not here; it goes to the child as a
  // plain stack parameter.
  const std::uint32_t handle = address(remote);
  Call map;
  map.function = systemFunction("kernel32.dll", "MapViewOfFile");
  // The parameters after the access are the offset's high and low halves and the size; a size of 0
  // maps the whole section.
  map.stack = {handle, FILE_MAP_ALL_ACCESS, 0, 0, 0};
  map.seconds = kStartSeconds;
  Returned r;
  // Two kinds of failure: call() gives a finding when the function did not come back, and EAX is 0
  // when it came back without a view.
  if (map.function == 0 || call(map, r) || r.eax == 0)
    return text::internalError("the child process cannot map the shared memory");
  shared_.setRemote(r.eax);
  Call close;
  close.function = systemFunction("kernel32.dll", "CloseHandle");
  close.stack = {handle};
  close.seconds = kStartSeconds;
  if (close.function == 0 || call(close, r))
    return text::internalError("the child process cannot be prepared");
  return std::nullopt;
}

// Ranges run up to but not including `end`, so neighbours do not overlap: with the trap page at
// 0x00050000, a range ending at 0x00050000 misses it and one ending at 0x00050001 touches it.
bool Debuggee::isOurs(std::uint32_t begin, std::uint32_t end) const {
  if (shared_.overlaps(begin, end) || (begin < trap_ + kTrapBytes && end > trap_)) return true;
  // blockhost's own code in the child, and the system's code it watches.
  const auto own =
      std::find_if(modules_.begin(), modules_.end(), [&](const Module& m) { return m.base == imageBase_; });
  if (own != modules_.end() && begin < own->end && end > own->base) return true;
  return std::any_of(breakpoints_.begin(), breakpoints_.end(),
                     [&](const Breakpoint& b) { return begin <= b.address && end > b.address; });
}

// Records the entry byte of each watched function that the child has, without changing the child
// yet; watch() writes the breakpoints. Later code refers to breakpoints_ by index, so the list
// must not be reordered while one is being stepped over.
void Debuggee::installWatches() {
  for (const WatchedFunction& f : watchTable()) {
    const std::uint32_t at = systemFunction(f.dll, f.name);
    if (at == 0) continue;
    // One breakpoint per address: a name that forwards to another keeps the first.
    if (std::any_of(breakpoints_.begin(), breakpoints_.end(),
                    [&](const Breakpoint& b) { return b.address == at; }))
      continue;
    std::uint8_t original = 0;
    if (!read(at, &original, 1)) continue;
    breakpoints_.push_back({at, original, f.kind, f.name, false});
  }
  // These two kinds are armed from the start, as they guard the child itself; the other kinds stay
  // unarmed until watch() is called for them.
  watch(Watch::ThreadStart, true);
  watch(Watch::MemoryMap, true);
}

// Entries already in the wanted state are skipped, so arming twice is harmless. The byte put back
// is the one read at installation, never a 0xCC left by an earlier arming.
void Debuggee::watch(Watch kind, bool armed) {
  for (Breakpoint& b : breakpoints_)
    if (b.kind == kind && b.armed != armed) {
      b.armed = armed;
      setByte(b.address, armed ? 0xCC : b.original);
    }
}

// The first name in a phase stays until resetCalls(), and a phase outside the table is ignored.
// The name is kept as a pointer, so it has to outlive the record.
void Debuggee::note(Watch kind, const char* name, library::Phase phase) {
  const auto p = static_cast<std::size_t>(phase);
  auto& first = called_[static_cast<std::size_t>(kind)];
  if (p < first.size() && !first[p]) first[p] = name;
}

const char* Debuggee::called(Watch kind, library::Phase phase) const {
  const auto p = static_cast<std::size_t>(phase);
  const auto& first = called_[static_cast<std::size_t>(kind)];
  return p < first.size() ? first[p] : nullptr;
}

void Debuggee::resetCalls() {
  for (auto& kind : called_) kind.fill(nullptr);
}

// Does nothing once the child is gone, so the destructor can call it after a finding or a failed
// start.
void Debuggee::kill() {
  if (!alive_) return;
  endChild(WAIT_TIMEOUT);
}

// The process is terminated while its thread is still held, and then the held event is continued;
// the other way round the library could run on for a moment. WAIT_TIMEOUT serves as the exit code.
void Debuggee::endChild(std::uint32_t code) {
  TerminateProcess(process_, code);
  resume(DBG_CONTINUE);
  // The child's last events, up to the end of the process.
  for (;;) {
    DEBUG_EVENT ev;
    // The wait is bounded, so a child that cannot finish does not hang the parent.
    if (!WaitForDebugEvent(&ev, 10000)) break;
    // The file handles in these events belong to the debugger and would leak if the events were
    // just passed over.
    if (ev.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT && ev.u.LoadDll.hFile) CloseHandle(ev.u.LoadDll.hFile);
    if (ev.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT && ev.u.CreateProcessInfo.hFile)
      CloseHandle(ev.u.CreateProcessInfo.hFile);
    ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, DBG_CONTINUE);
    // Tested after the event was continued, because the process goes away only when its exit event
    // is released.
    if (ev.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) break;
  }
  // The exit event comes before the process object is signalled; this waits for the end itself.
  WaitForSingleObject(process_, 10000);
  alive_ = false;
}

std::string Debuggee::phaseWords(const Call& call) const {
  return call.what ? call.what : library::phaseName(call.phase);
}

std::optional<Finding> Debuggee::call(const Call& c, Returned& r) {
  if (auto finding = begin(c)) return finding;
  return end(r);
}

// Builds the call in the stopped child and lets it go. The return address lies 4 below the ESP of
// the call instruction: with frameBase_ at 0x0019F800 and espModulo16 at 8, frame_ is 0x0019F804
// and ESP before the push was 0x0019F808, which is 8 mod 16. The mask 12 keeps ESP a multiple of
// 4.
std::optional<Finding> Debuggee::begin(const Call& c) {
  // A copy, as end() and the event handlers use the call after the caller's own object may be
  // gone.
  current_ = c;
  // Without a held event the thread is running or gone, and setting its registers would be
  // meaningless.
  if (!alive_ || !hasPending_)
    return Finding{phaseWords(c) + " could not be called: the child process is gone"};
  // The frame: the return address, then the stack parameters or the canaries.
  frame_ = frameBase_ - 4 + (c.espModulo16 & 12);
  std::vector<std::uint32_t> words{trap_};
  words.insert(words.end(), c.stack.begin(), c.stack.end());
  // The words follow from EBX, so readReturn() can work them out again instead of keeping them:
  // with EBX 0 they begin 0xCA11CA11, 0xCB12CB12, 0xCC13CC13. They are looked for right above the
  // return address, so a call with canaries must have an empty `stack`.
  if (c.canaries)
    for (std::uint32_t i = 0, v = c.kept.ebx ^ 0xCA11CA11u; i < library::kCanaryWords; ++i, v += 0x01010101u)
      words.push_back(v);
  if (!write(frame_, words.data(), 4 * words.size()))
    return Finding{phaseWords(c) + ": the child's stack cannot be written"};

  // Starting from the parked context keeps the segment registers and whatever else a call does not
  // define at valid values.
  CONTEXT cx = parked_;
  cx.ContextFlags = kContextFlags;
  cx.Eip = c.function;
  cx.Esp = frame_;
  cx.Eax = c.eax, cx.Edx = c.edx, cx.Ecx = c.ecx;
  cx.Ebx = c.kept.ebx, cx.Esi = c.kept.esi, cx.Edi = c.kept.edi, cx.Ebp = c.kept.ebp;
  // The direction flag must be clear on entry by the calling convention. Bit 0x100 is the trap
  // flag; left set, it would raise a single step after the first instruction.
  cx.EFlags &= ~(library::kDirectionFlag | 0x100u);
  cx.FloatSave.ControlWord = 0xFFFF0000u | c.controlWord;
  cx.FloatSave.StatusWord = 0xFFFF0000u | c.presetFlags;
  cx.FloatSave.TagWord = 0xFFFFFFFFu;
  // The same x87 state is written a second time, in the FXSAVE layout: control word at 0, status
  // word at 2, tag byte at 4 and MXCSR at 24. The two images must agree, since the thread's state
  // is restored from them.
  auto* fx = reinterpret_cast<unsigned char*>(cx.ExtendedRegisters);
  std::memcpy(fx + 0, &c.controlWord, 2);
  std::memcpy(fx + 2, &c.presetFlags, 2);
  fx[4] = 0;  // the abridged tag word: every register empty
  std::memcpy(fx + 24, &c.mxcsr, 4);
  if (!setContext(cx)) return Finding{phaseWords(c) + ": the child's thread cannot be set"};
  before_ = {};
  before_.ebx = c.kept.ebx, before_.esi = c.kept.esi, before_.edi = c.kept.edi, before_.ebp = c.kept.ebp;
  // The ESP expected after a callee that removes its own parameters: past the return address and 4
  // bytes for each parameter. For the five of MapViewOfFile that is frame_ + 24. Canaries are not
  // counted, as they must stay in place.
  before_.esp = frame_ + 4 + 4 * static_cast<std::uint32_t>(c.stack.size());
  before_.eflags = cx.EFlags;
  before_.controlWord = c.controlWord;
  before_.statusWord = c.presetFlags;
  before_.tagWord = 0xFFFF;
  before_.mxcsr = c.mxcsr;
  // Taken before the child runs, so that the time limit covers the whole call even if the parent
  // works between begin() and end().
  begun_ = seconds();
  innerArmed_ = false;
  // Continues the breakpoint the thread was parked or trapped at; the thread goes on at the new
  // EIP, not after the breakpoint.
  resume(DBG_CONTINUE);
  return std::nullopt;
}

// Waits for events until the call returns, breaks a rule or runs out of time. After a return the
// trap's event stays held, which is what the next begin() starts from; after a finding the child
// has been ended.
std::optional<Finding> Debuggee::end(Returned& r) {
  const Call& c = current_;
  r = {};
  r.before = before_;
  double deadline = begun_ + c.seconds;
  // The outer limit does not move, while `deadline` does. With 10 seconds and 50 inner calls, the
  // first deadline is 10 s after the start and the outer one 500 s.
  const double whole = begun_ + c.seconds * std::max<std::uint32_t>(1, c.innerCalls);
  Finding finding;
  for (;;) {
    DEBUG_EVENT ev;
    if (!WaitForDebugEvent(&ev, millisecondsUntil(std::min(deadline, whole)))) {
      const double now = seconds();
      // The wait ended early, by rounding or by its cap; the limit has not passed yet.
      if (now < std::min(deadline, whole)) continue;
      // For a 10 s limit: at 10 s the breakpoint is set and the deadline becomes 20 s. An inner
      // call ending at 12 s moves it to 22 s and takes the breakpoint out. If none ends by 20 s,
      // the breakpoint is still armed and the call counts as hung.
      if (c.innerReturn != 0 && !innerArmed_ && now < whole) {
        armInnerReturn(c);  // long: the next inner call that ends is seen
        deadline = now + c.seconds;
        continue;
      }
      // Names the limit that was passed: the total when the outer deadline is over, else the time
      // one inner call may take.
      const std::string limit =
          text::secondsText(now >= whole && c.innerCalls > 1 ? c.seconds * c.innerCalls : c.seconds);
      finding = {phaseWords(c) + " did not return within " + limit + " s"};
      endChild(WAIT_TIMEOUT);
      return finding;
    }
    pending_ = ev;
    hasPending_ = true;
    const bool mainThreadException =
        ev.dwDebugEventCode == EXCEPTION_DEBUG_EVENT && ev.dwThreadId == threadId_;
    // Stays 0 for other events and other threads, so that they cannot be taken for the inner
    // return.
    const DWORD code = mainThreadException ? ev.u.Exception.ExceptionRecord.ExceptionCode : 0;
    // The inner-return breakpoint of a long call: a hit is an inner call
    // ended. The breakpoint is put back only when the call's time is up
    // again, so that a long run of quick calls costs the parent one event
    // for each stretch of `seconds`.
    if (innerArmed_ && code == EXCEPTION_BREAKPOINT &&
        address(ev.u.Exception.ExceptionRecord.ExceptionAddress) == c.innerReturn) {
      deadline = seconds() + c.seconds;
      disarmInnerReturn(c);
      resume(DBG_CONTINUE);
      continue;
    }
    switch (onEvent(ev, c, finding)) {
      case Next::Continue:
        resume(DBG_CONTINUE);
        break;
      case Next::PassOn:
        resume(DBG_EXCEPTION_NOT_HANDLED);
        break;
      case Next::Found:
        // If the process ended by itself, onEvent() has already cleared alive_ and there is
        // nothing left to terminate.
        if (alive_) endChild(WAIT_TIMEOUT);
        return finding;
      case Next::Returned:
        // Done before the next call can begin: begin() forgets that the breakpoint was armed, and
        // a 0xCC left behind would then be taken for the original byte.
        removeInnerReturn(c);
        r.seconds = seconds() - begun_;
        if (!readReturn(c, r)) {
          finding = {phaseWords(c) + ": the child's thread cannot be read"};
          endChild(WAIT_TIMEOUT);
          return finding;
        }
        return std::nullopt;
    }
  }
}

// This happens after a wait without an event, so the child is running. A single byte is replaced,
// so the thread meets either the old instruction or the breakpoint, not a mixture.
void Debuggee::armInnerReturn(const Call& c) {
  innerArmed_ = true;
  if (!read(c.innerReturn, &innerOriginal_, 1)) innerOriginal_ = 0xCC;
  setByte(c.innerReturn, 0xCC);
}

// The inner-return breakpoint, where it is armed, taken out.
void Debuggee::removeInnerReturn(const Call& c) {
  if (innerArmed_) setByte(c.innerReturn, innerOriginal_);
  innerArmed_ = false;
}

// The inner-return breakpoint hit: the instruction put back and run again.
void Debuggee::disarmInnerReturn(const Call& c) {
  removeInnerReturn(c);
  // After a breakpoint EIP is one past it. It is set back to the start of the instruction, or the
  // thread would go on in the middle of it.
  CONTEXT entry;
  if (getContext(entry)) {
    entry.Eip = c.innerReturn;
    setContext(entry);
  }
}

// Fails only when the registers cannot be read. EIP is not reported, as the trap's address has
// already shown where the call returned.
bool Debuggee::readReturn(const Call& c, Returned& r) {
  CONTEXT after;
  if (!getContext(after)) return false;
  r.eax = after.Eax;
  r.after.ebx = after.Ebx, r.after.esi = after.Esi, r.after.edi = after.Edi, r.after.ebp = after.Ebp;
  r.after.esp = after.Esp;
  r.after.eflags = after.EFlags;
  // The context holds the x87 words in 32 bits; the upper halves are no part of them and are cut
  // off.
  r.after.controlWord = static_cast<std::uint16_t>(after.FloatSave.ControlWord);
  r.after.statusWord = static_cast<std::uint16_t>(after.FloatSave.StatusWord);
  r.after.tagWord = static_cast<std::uint16_t>(after.FloatSave.TagWord);
  std::memcpy(&r.after.mxcsr, reinterpret_cast<const unsigned char*>(after.ExtendedRegisters) + 24, 4);
  if (!c.canaries) return true;
  std::uint32_t seen[library::kCanaryWords];
  // An index of 0 stands if the stack cannot be read back, so the canaries then count as changed
  // from the first word on.
  r.canaryChanged = 0;
  if (!read(frame_ + 4, seen, sizeof seen)) return true;
  r.canaryChanged = library::kCanaryWords;
  // Repeats the sequence begin() wrote and stops at the first difference. A change in the third
  // word alone gives 2; with no change the value stays at kCanaryWords.
  for (std::uint32_t i = 0, v = c.kept.ebx ^ 0xCA11CA11u; i < library::kCanaryWords; ++i, v += 0x01010101u)
    if (seen[i] != v) {
      r.canaryChanged = i;
      break;
    }
  return true;
}

}  // namespace host::child

namespace host::child {

// Decides what an event means for the call and keeps the module list current. It leaves resuming
// to end(), except at the end of the process.
Debuggee::Next Debuggee::onEvent(const DEBUG_EVENT& ev, const Call& c, Finding& finding) {
  switch (ev.dwDebugEventCode) {
    case EXCEPTION_DEBUG_EVENT:
      return onException(ev, c, finding);
    case CREATE_THREAD_DEBUG_EVENT:
      // A thread that got past the breakpoint on the system's thread start.
      finding = {"the library started a thread in " + phaseWords(c) + " (at " +
                 where(address(reinterpret_cast<const void*>(ev.u.CreateThread.lpStartAddress))) + ")"};
      return Next::Found;
    case LOAD_DLL_DEBUG_EVENT:
      recordModule(address(ev.u.LoadDll.lpBaseOfDll), ev.u.LoadDll.hFile);
      return Next::Continue;
    case UNLOAD_DLL_DEBUG_EVENT: {
      const std::uint32_t base = address(ev.u.UnloadDll.lpBaseOfDll);
      // The base may be used again by another module, and an old entry would give wrong names to
      // addresses there.
      modules_.erase(
          std::remove_if(modules_.begin(), modules_.end(), [&](const Module& m) { return m.base == base; }),
          modules_.end());
      return Next::Continue;
    }
    case EXIT_PROCESS_DEBUG_EVENT:
      // Cleared and resumed here, so that end() does not try to terminate a process that is
      // already over.
      alive_ = false;
      finding = {"the library ended the process in " + phaseWords(c) + ", exit code " +
                 exitCodeText(ev.u.ExitProcess.dwExitCode)};
      resume(DBG_CONTINUE);
      return Next::Found;
    default:
      return Next::Continue;
  }
}

// The order of the tests carries the rules: the thread is settled first, then the parent's own
// breakpoints and steps, and only what remains can be the library's exception.
Debuggee::Next Debuggee::onException(const DEBUG_EVENT& ev, const Call& c, Finding& finding) {
  const EXCEPTION_RECORD& r = ev.u.Exception.ExceptionRecord;
  const std::uint32_t at = address(r.ExceptionAddress);
  const bool system =
      std::find(systemThreads_.begin(), systemThreads_.end(), ev.dwThreadId) != systemThreads_.end();
  if (system) return Next::PassOn;  // the system's own threads handle their own
  // Neither the call's thread nor one from the start-up, so the library must have made it.
  if (ev.dwThreadId != threadId_) {
    finding = {"a thread the library started raised exception " + describeException(r.ExceptionCode) +
               " at " + where(at)};
    return Next::Found;
  }
  if (r.ExceptionCode == EXCEPTION_BREAKPOINT) return onBreakpoint(at, c, finding);
  // The second half of stepOver(): the original instruction has run, and the breakpoint goes back
  // in. It stays out if watch() has disarmed it meanwhile. The trap flag is cleared so that the
  // thread runs freely again.
  if (r.ExceptionCode == EXCEPTION_SINGLE_STEP && stepping_ >= 0) {
    Breakpoint& b = breakpoints_[static_cast<std::size_t>(stepping_)];
    stepping_ = -1;
    if (b.armed) setByte(b.address, 0xCC);
    CONTEXT context;
    if (getContext(context)) {
      context.EFlags &= ~0x100u;
      setContext(context);
    }
    return Next::Continue;
  }
  // A handle that is no handle is reported to a debugger alone: without
  // one, as in a host, the call just fails.
  if (ev.u.Exception.dwFirstChance && r.ExceptionCode == kInvalidHandle) return Next::Continue;
  // A single step the parent did not ask for is not passed on; it falls through and becomes a
  // finding.
  if (ev.u.Exception.dwFirstChance && !isFaultAtFirstChance(r.ExceptionCode) &&
      r.ExceptionCode != EXCEPTION_SINGLE_STEP)
    return Next::PassOn;  // the library's own handlers see it first
  finding = {faultText(r, c)};
  return Next::Found;
}

std::string Debuggee::faultText(const EXCEPTION_RECORD& r, const Call& c) const {
  const std::uint32_t at = address(r.ExceptionAddress);
  std::string what = describeException(r.ExceptionCode);
  const bool access = r.ExceptionCode == EXCEPTION_ACCESS_VIOLATION || r.ExceptionCode == 0x80000001u;
  std::string touched;
  // For such an exception the first parameter is the kind of access, with 1 for a write, and the
  // second the address touched. Records with fewer parameters get no such detail.
  if (access && r.NumberParameters >= 2) {
    const auto kind = static_cast<std::uint32_t>(r.ExceptionInformation[0]);
    const auto target = static_cast<std::uint32_t>(r.ExceptionInformation[1]);
    what += accessText(kind, target);
    touched = touchedText(regions_, target, kind == 1);
  }
  std::string text = phaseWords(c) + " raised exception " + what;
  // Code that is neither the library's nor the system's: blockhost's own,
  // faulting after the library damaged the process.
  const auto own =
      std::find_if(modules_.begin(), modules_.end(), [&](const Module& m) { return m.base == imageBase_; });
  if (own != modules_.end() && at >= own->base && at < own->end)
    text += " in blockhost's code at " + where(at) + ", after the library damaged the process";
  if (!touched.empty()) text += ": " + touched;
  return text;
}

// Only the first byte of the trap page is a proper return. A stop elsewhere in the page, or at a
// breakpoint the parent has not armed, is reported as the library's own exception.
Debuggee::Next Debuggee::onBreakpoint(std::uint32_t at, const Call& c, Finding& finding) {
  if (at == trap_) return Next::Returned;
  for (Breakpoint& b : breakpoints_)
    if (b.address == at && b.armed) {
      CONTEXT context;
      if (!getContext(context)) {
        finding = {phaseWords(c) + ": the child's thread cannot be read"};
        return Next::Found;
      }
      return onWatch(b, context, c, finding);
    }
  finding = {phaseWords(c) + " raised exception " + describeException(EXCEPTION_BREAKPOINT) + " at " +
             where(at)};
  return Next::Found;
}

// Runs one original instruction with the breakpoint out: the byte is restored, EIP moved back onto
// it and the trap flag set. The single step that follows brings control to onException(), which
// finds the breakpoint through stepping_.
void Debuggee::stepOver(Breakpoint& b, CONTEXT& context) {
  setByte(b.address, b.original);
  context.Eip = b.address;
  context.EFlags |= 0x100u;
  setContext(context);
  stepping_ = static_cast<int>(&b - breakpoints_.data());
}

Debuggee::Next Debuggee::onWatch(Breakpoint& b, CONTEXT& context, const Call& c, Finding& finding) {
  // The thread stands at the function's first instruction, so ESP points at the return address:
  // frame[0] is where the caller goes on, and frame[1] is the first parameter. If the read fails,
  // the values are zero.
  std::uint32_t frame[6] = {};
  read(context.Esp, frame, sizeof frame);  // the return address and the stdcall parameters
  switch (b.kind) {
    case Watch::ThreadStart:
      // NtCreateThreadEx(&handle, access, attributes, process, start, parameter, ...).
      finding = {"the library started a thread in " + phaseWords(c) + " (at " + where(frame[5]) + ")"};
      return Next::Found;
    case Watch::LocalClock: {
      // GetLocalTime(&time), answered here: the time written, and back to the caller.
      if (!write(frame[1], &localTime_, sizeof localTime_)) {
        finding = {phaseWords(c) + " raised exception " + describeException(EXCEPTION_ACCESS_VIOLATION) +
                   accessText(1, frame[1]) + " (in GetLocalTime)"};
        return Next::Found;
      }
      ++localTimeReads_;
      // The system's function does not run: EIP goes to the caller, and ESP moves by 8, 4 for the
      // return address and 4 for the one parameter that a stdcall function removes itself.
      context.Eip = frame[0];
      context.Esp += 8;
      setContext(context);
      return Next::Continue;
    }
    case Watch::OtherClock:
    case Watch::Resource:
      // Noted and then let run; using these functions does not end the call.
      note(b.kind, b.name, c.phase);
      stepOver(b, context);
      return Next::Continue;
    case Watch::MemoryMap: {
      // The address (or its pointer) and the size (or its pointer) the function was handed.
      std::uint32_t begin = frame[2], bytes = 1;
      if (std::strcmp(b.name, "NtWriteVirtualMemory") == 0) {
        // This function takes the address and the size as plain values, whereas the last branch
        // reads both through pointers. The unmapping functions pass an address and no size, so one
        // byte is tested for them.
        bytes = frame[4];
      } else if (std::strncmp(b.name, "NtUnmap", 7) != 0) {
        read(frame[2], &begin, 4);
        read(frame[3], &bytes, 4);
      }
      // A size of 0 still tests one byte, because releasing a whole allocation is asked for with a
      // size of 0 and would otherwise pass as an empty range.
      if (isOurs(begin, begin + std::max<std::uint32_t>(bytes, 1))) {
        finding = {phaseWords(c) + " called " + b.name +
                   " on memory blockhost handed it or calls it through (at " + hex32(begin) + ")"};
        return Next::Found;
      }
      stepOver(b, context);
      return Next::Continue;
    }
  }
  return Next::Continue;
}

}  // namespace host::child

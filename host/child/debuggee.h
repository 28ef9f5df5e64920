// A child process of blockhost's own, run under this process's debugger
// and driven call by call. The child (blockhost --child) only parks its
// thread at a breakpoint; the parent makes every call on that thread
// itself: it sets the registers, the FPU and the stack, lets the thread
// run, and sees the call end at a trap of its own, or fault, hang, start a
// thread, call a watched function or end the process, from the debugger's
// events and its own clock. Nothing the child writes decides what the
// parent saw. Windows only; every call is made from the thread that
// started the child.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/child/fault_text.h"
#include "host/child/shared_area.h"
#include "host/library/call_settings.h"
#include "host/library/convention.h"
#include "host/library/phase.h"
#include "host/text/failure.h"

namespace host::child {

// What ended a call: the library's doing, in one line without the
// library's name ("Calculate raised exception 0xC0000005 (access
// violation) reading address 0x00000000").
struct Finding {
  std::string what;
};

// One call on the child's thread. The parameters travel in EAX, EDX and
// ECX, and `stack` above the return address (for the system's stdcall
// functions); the callee-saved registers, the stack alignment and the FPU
// are as a host may have them.
struct Call {
  std::uint32_t function = 0;
  std::uint32_t eax = 0, edx = 0, ecx = 0;
  std::vector<std::uint32_t> stack;
  library::KeptRegisters kept{};
  std::uint32_t espModulo16 = 0;  // ESP mod 16 at the call instruction
  std::uint16_t controlWord = library::kDefaultControlWord;
  std::uint16_t presetFlags = 0;
  std::uint32_t mxcsr = library::kDefaultMxcsr;
  bool canaries = false;  // canary words above the return address, read back after the call
  library::Phase phase = library::Phase::None;
  const char* what = nullptr;  // the phase's words in a finding, where not the phase's own name
  double seconds = 10;         // how long the call may take
  // A call that makes many calls into the library (a batch of cycles): the
  // address in blockhost's code each of them returns to and how many there
  // are. Where the call outlasts `seconds`, the parent watches that
  // address for the next call to end, which gives `seconds` more; the whole
  // may take `seconds` for each inner call.
  std::uint32_t innerReturn = 0;
  std::uint32_t innerCalls = 0;
};

// What the parent saw of a call that returned to its trap.
struct Returned {
  library::ThreadState before, after;
  std::uint32_t eax = 0;
  std::uint32_t canaryChanged = library::kCanaryWords;
  double seconds = 0;  // by the parent's clock
};

// System functions the parent watches in the child: a breakpoint at each
// one's entry.
enum class Watch : std::uint8_t {
  ThreadStart,  // a thread about to be made: a finding
  LocalClock,   // GetLocalTime: answered with the simulated time
  OtherClock,   // any other clock: noted
  Resource,     // allocating, making a handle, waiting: noted
  MemoryMap,    // changing or unmapping memory: a finding where it is blockhost's
};

class Debuggee {
 public:
  Debuggee() = default;
  ~Debuggee();  // ends the child
  Debuggee(const Debuggee&) = delete;
  Debuggee& operator=(const Debuggee&) = delete;

  // Starts the child with `sharedBytes` of memory shared with it and waits
  // until it parks. A failure is blockhost's own (the child cannot start).
  std::optional<text::Failure> start(std::size_t sharedBytes);

  bool alive() const { return alive_; }
  HANDLE process() const { return process_; }
  SharedArea& shared() { return shared_; }

  // The child's memory outside the shared area (its stack, the library's).
  bool read(std::uint32_t address, void* to, std::size_t bytes) const;
  bool write(std::uint32_t address, const void* from, std::size_t bytes);
  bool protect(std::uint32_t address, std::size_t bytes, DWORD protection);

  // A function of the system's DLLs in the child, where this process has
  // the same DLL (the system maps them at one address in every process; the
  // child's own list says where it has each); 0 where it has none.
  std::uint32_t systemFunction(const char* dll, const char* name) const;
  // An address in blockhost's own image (a function, a variable), in the child.
  std::uint32_t ownAddress(const void* function) const;

  // Makes the call; the finding where it did not return as it should. The
  // child is gone after a finding.
  std::optional<Finding> call(const Call& call, Returned& returned);
  // The same in two steps, so that the parent can work while the call
  // runs: begin() lets the child run, end() waits for the call to end.
  std::optional<Finding> begin(const Call& call);
  std::optional<Finding> end(Returned& returned);

  // Watches: armed or not; the memory a fault may be named by.
  void watch(Watch kind, bool armed);
  void setRegions(std::vector<Region> regions) { regions_ = std::move(regions); }
  // The time GetLocalTime answers while LocalClock is watched.
  void setLocalTime(const SYSTEMTIME& time) { localTime_ = time; }
  int localTimeReads() const { return localTimeReads_; }
  // The first watched function of that kind called in `phase` since the
  // last reset, or nullptr.
  const char* called(Watch kind, library::Phase phase) const;
  void resetCalls();

  // "NAME+0x00001234" for an address in a module of the child, else hex.
  std::string where(std::uint32_t address) const;
  // The child's path of the module at `base`, as the loader reported it ("" where none).
  std::wstring moduleFile(std::uint32_t base) const;

  // Ends the child.
  void kill();

 private:
  struct Breakpoint {
    std::uint32_t address;
    std::uint8_t original;
    Watch kind;
    const char* name;
    bool armed;
  };
  struct Module {
    std::uint32_t base, end;
    std::wstring file;
  };
  // How an event was dealt with.
  enum class Next { Continue, PassOn, Returned, Found };

  std::optional<text::Failure> awaitPark();
  std::optional<text::Failure> prepare();
  bool isOurs(std::uint32_t begin, std::uint32_t end) const;
  void installWatches();
  bool setByte(std::uint32_t address, std::uint8_t value);
  void resume(DWORD how);
  Next onEvent(const DEBUG_EVENT& ev, const Call& call, Finding& finding);
  Next onException(const DEBUG_EVENT& ev, const Call& call, Finding& finding);
  Next onBreakpoint(std::uint32_t at, const Call& call, Finding& finding);
  Next onWatch(Breakpoint& b, CONTEXT& context, const Call& call, Finding& finding);
  void stepOver(Breakpoint& b, CONTEXT& context);
  void note(Watch kind, const char* name, library::Phase phase);
  std::string phaseWords(const Call& call) const;
  std::string faultText(const EXCEPTION_RECORD& r, const Call& call) const;
  void recordModule(std::uint32_t base, HANDLE file);
  void endChild(std::uint32_t code);
  bool getContext(CONTEXT& context) const;
  // The breakpoint at a long call's inner return, set and taken.
  void armInnerReturn(const Call& c);
  void disarmInnerReturn(const Call& c);
  void removeInnerReturn(const Call& c);
  bool readReturn(const Call& call, Returned& returned);
  bool setContext(const CONTEXT& context) const;

  SharedArea shared_;
  HANDLE process_ = nullptr, thread_ = nullptr;
  DWORD processId_ = 0, threadId_ = 0;
  bool alive_ = false;
  DEBUG_EVENT pending_{};  // the event the child waits at
  bool hasPending_ = false;
  CONTEXT parked_{};
  std::uint32_t park_ = 0, trap_ = 0, imageBase_ = 0;
  std::uint32_t frameBase_ = 0;  // 16-aligned, below the parked thread's stack
  std::vector<DWORD> systemThreads_;
  std::vector<Module> modules_;
  std::vector<Breakpoint> breakpoints_;
  int stepping_ = -1;        // the breakpoint being stepped over, to be put back
  bool innerArmed_ = false;  // the inner-return breakpoint of a long call
  std::uint8_t innerOriginal_ = 0;
  std::vector<Region> regions_;
  Call current_;  // the call in progress
  std::uint32_t frame_ = 0;
  library::ThreadState before_;
  double begun_ = 0;
  SYSTEMTIME localTime_{2026, 1, 4, 1, 10, 0, 0, 0};
  int localTimeReads_ = 0;
  std::array<std::array<const char*, library::kPhases>, 5> called_{};
};

}  // namespace host::child

// The parent's side of a supervised child: blockhost runs every piece of
// work that calls into a library in a child process of its own, started
// as the child's debugger, so that whatever the library does (crash,
// hang, end the process, start threads, replace the crash filter) the
// parent sees it and can say so. The parent keeps the time limits: a call
// that makes no progress for its limit, or a child that outlives its
// whole limit, is ended and named. Windows only.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "host/child/channel.h"

namespace host::child {

// A thread the library starts ends the child as a finding, whatever the limits.
struct Limits {
  double callSeconds = 10;  // a call into the library, loading and unloading included
  double wholeSeconds = 0;  // the child from start to end; 0 for no such limit
};

// What became of a child that did not reply: what the library did, as one
// line without the library's name ("Calculate raised exception
// 0xC0000005 (access violation)").
struct Verdict {
  enum class Kind { None, Crashed, Ended, Hung, StartedThread, BadReply };
  Kind kind = Kind::None;
  std::string what;
};

class Supervisor {
 public:
  explicit Supervisor(std::size_t dataBytes = 0);
  ~Supervisor();  // ends a child that still runs
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  // Starts the child with its first request. False with `error` when no
  // child can be started.
  bool start(const nlohmann::json& request, const Limits& limits, std::string& error);

  // Waits for the child's reply to the last request. False, with what the
  // library did in `verdict`, when the child ended or was ended instead.
  bool awaitReply(nlohmann::json& reply, Verdict& verdict);

  // Sends the next request, for children that serve several. (A request
  // too long for its area is sent as null, which no child serves.)
  void send(const nlohmann::json& request);

  // After the last reply: waits for the child to unload the library and
  // end. False with the verdict when it did not end as it should.
  bool awaitEnd(Verdict& verdict);

  // What the child published of its work (null where it published none),
  // and the cycle it noted last.
  nlohmann::json context();
  std::uint64_t cycle() { return channel_.status().cycle; }

  // The shared area for streams of cycles.
  unsigned char* data() { return channel_.data(); }
  std::size_t dataBytes() const { return channel_.dataBytes(); }
  volatile Status& status() { return channel_.status(); }

 private:
  struct ThreadSeen {
    DWORD id;
    std::uint32_t phase;
    std::string start;  // where it started: "NAME+0x1234"
  };

  void debugLoop(std::wstring commandLine);
  bool checkLimits(Verdict& verdict);
  Verdict ended();
  std::string where(std::uintptr_t address) const;
  void kill(Verdict verdict);

  Channel channel_;
  Limits limits_;
  std::uint64_t nonce_ = 0;
  std::thread debugger_;
  HANDLE process_ = nullptr;
  HANDLE started_ = nullptr;  // set by the debugger thread once CreateProcess has answered
  DWORD startError_ = 0, mainThread_ = 0;
  std::atomic<bool> exited_{false};
  DWORD exitCode_ = 0;
  ULONGLONG startTick_ = 0, progressTick_ = 0;
  bool running_ = false;  // the child has started and read its request
  static constexpr ULONGLONG kStartMs = 120'000;
  std::uint32_t progressSeen_ = 0;

  std::mutex mutex_;  // guards what the debugger thread records
  Verdict verdict_;   // set once: the first finding that ended the child
  std::vector<ThreadSeen> threads_;
  bool sawLoaderBreakpoint_ = false;
};

// An exception code with its meaning: "0xC0000005 (access violation)".
std::string describeException(DWORD code);

}  // namespace host::child

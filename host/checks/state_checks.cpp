// What a library keeps and uses beside its arrays: the clock it reads,
// state shared by its instances, and memory, handles and waits.
#include <windows.h>
// after windows.h
#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <random>

#include "frame/special_values.h"
#include "host/checks/groups.h"
#include "host/checks/subject.h"
#include "host/library/clock.h"
#include "host/library/probes.h"

namespace host::checks {
namespace {

// Readings of every day, different for every stream: -100 to 400 in
// quarters.
frame::PinValue reading(std::mt19937_64& random) {
  return frame::fromLongDouble(static_cast<long double>(static_cast<std::int64_t>(random() % 2000) - 400) /
                               4);
}

}  // namespace

Outcome clockCheck(const std::string& path, const Parameters&) {
  Subject s(path);
  if (!s.loaded()) return {false, s.error};
  const int before = library::clock::reads();
  library::Instance x = s.instance();
  run(s, x, 12, 0);
  library::Instance y = s.instance();
  run(s, y, frame::special::all().size(), 0, &frame::special::all());
  if (const char* other = library::clock::otherClockRead())
    return {false, std::string("reads the time through ") + other +
                       ", which a host cannot set: the local time is GetLocalTime's"};
  return {true, library::clock::reads() > before ? "reads the local time through GetLocalTime alone"
                                                 : "reads no clock"};
}

// Two instances fed different streams of readings side by side give each
// what it gives alone.
Outcome instancesCheck(const std::string& path, const Parameters&) {
  Subject s(path);
  if (!s.loaded()) return {false, s.error};
  const std::int32_t start = s.ms;
  auto stream = [&](std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<std::vector<frame::PinValue>> cycles(24, std::vector<frame::PinValue>(s.inputs));
    for (auto& c : cycles)
      for (auto& v : c) v = reading(random);
    return cycles;
  };
  const auto streamA = stream(11), streamB = stream(12);
  auto feed = [&](library::Instance& x, const std::vector<frame::PinValue>& values) {
    std::copy(values.begin(), values.end(), x.in.data());
  };
  auto alone = [&](const std::vector<std::vector<frame::PinValue>>& cycles) {
    library::Instance x = s.instance();
    s.ms = start;
    std::vector<frame::PinValue> trace;
    feed(x, cycles[0]);
    s.lib.simStart(x.in.data(), x.out.data(), x.user.data());
    for (const auto& c : cycles) {
      feed(x, c);
      s.tick();
      s.lib.calculate(x.in.data(), x.out.data(), x.user.data());
      trace.insert(trace.end(), x.out.data(), x.out.data() + s.outputs);
    }
    return trace;
  };
  const auto aloneA = alone(streamA), aloneB = alone(streamB);
  library::Instance a = s.instance(), b = s.instance();
  std::vector<frame::PinValue> traceA, traceB;
  s.ms = start;
  feed(a, streamA[0]);
  feed(b, streamB[0]);
  s.lib.simStart(a.in.data(), a.out.data(), a.user.data());
  s.lib.simStart(b.in.data(), b.out.data(), b.user.data());
  for (std::size_t c = 0; c < streamA.size(); ++c) {
    feed(a, streamA[c]);
    feed(b, streamB[c]);
    s.tick();
    s.lib.calculate(a.in.data(), a.out.data(), a.user.data());
    s.lib.calculate(b.in.data(), b.out.data(), b.user.data());
    traceA.insert(traceA.end(), a.out.data(), a.out.data() + s.outputs);
    traceB.insert(traceB.end(), b.out.data(), b.out.data() + s.outputs);
  }
  if (traceA != aloneA || traceB != aloneB) {
    if (const char* other = library::clock::otherClockRead())
      return {false,
              std::string("an instance's outputs change when another runs beside it: it reads the clock "
                          "through ") +
                  other + ", which blockhost does not control"};
    return {
        false,
        "an instance's outputs change when another runs beside it: the library keeps state outside the user "
        "array, which instances share"};
  }
  return {true, "two instances fed different readings run side by side as each alone"};
}

// Calculate allocates nothing and never waits, and no call leaves memory
// or handles behind: the library's imports of the functions that allocate,
// make handles or wait are watched, and the process's handles and memory
// counted over thousands of calls.
Outcome resourcesCheck(const std::string& path, const Parameters&) {
  Subject s(path);
  if (!s.loaded()) return {false, s.error};
  library::probes::install(s.lib.module());
  library::Instance x = s.instance();
  auto cycles = [&](int n) {
    for (int c = 0; c < n; ++c) {
      for (std::size_t p = 0; p < s.inputs; ++p) x.in[p] = ordinary(static_cast<std::size_t>(c), p, 0);
      s.tick();
      s.lib.calculate(x.in.data(), x.out.data(), x.user.data());
    }
  };
  // The process's commit charge, and its handles: counted where the
  // system counts them, else told by the value of a fresh handle, which
  // takes the lowest free slot of the handle table (Wine counts neither).
  auto counters = [] {
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    DWORD handles = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handles);
    const HANDLE fresh = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const auto slots = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(fresh) / 4);
    CloseHandle(fresh);
    return std::pair<std::size_t, DWORD>{memory.PagefileUsage, std::max(handles, slots)};
  };
  s.lib.simStart(x.in.data(), x.out.data(), x.user.data());
  // A call of a watched function shows in a few calls, the first among
  // them; only counting needs thousands.
  auto watched = [] { return library::probes::calledIn(library::phaseOf(library::Export::Calculate)); };
  cycles(50);
  if (const char* f = watched())
    return {false, std::string("Calculate calls ") + f + ", but it may allocate nothing and never wait"};
  // Counted every few hundred calls, so that a leak ends the check early.
  const auto [memoryBefore, handlesBefore] = counters();
  constexpr int kCalls = 4000, kStep = 250;
  for (int calls = kStep; calls <= kCalls; calls += kStep) {
    cycles(kStep);
    const auto [memory, handles] = counters();
    if (const char* f = watched())
      return {false, std::string("Calculate calls ") + f + ", but it may allocate nothing and never wait"};
    if (handles > handlesBefore + calls / 4)
      return {false, "Calculate leaks handles: " + std::to_string(handles - handlesBefore) + " more after " +
                         std::to_string(calls) + " calls"};
    if (memory > memoryBefore + (1u << 20))
      return {false, "Calculate leaks memory: the process grew by " +
                         std::to_string((memory - memoryBefore) >> 10) + " KiB in " + std::to_string(calls) +
                         " calls"};
  }
  return {true, "Calculate allocates nothing and never waits; " + std::to_string(kCalls) +
                    " calls leave no memory or handles behind"};
}

}  // namespace host::checks

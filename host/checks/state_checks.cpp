// What a library keeps and uses beside its arrays: the clock it reads,
// state shared by its instances, and memory, handles and waits.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <random>

#include "frame/special_values.h"
#include "host/checks/groups.h"
#include "host/checks/subject.h"

namespace host::checks {
namespace {

// Readings of every day, different for every stream: -100 to 400 in
// quarters, and now and then a special value.
frame::PinValue reading(std::mt19937_64& random) {
  const auto& specials = frame::special::all();
  if (random() % 5 == 0) return specials[random() % specials.size()];
  return frame::fromLongDouble(static_cast<long double>(static_cast<std::int64_t>(random() % 2000) - 400) /
                               4);
}

}  // namespace

Outcome clockCheck(Subject& s, const std::string& path, const Parameters& p) {
  if (auto f = s.open(path, p.callSeconds)) return Outcome::failed(f->message);
  const int before = s.child.localTimeReads();
  child::RemoteInstance x = s.instance();
  run(s, x, 12, 0);
  child::RemoteInstance y = s.instance();
  const auto values = mixedReadings();
  run(s, y, values.size(), 0, &values);
  if (const char* other = s.otherClock())
    return Outcome::failed(std::string("reads the time through ") + other +
                           ", which a host cannot set: the local time is GetLocalTime's");
  return Outcome::passed(s.child.localTimeReads() > before ? "reads the local time through GetLocalTime alone"
                                                           : "reads no clock");
}

// Two instances fed different streams of readings side by side give each
// what it gives alone.
Outcome instancesCheck(Subject& s, const std::string& path, const Parameters& p) {
  if (auto f = s.open(path, p.callSeconds)) return Outcome::failed(f->message);
  const std::int32_t start = s.ms;
  auto stream = [&](std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<std::vector<frame::PinValue>> cycles(40, std::vector<frame::PinValue>(s.inputs));
    for (auto& c : cycles)
      for (auto& v : c) v = reading(random);
    return cycles;
  };
  const auto streamA = stream(11), streamB = stream(12);
  auto feed = [&](child::RemoteInstance& x, const std::vector<frame::PinValue>& values) {
    std::copy(values.begin(), values.end(), x.in.data());
  };
  auto alone = [&](const std::vector<std::vector<frame::PinValue>>& cycles) {
    child::RemoteInstance x = s.instance();
    s.ms = start;
    std::vector<frame::PinValue> trace;
    feed(x, cycles[0]);
    s.lib->simStart(x);
    for (const auto& c : cycles) {
      feed(x, c);
      s.tick();
      s.lib->calculate(x);
      trace.insert(trace.end(), x.out.data(), x.out.data() + s.outputs);
    }
    return trace;
  };
  const auto aloneA = alone(streamA), aloneB = alone(streamB);
  child::RemoteInstance a = s.instance(), b = s.instance();
  std::vector<frame::PinValue> traceA, traceB;
  s.ms = start;
  feed(a, streamA[0]);
  feed(b, streamB[0]);
  s.lib->simStart(a);
  s.lib->simStart(b);
  for (std::size_t c = 0; c < streamA.size(); ++c) {
    feed(a, streamA[c]);
    feed(b, streamB[c]);
    s.tick();
    s.lib->calculate(a);
    s.lib->calculate(b);
    traceA.insert(traceA.end(), a.out.data(), a.out.data() + s.outputs);
    traceB.insert(traceB.end(), b.out.data(), b.out.data() + s.outputs);
  }
  if (traceA != aloneA || traceB != aloneB) {
    if (const char* other = s.otherClock())
      return Outcome::failed(
          std::string(
              "an instance's outputs change when another runs beside it: it reads the clock through ") +
          other + ", which blockhost does not control");
    return Outcome::failed(
        "an instance's outputs change when another runs beside it: the library keeps state outside the user "
        "array, "
        "which instances share");
  }
  return Outcome::passed("two instances fed different readings run side by side as each alone");
}

namespace {

// What the child process holds: its committed private memory, walked
// region by region, and its handles, counted where the system counts
// them, else told by the value of a fresh handle, which takes the lowest
// free slot of the handle table.
struct Holdings {
  std::size_t memory = 0;
  std::uint32_t handles = 0;
};

Holdings holdings(Subject& s, HANDLE process) {
  Holdings h;
  MEMORY_BASIC_INFORMATION info;
  for (std::uintptr_t at = 0x10000; at < 0x7FFF0000u;) {
    if (VirtualQueryEx(process, reinterpret_cast<const void*>(at), &info, sizeof info) == 0) break;
    if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) h.memory += info.RegionSize;
    at = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
  }
  DWORD counted = 0;
  GetProcessHandleCount(process, &counted);
  const std::uint32_t fresh = s.lib->system("kernel32.dll", "CreateEventA", {0, 0, 0, 0});
  s.lib->system("kernel32.dll", "CloseHandle", {fresh});
  h.handles = std::max<std::uint32_t>(counted, fresh / 4);
  return h;
}

}  // namespace

// Calculate allocates nothing and never waits, and no call leaves memory
// or handles behind: the functions that allocate, make handles or wait are
// watched, and the child's handles and memory counted over a thousand
// calls.
Outcome resourcesCheck(Subject& s, const std::string& path, const Parameters& p) {
  if (auto f = s.open(path, p.callSeconds)) return Outcome::failed(f->message);
  child::RemoteInstance x = s.instance();
  auto cycles = [&](int n) {
    for (int c = 0; c < n; ++c) {
      for (std::size_t i = 0; i < s.inputs; ++i) x.in[i] = ordinary(static_cast<std::size_t>(c), i, 0);
      s.tick();
      s.lib->calculate(x);
    }
  };
  s.lib->simStart(x);
  s.child.watch(child::Watch::Resource, true);
  const auto watched = [&]() -> std::optional<Outcome> {
    if (const char* f = s.child.called(child::Watch::Resource, library::phaseOf(library::Export::Calculate)))
      return Outcome::failed(std::string("Calculate calls ") + f +
                             ", but it may allocate nothing and never wait");
    return std::nullopt;
  };
  // A call of a watched function shows in a few calls, the first among
  // them; only counting needs many.
  cycles(20);
  if (auto r = watched()) return *r;
  // (The parent's own calls that count are watched too, in a phase of their own.)
  const Holdings before = holdings(s, s.child.process());
  constexpr int kCalls = 1000, kStep = 250;
  for (int calls = kStep; calls <= kCalls; calls += kStep) {
    cycles(kStep);
    if (auto r = watched()) return *r;
    const Holdings now = holdings(s, s.child.process());
    if (now.handles > before.handles + calls / 4)
      return Outcome::failed("Calculate leaks handles: " + std::to_string(now.handles - before.handles) +
                             " more after " + std::to_string(calls) + " calls");
    if (now.memory > before.memory + (1u << 20))
      return Outcome::failed("Calculate leaks memory: the process grew by " +
                             std::to_string((now.memory - before.memory) >> 10) + " KiB in " +
                             std::to_string(calls) + " calls");
  }
  return Outcome::passed("Calculate allocates nothing and never waits; " + std::to_string(kCalls) +
                         " calls leave no memory or handles behind");
}

}  // namespace host::checks

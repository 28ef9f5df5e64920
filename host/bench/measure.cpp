#include "host/bench/measure.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/pin.h"
#include "host/bench/workloads.h"
#include "host/child/ask.h"
#include "host/library/clock.h"
#include "host/library/guarded_pins.h"
#include "host/library/imports.h"
#include "host/library/phase.h"

namespace host::bench {
namespace {

using frame::PinValue;

double now() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / frequency;
}

// One repeat: nanoseconds per call of `body`.
template <class F>
double repeatOnce(const BenchSettings& s, const std::function<void()>& step, F&& body) {
  const double begin = now();
  for (long long i = 0; i < s.cycles; ++i) {
    body(static_cast<std::size_t>(i));
    if ((i & 15) == 15) step();  // the time limit holds per call, not per thousand
  }
  return (now() - begin) * 1e9 / static_cast<double>(s.cycles);
}

template <class F>
Timing measure(const BenchSettings& s, const std::function<void()>& step, F&& body) {
  std::vector<double> repeats;
  for (int r = 0; r < s.repeats; ++r) repeats.push_back(repeatOnce(s, step, body));
  return summarize(std::move(repeats));
}

volatile unsigned char g_sink;

// At least one byte, each `fill`, from the start of a cache line.
class LineAligned {
 public:
  LineAligned(std::size_t bytes, unsigned char fill)
      : storage_(std::max<std::size_t>(bytes, 1) + kLine - 1, fill) {}
  unsigned char* data() {
    const auto misalignment = reinterpret_cast<std::uintptr_t>(storage_.data()) % kLine;
    return storage_.data() + (misalignment == 0 ? 0 : kLine - misalignment);
  }

 private:
  static constexpr std::size_t kLine = 64;
  std::vector<unsigned char> storage_;
};

using CalculateFn = void(__attribute__((regparm(3))) *)(const void*, void*, void*);

nlohmann::json timing(const Timing& t) { return {{"min", t.minNs}, {"median", t.medianNs}}; }

bool timingFrom(const nlohmann::json& j, Timing& t) {
  if (!j.is_object() || !j.contains("min") || !j.contains("median") || !j["min"].is_number() ||
      !j["median"].is_number())
    return false;
  t = {j["min"].get<double>(), j["median"].get<double>()};
  return true;
}

}  // namespace

BenchReport benchmark(library::BlockLibrary& lib, const BenchSettings& s, const std::function<void()>& step) {
  const unsigned inputs = lib.numInputs(), outputs = lib.numOutputs();
  // The arrays, as every command hands them to a library.
  std::vector<library::GuardedPins> varied;
  for (const auto& set : variedInputs(inputs, s.seed)) {
    varied.emplace_back(inputs, 0);
    std::copy(set.begin(), set.begin() + inputs, varied.back().data());
  }
  library::GuardedPins constant(inputs, 0), out(outputs, library::kGuardSlots),
      user(library::kUserSlotsGiven, 0);
  std::vector<PinValue> constantValues = constantInputs(inputs);
  if (!s.inputs.empty() && !givenInputs(s.inputs, inputs, constantValues)) {
    BenchReport mismatch;
    mismatch.inputsMismatch = true;
    return mismatch;
  }
  std::copy(constantValues.begin(), constantValues.begin() + inputs, constant.data());
  auto calculate = reinterpret_cast<CalculateFn>(const_cast<void*>(lib.address(library::Export::Calculate)));

  // The user slots a run touches: those SimStart and the cycles of both workloads change.
  lib.simStart(constant.data(), out.data(), user.data());
  lib.calculate(constant.data(), out.data(), user.data());
  for (const auto& set : varied) lib.calculate(set.data(), out.data(), user.data());
  const std::size_t userSlots = user.written().size();
  // One copy reads and writes each byte once: the floor moves each of them once.
  const std::size_t bytes = 10 * (inputs + outputs + userSlots);

  BenchReport report;
  // Every workload's inputs went through the checking call above: a
  // library that breaks the convention is not measured, as the measuring
  // calls it directly.
  if (!lib.breaches.empty()) return report;
  if (library::clock::simulate(lib.module())) {
    // First with the real clock; from then on it is redirected to a stub,
    // so that the figures below are the library's own cost.
    report.readsClock = true;
    SYSTEMTIME t;
    report.clock = measure(s, step, [&](std::size_t) { GetLocalTime(&t); });
    const library::PhaseScope scope(library::phaseOf(library::Export::Calculate));
    // The redirection is in place now: put the real clock back for this measurement.
    library::redirectImport(
        lib.module(), "KERNEL32.dll", "GetLocalTime",
        reinterpret_cast<const void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetLocalTime")));
    report.calculateWithClock =
        measure(s, step, [&](std::size_t) { calculate(constant.data(), out.data(), user.data()); });
    library::clock::simulate(lib.module());
  }

  // The measured calls read the varied input sets from one run of memory,
  // back to back, as a host that keeps many instances side by side would
  // hand them. (Arrays that each end at a page of their own all begin at
  // the same place in their page, and the cache keeps only a few lines of
  // the same place: every call would wait for memory.) Each set has been
  // through the checking call on arrays of its own above.
  const std::size_t pins = std::max(1u, inputs);
  library::GuardedPins run(kVaried * pins + (bytes + 9) / 10, 0);
  for (std::size_t k = 0; k < kVaried; ++k)
    std::copy(varied[k].data(), varied[k].data() + inputs, run.data() + k * pins);
  // The floor: the same bytes moved by a copy, starting at the input array
  // the call reads: for the varied workload one of the run's in turn.
  // Both start at a cache line. Left where the heap puts them (8 or 16
  // bytes into a line, by what was allocated before, down to the length of
  // the library's path) the copy's cost changes by a third from one run
  // to the next, and the ratio with it.
  LineAligned fromBuffer(bytes, 1), toBuffer(bytes, 0);
  unsigned char *from = fromBuffer.data(), *to = toBuffer.data();
  auto workload = [&](const char* name, bool isVaried) {
    BenchResult r{name, {}, {}, bytes};
    // Each workload starts where a simulation does, from SimStart on its
    // first inputs: what the run before it (or the real clock's run, whose
    // length depends on the machine) left in the user slots does not
    // decide which path its calls take.
    lib.simStart(isVaried ? varied[0].data() : constant.data(), out.data(), user.data());
    if (!lib.breaches.empty()) return;
    const auto call = [&](std::size_t i) {
      calculate(isVaried ? run.data() + i % kVaried * pins : constant.data(), out.data(), user.data());
    };
    const auto copy = [&](std::size_t i) {
      const auto* source =
          isVaried ? reinterpret_cast<const unsigned char*>(run.data() + i % kVaried * pins) : from;
      std::memcpy(to, source, bytes);
      g_sink = to[0];
    };
    // The call's repeats and the floor's in turn, so that both see the
    // same states of the processor: on a shared machine its speed can
    // change by half from one stretch of a second to the next.
    std::vector<double> calls, copies;
    const int readsBefore = library::clock::reads();
    for (int rep = 0; rep < s.repeats; ++rep) {
      {
        const library::PhaseScope scope(library::phaseOf(library::Export::Calculate));
        calls.push_back(repeatOnce(s, step, call));
      }
      copies.push_back(repeatOnce(s, step, copy));
    }
    // The reads the stub took: a clock left real here would show as none.
    report.stubReads += library::clock::reads() - readsBefore;
    r.calculate = summarize(std::move(calls));
    r.floor = summarize(std::move(copies));
    report.results.push_back(r);
  };
  if (s.constant) workload("constant inputs", false);
  if (s.varied) workload(("varied inputs (seed " + std::to_string(s.seed) + ", 64 in turn)").c_str(), true);
  return report;
}

nlohmann::json toJson(const BenchSettings& s) {
  nlohmann::json inputs = nlohmann::json::array();
  for (const PinValue& v : s.inputs) inputs.push_back(std::vector<int>(v.bytes, v.bytes + 10));
  return {{"cycles", s.cycles}, {"repeats", s.repeats}, {"constant", s.constant},
          {"varied", s.varied}, {"seed", s.seed},       {"inputs", inputs}};
}

BenchSettings settingsFrom(const nlohmann::json& j) {
  BenchSettings s;
  s.cycles = j.value("cycles", s.cycles);
  s.repeats = j.value("repeats", s.repeats);
  s.constant = j.value("constant", s.constant);
  s.varied = j.value("varied", s.varied);
  s.seed = j.value("seed", s.seed);
  for (const auto& v : j.value("inputs", nlohmann::json::array())) {
    PinValue p{};
    for (std::size_t i = 0; i < 10 && i < v.size(); ++i)
      p.bytes[i] = static_cast<std::uint8_t>(v[i].get<int>());
    s.inputs.push_back(p);
  }
  return s;
}

nlohmann::json toJson(const BenchReport& r) {
  nlohmann::json results = nlohmann::json::array();
  for (const BenchResult& b : r.results)
    results.push_back({{"workload", b.workload},
                       {"calculate", timing(b.calculate)},
                       {"floor", timing(b.floor)},
                       {"bytes", b.bytes}});
  return {{"results", results},       {"readsClock", r.readsClock},
          {"stubReads", r.stubReads}, {"inputsMismatch", r.inputsMismatch},
          {"clock", timing(r.clock)}, {"calculateWithClock", timing(r.calculateWithClock)}};
}

bool reportFrom(const nlohmann::json& j, BenchReport& r) {
  if (!j.contains("results") || !j["results"].is_array() || j["results"].size() > 2) return false;
  for (const auto& b : j["results"]) {
    BenchResult x;
    if (!b.is_object() || !b.contains("workload") || !b["workload"].is_string() || !b.contains("bytes") ||
        !b["bytes"].is_number_unsigned() ||
        !timingFrom(b.value("calculate", nlohmann::json()), x.calculate) ||
        !timingFrom(b.value("floor", nlohmann::json()), x.floor))
      return false;
    x.workload = b["workload"].get<std::string>();
    x.bytes = b["bytes"].get<std::size_t>();
    r.results.push_back(x);
  }
  r.readsClock = j.value("readsClock", false);
  r.stubReads = j.value("stubReads", 0LL);
  r.inputsMismatch = j.value("inputsMismatch", false);
  return timingFrom(j.value("clock", nlohmann::json()), r.clock) &&
         timingFrom(j.value("calculateWithClock", nlohmann::json()), r.calculateWithClock);
}

void serveBench(child::Session& session) {
  library::BlockLibrary lib;
  if (!child::loadRequested(session, lib)) return;
  const BenchReport report =
      benchmark(lib, settingsFrom(session.request().value("settings", nlohmann::json::object())),
                [&session] { session.step(); });
  if (child::replyBreach(session, lib)) session.reply(toJson(report));
}

}  // namespace host::bench

#include "host/bench/measure.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/bench/bench_loop.h"
#include "host/child/child_main.h"
#include "host/child/remote_pins.h"
#include "host/library/clock.h"
#include "host/text/messages.h"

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

// A repeat lasts at least this long, so that what the parent's own call of
// the child's loop costs is a small part of what its clock shows.
constexpr double kShortestRepeat = 0.04;
constexpr std::size_t kLine = 64;

// The measuring, with the arrays and loops in the library's child.
class Bench {
 public:
  Bench(child::ChildLibrary& c, const BenchSettings& s) : c_(c), s_(s), memory_(*c.memory) {}
  std::optional<text::Failure> run(BenchReport& report);

 private:
  // Seconds the child's loop takes by this process's clock, less the
  // cost of an empty call of it.
  double time(BenchLoop loop);
  BenchLoop loop(BenchLoop::Kind kind, bool varied, std::uint32_t cycles) const;
  // At least --cycles calls, and as many more as a repeat needs to last long enough to time.
  std::uint32_t enough(BenchLoop::Kind kind, bool varied);
  BenchResult workload(const char* name, bool varied, BenchReport& report);
  std::uint32_t stubReads();
  void childRoutine(const void* routine, std::uint32_t argument);
  std::optional<text::Failure> checkedCalls(const std::vector<PinValue>& constantValues);
  void layOutRuns(const std::vector<PinValue>& constantValues);
  void clockCost(BenchReport& report);

  child::ChildLibrary& c_;
  const BenchSettings& s_;
  child::ChildMemory& memory_;
  unsigned inputs_ = 0, outputs_ = 0;
  std::size_t pins_ = 1, bytes_ = 0;
  std::optional<child::RemotePins> constant_, out_, user_, constantRun_, run_;
  std::vector<child::RemotePins> varied_;  // the varied sets, each on arrays of its own
  child::Piece to_, parameters_;
  std::uint32_t toRemote_ = 0;
  double overhead_ = 0;
};

void Bench::childRoutine(const void* routine, std::uint32_t argument) {
  child::Call call;
  call.function = c_.child.ownAddress(routine);
  call.eax = argument;
  call.seconds = c_.lib->callSeconds();
  child::Returned r;
  if (auto f = c_.child.call(call, r)) throw child::LibraryFault{*f};
}

BenchLoop Bench::loop(BenchLoop::Kind kind, bool varied, std::uint32_t cycles) const {
  BenchLoop l{};
  l.kind = kind;
  l.cycles = cycles;
  l.calculate = c_.lib->address(library::Export::Calculate);
  l.in = varied ? run_->remote() : constantRun_->remote();
  l.stride = static_cast<std::uint32_t>(pins_);
  l.sets = varied ? static_cast<std::uint32_t>(kVaried) : 1;
  l.out = out_->remote(), l.user = user_->remote();
  l.to = toRemote_, l.bytes = static_cast<std::uint32_t>(bytes_);
  l.getLocalTime = c_.child.systemFunction("kernel32.dll", "GetLocalTime");
  return l;
}

std::uint32_t Bench::enough(BenchLoop::Kind kind, bool varied) {
  auto cycles = static_cast<std::uint32_t>(std::clamp<long long>(s_.cycles, 1, 1'000'000'000));
  // Tried with ten times as many calls until a repeat lasts long enough:
  // a trial not much longer than the parent's own call of the loop tells
  // nothing of the calls.
  for (double trial = time(loop(kind, varied, cycles)); trial < kShortestRepeat && cycles < 100'000'000u;
       trial = time(loop(kind, varied, cycles))) {
    if (trial > 4 * overhead_ && trial > 0.004) {
      cycles = static_cast<std::uint32_t>(std::min(1e9, std::ceil(cycles * kShortestRepeat / trial)));
      break;
    }
    cycles *= 10;
  }
  return cycles;
}

double Bench::time(BenchLoop l) {
  std::memcpy(parameters_.data, &l, sizeof l);
  child::Call call;
  call.function = c_.child.ownAddress(reinterpret_cast<const void*>(&blockhostBenchLoop));
  call.eax = parameters_.remote;
  call.phase = library::phaseOf(library::Export::Calculate);
  if (l.kind == BenchLoop::Calculate) {
    call.seconds = c_.lib->callSeconds();
    call.innerReturn = c_.child.ownAddress(reinterpret_cast<const void*>(&blockhostBenchReturned));
    call.innerCalls = l.cycles;
  } else {
    call.what = "blockhost's measuring loop";
    call.seconds = std::max(c_.lib->callSeconds(), 60.0);
  }
  const double begin = now();
  child::Returned r;
  if (auto f = c_.child.call(call, r)) throw child::LibraryFault{*f};
  // The loop answers with the calls it made: fewer than asked, and the
  // library changed what blockhost handed its child.
  if (r.eax != l.cycles)
    throw child::LibraryFault{{"blockhost's measuring loop of " + text::counted(l.cycles, "call") +
                               " answered " + std::to_string(r.eax) +
                               " out of turn: the library wrote blockhost's memory"}};
  const double elapsed = now() - begin - overhead_;
  return elapsed > 0 ? elapsed : 0;
}

std::uint32_t Bench::stubReads() {
  int reads = 0;
  c_.child.read(c_.child.ownAddress(library::clock::readCount()), &reads, sizeof reads);
  return static_cast<std::uint32_t>(std::max(reads, 0));
}

BenchResult Bench::workload(const char* name, bool varied, BenchReport& report) {
  BenchResult r{name, {}, {}, bytes_};
  // Each workload starts where a simulation does, from SimStart on its
  // first inputs, made by the parent: what the run before it left in the
  // user slots does not decide which path its calls take.
  c_.lib->simStart(varied ? run_->remote() : constant_->remote(), out_->remote(), user_->remote());
  // The call's repeats and the floor's in turn, so that both see the
  // same states of the processor: on a shared machine its speed can
  // change by half from one stretch of a second to the next.
  // Each is timed over as many calls as it needs to last long enough: a
  // copy can be ten thousand times quicker than a slow library's call.
  std::vector<double> calls, copies;
  const std::uint32_t cycles = enough(BenchLoop::Calculate, varied),
                      copyCycles = enough(BenchLoop::Copy, varied);
  const std::uint32_t readsBefore = stubReads();
  for (int rep = 0; rep < s_.repeats; ++rep) {
    calls.push_back(time(loop(BenchLoop::Calculate, varied, cycles)) * 1e9 / cycles);
    copies.push_back(time(loop(BenchLoop::Copy, varied, copyCycles)) * 1e9 / copyCycles);
  }
  // The reads the stub took: a clock left real here would show as none.
  report.stubReads += stubReads() - readsBefore;
  report.measuredCalls += static_cast<long long>(cycles) * s_.repeats;
  r.calculate = summarize(std::move(calls));
  r.floor = summarize(std::move(copies));
  return r;
}

// The arrays, as every command hands them to a library, and every input
// set through the parent's own checked calls, each on arrays of its own.
std::optional<text::Failure> Bench::checkedCalls(const std::vector<PinValue>& constantValues) {
  child::RemoteLibrary& lib = *c_.lib;
  constant_.emplace(memory_, inputs_, 0, child::RegionRole::Input, 0, true);
  std::copy(constantValues.begin(), constantValues.begin() + inputs_, constant_->data());
  out_.emplace(memory_, outputs_, library::kGuardSlots, child::RegionRole::Output);
  user_.emplace(memory_, library::kUserSlotsGiven, 0, child::RegionRole::User);
  for (const auto& set : variedInputs(inputs_, s_.seed)) {
    varied_.emplace_back(memory_, inputs_, 0, child::RegionRole::Input, 0, true);
    std::copy(set.begin(), set.begin() + inputs_, varied_.back().data());
  }
  lib.simStart(constant_->remote(), out_->remote(), user_->remote());
  lib.calculate(constant_->remote(), out_->remote(), user_->remote());
  for (auto& set : varied_) lib.calculate(set.remote(), out_->remote(), user_->remote());
  return c_.breach();
}

// The measured calls read the varied sets from one run of memory, back to
// back, as a host that keeps many instances side by side would hand them
// (arrays that each end at a page of their own all begin at the same place
// in their page, and the cache keeps only a few lines of the same place).
// The floor copies from the same inputs into a buffer that starts at a
// cache line: left where it happens to be (8 or 16 bytes into a line) the
// copy's cost changes by a third from one run to the next.
void Bench::layOutRuns(const std::vector<PinValue>& constantValues) {
  run_.emplace(memory_, kVaried * pins_ + (bytes_ + 9) / 10, 0, child::RegionRole::Input, 0, true);
  constantRun_.emplace(memory_, pins_ + (bytes_ + 9) / 10, 0, child::RegionRole::Input, 0, true);
  std::copy(constantValues.begin(), constantValues.begin() + inputs_, constantRun_->data());
  for (std::size_t k = 0; k < kVaried; ++k)
    std::copy(varied_[k].data(), varied_[k].data() + inputs_, run_->data() + k * pins_);
  to_ = memory_.take(bytes_ + kLine, 0, false, child::RegionRole::User, 0);
  toRemote_ = static_cast<std::uint32_t>((to_.remote + kLine - 1) / kLine * kLine);
  parameters_ = memory_.take(sizeof(BenchLoop), 0, false, child::RegionRole::User, 0);
}

// The real clock's cost, and Calculate's with it; the stub is put back after.
void Bench::clockCost(BenchReport& report) {
  std::vector<double> clock, withClock;
  childRoutine(reinterpret_cast<const void*>(&blockhostRealClock), c_.lib->module());
  const std::uint32_t reads = enough(BenchLoop::LocalTime, false),
                      calls = enough(BenchLoop::Calculate, false);
  for (int rep = 0; rep < s_.repeats; ++rep) {
    clock.push_back(time(loop(BenchLoop::LocalTime, false, reads)) * 1e9 / reads);
    withClock.push_back(time(loop(BenchLoop::Calculate, false, calls)) * 1e9 / calls);
  }
  report.clock = summarize(std::move(clock));
  report.calculateWithClock = summarize(std::move(withClock));
  childRoutine(reinterpret_cast<const void*>(&blockhostSimulateClock), c_.lib->module());
}

std::optional<text::Failure> Bench::run(BenchReport& report) {
  child::RemoteLibrary& lib = *c_.lib;
  inputs_ = lib.numInputs();
  outputs_ = lib.numOutputs();
  std::vector<PinValue> constantValues = constantInputs(inputs_);
  if (!s_.inputs.empty() && !givenInputs(s_.inputs, inputs_, constantValues)) {
    report.libraryInputs = inputs_;
    return std::nullopt;
  }
  pins_ = std::max(1u, inputs_);
  if (auto breach = checkedCalls(constantValues)) return breach;
  // One copy reads and writes each byte once: the floor moves each of them once.
  bytes_ = 10 * (inputs_ + outputs_ + user_->written().size());
  layOutRuns(constantValues);
  // The clock redirected to a stub, so that the figures are the library's
  // own cost; the real one is measured too, where the library reads it.
  child::Call simulate;
  simulate.function = c_.child.ownAddress(reinterpret_cast<const void*>(&blockhostSimulateClock));
  simulate.eax = lib.module();
  simulate.seconds = lib.callSeconds();
  child::Returned r;
  if (auto f = c_.child.call(simulate, r)) throw child::LibraryFault{*f};
  report.readsClock = r.eax != 0;
  // What an empty call of the child's loop costs this process.
  std::vector<double> empty;
  for (int i = 0; i < 5; ++i) empty.push_back(time(loop(BenchLoop::Nothing, false, 0)));
  std::sort(empty.begin(), empty.end());
  overhead_ = empty[empty.size() / 2];
  if (report.readsClock) clockCost(report);
  if (s_.constant) report.results.push_back(workload("constant inputs", false, report));
  if (s_.varied)
    report.results.push_back(
        workload(("varied inputs (seed " + std::to_string(s_.seed) + ", 64 in turn)").c_str(), true, report));
  return c_.breach();
}

}  // namespace

std::optional<text::Failure> benchmark(child::ChildLibrary& c, const BenchSettings& settings,
                                       BenchReport& report) {
  try {
    return Bench(c, settings).run(report);
  } catch (const child::LibraryFault& fault) {
    return c.failure(fault);
  }
}

}  // namespace host::bench

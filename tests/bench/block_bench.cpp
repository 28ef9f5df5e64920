// Native cost of each block's calculation on blockhost bench's two
// workloads, next to the cost of copying the bytes one call reads and
// writes, each once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "blocks/deviation_hold/deviation_hold.h"
#include "blocks/digitizer/digitizer.h"
#include "blocks/limit_hold/limit_hold.h"
#include "host/bench/workloads.h"

namespace {

using frame::PinValue;

// The two workloads blockhost bench measures: the same typical inputs every
// call, or 64 varied input arrays in turn, side by side in memory.
template <class B>
struct Workload {
  static constexpr std::size_t kPins = B::kNumInputs > 0 ? B::kNumInputs : 1;
  std::vector<PinValue> inputs;  // kPins a set, and room to copy the bytes of a call from any set
  std::size_t sets;

  explicit Workload(bool varied) : sets(varied ? host::bench::kVaried : 1) {
    inputs.resize(sets * kPins + B::kNumInputs + B::kNumOutputs + B::kUserSlots);
    if (varied) {
      const auto all = host::bench::variedInputs(B::kNumInputs, 1);
      for (std::size_t k = 0; k < sets; ++k)
        std::copy(all[k].begin(), all[k].end(), inputs.begin() + k * kPins);
    } else {
      const auto one = host::bench::constantInputs(B::kNumInputs);
      std::copy(one.begin(), one.begin() + B::kNumInputs, inputs.begin());
    }
  }
  const PinValue* set(std::size_t i) const { return inputs.data() + i % sets * kPins; }
};

// Bytes a cycle reads and writes, each once: inputs read, outputs written,
// and the user slots the block keeps its state in (those SimStart and the
// calls of both workloads change).
template <class B>
std::size_t bytesMoved() {
  std::vector<PinValue> out(B::kNumOutputs), user(B::kUserSlots);
  for (auto& v : user) v = frame::makePinValue(false, 0x3FFF, 0xABCD000000000000u);
  const std::vector<PinValue> marked = user;
  frame::ClockReading clock{1000, 1};
  for (const bool varied : {false, true}) {
    const Workload<B> w(varied);
    B::simStart(w.set(0), out.data(), user.data(), clock);
    for (std::size_t i = 0; i < w.sets; ++i) B::calculate(w.set(i), out.data(), user.data(), clock);
  }
  std::size_t slots = 0;
  for (std::size_t i = 0; i < user.size(); ++i) slots += user[i] != marked[i];
  return 10 * (B::kNumInputs + B::kNumOutputs + slots);
}

template <class B>
void calculate(benchmark::State& state, bool varied) {
  const Workload<B> w(varied);
  std::vector<PinValue> out(B::kNumOutputs), user(B::kUserSlots);
  frame::ClockReading clock{1000, 1};
  B::simStart(w.set(0), out.data(), user.data(), clock);
  std::size_t i = 0;
  for (auto _ : state) {
    clock.msOfDay = (clock.msOfDay + 20) % 86'400'000;
    B::calculate(w.set(i++), out.data(), user.data(), clock);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

// The floor: one copy of those bytes from the inputs a call reads, into a
// buffer that starts at a cache line, as blockhost bench makes it.
template <class B>
void copyOfTheBytes(benchmark::State& state, bool varied) {
  const std::size_t bytes = bytesMoved<B>();
  state.SetLabel(std::to_string(bytes) + " bytes");
  const Workload<B> w(varied);
  alignas(64) static unsigned char to[4096];
  if (bytes > sizeof to) return state.SkipWithError("more bytes than the floor's buffer holds");
  std::size_t i = 0;
  for (auto _ : state) {
    const PinValue* from = w.set(i++);
    benchmark::DoNotOptimize(from);
    std::memcpy(to, from, bytes);
    benchmark::ClobberMemory();
  }
}

// The native counterpart of the clock read a DeviationHold cycle makes:
// the local time of day and the weekday.
void localClockRead(benchmark::State& state) {
  for (auto _ : state) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm local;
    localtime_r(&now.tv_sec, &local);
    const frame::ClockReading reading = frame::clockReading(
        static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
        static_cast<unsigned>(local.tm_sec), static_cast<unsigned>(now.tv_nsec / 1'000'000),
        static_cast<unsigned>(local.tm_wday));
    benchmark::DoNotOptimize(reading);
  }
}

using deviation_hold::DeviationHold;
using digitizer::Digitizer20;
using digitizer::Digitizer32;
using LimitHold16 = limit_hold::LimitHold<16>;
using LimitHold20 = limit_hold::LimitHold<20>;
using LimitHold32 = limit_hold::LimitHold<32>;

BENCHMARK(localClockRead)->Name("clock read");

// Each block's call and floor on both workloads.
template <class B>
void measure(const std::string& name) {
  for (const bool varied : {false, true}) {
    const std::string workload = varied ? "varied" : "constant";
    benchmark::RegisterBenchmark((name + "/Calculate/" + workload).c_str(), calculate<B>, varied);
    benchmark::RegisterBenchmark((name + "/copy/" + workload).c_str(), copyOfTheBytes<B>, varied);
  }
}

const int kRegistered = [] {
  measure<DeviationHold>("DeviationHold");
  measure<LimitHold16>("LimitHold16");
  measure<LimitHold20>("LimitHold20");
  measure<LimitHold32>("LimitHold32");
  measure<Digitizer20>("Digitizer20");
  measure<Digitizer32>("Digitizer32");
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();

// Native cost of each block's calculation, next to the cost of copying the
// bytes one call reads and writes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "blocks/deviation_hold/deviation_hold.h"
#include "blocks/digitizer/digitizer.h"
#include "blocks/limit_hold/limit_hold.h"

namespace {

using frame::PinValue;

// Bytes a cycle reads and writes: inputs read, outputs written, and the
// user slots the block keeps its state in (those a run changes), read and
// written.
template <class B>
std::size_t bytesMoved() {
  std::vector<PinValue> in(B::kNumInputs), out(B::kNumOutputs), user(B::kUserSlots);
  for (auto& v : user) v = frame::makePinValue(false, 0x3FFF, 0xABCD000000000000u);
  const std::vector<PinValue> marked = user;
  B::simStart(in.data(), out.data(), user.data(), frame::ClockReading{1000, 1});
  B::calculate(in.data(), out.data(), user.data(), frame::ClockReading{1020, 1});
  std::size_t slots = 0;
  for (std::size_t i = 0; i < user.size(); ++i) slots += user[i] != marked[i];
  return 10 * (B::kNumInputs + B::kNumOutputs + 2 * slots);
}

template <class B>
void calculate(benchmark::State& state) {
  std::vector<PinValue> in(B::kNumInputs), out(B::kNumOutputs), user(B::kUserSlots);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = frame::fromInt32(static_cast<std::int32_t>(i * 37));
  frame::ClockReading clock{1000, 1};
  B::simStart(in.data(), out.data(), user.data(), clock);
  for (auto _ : state) {
    clock.msOfDay = (clock.msOfDay + 20) % 86'400'000;
    B::calculate(in.data(), out.data(), user.data(), clock);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

template <class B>
void copyOfTheBytes(benchmark::State& state) {
  const std::size_t bytes = bytesMoved<B>();
  state.SetLabel(std::to_string(bytes) + " bytes");
  std::vector<unsigned char> from(bytes), to(bytes);
  for (auto _ : state) {
    benchmark::DoNotOptimize(from.data());
    std::memcpy(to.data(), from.data(), from.size());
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
BENCHMARK(calculate<DeviationHold>)->Name("DeviationHold/Calculate");
BENCHMARK(copyOfTheBytes<DeviationHold>)->Name("DeviationHold/copy");
BENCHMARK(calculate<LimitHold16>)->Name("LimitHold16/Calculate");
BENCHMARK(calculate<LimitHold20>)->Name("LimitHold20/Calculate");
BENCHMARK(calculate<LimitHold32>)->Name("LimitHold32/Calculate");
BENCHMARK(copyOfTheBytes<LimitHold32>)->Name("LimitHold32/copy");
BENCHMARK(calculate<Digitizer20>)->Name("Digitizer20/Calculate");
BENCHMARK(calculate<Digitizer32>)->Name("Digitizer32/Calculate");
BENCHMARK(copyOfTheBytes<Digitizer32>)->Name("Digitizer32/copy");

}  // namespace

BENCHMARK_MAIN();

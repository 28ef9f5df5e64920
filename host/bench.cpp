#include "host/bench.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "frame/pin.h"
#include "host/sim_clock.h"
#include "host/watchdog.h"

namespace host {
namespace {

using frame::PinValue;

constexpr std::size_t kVaried = 64;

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

template <class F>
Timing measure(const BenchSettings& s, F&& body) {
  std::vector<double> repeats;
  for (int r = 0; r < s.repeats; ++r) {
    const double begin = now();
    for (long long i = 0; i < s.cycles; ++i) body(static_cast<std::size_t>(i));
    repeats.push_back((now() - begin) * 1e9 / static_cast<double>(s.cycles));
  }
  std::sort(repeats.begin(), repeats.end());
  return {repeats.front(), repeats[repeats.size() / 2]};
}

volatile unsigned char g_sink;

using CalculateFn = void(__attribute__((regparm(3))) *)(const void*, void*, void*);

}  // namespace

std::vector<std::vector<PinValue>> variedInputs(unsigned inputs, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<double> level(inputs);
  for (auto& l : level) l = 300 * unit(random);
  std::vector<std::vector<PinValue>> sets(kVaried, std::vector<PinValue>(std::max(1u, inputs)));
  for (auto& set : sets)
    for (unsigned p = 0; p < inputs; ++p) {
      const double u = unit(random);
      long double x;
      if (u < 0.02) {
        set[p] = frame::makePinValue(false, 0x7FFF, 0xC000000000000000u);  // NaN
        continue;
      } else if (u < 0.06) {
        x = 320 + 700 * unit(random);  // at or above the limit of a limit hold
      } else if (u < 0.16) {
        x = -2147483648.0 + 6442450943.0 * unit(random);  // anywhere in the 32-bit range, signed or not
        if (unit(random) < 0.3) x = static_cast<long double>(static_cast<long long>(x));
      } else {
        level[p] += unit(random) - 0.5;  // a reading that wanders
        x = level[p];
        if (unit(random) < 0.3) x = static_cast<long double>(static_cast<long long>(x));
      }
      set[p] = frame::fromLongDouble(x);
    }
  return sets;
}

BenchReport benchmark(BlockLibrary& lib, const BenchSettings& s) {
  const unsigned inputs = lib.numInputs(), outputs = lib.numOutputs();
  const std::vector<std::vector<PinValue>> varied = variedInputs(inputs, s.seed);
  std::vector<PinValue> constant(std::max(1u, inputs));
  for (unsigned i = 0; i < inputs; ++i)
    constant[i] = frame::fromInt32(static_cast<std::int32_t>(i * 37 % 300));
  std::vector<PinValue> out(std::max(1u, outputs)), user(kUserSlotsGiven);
  auto calculate = reinterpret_cast<CalculateFn>(const_cast<void*>(lib.address(Export::Calculate)));

  // The user slots a run touches: those SimStart and the cycles of both workloads change.
  for (auto& v : user) v = frame::makePinValue(false, 0x3FFF, 0xABCD000000000000u);
  const std::vector<PinValue> marked = user;
  lib.simStart(constant.data(), out.data(), user.data());
  lib.calculate(constant.data(), out.data(), user.data());
  for (const auto& set : varied) lib.calculate(set.data(), out.data(), user.data());
  std::size_t userSlots = 0;
  for (std::size_t i = 0; i < user.size(); ++i) userSlots += user[i] != marked[i];
  const std::size_t bytes = 10 * (inputs + outputs + 2 * userSlots);

  // A warm-up through the watched calls bounds how long a repeat may take.
  const double warmBegin = now();
  for (int i = 0; i < 100; ++i) lib.calculate(constant.data(), out.data(), user.data());
  const double perCall = (now() - warmBegin) / 100;
  const double repeatSeconds = s.callSeconds + 100 * perCall * static_cast<double>(s.cycles);

  BenchReport report;
  SimulatedClock clock;
  if (clock.install(lib.module())) {
    // First with the real clock; from then on it is redirected to a stub,
    // so that the figures below are the library's own cost.
    report.readsClock = true;
    SYSTEMTIME t;
    report.clock = measure(s, [&](std::size_t) { GetLocalTime(&t); });
    CallScope scope("Calculate", repeatSeconds);
    // The redirection is in place now: put the real clock back for this measurement.
    redirectImport(
        lib.module(), "KERNEL32.dll", "GetLocalTime",
        reinterpret_cast<const void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetLocalTime")));
    report.calculateWithClock =
        measure(s, [&](std::size_t) { calculate(constant.data(), out.data(), user.data()); });
    clock.install(lib.module());
  }

  // The floor: the same bytes moved by a copy, from one of 64 sources in
  // turn as the varied workload reads one of 64 input arrays.
  std::vector<unsigned char> from(kVaried * std::max<std::size_t>(bytes, 1), 1),
      to(std::max<std::size_t>(bytes, 1));
  auto workload = [&](const char* name, bool isVaried) {
    BenchResult r{name, {}, {}, bytes};
    {
      CallScope scope("Calculate", repeatSeconds);
      if (isVaried)
        r.calculate = measure(
            s, [&](std::size_t i) { calculate(varied[i % kVaried].data(), out.data(), user.data()); });
      else
        r.calculate = measure(s, [&](std::size_t) { calculate(constant.data(), out.data(), user.data()); });
    }
    r.floor = measure(s, [&](std::size_t i) {
      const std::size_t source = isVaried ? i % kVaried : 0;
      std::memcpy(to.data(), from.data() + source * bytes, bytes);
      g_sink = to[0];
    });
    report.results.push_back(r);
  };
  if (s.constant) workload("constant inputs", false);
  if (s.varied) workload(("varied inputs (seed " + std::to_string(s.seed) + ", 64 in turn)").c_str(), true);
  return report;
}

}  // namespace host

#include "host/bench.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "frame/pin.h"
#include "host/watchdog.h"

namespace host {
namespace {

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

template <class F>
double medianNs(long long cycles, F&& body) {
  std::vector<double> repeats;
  for (int r = 0; r < 7; ++r) {
    const double begin = seconds();
    for (long long i = 0; i < cycles; ++i) body(i);
    repeats.push_back((seconds() - begin) * 1e9 / static_cast<double>(cycles));
  }
  std::sort(repeats.begin(), repeats.end());
  return repeats[repeats.size() / 2];
}

volatile unsigned char g_sink;

}  // namespace

BenchFigures benchmark(BlockLibrary& lib, long long cycles, double callSeconds) {
  using frame::PinValue;
  const unsigned inputs = lib.numInputs(), outputs = lib.numOutputs();
  // The user slots a run touches: those SimStart and a cycle change.
  std::vector<PinValue> in(std::max(1u, inputs)), out(std::max(1u, outputs)), user(4096);
  for (unsigned i = 0; i < inputs; ++i) in[i] = frame::fromInt32(static_cast<std::int32_t>(i * 37 % 400));
  for (auto& v : user) v = frame::makePinValue(false, 0x3FFF, 0xABCD000000000000u);
  const std::vector<PinValue> marked = user;
  lib.simStart(in.data(), out.data(), user.data());
  lib.calculate(in.data(), out.data(), user.data());
  std::size_t userSlots = 0;
  for (std::size_t i = 0; i < user.size(); ++i) userSlots += user[i] != marked[i];
  // A warm-up through the watched calls; it also bounds how long a repeat may take.
  const double warmBegin = seconds();
  for (int i = 0; i < 100; ++i) lib.calculate(in.data(), out.data(), user.data());
  const double perCall = (seconds() - warmBegin) / 100;

  BenchFigures f{};
  // The host's own call: the register convention through the compiler.
  using CalculateFn = void(__attribute__((regparm(3)))*)(const void*, void*, void*);
  auto calculate = reinterpret_cast<CalculateFn>(const_cast<void*>(lib.address(Export::Calculate)));
  {
    CallScope scope("Calculate", callSeconds + 100 * perCall * static_cast<double>(cycles));
    f.calculateNs = medianNs(cycles, [&](long long) { calculate(in.data(), out.data(), user.data()); });
  }
  f.bytes = 10 * (inputs + outputs + 2 * userSlots);
  std::vector<unsigned char> from(std::max<std::size_t>(f.bytes, 1), 1), to(from.size());
  f.copyNs = medianNs(cycles, [&](long long i) {
    from[0] = static_cast<unsigned char>(i);
    std::memcpy(to.data(), from.data(), f.bytes);
    g_sink = to[0];
  });
  SYSTEMTIME t;
  f.clockNs = medianNs(cycles, [&](long long) { GetLocalTime(&t); });
  return f;
}

}  // namespace host

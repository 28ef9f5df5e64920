// Nanoseconds per Calculate of each shipped DLL, called with the register
// convention, next to the cost of one local clock read and of copying the
// bytes one call reads and writes. Each figure is the median of several
// repeats. Reports figures; fails nothing.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame/abi.h"
#include "frame/pin.h"
#include "host/block_library.h"

namespace {

using CalculateFn = void(BLOCK_ABI*)(const void*, void*, void*);
using SimStartFn = CalculateFn;

// Seconds from an arbitrary origin, so only differences mean anything. The counter's frequency is
// fixed while the system runs and is queried once.
double now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Times seven runs of `cycles` calls and returns the middle one, so a few disturbed runs do not
// shift the figure. The loop's own cost is included, and `cycles` must be above zero.
template <class F>
double medianNs(int cycles, F&& body) {
  std::vector<double> repeats;
  for (int r = 0; r < 7; ++r) {
    const double begin = now();
    for (int i = 0; i < cycles; ++i) body(i);
    // Seconds to nanoseconds per call: 0.002 s over 200000 cycles is 10 ns.
    repeats.push_back((now() - begin) * 1e9 / cycles);
  }
  std::sort(repeats.begin(), repeats.end());
  return repeats[repeats.size() / 2];
}

// A volatile write must be carried out, which keeps the copied bytes in use.
volatile unsigned char g_sink;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dll_bench DLL_DIRECTORY\n");
    return 2;
  }
  const int cycles = 200000;
  SYSTEMTIME t;
  const double clockNs = medianNs(cycles, [&](int) { GetLocalTime(&t); });
  std::printf("%-14s %12s %10s %12s\n", "library", "Calculate ns", "copy ns", "bytes moved");
  std::printf("%-14s %12.1f %10s %12s   (one GetLocalTime)\n", "clock read", clockNs, "", "");

  // The counts size the arrays below. The library gets bare pointers without lengths, so each
  // count must cover what that DLL reads and writes.
  struct Row {
    const char* name;
    unsigned inputs, outputs, userSlots;
  } rows[] = {{"DeviationHold", 9, 9, 81}, {"LimitHold16", 16, 17, 16}, {"LimitHold20", 20, 21, 20},
              {"LimitHold32", 32, 33, 32}, {"Digitizer20", 1, 20, 1},   {"Digitizer32", 1, 32, 1}};
  int status = 0;
  for (const Row& row : rows) {
    host::BlockLibrary lib;
    std::string error;
    if (!lib.load(std::string(argv[1]) + "/" + row.name + ".dll", error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      // A library that does not load costs only its own row; the rest are still measured, and the
      // exit status becomes 1.
      status = 1;
      continue;
    }
    std::vector<frame::PinValue> in(row.inputs), out(row.outputs), user(row.userSlots);
    // Spreads the inputs over 0 to 399: input 10 gets 370, and input 11 gets 407 % 400 = 7.
    for (unsigned i = 0; i < row.inputs; ++i)
      in[i] = frame::fromInt32(static_cast<std::int32_t>(i * 37 % 400));
    auto calculate = reinterpret_cast<CalculateFn>(const_cast<void*>(lib.address(host::Export::Calculate)));
    auto simStart = reinterpret_cast<SimStartFn>(const_cast<void*>(lib.address(host::Export::SimStart)));
    // Runs once, untimed, on the arrays that Calculate then uses, so the timed calls start from
    // the state it leaves in them.
    simStart(in.data(), out.data(), user.data());
    const double calculateNs = medianNs(cycles, [&](int) { calculate(in.data(), out.data(), user.data()); });

    // Inputs read, outputs written, user slots read and written.
    const std::size_t bytes = 10 * (row.inputs + row.outputs + 2 * row.userSlots);
    // For DeviationHold this is 10 * (9 + 9 + 162) = 1800 bytes.
    std::vector<unsigned char> from(bytes, 1), to(bytes);
    const double copyNs = medianNs(cycles, [&](int i) {
      // The source changes each cycle and one copied byte is read back, so the compiler cannot do
      // the copy once or drop it.
      from[0] = static_cast<unsigned char>(i);
      std::memcpy(to.data(), from.data(), bytes);
      g_sink = to[bytes - 1];
    });
    std::printf("%-14s %12.1f %10.1f %12zu\n", row.name, calculateNs, copyNs, bytes);
  }
  return status;
}

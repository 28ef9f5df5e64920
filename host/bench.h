// `bench`: what a Calculate costs through the host's own call, next to the
// floor: a copy of the bytes one call reads and writes, measured in the
// same process and run, on the same inputs. Windows only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/pin.h"
#include "host/block_library.h"

namespace host {

struct Timing {
  double minNs, medianNs;  // per call, over the repeats
};

struct BenchSettings {
  long long cycles = 200000;  // calls per repeat
  int repeats = 7;
  bool constant = true, varied = true;  // the workloads to run
  std::uint64_t seed = 1;
  double callSeconds = 10;  // what a repeat may take at least before it counts as a hang
};

struct BenchResult {
  std::string workload;  // "constant inputs", "varied inputs (seed 1)"
  Timing calculate, floor;
  std::size_t bytes;  // read and written by one Calculate
};

struct BenchReport {
  std::vector<BenchResult> results;
  // Where the library reads the local clock: the clock read itself, and
  // Calculate with it (the results above have it redirected to a stub).
  bool readsClock = false;
  Timing clock{}, calculateWithClock{};
};

// The inputs of the varied workload: 64 input arrays in turn. Each pin
// wanders near a level of its own and now and then jumps: to 320 or more,
// anywhere in the 32-bit range (as an exact integer or with a fraction),
// or to a NaN.
std::vector<std::vector<frame::PinValue>> variedInputs(unsigned inputs, std::uint64_t seed);

BenchReport benchmark(BlockLibrary& lib, const BenchSettings& settings);

}  // namespace host

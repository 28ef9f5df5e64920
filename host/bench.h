// `bench`: what a Calculate costs through the host's own call, next to the
// floor (a copy of the bytes one call reads and writes) and a clock read.
// Windows only.
#pragma once

#include <cstddef>

#include "host/block_library.h"

namespace host {

struct BenchFigures {
  double calculateNs, copyNs, clockNs;  // medians of 7 repeats
  std::size_t bytes;                    // read and written by one Calculate
};

// Runs SimStart, then `cycles` Calculates per repeat. A repeat that takes
// far longer than its warm-up promised ends the process as a hang, after
// `callSeconds` at the least.
BenchFigures benchmark(BlockLibrary& lib, long long cycles, double callSeconds);

}  // namespace host

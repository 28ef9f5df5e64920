// `bench`: what a Calculate costs through the host's own call, next to the
// floor: a copy of the bytes one call reads and writes, measured in the
// same child and run, on the same inputs. The library runs in a
// supervised child; every input set goes through the parent's own checked
// calls first, and each repeat of the measuring is one call of the child's
// loop that the parent times by its own clock, less what an empty call of
// it costs. Windows only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/pin.h"
#include "host/bench/workloads.h"
#include "host/child/child_library.h"
#include "host/text/failure.h"

namespace host::bench {

struct BenchSettings {
  long long cycles = 200000;  // calls per repeat, at least
  int repeats = 7;
  bool constant = true, varied = true;  // the workloads to run
  std::uint64_t seed = 1;
  std::vector<frame::PinValue> inputs;  // --input: the constant workload's, or none for the typical ones
};

struct BenchResult {
  std::string workload;  // "constant inputs", "varied inputs (seed 1, 64 in turn)"
  Timing calculate, floor;
  std::size_t bytes = 0;  // read and written by one Calculate
};

struct BenchReport {
  std::vector<BenchResult> results;
  // Where the library reads the local clock: the clock read itself, and
  // Calculate with it (the results above have it redirected to a stub).
  bool readsClock = false;
  Timing clock, calculateWithClock;
  // The stub's own count of the library's reads while the workloads ran,
  // and the measured calls of those workloads, by the parent's count.
  long long stubReads = 0, measuredCalls = 0;
  // Where --input gave neither one value nor one per input: the library's
  // inputs, and nothing measured.
  std::optional<std::size_t> libraryInputs;
};

// Measures the library loaded in `c`: the report, or the library's failure.
std::optional<text::Failure> benchmark(child::ChildLibrary& c, const BenchSettings& settings,
                                       BenchReport& report);

}  // namespace host::bench

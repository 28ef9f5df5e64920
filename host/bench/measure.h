// `bench`: what a Calculate costs through the host's own call, next to the
// floor: a copy of the bytes one call reads and writes, measured in the
// same process and run, on the same inputs. The measuring runs in a
// supervised child; this is its side. Windows only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "frame/pin.h"
#include "host/bench/workloads.h"
#include "host/child/session.h"
#include "host/library/block_library.h"

namespace host::bench {

struct BenchSettings {
  long long cycles = 200000;  // calls per repeat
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
  long long stubReads = 0;      // the library's reads of the stub while the workloads ran
  bool inputsMismatch = false;  // --input gave neither one value nor one per input
};

// Measures the loaded library; `step` is called now and then while a
// measurement runs, to show that it goes on. Every input set is first
// handed to the library through the checking call; where one broke the
// convention (see lib.breaches), nothing is measured.
BenchReport benchmark(library::BlockLibrary& lib, const BenchSettings& settings,
                      const std::function<void()>& step);

nlohmann::json toJson(const BenchSettings& s);
BenchSettings settingsFrom(const nlohmann::json& j);
nlohmann::json toJson(const BenchReport& r);
// False when the JSON is not a report.
bool reportFrom(const nlohmann::json& j, BenchReport& r);

// The child's role "bench".
void serveBench(child::Session& session);

}  // namespace host::bench

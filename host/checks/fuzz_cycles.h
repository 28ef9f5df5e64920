// The random cycles of the fuzzing check, drawn from a seed: each with its
// inputs (ordinary numbers of every magnitude, readings of every day, and
// now and then the special encodings and any encoding at all), a random
// x87 control word, preset flags, stack alignment and register values, and
// a clock that mostly goes on by a cycle and now and then jumps. The same
// seed gives the same cycles in blockhost and in its child; which cycles
// the parent watches itself is drawn from the seed too. Portable.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "frame/pin.h"
#include "host/library/call_settings.h"

namespace host::checks {

inline constexpr std::size_t kMaxFuzzInputs = 256;

struct FuzzCycle {
  frame::PinValue inputs[kMaxFuzzInputs];
  library::CallSettings settings;
  std::int32_t msOfDay, weekday;
};

// The cycles of one stream, one after another. Plain data, so that the
// parent can hand its state to the child.
class FuzzCycles {
 public:
  FuzzCycles(std::uint64_t seed, unsigned inputs) : random_(seed), inputs_(inputs) {}
  const FuzzCycle& next();
  const FuzzCycle& current() const { return cycle_; }

 private:
  frame::PinValue value();
  library::CallSettings settings();
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(random_() % n); }

  std::mt19937_64 random_;
  unsigned inputs_;
  FuzzCycle cycle_{};
  std::int32_t ms_ = 36'000'000, weekday_ = 3;
};

// The seed of the second instance's stream.
constexpr std::uint64_t secondStream(std::uint64_t seed) { return seed ^ 0x9E3779B97F4A7C15u; }

// The cycles the parent watches itself in a run of `cycles`: a few dozen
// and one in two hundred (at most a few hundred), sorted.
std::vector<std::uint64_t> watchedCycles(std::uint64_t cycles, std::uint64_t seed);

// A cycle's settings and inputs, as text that reads back to the same bytes.
std::string describe(const FuzzCycle& cycle, const std::vector<std::string>& inputNames);

}  // namespace host::checks

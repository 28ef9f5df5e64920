/*
 * Makes the pin arrays a bench run feeds to a library and reduces the repeats' timings to two
 * figures. Each array has at least one element, even for a library without inputs. The varied sets
 * are drawn from one seeded generator, set after set and pin after pin, so an added or reordered
 * draw changes the values that follow it.
 */
#include "host/bench/workloads.h"

#include <algorithm>
#include <random>

namespace host::bench {

using frame::PinValue;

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
      // One draw picks the case: 2% NaN, 4% large, 10% anywhere in 32 bits, and the remaining 84%
      // the wandering level.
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

std::vector<PinValue> constantInputs(unsigned inputs) {
  std::vector<PinValue> constant(std::max(1u, inputs));
  for (unsigned i = 0; i < inputs; ++i)
    constant[i] = frame::fromLongDouble(inputs == 1 ? 699050.5L : 10.125L + 3.25L * i);
  return constant;
}

bool givenInputs(const std::vector<PinValue>& given, unsigned inputs, std::vector<PinValue>& out) {
  if (given.size() != 1 && given.size() != inputs) return false;
  out.assign(std::max(1u, inputs), given.front());
  if (given.size() == inputs) std::copy(given.begin(), given.end(), out.begin());
  return true;
}

Timing summarize(std::vector<double> repeats) {
  if (repeats.empty()) return {};
  std::sort(repeats.begin(), repeats.end());
  // For an even count this is the upper middle: of four repeats, the third fastest.
  return {repeats.front(), repeats[repeats.size() / 2]};
}

}  // namespace host::bench

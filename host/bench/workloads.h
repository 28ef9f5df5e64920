// The inputs bench hands a library. Portable.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/pin.h"

namespace host::bench {

inline constexpr std::size_t kVaried = 64;

// The inputs of the varied workload: 64 input arrays in turn. Each pin
// wanders near a level of its own and now and then jumps: to 320 or more,
// anywhere in the 32-bit range (as an exact integer or with a fraction),
// or to a NaN.
std::vector<std::vector<frame::PinValue>> variedInputs(unsigned inputs, std::uint64_t seed);

// The inputs of the constant workload, the same every call: typical
// readings, none of them 0 or an integer, which are the cheapest inputs of
// some blocks (a digitizer clears every output for 0): 10.125 + 3.25 c for pin
// c, or, for a library of one input, 699050.5 (twenty bits alternately set,
// and a half).
std::vector<frame::PinValue> constantInputs(unsigned inputs);

// The values of --input for `inputs` pins: one for every pin, or one per
// pin. False where there are neither.
bool givenInputs(const std::vector<frame::PinValue>& given, unsigned inputs,
                 std::vector<frame::PinValue>& out);

struct Timing {
  double minNs = 0, medianNs = 0;  // per call, over the repeats
};

// The fastest and the median of the repeats' nanoseconds per call.
Timing summarize(std::vector<double> repeats);

}  // namespace host::bench

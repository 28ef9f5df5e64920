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

// The inputs of the constant workload: the same every call.
std::vector<frame::PinValue> constantInputs(unsigned inputs);

}  // namespace host::bench

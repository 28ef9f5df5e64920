// `validate --fuzz`: a randomised conformance check, reproducible from its
// seed. Each cycle calls the library with random inputs (ordinary numbers
// of every magnitude and now and then the special encodings), a random x87
// control word, preset flags and stack alignment, and checks after every
// call what the convention and the arrays demand, and that the library is
// deterministic: two instances fed the same cycles, and a second run after
// a new SimStart, give the same bytes. Windows only.
#pragma once

#include <cstdint>
#include <string>

#include "host/validate.h"

namespace host {

// Runs `cycles` cycles from `seed`. A failure names the seed, the cycle,
// the settings of the call and its inputs as text that reads back to the
// same bytes.
CheckOutcome fuzzCheck(const std::string& library, std::uint64_t cycles, std::uint64_t seed);

}  // namespace host

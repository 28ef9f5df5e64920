// The rules a call keeps of its arrays, judged after it: the input array
// as it was, nothing written past the outputs, every output written by
// each Calculate, and no user slot written beyond those the library
// keeps. The fixed checks, the fuzzing check and the child's batches of
// random cycles judge with these same rules. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "frame/pin.h"

namespace host::checks {

struct CallArrays {
  const frame::PinValue* in = nullptr;
  const frame::PinValue* inBefore = nullptr;  // the inputs as handed over
  std::size_t inputs = 0;
  const frame::PinValue* out = nullptr;
  std::size_t outputs = 0, outputSlots = 0;  // the outputs, and with the guards
  std::uint32_t outputPattern = 0;           // what they held before the call
  const frame::PinValue* user = nullptr;
  std::size_t userSlots = 0;
  std::uint32_t userPattern = 0;
  const std::uint8_t* touched = nullptr;  // per user slot, 1 where the library keeps it; null: any
};

// The first rule the call `call` ("SimStart", "Calculate") broke, or none.
// `writesOutputs`: the call writes every output (Calculate does; where
// outputs held the guard pattern before it).
std::optional<std::string> afterCall(const CallArrays& a, const char* call, bool writesOutputs);

}  // namespace host::checks

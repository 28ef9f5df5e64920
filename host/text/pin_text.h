// Pin values as text, in a form that reads back to the same ten bytes:
// finite numbers in decimal with enough digits, "inf", "-inf", "nan" and
// "-nan" for the FPU's default infinities and NaNs, and any other encoding
// (NaN payloads, unsupported encodings, pseudo-denormals) as its raw bytes,
// "0x" followed by 20 hex digits: sign and exponent, then the significand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "frame/pin.h"

namespace host::text {

std::string formatPinValue(const frame::PinValue& v);

// False when `text` is none of the forms above, or a decimal beyond the
// range of an 80-bit value (one that would round to infinity or to 0);
// `problem` then says which.
bool parsePinValue(std::string_view text, frame::PinValue& v, const char** problem = nullptr);

// The FNV-1a hash of the ten bytes of n pins, going on from `hash`.
constexpr std::uint64_t hashPins(const frame::PinValue* pins, std::size_t n,
                                 std::uint64_t hash = 1469598103934665603u) {
  for (std::size_t i = 0; i < n; ++i)
    for (std::uint8_t b : pins[i].bytes) hash = (hash ^ b) * 1099511628211u;
  return hash;
}

}  // namespace host::text

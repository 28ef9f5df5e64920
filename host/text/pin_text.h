// Pin values as text, in a form that reads back to the same ten bytes.
//
// Written: a number as the shortest decimal that reads back to its ten
// bytes (the one nearest to the value where several are as short), in
// plain notation from 1e-7 up to 1e21 ("21.5", "-0.001", "3") and in
// scientific notation beyond ("1.5e-8", "1e+21"); "0" and "-0"; "inf" and
// "-inf"; "nan" and "-nan" for the FPU's default NaN; and any other
// encoding (NaN payloads, signalling NaNs, unsupported encodings,
// pseudo-denormals) as its raw bytes, "0x" and 20 hex digits: sign and
// exponent, then the significand.
//
// Read: those forms, and a decimal of any length in any of the usual
// notations (an optional sign, digits with an optional point, an optional
// exponent), which reads to its nearest 80-bit value; "nan", "inf" and
// "infinity" in any case with an optional sign, and the spellings of
// Windows' C library ("1.#INF", "-1.#IND", "1.#QNAN").
//
// Both ways exact: a decimal of at most 19 significant digits and a
// power of ten up to 27 either way takes one x87 multiply or divide of two
// exact values, rounded once at 64-bit precision to nearest (where the
// thread's control word says so); every other text goes through the C
// library's exact strtold and snprintf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "frame/pin.h"

namespace host::text {

// The longest text formatPinValue writes.
inline constexpr std::size_t kMaxPinText = 32;

std::string formatPinValue(const frame::PinValue& v);
// Writes the text to `out` (kMaxPinText bytes) without a terminator and
// returns its length.
std::size_t formatPinValue(const frame::PinValue& v, char* out);

// False when `text` is none of the forms above, or a decimal beyond the
// range of an 80-bit value (one that would round to infinity or to 0);
// `problem` then says which.
bool parsePinValue(std::string_view text, frame::PinValue& v, const char** problem = nullptr);

// A value's shortest decimal: its significant digits, the last one not 0,
// and the power of ten of the first.
struct PinDigits {
  std::uint8_t count = 0;  // 0 where it is not known
  bool negative = false;
  std::int16_t e10 = 0;
  char digits[18];
};
// parsePinValue, and where the text is a decimal that the fast path reads,
// the shortest decimal of the value read, found from the digits read
// (`shortest->count` is 0 where it is not found so).
bool parsePinValue(std::string_view text, frame::PinValue& v, const char** problem, PinDigits* shortest);
// What formatPinValue writes for the value whose shortest decimal `d` is
// (d.count > 0), into `out` (kMaxPinText bytes): its length.
std::size_t formatDigits(const PinDigits& d, char* out);

// The exact slow paths alone, which the fast ones must agree with: for the
// tests.
namespace exact {
std::size_t formatPinValue(const frame::PinValue& v, char* out);
bool parsePinValue(std::string_view text, frame::PinValue& v, const char** problem = nullptr);
}  // namespace exact

// The FNV-1a hash of the ten bytes of n pins, going on from `hash`.
constexpr std::uint64_t hashPins(const frame::PinValue* pins, std::size_t n,
                                 std::uint64_t hash = 1469598103934665603u) {
  for (std::size_t i = 0; i < n; ++i)
    for (std::uint8_t b : pins[i].bytes) hash = (hash ^ b) * 1099511628211u;
  return hash;
}

}  // namespace host::text

// Pin values, pin arrays and pin names: the plain data that crosses the
// boundary between the host and a block library.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace frame {

// One number on a pin: the 80-bit x87 double-extended format, ten bytes,
// little-endian. Bytes 0-7 hold the significand with its explicit integer
// bit (bit 63), bytes 8-9 the sign (bit 15) and the biased exponent.
// Blocks copy pin values as bytes; a value that is passed through, held or
// stored never goes through an FPU load and store, so its ten bytes arrive
// unchanged (negative zero, NaN payloads and unsupported encodings included).
struct PinValue {
  std::uint8_t bytes[10];

  // The same ten bytes; compared as one 8-byte and one 2-byte word.
  friend constexpr bool operator==(const PinValue& a, const PinValue& b) {
    if (std::is_constant_evaluated()) {
      for (int i = 0; i < 10; ++i)
        if (a.bytes[i] != b.bytes[i]) return false;
      return true;
    }
    std::uint64_t la, lb;
    std::uint16_t ha, hb;
    std::memcpy(&la, a.bytes, 8);
    std::memcpy(&lb, b.bytes, 8);
    std::memcpy(&ha, a.bytes + 8, 2);
    std::memcpy(&hb, b.bytes + 8, 2);
    return ((la ^ lb) | static_cast<std::uint64_t>(ha ^ hb)) == 0;
  }
};
static_assert(sizeof(PinValue) == 10 && alignof(PinValue) == 1,
              "pin arrays are packed at 10 bytes per element");

// A pin value as the three words frame code stores one in: bytes 0 to 3
// and 4 to 7 (makePinValue's 8-byte significand, two 4-byte stores on the
// 32-bit target) and bytes 8 and 9 (the sign and exponent). A move handed
// a value as its words reads no memory for it; one that loads a value as
// these words takes each from one store still in flight, where a load
// that spans two stores would wait for both.
struct PinWords {
  std::int32_t low, high;
  std::int16_t top;
};
static_assert(sizeof(PinWords::low) + sizeof(PinWords::high) + sizeof(PinWords::top) == sizeof(PinValue),
              "the words cover the ten bytes");

inline PinWords wordsOf(const PinValue& v) {
  PinWords w;
  std::memcpy(&w.low, v.bytes, 4);
  std::memcpy(&w.high, v.bytes + 4, 4);
  std::memcpy(&w.top, v.bytes + 8, 2);
  return w;
}

// A host-owned packed array of pin values: element i starts at byte 10*i.
using PinArray = PinValue*;
using ConstPinArray = const PinValue*;

// The name of one pin: a length byte and up to 255 characters in Windows
// code page 1252. Bytes beyond the length carry nothing.
struct PinName {
  std::uint8_t length;
  char chars[255];
};
static_assert(sizeof(PinName) == 256);

constexpr std::uint16_t signAndExponent(const PinValue& v) {
  return static_cast<std::uint16_t>(v.bytes[8] | (v.bytes[9] << 8));
}
constexpr bool signBit(const PinValue& v) { return (v.bytes[9] & 0x80u) != 0; }
constexpr std::uint16_t biasedExponent(const PinValue& v) {
  return static_cast<std::uint16_t>(signAndExponent(v) & 0x7FFFu);
}
// Bytes 6 to 9 as one word: the sign, the exponent and the top 16
// significand bits, the explicit integer bit among them.
constexpr std::uint32_t topWord(const PinValue& v) {
  return static_cast<std::uint32_t>(v.bytes[6]) | static_cast<std::uint32_t>(v.bytes[7]) << 8 |
         static_cast<std::uint32_t>(signAndExponent(v)) << 16;
}
constexpr std::uint64_t significand(const PinValue& v) {
  if (std::is_constant_evaluated()) {
    std::uint64_t m = 0;
    for (int i = 7; i >= 0; --i) m = (m << 8) | v.bytes[i];
    return m;
  }
  std::uint64_t m;  // little-endian, as the value is
  std::memcpy(&m, v.bytes, sizeof m);
  return m;
}

constexpr PinValue makePinValue(bool negative, std::uint16_t exponent, std::uint64_t mantissa) {
  PinValue v{};
  const std::uint16_t se = static_cast<std::uint16_t>((negative ? 0x8000u : 0u) | (exponent & 0x7FFFu));
  if (std::is_constant_evaluated()) {
    for (int i = 0; i < 8; ++i) v.bytes[i] = static_cast<std::uint8_t>(mantissa >> (8 * i));
    v.bytes[8] = static_cast<std::uint8_t>(se);
    v.bytes[9] = static_cast<std::uint8_t>(se >> 8);
    return v;
  }
  std::memcpy(v.bytes, &mantissa, 8);  // little-endian, as the value is
  std::memcpy(v.bytes + 8, &se, 2);
  return v;
}

// What the x87 unit makes of an encoding. Unsupported encodings (pseudo-NaN,
// pseudo-infinity, unnormal) are rejected by its arithmetic and comparisons.
enum class PinClass { Zero, Denormal, Normal, Infinite, QuietNaN, SignallingNaN, Unsupported };

constexpr PinClass classify(const PinValue& v) {
  constexpr std::uint64_t integerBit = std::uint64_t{1} << 63;
  constexpr std::uint64_t quietBit = std::uint64_t{1} << 62;
  const std::uint16_t e = biasedExponent(v);
  const std::uint64_t m = significand(v);
  if (e == 0) return m == 0 ? PinClass::Zero : PinClass::Denormal;  // pseudo-denormals included
  if ((m & integerBit) == 0) return PinClass::Unsupported;
  if (e != 0x7FFF) return PinClass::Normal;
  if (m == integerBit) return PinClass::Infinite;
  return (m & quietBit) != 0 ? PinClass::QuietNaN : PinClass::SignallingNaN;
}

// True for the values an exact comparison can order: zeros, denormals,
// normals and infinities.
constexpr bool isOrdered(const PinValue& v) {
  const PinClass c = classify(v);
  return c == PinClass::Zero || c == PinClass::Denormal || c == PinClass::Normal || c == PinClass::Infinite;
}

// True for zeros, denormals and normals: the values an exact sum keeps finite
// unless it overflows. From the exponent and the integer bit alone, without
// branches.
constexpr bool isFinite(const PinValue& v) {
  const std::uint32_t e = biasedExponent(v);
  return (e == 0) | ((e != 0x7FFF) & ((v.bytes[7] & 0x80u) != 0));
}

// Whether `limit` is a positive normal value whose significand ends in 48
// zero bits (320 is): then bytes 6 to 9 of any value (topWord: the sign,
// the exponent and the top 16 significand bits) decide whether it lies
// below the limit, in one 32-bit comparison, but for the encodings with the
// sign set and the largest exponent.
constexpr bool topWordDecidesBelow(const PinValue& limit) {
  return !signBit(limit) && classify(limit) == PinClass::Normal && (significand(limit) << 16) == 0;
}

// Exactly `v < limit` as the FPU's quiet comparison gives it, for a positive
// normal limit, computed from the bits alone: no FPU instruction, no flag.
constexpr bool isBelow(const PinValue& v, const PinValue& positiveNormalLimit) {
  const std::uint16_t e = biasedExponent(v);
  const std::uint64_t m = significand(v);
  if (e == 0) return true;                            // zeros and denormals, either sign
  if ((m >> 63) == 0) return false;                   // unsupported encodings do not compare
  if (signBit(v)) return e != 0x7FFF || m << 1 == 0;  // ordered negatives, -inf included
  const std::uint16_t limitE = biasedExponent(positiveNormalLimit);
  const std::uint64_t limitM = significand(positiveNormalLimit);
  if (topWordDecidesBelow(positiveNormalLimit)) {
    // Both signs are clear.
    return topWord(v) < topWord(positiveNormalLimit);  // +inf and NaNs lie above
  }
  return e < limitE || (e == limitE && m < limitM);
}

// The exact pin value of a 32-bit integer, built from bits. The magnitude
// fits 32 bits, so the low half of the significand is zero and 32-bit
// arithmetic suffices.
constexpr PinValue fromInt32(std::int32_t n) {
  // No branch on the value: blocks deliver words that vary from call to
  // call. Zero has exponent 0 and no significand bits.
  const std::uint32_t sign = static_cast<std::uint32_t>(n) >> 31;
  const std::uint32_t magnitude = (static_cast<std::uint32_t>(n) ^ (0u - sign)) + sign;
  const int leadingZeros = std::countl_zero(magnitude | 1u);
  const std::uint32_t exponent = static_cast<std::uint32_t>(16383 + 31 - leadingZeros) &
                                 (0u - static_cast<std::uint32_t>(magnitude != 0));
  return makePinValue(sign != 0, static_cast<std::uint16_t>(exponent),
                      std::uint64_t{magnitude << leadingZeros} << 32);
}

// The value of a pin that holds exactly an integer of magnitude below 2^31,
// zeros of either sign included, read from its bits; false for anything
// else.
constexpr bool exactInt32(const PinValue& v, std::int32_t& n) {
  const std::uint16_t e = biasedExponent(v);
  const std::uint64_t m = significand(v);
  if (e == 0 && m == 0) {
    n = 0;
    return true;
  }
  // |v| in [1, 2^31): the integer bit and at most 30 bits more above the
  // point, none below it.
  const auto top = static_cast<std::uint32_t>(m >> 32);
  if (e < 16383 || e > 16383 + 30 || static_cast<std::uint32_t>(m) != 0 || (top >> 31) == 0) return false;
  const int fractionBits = 16383 + 31 - e;  // of the top 32 bits: 1 to 31
  if ((top << (32 - fractionBits)) != 0) return false;
  const auto magnitude = static_cast<std::int32_t>(top >> fractionBits);
  n = signBit(v) ? -magnitude : magnitude;
  return true;
}

// Loads and stores of the FPU's own type, for the few places that compute.
static_assert(std::numeric_limits<long double>::digits == 64,
              "long double must be the x87 double-extended type");

// Straight 80-bit loads and stores: an 80-bit load raises no exception
// for any encoding, and going through a temporary would stall the load.
inline long double toLongDouble(const PinValue& v) {
  long double x;
  asm("fldt %1" : "=t"(x) : "m"(v));
  return x;
}

inline PinValue fromLongDouble(long double x) {
  PinValue v;
  asm("fstpt %0" : "=m"(v) : "t"(x) : "st");
  return v;
}

// The same into `v` itself: a copy of a returned temporary would read the
// 80-bit store back in smaller pieces, which the processor cannot forward.
inline void storeLongDouble(long double x, PinValue& v) { asm("fstpt %0" : "=m"(v) : "t"(x) : "st"); }

}  // namespace frame

// The plain form of the byte moves (pin_moves.h): portable code, one pin
// or one word at a time. It defines what every form gives, runs where the
// processor has no SSE2, and serves the vector forms where a run of pins
// is too short for their pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/pin.h"
#include "frame/pin_mask.h"

namespace frame {

// N pins of one value, to choose from.
template <std::size_t N, PinValue Level>
struct LevelRun {
  PinValue pins[N];
  constexpr LevelRun() : pins{} {
    for (PinValue& p : pins) p = Level;
  }
};
template <std::size_t N, PinValue Level>
inline constexpr LevelRun<N, Level> kLevelRun{};

// The pins of `suspects` have the sign set and the largest exponent, which
// the keys of notBelowMask do not order: -inf is below the limit, negative
// NaNs and unsupported encodings are not. Rare, and decided exactly; every
// form settles them so.
inline std::uint32_t settleLargestNegatives(const PinValue* pins, std::uint32_t mask,
                                            std::uint32_t suspects) {
  forEachBit(suspects, [&](unsigned c) {
    const bool below = significand(pins[c]) == std::uint64_t{1} << 63;
    mask = (mask & ~(std::uint32_t{1} << c)) | static_cast<std::uint32_t>(!below) << c;
  });
  return mask;
}

namespace plain {

template <std::size_t Bytes>
inline void copyBytes(void* to, const void* from) {
  std::memcpy(to, from, Bytes);
}

template <std::size_t Bytes>
inline bool sameBytes(const void* a, const void* b) {
  static_assert(Bytes % 2 == 0);
  const auto* p = static_cast<const unsigned char*>(a);
  const auto* q = static_cast<const unsigned char*>(b);
  std::uint32_t differ = 0;
  std::size_t i = 0;
  for (; i + 4 <= Bytes; i += 4) {
    std::uint32_t x, y;
    std::memcpy(&x, p + i, 4);
    std::memcpy(&y, q + i, 4);
    differ |= x ^ y;
  }
  if constexpr (Bytes % 4 != 0) {
    std::uint16_t x, y;
    std::memcpy(&x, p + i, 2);
    std::memcpy(&y, q + i, 2);
    differ |= static_cast<std::uint32_t>(x ^ y);
  }
  return differ == 0;
}

template <std::size_t N>
void passExceptHeld(PinValue* out, const PinValue* in, PinValue* kept, std::uint32_t held) {
  copyBytes<10 * N>(out, in);
  forEachBit(held, [&](unsigned c) { out[c] = kept[c]; });
  copyBytes<10 * N>(kept, in);
  forEachBit(held, [&](unsigned c) { kept[c] = out[c]; });
}

template <std::size_t N>
void selectPins(PinValue* to, const PinValue* from, std::uint32_t chosen) {
  for (unsigned c = 0; c < N; ++c) to[c] = (chosen >> c & 1u) != 0 ? from[c] : PinValue{};
}

template <std::size_t N>
void keepOrSet(PinValue* pins, std::uint32_t keep, std::uint32_t set, const PinValue& value) {
  plain::selectPins<N>(pins, pins, keep | set);
  forEachBit(set & allPins<N>(), [&](unsigned c) { pins[c] = value; });
}

template <std::size_t N, PinValue Limit>
std::uint32_t notBelowMask(const PinValue* pins) {
  static_assert(N <= 32);
  static_assert(topWordDecidesBelow(Limit), "the keys decide only against such a limit");
  constexpr auto limitKey = static_cast<std::int32_t>(topWord(Limit));
  // The masks come in from the top, one bit a pin, so that the loop keeps
  // no counter: the 32-bit build has few registers.
  std::uint32_t mask = 0, suspects = 0;
  for (const unsigned char *p = pins[0].bytes + 6, *end = p + 10 * N; p != end; p += 10) {
    // Bytes 6 to 9: the top 16 significand bits under the sign and exponent.
    std::uint32_t bits;
    std::memcpy(&bits, p, 4);
    // An unsupported encoding (no integer bit, exponent not 0) never
    // compares. Bitwise, not branching: readings vary.
    const std::uint32_t below = static_cast<std::uint32_t>(static_cast<std::int32_t>(bits) < limitKey) &
                                ((bits >> 15) | static_cast<std::uint32_t>((bits & 0x7FFF0000u) == 0));
    mask = mask >> 1 | (~below & 1u) << 31;
    suspects = suspects >> 1 | static_cast<std::uint32_t>(bits >= 0xFFFF0000u) << 31;
  }
  if constexpr (N < 32) {
    mask >>= 32 - N;
    suspects >>= 32 - N;
  }
  if (suspects != 0) [[unlikely]]
    mask = settleLargestNegatives(pins, mask, suspects);
  return mask;
}

}  // namespace plain
}  // namespace frame

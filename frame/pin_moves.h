// The byte moves blocks are made of: copy or compare a run of pins, pass
// readings but the held ones, choose pins from a run or a value by a bit
// mask, classify a run of pins against a limit.
//
// Each move has three forms, a file each: plain (pin_moves_plain.h), SSE2
// 16-byte integer moves (pin_moves_sse2.h) and AVX2 32-byte moves
// (pin_moves_avx2.h). The moves here run the form that forms.h chose for
// this processor, once, when the library was loaded. All give the same bytes,
// touch no byte outside the pins named and leave the x87 state and MXCSR
// alone: integer vector moves change neither (MMX would change the x87 tag
// word and is never used).
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/forms.h"
#include "frame/pin.h"
#include "frame/pin_mask.h"
#include "frame/pin_moves_avx2.h"
#include "frame/pin_moves_plain.h"
#include "frame/pin_moves_sse2.h"

namespace frame {

// Copies N pins.
template <std::size_t N>
__attribute__((always_inline)) inline void copyPins(PinValue* to, const PinValue* from) {
#if FRAME_HAS_SSE2_FORMS
  if constexpr (10 * N >= 32)
    if (useAvx2) return avx2::copyBytes<10 * N>(to, from);
  if constexpr (10 * N >= 16)
    if (useSse2) return sse2::copyBytes<10 * N>(to, from);
#endif
  plain::copyBytes<10 * N>(to, from);
}

// Whether N pins hold the same ten bytes each.
template <std::size_t N>
__attribute__((always_inline)) inline bool samePins(const PinValue* a, const PinValue* b) {
#if FRAME_HAS_SSE2_FORMS
  if constexpr (10 * N >= 32)
    if (useAvx2) return avx2::sameBytes<10 * N>(a, b);
  if constexpr (10 * N >= 16)
    if (useSse2) return sse2::sameBytes<10 * N>(a, b);
#endif
  return plain::sameBytes<10 * N>(a, b);
}

// Readings pass to the outputs and into the slots that keep them, but the
// held ones (the bits of `held`): their output repeats what their slot
// keeps, which the slot goes on keeping.
template <std::size_t N>
__attribute__((always_inline)) inline void passExceptHeld(PinValue* out, const PinValue* in, PinValue* kept,
                                                          std::uint32_t held) {
  static_assert(N >= 2 && N <= 32);
#if FRAME_HAS_SSE2_FORMS
  if constexpr (10 * N >= 32)
    if (useAvx2) return avx2::passExceptHeld<N>(out, in, kept, held);
  if (useSse2) {
    // Nothing held, as is usual: two plain copies. For a handful of pins
    // the blend costs about what they do, and no branch is spent on it.
    if (N >= 16 && held == 0) {
      sse2::copyBytes<10 * N>(out, in);
      return sse2::copyBytes<10 * N>(kept, in);
    }
    return sse2::blendExceptHeld<N>(out, in, kept, held);
  }
#endif
  plain::passExceptHeld<N>(out, in, kept, held);
}

// Pin c becomes `value` where bit c of `set` is set, stays as it is where
// bit c of `keep` is set (and not that of `set`), and becomes 0 elsewhere.
template <std::size_t N>
__attribute__((always_inline)) inline void keepOrSet(PinValue* pins, std::uint32_t keep, std::uint32_t set,
                                                     const PinValue& value) {
  static_assert(N >= 2 && N <= 32);
#if FRAME_HAS_SSE2_FORMS
  if constexpr (10 * N >= 32)
    if (useAvx2) return avx2::keepOrSet<N>(pins, keep, set, value);
  if (useSse2) {
    sse2::selectPins<N>(pins, pins, keep | set);
    return forEachBit(set & allPins<N>(), [&](unsigned c) { pins[c] = value; });
  }
#endif
  plain::keepOrSet<N>(pins, keep, set, value);
}

// Pin c of `to` is pin c of `from` where bit c of `chosen` is set, and 0
// where it is clear. `to` and `from` are one array or do not overlap.
template <std::size_t N>
__attribute__((always_inline)) inline void selectPins(PinValue* to, const PinValue* from,
                                                      std::uint32_t chosen) {
  static_assert(N >= 2 && N <= 32);
#if FRAME_HAS_SSE2_FORMS
  if constexpr (10 * N >= 32)
    if (useAvx2) return avx2::selectPins<N>(to, from, chosen);
  if (useSse2) return sse2::selectPins<N>(to, from, chosen);
#endif
  plain::selectPins<N>(to, from, chosen);
}

// Pin c of `to` is `Level` where bit c of `chosen` is set, and 0 where it
// is clear.
template <std::size_t N, PinValue Level>
__attribute__((always_inline)) inline void levelPins(PinValue* to, std::uint32_t chosen) {
#if FRAME_HAS_SSE2_FORMS
  if constexpr (10 * N >= 32)
    if (useAvx2) return avx2::levelPins<N, Level>(to, chosen);
#endif
  selectPins<N>(to, kLevelRun<N, Level>.pins, chosen);
}

// Bit c set where pin c is not below Limit, exactly as isBelow() decides,
// for a limit whose top word decides (topWordDecidesBelow: a positive
// normal value whose significand ends in 48 zero bits, as 320): bytes 6 to
// 9 of a pin (the top 16 significand bits under the sign and exponent)
// form one signed 32-bit key, which orders every encoding but those with
// the sign set and the largest exponent; those are decided exactly.
template <std::size_t N, PinValue Limit>
__attribute__((always_inline)) inline std::uint32_t notBelowMask(const PinValue* pins) {
  static_assert(N >= 1 && N <= 32);
  static_assert(topWordDecidesBelow(Limit), "the keys decide only against such a limit");
#if FRAME_HAS_SSE2_FORMS
  if (useSse2) {
    std::uint32_t suspects;
    constexpr auto limitKey = static_cast<std::int32_t>(topWord(Limit));
    std::uint32_t mask;
    if constexpr (N % 4 == 0) {
      mask = useAvx2 ? avx2::notBelowKeys<N>(pins, limitKey, suspects)
                     : sse2::notBelowKeys<N>(pins, limitKey, suspects);
    } else {
      mask = sse2::notBelowKeys<N>(pins, limitKey, suspects);
    }
    return suspects != 0 ? settleLargestNegatives(pins, mask, suspects) : mask;
  }
#endif
  return plain::notBelowMask<N, Limit>(pins);
}

}  // namespace frame

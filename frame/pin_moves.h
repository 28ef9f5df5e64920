// The byte moves blocks are made of: copy a run of pins, fill pins from a
// pattern, classify a run of pins against a limit. Each move has a plain
// form and, where the processor has SSE2, a form with 16-byte integer
// moves; the form is chosen once, when the library is loaded (a build with
// FRAME_PLAIN_FORMS defined always takes the plain forms, as a processor
// without SSE2 would). Both give the same bytes, touch no byte outside the
// pins named and leave the x87 state and MXCSR alone: SSE2 integer moves
// change neither (MMX would change the x87 tag word and is never used).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#define FRAME_HAS_SSE2_FORMS 1
#endif

#include "frame/cpu.h"
#include "frame/pin.h"

namespace frame {

// One bit for each of N pins.
template <std::size_t N>
constexpr std::uint32_t allPins() {
  static_assert(N >= 1 && N <= 32);
  return N == 32 ? ~0u : (std::uint32_t{1} << N) - 1;
}

namespace plain {

template <std::size_t Bytes>
inline void copyBytes(void* to, const void* from) {
  std::memcpy(to, from, Bytes);
}

template <std::size_t Groups>
inline void fillByFours(PinValue* to, const PinValue (*patterns)[4], std::uint64_t bits) {
  for (std::size_t k = 0; k < Groups; ++k) std::memcpy(to + 4 * k, patterns[(bits >> (4 * k)) & 15], 40);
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

}  // namespace plain

#if FRAME_HAS_SSE2_FORMS
namespace sse2 {

// 16 bytes a move; the last move ends exactly at the last byte, going back
// over bytes already moved rather than past the end. Out of line, so that
// the callers stay plain code.
template <std::size_t Bytes>
__attribute__((target("sse2"), noinline)) void copyBytes(void* to, const void* from) {
  static_assert(Bytes >= 16);
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
#pragma GCC unroll 64
  for (std::size_t i = 0; i + 16 <= Bytes; i += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
  if constexpr (Bytes % 16 != 0)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + Bytes - 16),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + Bytes - 16)));
}

template <std::size_t Bytes>
__attribute__((target("sse2"), noinline)) bool sameBytes(const void* a, const void* b) {
  static_assert(Bytes >= 16);
  const auto* p = static_cast<const unsigned char*>(a);
  const auto* q = static_cast<const unsigned char*>(b);
  // The last 16 bytes first, then 16 at a time from the start.
  __m128i all = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + Bytes - 16)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + Bytes - 16)));
#pragma GCC unroll 64
  for (std::size_t i = 0; i + 16 < Bytes; i += 16)
    all = _mm_and_si128(all, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i))));
  return _mm_movemask_epi8(all) == 0xFFFF;
}

// Forty bytes a group: two moves and one that ends at its last byte.
template <std::size_t Groups>
__attribute__((target("sse2"), noinline)) void fillByFours(PinValue* to, const PinValue (*patterns)[4],
                                                           std::uint64_t bits) {
#pragma GCC unroll 16
  for (std::size_t k = 0; k < Groups; ++k) {
    const auto* s = reinterpret_cast<const unsigned char*>(patterns[(bits >> (4 * k)) & 15]);
    auto* d = reinterpret_cast<unsigned char*>(to + 4 * k);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 24));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 24), c);
  }
}

}  // namespace sse2

#endif

// Whether the SSE2 forms run: decided once, when the library is loaded,
// from this processor's CPUID bits.
#if FRAME_HAS_SSE2_FORMS && !defined(FRAME_PLAIN_FORMS)
inline const bool useSse2 = hasSse2(readCpuFeatures());
#else
inline constexpr bool useSse2 = false;  // no x86, or a build that tests the plain forms
#endif

// Copies N pins.
template <std::size_t N>
void copyPins(PinValue* to, const PinValue* from) {
#if FRAME_HAS_SSE2_FORMS
  if constexpr (10 * N >= 16)
    if (useSse2) return sse2::copyBytes<10 * N>(to, from);
#endif
  plain::copyBytes<10 * N>(to, from);
}

// Whether N pins hold the same ten bytes each.
template <std::size_t N>
bool samePins(const PinValue* a, const PinValue* b) {
#if FRAME_HAS_SSE2_FORMS
  if constexpr (10 * N >= 16)
    if (useSse2) return sse2::sameBytes<10 * N>(a, b);
#endif
  return plain::sameBytes<10 * N>(a, b);
}

// Fills N pins (a multiple of 4) from a table of 16 patterns of four pins:
// pins 4k to 4k + 3 get patterns[bits >> 4k & 15].
template <std::size_t N>
void fillPinsByFours(PinValue* to, const PinValue (*patterns)[4], std::uint64_t bits) {
  static_assert(N % 4 == 0 && N <= 64);
#if FRAME_HAS_SSE2_FORMS
  if (useSse2) return sse2::fillByFours<N / 4>(to, patterns, bits);
#endif
  plain::fillByFours<N / 4>(to, patterns, bits);
}

// Calls f(c) for each set bit c of mask, lowest first.
template <class F>
void forEachBit(std::uint32_t mask, F&& f) {
  while (mask != 0) {
    f(static_cast<unsigned>(std::countr_zero(mask)));
    mask &= mask - 1;
  }
}

namespace plain {

template <std::size_t N>
void passExceptHeld(PinValue* out, const PinValue* in, PinValue* kept, std::uint32_t held) {
  copyBytes<10 * N>(out, in);
  forEachBit(held, [&](unsigned c) { out[c] = kept[c]; });
  copyBytes<10 * N>(kept, in);
  forEachBit(held, [&](unsigned c) { kept[c] = out[c]; });
}

template <std::size_t N>
void clearExceptHeld(PinValue* pins, std::uint32_t held) {
  forEachBit(~held & allPins<N>(), [&](unsigned c) { pins[c] = PinValue{}; });
}

}  // namespace plain

#if FRAME_HAS_SSE2_FORMS
namespace sse2 {

// N pins as 16-byte pieces: at 0, 16, 32 and so on, and where 10 N is no
// multiple of 16 one more that ends at the last byte. A piece holds parts
// of at most three pins, from pin first(j) on; masks[j][k] has the bytes of
// those among them that bit i of k names (pin first(j) + i) all ones.
template <std::size_t N>
struct HeldMasks {
  static constexpr std::size_t kPieces = (10 * N + 15) / 16;
  static constexpr std::size_t offset(std::size_t j) { return j + 1 < kPieces ? 16 * j : 10 * N - 16; }
  static constexpr unsigned first(std::size_t j) { return static_cast<unsigned>(offset(j) / 10); }
  alignas(16) unsigned char masks[kPieces][8][16];
  constexpr HeldMasks() : masks{} {
    for (std::size_t j = 0; j < kPieces; ++j)
      for (unsigned k = 0; k < 8; ++k)
        for (std::size_t b = 0; b < 16; ++b) {
          const std::size_t pin = (offset(j) + b) / 10 - first(j);
          masks[j][k][b] = (k >> pin & 1u) != 0 ? 0xFF : 0x00;
        }
  }
};
template <std::size_t N>
inline constexpr HeldMasks<N> kHeldMasks{};

// The mask of piece j for the held pins `held`.
template <std::size_t N>
__attribute__((target("sse2"), always_inline)) inline __m128i heldMask(std::size_t j, std::uint32_t held) {
  return _mm_load_si128(
      reinterpret_cast<const __m128i*>(kHeldMasks<N>.masks[j][(held >> HeldMasks<N>::first(j)) & 7]));
}

// Each piece is blended from the readings and the kept values by the mask
// of its held pins and stored to both. All are read before any is stored,
// so that no load waits for (or reads) bytes this call has just written; a
// last piece that overlaps the one before it stores the same bytes again.
template <std::size_t N>
__attribute__((target("sse2"), noinline)) void passExceptHeld(PinValue* out, const PinValue* in,
                                                              PinValue* kept, std::uint32_t held) {
  using M = HeldMasks<N>;
  auto* o = reinterpret_cast<unsigned char*>(out);
  const auto* i = reinterpret_cast<const unsigned char*>(in);
  auto* k = reinterpret_cast<unsigned char*>(kept);
  const auto piece = [&](std::size_t j) __attribute__((target("sse2"))) {
    const __m128i m = heldMask<N>(j, held);
    return _mm_or_si128(
        _mm_andnot_si128(m, _mm_loadu_si128(reinterpret_cast<const __m128i*>(i + M::offset(j)))),
        _mm_and_si128(m, _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + M::offset(j)))));
  };
  __m128i r[M::kPieces];
#pragma GCC unroll 32
  for (std::size_t j = 0; j < M::kPieces; ++j) r[j] = piece(j);
#pragma GCC unroll 32
  for (std::size_t j = 0; j < M::kPieces; ++j) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + M::offset(j)), r[j]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(k + M::offset(j)), r[j]);
  }
}

template <std::size_t N>
__attribute__((target("sse2"), noinline)) void clearExceptHeld(PinValue* pins, std::uint32_t held) {
  using M = HeldMasks<N>;
  auto* p = reinterpret_cast<unsigned char*>(pins);
  const auto piece = [&](std::size_t j) __attribute__((target("sse2"))) {
    return _mm_and_si128(heldMask<N>(j, held),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + M::offset(j))));
  };
  __m128i r[M::kPieces];
#pragma GCC unroll 32
  for (std::size_t j = 0; j < M::kPieces; ++j) r[j] = piece(j);
#pragma GCC unroll 32
  for (std::size_t j = 0; j < M::kPieces; ++j)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + M::offset(j)), r[j]);
}

}  // namespace sse2
#endif

// Readings pass to the outputs and into the slots that keep them, but the
// held ones (the bits of `held`): their output repeats what their slot
// keeps, which the slot goes on keeping.
template <std::size_t N>
void passExceptHeld(PinValue* out, const PinValue* in, PinValue* kept, std::uint32_t held) {
  static_assert(N >= 2 && N <= 32);
#if FRAME_HAS_SSE2_FORMS
  if (useSse2) {
    // Nothing held, as is usual: two plain copies. For a handful of pins
    // the blend costs about what they do, and no branch is spent on it.
    if (N >= 16 && held == 0) {
      sse2::copyBytes<10 * N>(out, in);
      return sse2::copyBytes<10 * N>(kept, in);
    }
    return sse2::passExceptHeld<N>(out, in, kept, held);
  }
#endif
  plain::passExceptHeld<N>(out, in, kept, held);
}

// Zeroes the pins but the held ones (the bits of `held`).
template <std::size_t N>
void clearExceptHeld(PinValue* pins, std::uint32_t held) {
  static_assert(N >= 2 && N <= 32);
#if FRAME_HAS_SSE2_FORMS
  if (useSse2) return sse2::clearExceptHeld<N>(pins, held);
#endif
  plain::clearExceptHeld<N>(pins, held);
}

// The pins of `suspects` have the sign set and the largest exponent, which
// the keys below do not order: -inf is below the limit, negative NaNs and
// unsupported encodings are not. Rare, and decided exactly.
inline std::uint32_t settleLargestNegatives(const PinValue* pins, std::uint32_t mask,
                                            std::uint32_t suspects) {
  forEachBit(suspects, [&](unsigned c) {
    const bool below = significand(pins[c]) == std::uint64_t{1} << 63;
    mask = (mask & ~(std::uint32_t{1} << c)) | static_cast<std::uint32_t>(!below) << c;
  });
  return mask;
}

template <std::size_t N>
std::uint32_t notBelowMaskScalar(const PinValue* pins,
                                 const PinValue& limit) {  // the plain form of notBelowMask
  static_assert(N <= 32);
  const auto limitKey = static_cast<std::int32_t>(topWord(limit));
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

#if FRAME_HAS_SSE2_FORMS
namespace sse2 {

// Four pins a step: their keys side by side, compared at once.
template <std::size_t N>
__attribute__((target("sse2"), noinline)) std::uint32_t notBelowMask(const PinValue* pins,
                                                                     std::int32_t limitKey,
                                                                     std::uint32_t& suspects) {
  const __m128i limit = _mm_set1_epi32(limitKey), integerBit = _mm_set1_epi32(0x8000),
                exponent = _mm_set1_epi32(0x7FFF0000), zero = _mm_setzero_si128(),
                largestNegative = _mm_set1_epi32(0xFFFF);
  std::uint32_t below = 0, suspect = 0;
  const unsigned char* p = pins[0].bytes + 6;
#pragma GCC unroll 8
  for (std::size_t c = 0; c < N; c += 4) {
    std::int32_t k[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < 4 && c + i < N; ++i) std::memcpy(&k[i], p + 10 * (c + i), 4);
    const __m128i keys = _mm_set_epi32(k[3], k[2], k[1], k[0]);
    const __m128i supported = _mm_or_si128(_mm_cmpeq_epi32(_mm_and_si128(keys, integerBit), integerBit),
                                           _mm_cmpeq_epi32(_mm_and_si128(keys, exponent), zero));
    const __m128i lt = _mm_and_si128(_mm_cmplt_epi32(keys, limit), supported);
    below |= static_cast<std::uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(lt))) << c;
    suspect |= static_cast<std::uint32_t>(_mm_movemask_ps(
                   _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_srli_epi32(keys, 16), largestNegative))))
               << c;
  }
  suspects = suspect & allPins<N>();
  return ~below & allPins<N>();
}

}  // namespace sse2
#endif

// Bit c set where pin c is not below the limit, exactly as isBelow()
// decides, for a positive normal limit whose significand ends in 48 zero
// bits (320 does): bytes 6 to 9 of a pin (the top 16 significand bits
// under the sign and exponent) form one signed 32-bit key, which orders
// every encoding but those with the sign set and the largest exponent;
// those are decided exactly.
template <std::size_t N>
std::uint32_t notBelowMask(const PinValue* pins, const PinValue& limit) {
  static_assert(N >= 1 && N <= 32);
#if FRAME_HAS_SSE2_FORMS
  if (useSse2) {
    std::uint32_t suspects;
    const std::uint32_t mask =
        sse2::notBelowMask<N>(pins, static_cast<std::int32_t>(topWord(limit)), suspects);
    return suspects != 0 ? settleLargestNegatives(pins, mask, suspects) : mask;
  }
#endif
  return notBelowMaskScalar<N>(pins, limit);
}

}  // namespace frame

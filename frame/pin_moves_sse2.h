// The SSE2 form of the byte moves (pin_moves.h): 16-byte integer moves,
// for a processor with SSE2 but without AVX2. A run of pins shorter than
// one piece takes the plain form. Integer instructions only: the x87 state
// and MXCSR stay as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/forms.h"
#include "frame/pin.h"
#include "frame/pin_mask.h"
#include "frame/pin_moves_plain.h"

#if FRAME_HAS_SSE2_FORMS
#include <immintrin.h>

namespace frame::sse2 {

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
__attribute__((target("sse2"), noinline)) void blendExceptHeld(PinValue* out, const PinValue* in,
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

// Four pins a step: their keys side by side, compared at once.
template <std::size_t N>
__attribute__((target("sse2"), noinline)) std::uint32_t notBelowKeys(const PinValue* pins,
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

// Each piece of `to` is the piece of `from` under the mask of `chosen`.
template <std::size_t N>
__attribute__((target("sse2"), noinline)) void selectPins(PinValue* to, const PinValue* from,
                                                          std::uint32_t chosen) {
  using M = HeldMasks<N>;
  auto* t = reinterpret_cast<unsigned char*>(to);
  const auto* f = reinterpret_cast<const unsigned char*>(from);
  const auto piece = [&](std::size_t j) __attribute__((target("sse2"))) {
    return _mm_and_si128(heldMask<N>(j, chosen),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + M::offset(j))));
  };
  __m128i r[M::kPieces];
#pragma GCC unroll 32
  for (std::size_t j = 0; j < M::kPieces; ++j) r[j] = piece(j);
#pragma GCC unroll 32
  for (std::size_t j = 0; j < M::kPieces; ++j)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t + M::offset(j)), r[j]);
}

}  // namespace frame::sse2
#endif

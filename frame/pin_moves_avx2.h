// The AVX2 form of the byte moves (pin_moves.h): 32-byte moves, keys
// compared eight at a time, blends by masks computed from the bits, for a
// processor with AVX2 whose system keeps its registers. A run of pins
// shorter than one piece takes the SSE2 form. The Inline functions are the
// moves as inline code, for a function that runs in the lanes itself, such
// as a block's whole cycle. Integer instructions only: the x87 state and
// MXCSR stay as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/forms.h"
#include "frame/pin.h"
#include "frame/pin_mask.h"
#include "frame/pin_moves_plain.h"
#include "frame/pin_moves_sse2.h"

#if FRAME_HAS_SSE2_FORMS
#include <immintrin.h>

namespace frame::avx2 {
// A 32-bit constant in every lane, read from memory as an operand: built
// in a register, each would take a move and a broadcast, on the pipes that
// the shuffles need.
template <std::int32_t V>
struct alignas(32) Splat {
  std::int32_t lanes[8] = {V, V, V, V, V, V, V, V};
};
template <std::int32_t V>
inline constexpr Splat<V> kSplat{};
template <std::int32_t V>
__attribute__((target("avx2"), always_inline)) inline __m256i splat() {
  const auto* p = reinterpret_cast<const __m256i*>(kSplat<V>.lanes);
  asm("" : "+r"(p));  // the compiler cannot see the value, so it reads it
  return _mm256_load_si256(p);
}

// As the SSE2 forms, 32 bytes a move. (The Inline forms are the moves as
// inline code, for a function that runs in the lanes itself, such as a
// block's whole cycle.)
template <std::size_t Bytes>
__attribute__((target("avx2"), always_inline)) inline void copyBytesInline(void* to, const void* from) {
  static_assert(Bytes >= 32);
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  // The last piece is loaded first: where it overlaps the one before it,
  // a load after that one's store would wait for it.
  const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + Bytes - 32));
#pragma GCC unroll 16
  for (std::size_t i = 0; i + 32 < Bytes; i += 32)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + Bytes - 32), last);
}

template <std::size_t Bytes>
__attribute__((target("avx2"), noinline)) void copyBytes(void* to, const void* from) {
  copyBytesInline<Bytes>(to, from);
}

template <std::size_t Bytes>
__attribute__((target("avx2"), always_inline)) inline bool sameBytesInline(const void* a, const void* b) {
  static_assert(Bytes >= 32);
  const auto* p = static_cast<const unsigned char*>(a);
  const auto* q = static_cast<const unsigned char*>(b);
  const auto at = [](const unsigned char* x) { return reinterpret_cast<const __m256i*>(x); };
  __m256i all =
      _mm256_cmpeq_epi8(_mm256_loadu_si256(at(p + Bytes - 32)), _mm256_loadu_si256(at(q + Bytes - 32)));
#pragma GCC unroll 16
  for (std::size_t i = 0; i + 32 < Bytes; i += 32)
    all = _mm256_and_si256(all,
                           _mm256_cmpeq_epi8(_mm256_loadu_si256(at(p + i)), _mm256_loadu_si256(at(q + i))));
  return _mm256_movemask_epi8(all) == -1;
}

template <std::size_t Bytes>
__attribute__((target("avx2"), noinline)) bool sameBytes(const void* a, const void* b) {
  return sameBytesInline<Bytes>(a, b);
}

// N pins as 32-byte pieces: at 0, 32, 64 and so on, and where 10 N is no
// multiple of 32 one more that ends at the last byte. For each byte of a
// piece, which byte of a 32-bit word of pin bits holds its pin's bit, and
// that bit alone: a byte's mask is then one shuffle of the word, an and
// and a comparison, without a table indexed by the bits.
template <std::size_t N>
struct Pieces {
  static_assert(10 * N >= 32 && N <= 32);
  static constexpr std::size_t kCount = (10 * N + 31) / 32;
  static constexpr std::size_t offset(std::size_t j) { return j + 1 < kCount ? 32 * j : 10 * N - 32; }
  alignas(32) unsigned char byteOf[kCount][32];
  alignas(32) unsigned char bitOf[kCount][32];
  // Which byte of its pin each byte of a piece is: one shuffle of a pin
  // value makes the piece of a run of it.
  alignas(32) unsigned char inPin[kCount][32];
  constexpr Pieces() : byteOf{}, bitOf{}, inPin{} {
    for (std::size_t j = 0; j < kCount; ++j)
      for (std::size_t b = 0; b < 32; ++b) {
        const std::size_t pin = (offset(j) + b) / 10;
        byteOf[j][b] = static_cast<unsigned char>(pin / 8);
        bitOf[j][b] = static_cast<unsigned char>(1u << pin % 8);
        inPin[j][b] = static_cast<unsigned char>((offset(j) + b) % 10);
      }
  }
};
template <std::size_t N>
inline constexpr Pieces<N> kPieces{};

template <std::size_t N>
__attribute__((target("avx2"), always_inline)) inline __m256i load(const void* base, std::size_t j) {
  return _mm256_loadu_si256(
      reinterpret_cast<const __m256i*>(static_cast<const unsigned char*>(base) + Pieces<N>::offset(j)));
}

template <std::size_t N>
__attribute__((target("avx2"), always_inline)) inline void store(void* base, std::size_t j, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(static_cast<unsigned char*>(base) + Pieces<N>::offset(j)),
                      v);
}

// All ones in the bytes of piece j whose pin has its bit set in `bits`
// (the word of pin bits in every lane).
template <std::size_t N>
__attribute__((target("avx2"), always_inline)) inline __m256i pieceMask(std::size_t j, __m256i bits) {
  const __m256i bit = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPieces<N>.bitOf[j]));
  const __m256i byte =
      _mm256_shuffle_epi8(bits, _mm256_load_si256(reinterpret_cast<const __m256i*>(kPieces<N>.byteOf[j])));
  return _mm256_cmpeq_epi8(_mm256_and_si256(byte, bit), bit);
}

// Piece by piece, each loaded, blended and stored to both; no branch, as
// what is held varies from call to call. A last piece that overlaps the
// one before it is loaded first: loaded after that one's store, it would
// read bytes still in flight, which a load that only partly overlaps a
// store waits for. It stores the same bytes again.
template <std::size_t N>
__attribute__((target("avx2"), always_inline)) inline void passExceptHeldInline(PinValue* out,
                                                                                const PinValue* in,
                                                                                PinValue* kept,
                                                                                std::uint32_t held) {
  constexpr std::size_t kLast = Pieces<N>::kCount - 1;
  const __m256i bits = _mm256_set1_epi32(static_cast<std::int32_t>(held));
  const auto piece = [&](std::size_t j) __attribute__((target("avx2"))) {
    return _mm256_blendv_epi8(load<N>(in, j), load<N>(kept, j), pieceMask<N>(j, bits));
  };
  const __m256i last = piece(kLast);
#pragma GCC unroll 16
  for (std::size_t j = 0; j < kLast; ++j) {
    const __m256i r = piece(j);
    store<N>(out, j, r);
    store<N>(kept, j, r);
  }
  store<N>(out, kLast, last);
  store<N>(kept, kLast, last);
}

template <std::size_t N>
__attribute__((target("avx2"), noinline)) void passExceptHeld(PinValue* out, const PinValue* in,
                                                              PinValue* kept, std::uint32_t held) {
  passExceptHeldInline<N>(out, in, kept, held);
}

// Each piece of `to` is the piece of `from` under the mask of `chosen`.
// In place, a last piece that overlaps the one before it is loaded first,
// as above.
template <std::size_t N>
__attribute__((target("avx2"), noinline)) void selectPins(PinValue* to, const PinValue* from,
                                                          std::uint32_t chosen) {
  constexpr std::size_t kLast = Pieces<N>::kCount - 1;
  const __m256i bits = _mm256_set1_epi32(static_cast<std::int32_t>(chosen));
  const auto piece = [&](std::size_t j) __attribute__((target("avx2"))) {
    return _mm256_and_si256(load<N>(from, j), pieceMask<N>(j, bits));
  };
  const __m256i last = piece(kLast);
#pragma GCC unroll 16
  for (std::size_t j = 0; j < kLast; ++j) store<N>(to, j, piece(j));
  store<N>(to, kLast, last);
}

// Every 32-byte piece of N pins that each hold `Level` or 0, for each
// choice of the four pins it holds parts of (every piece starts at an even
// byte of a pin, so its 32 bytes end within the third pin after it): a
// choice of outputs is then one load and one store a piece, and costs the
// same whichever pins are chosen.
template <std::size_t N, PinValue Level>
struct LevelPieces {
  using P = Pieces<N>;
  static constexpr unsigned first(std::size_t j) { return static_cast<unsigned>(P::offset(j) / 10); }
  alignas(32) unsigned char pieces[P::kCount][16][32];
  constexpr LevelPieces() : pieces{} {
    for (std::size_t j = 0; j < P::kCount; ++j)
      for (unsigned k = 0; k < 16; ++k)
        for (std::size_t b = 0; b < 32; ++b) {
          const std::size_t at = P::offset(j) + b;
          pieces[j][k][b] = (k >> (at / 10 - first(j)) & 1u) != 0 ? Level.bytes[at % 10] : 0;
        }
  }
  static constexpr bool holdsFourPins() {
    for (std::size_t j = 0; j < P::kCount; ++j)
      if ((P::offset(j) + 31) / 10 - first(j) > 3) return false;
    return true;
  }
  static_assert(holdsFourPins());
};
template <std::size_t N, PinValue Level>
inline constexpr LevelPieces<N, Level> kLevelPieces{};

template <std::size_t N, PinValue Level>
__attribute__((target("avx2"), noinline)) void levelPins(PinValue* to, std::uint32_t chosen) {
  using L = LevelPieces<N, Level>;
#pragma GCC unroll 16
  for (std::size_t j = 0; j < Pieces<N>::kCount; ++j)
    store<N>(to, j,
             _mm256_load_si256(reinterpret_cast<const __m256i*>(
                 kLevelPieces<N, Level>.pieces[j][(chosen >> L::first(j)) & 15])));
}

// The value comes as its words; in both lanes, it is shuffled into the
// pieces of a run of it.
template <std::size_t N>
__attribute__((target("avx2"), always_inline)) inline void keepOrSetInline(PinValue* pins, std::uint32_t keep,
                                                                           std::uint32_t set,
                                                                           PinWords value) {
  constexpr std::size_t kLast = Pieces<N>::kCount - 1;
  const __m256i one = _mm256_broadcastsi128_si256(
      _mm_insert_epi16(_mm_insert_epi32(_mm_cvtsi32_si128(value.low), value.high, 1), value.top, 4));
  const __m256i kept = _mm256_set1_epi32(static_cast<std::int32_t>(keep)),
                given = _mm256_set1_epi32(static_cast<std::int32_t>(set));
  const auto piece = [&](std::size_t j) __attribute__((target("avx2"))) {
    const __m256i run =
        _mm256_shuffle_epi8(one, _mm256_load_si256(reinterpret_cast<const __m256i*>(kPieces<N>.inPin[j])));
    return _mm256_blendv_epi8(_mm256_and_si256(load<N>(pins, j), pieceMask<N>(j, kept)), run,
                              pieceMask<N>(j, given));
  };
  const __m256i last = piece(kLast);
#pragma GCC unroll 16
  for (std::size_t j = 0; j < kLast; ++j) store<N>(pins, j, piece(j));
  store<N>(pins, kLast, last);
}

// The value is loaded as its words, each from one store of a value frame
// code made.
template <std::size_t N>
__attribute__((target("avx2"), noinline)) void keepOrSet(PinValue* pins, std::uint32_t keep,
                                                         std::uint32_t set, const PinValue& value) {
  keepOrSetInline<N>(pins, keep, set, wordsOf(value));
}

// The keys (bytes 6 to 9) of pins c to c + 7, pin c + i in lane i. Each
// 16-byte load holds the keys of two pins, at its bytes 2 and 12, and no
// byte outside the eight pins. With `four`, pins c to c + 3 only, their
// keys in lanes 0 to 3 and again in 4 to 7, and no byte read past pin c + 3.
template <bool four = false>
__attribute__((target("avx2"), always_inline)) inline __m256i keysOf8(const PinValue* pins) {
  const auto* p = reinterpret_cast<const unsigned char*>(pins);
  const auto* upper = four ? p : p + 40;
  const auto at = [](const unsigned char* q) { return reinterpret_cast<const __m128i*>(q); };
  const __m256i pairs01 = _mm256_set_m128i(_mm_loadu_si128(at(upper + 4)), _mm_loadu_si128(at(p + 4)));
  const __m256i pairs23 = _mm256_set_m128i(_mm_loadu_si128(at(upper + 24)), _mm_loadu_si128(at(p + 24)));
  // pairs01: pins 0, 1 | 4, 5; pairs23: pins 2, 3 | 6, 7
  const __m256i pick = _mm256_setr_epi8(2, 3, 4, 5, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                        2, 3, 4, 5, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1);
  return _mm256_unpacklo_epi64(_mm256_shuffle_epi8(pairs01, pick), _mm256_shuffle_epi8(pairs23, pick));
}

// Eight pins a step, four in a last step where N is no multiple of 8.
template <std::size_t N>
__attribute__((target("avx2"), noinline)) std::uint32_t notBelowKeys(const PinValue* pins,
                                                                     std::int32_t limitKey,
                                                                     std::uint32_t& suspects) {
  static_assert(N % 4 == 0 && N <= 32);
  const __m256i limit = _mm256_set1_epi32(limitKey), exponent = _mm256_set1_epi32(0x7FFF0000),
                zero = _mm256_setzero_si256(), largestNegative = _mm256_set1_epi32(0xFFFF);
  std::uint32_t below = 0, suspect = 0;
  const auto step = [&](std::size_t c, __m256i keys) __attribute__((target("avx2"))) {
    // Supported: the integer bit (moved to the sign) set, or the exponent 0.
    const __m256i supported = _mm256_or_si256(_mm256_slli_epi32(keys, 16),
                                              _mm256_cmpeq_epi32(_mm256_and_si256(keys, exponent), zero));
    const __m256i lt = _mm256_and_si256(_mm256_cmpgt_epi32(limit, keys), supported);
    below |= static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(lt))) << c;
    suspect |= static_cast<std::uint32_t>(_mm256_movemask_ps(
                   _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_srli_epi32(keys, 16), largestNegative))))
               << c;
  };
#pragma GCC unroll 4
  for (std::size_t c = 0; c + 8 <= N; c += 8) step(c, keysOf8(pins + c));
  if constexpr (N % 8 != 0) step(N - 4, keysOf8<true>(pins + N - 4));
  suspects = suspect & allPins<N>();
  return ~below & allPins<N>();
}

}  // namespace frame::avx2
#endif

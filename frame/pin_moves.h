// The byte moves blocks are made of: copy or compare a run of pins, pass
// readings but the held ones, choose pins from a run or a value by a bit
// mask, classify a run of pins against a limit. Each move has a plain form,
// a form with SSE2 16-byte integer moves and, where it pays, one with AVX2
// 32-byte moves; the form is chosen once, when the library is loaded, from
// the processor's CPUID and XGETBV bits (a test build may force the plain
// or the SSE2 forms, below). All give the same bytes, touch no byte
// outside the pins named and leave the x87 state and MXCSR alone: integer
// vector moves change neither (MMX would change the x87 tag word and is
// never used).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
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

}  // namespace sse2

namespace avx2 {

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

}  // namespace avx2

#endif

// Whether the SSE2 forms and the AVX2 forms run: decided once, when the
// library is loaded, from this processor's CPUID and XGETBV bits. A test
// build may cap the choice when it is compiled, never at run time:
// FRAME_TEST_PLAIN_FORMS runs the plain forms, as a processor without SSE2
// would, and FRAME_TEST_SSE2_FORMS the SSE2 forms (where the processor has
// SSE2), as one without AVX2 would.
#if defined(FRAME_TEST_PLAIN_FORMS) && defined(FRAME_TEST_SSE2_FORMS)
#error "a test build forces one form: FRAME_TEST_PLAIN_FORMS or FRAME_TEST_SSE2_FORMS"
#endif
#if FRAME_HAS_SSE2_FORMS && !defined(FRAME_TEST_PLAIN_FORMS)
inline const bool useSse2 = hasSse2(readCpuFeatures());
#else
inline constexpr bool useSse2 = false;  // no x86, or a build that tests the plain forms
#endif
#if FRAME_HAS_SSE2_FORMS && !defined(FRAME_TEST_PLAIN_FORMS) && !defined(FRAME_TEST_SSE2_FORMS)
inline const bool useAvx2 = hasAvx2(readCpuFeatures());
#else
inline constexpr bool useAvx2 = false;  // no x86, or a build that tests the plain or the SSE2 forms
#endif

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
void selectPins(PinValue* to, const PinValue* from, std::uint32_t chosen) {
  for (unsigned c = 0; c < N; ++c) to[c] = (chosen >> c & 1u) != 0 ? from[c] : PinValue{};
}

template <std::size_t N>
void keepOrSet(PinValue* pins, std::uint32_t keep, std::uint32_t set, const PinValue& value) {
  plain::selectPins<N>(pins, pins, keep | set);
  forEachBit(set & allPins<N>(), [&](unsigned c) { pins[c] = value; });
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

}  // namespace sse2

namespace avx2 {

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

// The value is read in the pieces a caller stores one (four, four and two
// bytes), so that each load takes its bytes from a store still in flight;
// in both lanes, it is shuffled into the pieces of a run of it.
template <std::size_t N>
__attribute__((target("avx2"), always_inline)) inline void keepOrSetInline(PinValue* pins, std::uint32_t keep,
                                                                           std::uint32_t set,
                                                                           const PinValue& value) {
  constexpr std::size_t kLast = Pieces<N>::kCount - 1;
  std::int32_t low, high;
  std::int16_t top;
  std::memcpy(&low, value.bytes, 4);
  std::memcpy(&high, value.bytes + 4, 4);
  std::memcpy(&top, value.bytes + 8, 2);
  const __m256i one = _mm256_broadcastsi128_si256(
      _mm_insert_epi16(_mm_insert_epi32(_mm_cvtsi32_si128(low), high, 1), top, 4));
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

template <std::size_t N>
__attribute__((target("avx2"), noinline)) void keepOrSet(PinValue* pins, std::uint32_t keep,
                                                         std::uint32_t set, const PinValue& value) {
  keepOrSetInline<N>(pins, keep, set, value);
}

}  // namespace avx2
#endif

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
    return sse2::passExceptHeld<N>(out, in, kept, held);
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

namespace avx2 {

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
__attribute__((target("avx2"), noinline)) std::uint32_t notBelowMask(const PinValue* pins,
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

}  // namespace avx2
#endif

// Bit c set where pin c is not below the limit, exactly as isBelow()
// decides, for a positive normal limit whose significand ends in 48 zero
// bits (320 does): bytes 6 to 9 of a pin (the top 16 significand bits
// under the sign and exponent) form one signed 32-bit key, which orders
// every encoding but those with the sign set and the largest exponent;
// those are decided exactly.
template <std::size_t N>
__attribute__((always_inline)) inline std::uint32_t notBelowMask(const PinValue* pins,
                                                                 const PinValue& limit) {
  static_assert(N >= 1 && N <= 32);
#if FRAME_HAS_SSE2_FORMS
  if (useSse2) {
    std::uint32_t suspects;
    const auto limitKey = static_cast<std::int32_t>(topWord(limit));
    std::uint32_t mask;
    if constexpr (N % 4 == 0) {
      mask = useAvx2 ? avx2::notBelowMask<N>(pins, limitKey, suspects)
                     : sse2::notBelowMask<N>(pins, limitKey, suspects);
    } else {
      mask = sse2::notBelowMask<N>(pins, limitKey, suspects);
    }
    return suspects != 0 ? settleLargestNegatives(pins, mask, suspects) : mask;
  }
#endif
  return notBelowMaskScalar<N>(pins, limit);
}

}  // namespace frame

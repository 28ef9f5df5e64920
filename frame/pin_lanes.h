// Readings of eight pins at a time, from their top bytes side by side in
// the 32-bit lanes of an AVX2 register where the processor has them, so
// that a block can decide eight channels at once, without a branch and
// without the FPU. The lanes are chosen once, when the library is loaded
// (never in a build with FRAME_PLAIN_FORMS defined); without them, the
// plain form leaves the decision to the FPU. Integer instructions only:
// the x87 state and MXCSR stay as they are.
#pragma once

#include <cstdint>

#include "frame/cpu.h"
#include "frame/pin.h"
#include "frame/pin_moves.h"

#if FRAME_HAS_SSE2_FORMS
#include <immintrin.h>
#endif

namespace frame {

// A pin's top 32 bits, bytes 6 to 9: sign, exponent and the top 16
// significand bits, the explicit integer bit among them.
struct PinKey {
  std::uint32_t bits;

  constexpr std::int32_t exponent() const { return static_cast<std::int32_t>(bits >> 16 & 0x7FFF); }
  constexpr std::int32_t top() const { return static_cast<std::int32_t>(bits & 0xFFFF); }
  constexpr bool negative() const { return (bits >> 31) != 0; }
  // A number to 16 significand bits: a normal value small enough that no
  // sum of two overflows, or a zero or denormal.
  constexpr bool number() const { return exponent() < 0x7FFD && (exponent() == 0 || (bits & 0x8000) != 0); }
  // Unordered whatever the low bytes hold: the largest exponent with top
  // bits other than those of an infinity, that is a NaN or an unsupported
  // encoding.
  constexpr bool unordered() const { return exponent() == 0x7FFF && top() != 0x8000; }
};

constexpr PinKey keyOf(const PinValue& v) { return {topWord(v)}; }

// What the keys of x, a and t tell of whether fl(a - t) <= x <= fl(a + t),
// with both sums rounded to any precision of 24 bits or more in any
// rounding mode and compared as the FPU compares, anything unordered
// failing.
enum class Band : std::uint8_t { Inside, Outside, Unsure };

// The three values are read in units of 2^-15 of the binade of the largest
// exponent among them: 2^(e - 16383 - 15). Each is then known to less than
// one unit; a sum lies below 2^(e - 16383 + 2), so rounding it to 24 bits
// or more moves it by less than 1/64 of one. The estimate decides a side
// of the band when it clears it by 4 units or more. Zeros and denormals
// count as less than one unit only where e exceeds 16.
constexpr Band bandOf(PinKey x, PinKey a, PinKey t) {
  if (x.unordered() || a.unordered() || t.unordered()) return Band::Outside;
  if (!x.number() || !a.number() || !t.number()) return Band::Unsure;
  std::int32_t e = x.exponent();
  if (a.exponent() > e) e = a.exponent();
  if (t.exponent() > e) e = t.exponent();
  if (e <= 16) return Band::Unsure;
  const auto units = [e](PinKey k) {
    const std::int32_t shift = e - k.exponent();
    const std::int32_t v = shift >= 32 ? 0 : k.top() >> shift;
    return k.negative() ? -v : v;
  };
  const std::int32_t aboveTop = units(x) - units(a) - units(t);     // x - (a + t)
  const std::int32_t aboveBottom = units(x) - units(a) + units(t);  // x - (a - t)
  if (aboveTop >= 4 || aboveBottom <= -4) return Band::Outside;
  if (aboveTop <= -4 && aboveBottom >= 4) return Band::Inside;
  return Band::Unsure;
}

#if FRAME_HAS_SSE2_FORMS
namespace avx2 {

__attribute__((target("avx2"), always_inline)) inline std::uint32_t signs(__m256i v) {
  return static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(v)));
}

// A value's top bits in units of 2^-15 of the binade of exponent e, signed.
__attribute__((target("avx2"), always_inline)) inline __m256i units(__m256i top, __m256i e, __m256i exponent,
                                                                    __m256i negative) {
  const __m256i v = _mm256_srlv_epi32(top, _mm256_sub_epi32(e, exponent));
  return _mm256_sub_epi32(_mm256_xor_si256(v, negative), negative);
}

// Unordered keys: the largest exponent, with top bits other than 0x8000
// (a key shifted left by one other than 0xFFFF0000).
__attribute__((target("avx2"), always_inline)) inline __m256i unordered(__m256i shiftedKey,
                                                                        __m256i exponent) {
  return _mm256_andnot_si256(
      _mm256_cmpeq_epi32(shiftedKey, _mm256_set1_epi32(static_cast<std::int32_t>(0xFFFF0000u))),
      _mm256_cmpeq_epi32(exponent, _mm256_set1_epi32(0x7FFF)));
}

// bandOf() for eight channels against one tolerance key that is a number.
// True when every channel is decided, with the outside ones in `outside`.
__attribute__((target("avx2"), noinline)) inline bool bandOf8(const PinValue* x, const PinValue* a, PinKey t,
                                                              std::uint32_t& outside) {
  const __m256i kx = keysOf8(x), ka = keysOf8(a);
  // A key shifted left by one has lost its sign and kept the rest.
  const __m256i wx = _mm256_slli_epi32(kx, 1), wa = _mm256_slli_epi32(ka, 1);
  const __m256i ex = _mm256_srli_epi32(wx, 17), ea = _mm256_srli_epi32(wa, 17);
  const __m256i et = _mm256_set1_epi32(t.exponent());
  const __m256i e = _mm256_max_epi32(_mm256_max_epi32(ex, ea), et);
  const __m256i topBits = _mm256_set1_epi32(0xFFFF);
  const __m256i difference =
      _mm256_sub_epi32(units(_mm256_and_si256(kx, topBits), e, ex, _mm256_srai_epi32(kx, 31)),
                       units(_mm256_and_si256(ka, topBits), e, ea, _mm256_srai_epi32(ka, 31)));
  const __m256i ut = units(_mm256_set1_epi32(t.top()), e, et, _mm256_set1_epi32(t.negative() ? -1 : 0));
  const __m256i aboveTop = _mm256_sub_epi32(difference, ut), aboveBottom = _mm256_add_epi32(difference, ut);
  const __m256i three = _mm256_set1_epi32(3), minusThree = _mm256_set1_epi32(-3);
  const std::uint32_t outsideBySums = signs(
      _mm256_or_si256(_mm256_cmpgt_epi32(aboveTop, three), _mm256_cmpgt_epi32(minusThree, aboveBottom)));
  const std::uint32_t insideBySums = signs(
      _mm256_and_si256(_mm256_cmpgt_epi32(minusThree, aboveTop), _mm256_cmpgt_epi32(aboveBottom, three)));
  // Numbers: the integer bit (a key's bit 15) set or the exponent 0, no
  // exponent beyond 0x7FFC (the tolerance's is none), and the largest
  // exponent past 16.
  const __m256i zero = _mm256_setzero_si256();
  const std::uint32_t numbers =
      signs(_mm256_and_si256(_mm256_or_si256(_mm256_slli_epi32(kx, 16), _mm256_cmpeq_epi32(ex, zero)),
                             _mm256_or_si256(_mm256_slli_epi32(ka, 16), _mm256_cmpeq_epi32(ea, zero)))) &
      ~signs(_mm256_cmpgt_epi32(e, _mm256_set1_epi32(0x7FFC))) &
      signs(_mm256_cmpgt_epi32(e, _mm256_set1_epi32(16)));
  outside = signs(_mm256_or_si256(unordered(wx, ex), unordered(wa, ea))) | (numbers & outsideBySums);
  return (outside | (numbers & insideBySums)) == 0xFF;
}

}  // namespace avx2
#endif

// Bit c of `outside` set where reading x[c] lies outside the band
// fl(a[c] - t) to fl(a[c] + t), for eight channels, as the FPU's sums and
// quiet comparisons in any precision and rounding mode would find. False
// where a channel lies too close to an edge to tell from the keys (or the
// processor lacks the lanes for this), and the FPU must decide.
inline bool bandByKeys8(const PinValue* x, const PinValue* a, const PinValue& t, std::uint32_t& outside) {
#if FRAME_HAS_SSE2_FORMS
  if (useAvx2) {
    const PinKey tolerance = keyOf(t);
    if (tolerance.unordered()) {  // every sum is a NaN
      outside = 0xFF;
      return true;
    }
    return tolerance.number() && avx2::bandOf8(x, a, tolerance, outside);
  }
#endif
  (void)x, (void)a, (void)t, (void)outside;
  return false;
}

}  // namespace frame

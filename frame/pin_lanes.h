// Readings of eight pins at a time, from their top bytes (or, for pins
// that hold integers, all their bytes) side by side in the 32-bit lanes of
// an AVX2 register where the processor has them, so that a block can
// decide eight channels at once, without a branch and without the FPU.
// The lanes are chosen once, when the library is loaded, with the AVX2
// forms of the byte moves (never in a test build that forces the plain or
// the SSE2 forms); without them, the plain form leaves the decision to the
// FPU. Each reading has an inline form, for a block's own function in the
// lanes, and a form to call. Integer instructions only: the x87 state and
// MXCSR stay as they are.
#pragma once

#include <cstdint>

#include "frame/forms.h"
#include "frame/pin.h"
#include "frame/pin_moves_avx2.h"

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

// Unordered keys: the largest exponent, with top bits other than 0x8000
// (a key shifted left by one other than 0xFFFF0000).
__attribute__((target("avx2"), always_inline)) inline __m256i unordered(__m256i shiftedKey,
                                                                        __m256i exponent) {
  return _mm256_andnot_si256(_mm256_cmpeq_epi32(shiftedKey, splat<static_cast<std::int32_t>(0xFFFF0000u)>()),
                             _mm256_cmpeq_epi32(exponent, splat<0x7FFF>()));
}

// bandOf() for eight channels against one tolerance key that is a number.
// True when every channel is decided, with the outside ones in `outside`.
__attribute__((target("avx2"), always_inline)) inline bool bandOf8Inline(const PinValue* x, const PinValue* a,
                                                                         PinKey t, std::uint32_t& outside) {
  const __m256i kx = keysOf8(x), ka = keysOf8(a);
  const __m256i zero = _mm256_setzero_si256();
  // A key shifted left by one has lost its sign and kept the rest; by 16,
  // it holds the top bits alone, the integer bit in the sign.
  const __m256i wx = _mm256_slli_epi32(kx, 1), wa = _mm256_slli_epi32(ka, 1);
  const __m256i ex = _mm256_srli_epi32(wx, 17), ea = _mm256_srli_epi32(wa, 17);
  const __m256i hx = _mm256_slli_epi32(kx, 16), ha = _mm256_slli_epi32(ka, 16);
  const __m256i et = _mm256_set1_epi32(t.exponent());
  const __m256i e = _mm256_max_epi32(_mm256_max_epi32(ex, ea), et);
  // The top bits in units of the binade of e: shifted right by 16 more
  // than e exceeds their exponent (32 or more clears them), then signed.
  const __m256i e16 = _mm256_add_epi32(e, splat<16>());
  const auto units = [&](__m256i high, __m256i exponent, __m256i key) __attribute__((target("avx2"))) {
    return _mm256_sign_epi32(_mm256_srlv_epi32(high, _mm256_sub_epi32(e16, exponent)), key);
  };
  const __m256i difference = _mm256_sub_epi32(units(hx, ex, kx), units(ha, ea, ka));
  const __m256i ut = units(_mm256_set1_epi32(static_cast<std::int32_t>(t.bits << 16)), et,
                           _mm256_set1_epi32(static_cast<std::int32_t>(t.bits)));
  const __m256i aboveTop = _mm256_sub_epi32(difference, ut), aboveBottom = _mm256_add_epi32(difference, ut);
  const __m256i three = splat<3>(), minusThree = splat<-3>();
  // Numbers, in the sign bits: the integer bit set or the exponent 0, no
  // exponent beyond 0x7FFC (the tolerance's is none), and the largest
  // exponent past 16.
  const __m256i numbers = _mm256_and_si256(
      _mm256_and_si256(_mm256_or_si256(hx, _mm256_cmpeq_epi32(ex, zero)),
                       _mm256_or_si256(ha, _mm256_cmpeq_epi32(ea, zero))),
      _mm256_andnot_si256(_mm256_cmpgt_epi32(e, splat<0x7FFC>()), _mm256_cmpgt_epi32(e, splat<16>())));
  const __m256i out = _mm256_or_si256(
      _mm256_or_si256(unordered(wx, ex), unordered(wa, ea)),
      _mm256_and_si256(numbers, _mm256_or_si256(_mm256_cmpgt_epi32(aboveTop, three),
                                                _mm256_cmpgt_epi32(minusThree, aboveBottom))));
  const __m256i in = _mm256_and_si256(numbers, _mm256_and_si256(_mm256_cmpgt_epi32(minusThree, aboveTop),
                                                                _mm256_cmpgt_epi32(aboveBottom, three)));
  outside = signs(out);
  return signs(_mm256_or_si256(out, in)) == 0xFF;
}

// Whether all eight pins are finite as isFinite() decides: the exponent 0,
// or the integer bit set and the exponent below the largest.
__attribute__((target("avx2"), always_inline)) inline bool finite8Inline(const PinValue* pins) {
  const __m256i keys = keysOf8(pins);
  const __m256i exponent = _mm256_srli_epi32(_mm256_slli_epi32(keys, 1), 17);
  const __m256i finite = _mm256_andnot_si256(
      _mm256_cmpeq_epi32(exponent, splat<0x7FFF>()),
      _mm256_or_si256(_mm256_slli_epi32(keys, 16), _mm256_cmpeq_epi32(exponent, _mm256_setzero_si256())));
  return signs(finite) == 0xFF;
}

__attribute__((target("avx2"), noinline)) inline bool bandOf8(const PinValue* x, const PinValue* a, PinKey t,
                                                              std::uint32_t& outside) {
  return bandOf8Inline(x, a, t, outside);
}

// Pins c to c + 7 as three words each, pin c + i in lane i: bytes 0 to 3,
// bytes 4 to 7 and, in the low half of the third, bytes 8 and 9 (the
// sign and the exponent; the high half holds bytes of the next pin).
// Each 16-byte load begins at a pin, but the last, which ends at the
// last byte and is shifted down, so that no byte past pin c + 7 is read.
struct Words8 {
  __m256i low, high, top;
};

__attribute__((target("avx2"), always_inline)) inline Words8 wordsOf8(const PinValue* pins) {
  const auto* p = reinterpret_cast<const unsigned char*>(pins);
  const auto at = [p](int offset) { return reinterpret_cast<const __m128i*>(p + offset); };
  const __m256i p04 = _mm256_set_m128i(_mm_loadu_si128(at(40)), _mm_loadu_si128(at(0))),
                p15 = _mm256_set_m128i(_mm_loadu_si128(at(50)), _mm_loadu_si128(at(10))),
                p26 = _mm256_set_m128i(_mm_loadu_si128(at(60)), _mm_loadu_si128(at(20))),
                p37 = _mm256_set_m128i(_mm_srli_si128(_mm_loadu_si128(at(64)), 6), _mm_loadu_si128(at(30)));
  // Per 128-bit lane, words 0 to 2 of pins 0 to 3 (4 to 7), transposed.
  const __m256i lowHigh01 = _mm256_unpacklo_epi32(p04, p15), lowHigh23 = _mm256_unpacklo_epi32(p26, p37);
  const __m256i top01 = _mm256_unpackhi_epi32(p04, p15), top23 = _mm256_unpackhi_epi32(p26, p37);
  return {_mm256_unpacklo_epi64(lowHigh01, lowHigh23), _mm256_unpackhi_epi64(lowHigh01, lowHigh23),
          _mm256_unpacklo_epi64(top01, top23)};
}

// exactInt32() in eight lanes, and the comparisons with two limits: bit c
// of `a` (of `b`) set where pin c is 0 or above limitA (limitB). True
// when all eight hold exact integers; `a` and `b` are then those of their
// values, and otherwise to be discarded.
__attribute__((target("avx2"), always_inline)) inline bool zeroOrAbove8Inline(
    const PinValue* pins, std::int32_t limitA, std::int32_t limitB, std::uint32_t& a, std::uint32_t& b) {
  const Words8 w = wordsOf8(pins);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i exponent = _mm256_and_si256(w.top, splat<0x7FFF>());
  // |v| in [1, 2^31): the integer bit set, the low 32 significand bits
  // clear, and of the high 32 the k + 1 top ones the integer (k =
  // exponent - 16383, 0 to 30), the rest clear.
  const __m256i k = _mm256_sub_epi32(exponent, splat<16383>());
  const __m256i inRange =
      _mm256_andnot_si256(_mm256_cmpgt_epi32(k, splat<30>()), _mm256_cmpgt_epi32(k, splat<-1>()));
  const __m256i fractionClear =
      _mm256_cmpeq_epi32(_mm256_sllv_epi32(w.high, _mm256_add_epi32(k, splat<1>())), zero);
  const __m256i integer =
      _mm256_and_si256(_mm256_and_si256(inRange, fractionClear), _mm256_cmpgt_epi32(zero, w.high));
  const __m256i zeros =
      _mm256_and_si256(_mm256_cmpeq_epi32(exponent, zero), _mm256_cmpeq_epi32(w.high, zero));
  const __m256i exact = _mm256_and_si256(_mm256_or_si256(integer, zeros), _mm256_cmpeq_epi32(w.low, zero));
  // The magnitude, signed by the sign bit (moved to bit 31). A shift of 32
  // or more clears a lane, so zeros read as 0.
  const __m256i n = _mm256_sign_epi32(_mm256_srlv_epi32(w.high, _mm256_sub_epi32(splat<31>(), k)),
                                      _mm256_slli_epi32(w.top, 16));
  const __m256i isZero = _mm256_cmpeq_epi32(n, zero);
  a = signs(_mm256_or_si256(isZero, _mm256_cmpgt_epi32(n, _mm256_set1_epi32(limitA))));
  b = signs(_mm256_or_si256(isZero, _mm256_cmpgt_epi32(n, _mm256_set1_epi32(limitB))));
  return signs(exact) == 0xFF;
}

__attribute__((target("avx2"), noinline)) inline bool zeroOrAbove8(const PinValue* pins, std::int32_t limitA,
                                                                   std::int32_t limitB, std::uint32_t& a,
                                                                   std::uint32_t& b) {
  return zeroOrAbove8Inline(pins, limitA, limitB, a, b);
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

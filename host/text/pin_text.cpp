#include "host/text/pin_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host::text {
namespace {

// The significand of a quiet NaN without payload: with the sign set, the
// x87's own NaN (the indefinite), which "-nan" reads to and names.
constexpr std::uint64_t kQuietNaNSignificand = 0xC000000000000000u;
constexpr std::uint64_t kInfinity = 0x8000000000000000u;
constexpr std::uint64_t kIntegerBit = 0x8000000000000000u;

const char* const kNotANumber = "is not a number";
const char* const kOutOfRange = "lies outside the range of an 80-bit value";

// The powers of ten that an 80-bit value holds exactly: 10^27 = 2^27 ·
// 5^27, and 5^27 < 2^63.
constexpr int kMaxExactPower = 27;
struct Powers {
  long double p[kMaxExactPower + 1];
  constexpr Powers() : p() {
    long double x = 1;
    for (long double& e : p) e = x, x *= 10;
  }
};
constexpr Powers kPowers;

// Whether the thread's x87 unit rounds to 64 bits, to nearest: the one
// setting under which one multiply or divide of exact values is the
// nearest 80-bit value.
bool exactFpu() {
  std::uint16_t cw;
  asm volatile("fnstcw %0" : "=m"(cw));
  return (cw & 0x0F00) == 0x0300;
}

// ---- reading

bool sameLetters(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// "nan", "inf", "infinity" in any case with an optional sign, and the
// spellings of Windows' C library.
bool special(std::string_view text, frame::PinValue& v) {
  bool negative = false;
  std::string_view t = text;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) negative = t[0] == '-', t.remove_prefix(1);
  if (sameLetters(t, "nan") || t == "1.#QNAN" || t == "1.#IND" || t == "1.#SNAN") {
    v = frame::makePinValue(negative, 0x7FFF, kQuietNaNSignificand);
    return true;
  }
  if (sameLetters(t, "inf") || sameLetters(t, "infinity") || t == "1.#INF") {
    v = frame::makePinValue(negative, 0x7FFF, kInfinity);
    return true;
  }
  return false;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "0x" and 20 hex digits: the raw bytes.
bool rawBytesText(std::string_view text, frame::PinValue& v) {
  if (text.size() != 22 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  std::uint64_t se = 0, m = 0;
  for (std::size_t i = 2; i < 22; ++i) {
    const int d = hexDigit(text[i]);
    if (d < 0) return false;
    if (i < 6)
      se = se << 4 | static_cast<unsigned>(d);
    else
      m = m << 4 | static_cast<unsigned>(d);
  }
  v = frame::makePinValue((se & 0x8000) != 0, static_cast<std::uint16_t>(se & 0x7FFF), m);
  return true;
}

// A decimal as an integer of at most 19 digits and a power of ten.
struct Decimal {
  std::uint64_t digits = 0;
  int exponent = 0;
  bool negative = false;
  int count = 0;  // the digits' own, as characters in `chars`
  char chars[20];
};

enum class Scan { Fast, Slow, Bad };

// Reads a plain decimal: an optional sign, digits with an optional point,
// an optional exponent. Fast: `d` holds its value exactly; Slow: a valid
// decimal with a nonzero digit beyond the 19th; Bad: not a decimal.
// `nonZero` tells whether any digit is other than 0.
Scan scanDecimal(std::string_view s, Decimal& d, bool& nonZero) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  d = Decimal{};
  if (i < n && (s[i] == '+' || s[i] == '-')) d.negative = s[i++] == '-';
  // The first nine digits in 32 bits, the rest in 64: the arithmetic of 64
  // bits takes several instructions here.
  std::uint32_t first = 0;
  std::uint64_t wide = 0;
  int taken = 0, shift = 0;
  bool any = false, beyond = false;
  auto take = [&](char ch) {
    const unsigned c = static_cast<unsigned>(ch - '0');
    if (taken < 9) {
      first = first * 10 + c;
    } else {
      if (taken == 9) wide = first;
      wide = wide * 10 + c;
    }
    d.chars[taken++] = ch;
  };
  for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) {
    any = true;
    if (taken == 0 && s[i] == '0') continue;
    if (taken < 19) {
      take(s[i]);
    } else {
      ++shift;  // an integer digit beyond the 19th
      beyond |= s[i] != '0';
    }
  }
  if (i < n && s[i] == '.') {
    for (++i; i < n && s[i] >= '0' && s[i] <= '9'; ++i) {
      any = true;
      if (taken == 0 && s[i] == '0') {
        --shift;  // a zero between the point and the first significant digit
      } else if (taken < 19) {
        take(s[i]), --shift;
      } else {
        beyond |= s[i] != '0';
      }
    }
  }
  if (!any) return Scan::Bad;
  int exponent = 0;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i >= n || s[i] < '0' || s[i] > '9') return Scan::Bad;
    for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i)
      if (exponent < 1'000'000) exponent = exponent * 10 + (s[i] - '0');
    if (negative) exponent = -exponent;
  }
  if (i != n) return Scan::Bad;
  nonZero = taken > 0;
  d.digits = taken <= 9 ? first : wide;
  d.count = taken;
  d.exponent = exponent + shift;
  return beyond ? Scan::Slow : Scan::Fast;
}

// n exactly. Each half goes through a 32-bit load of its own: a 64-bit
// load of a number just stored as two halves waits for both stores.
long double exactValue(std::uint64_t n) {
  const auto low = static_cast<std::uint32_t>(n), high = static_cast<std::uint32_t>(n >> 32);
  auto half = [](std::uint32_t u) {
    return static_cast<long double>(static_cast<std::int32_t>(u ^ 0x8000'0000u)) + 2147483648.0L;
  };
  if (high == 0 && low < 0x8000'0000u) return static_cast<long double>(static_cast<std::int32_t>(low));
  return half(high) * 4294967296.0L + half(low);  // exact: both terms and the sum fit 64 bits
}

// The value of `d` with one rounding, where a power of ten up to 10^27
// serves; false where none does.
[[gnu::always_inline]] inline bool fastValue(std::uint64_t digits, int exponent, bool negative,
                                             long double& x) {
  if (digits == 0) {
    x = negative ? -0.0L : 0.0L;
    return true;
  }
  // Digits to spare take a larger exponent exactly: below 10^18, ten times
  // the digits stay below 10^19 < 2^64.
  while (exponent > kMaxExactPower && digits < 1'000'000'000'000'000'000u) digits *= 10, --exponent;
  if (exponent > kMaxExactPower || exponent < -kMaxExactPower) return false;
  // Neither overflow nor a subnormal can take a second rounding: the
  // result lies between 1 / 10^27 (digits of at least 1) and 2^64 · 10^27
  // < 2^154, far inside the normal numbers of an 80-bit value (2^-16382 to
  // 2^16384), so the one rounding of the operation is the only one.
  const long double m = exactValue(digits);
  x = exponent >= 0 ? m * kPowers.p[exponent] : m / kPowers.p[-exponent];
  if (negative) x = -x;
  return true;
}

// strtold, after the text was found to be a plain decimal.
bool slowDecimal(std::string_view text, bool nonZero, frame::PinValue& v, const char** problem) {
  const std::string copy(text);
  char* end = nullptr;
  const long double x = std::strtold(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return false;
  frame::storeLongDouble(x, v);
  const frame::PinClass c = frame::classify(v);
  if (c == frame::PinClass::Infinite || (c == frame::PinClass::Zero && nonZero)) {
    if (problem) *problem = kOutOfRange;
    return false;
  }
  return true;
}

// ---- writing

std::size_t rawBytes(const frame::PinValue& v, char* out) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%04x%016llx", static_cast<unsigned>(frame::signAndExponent(v)),
                static_cast<unsigned long long>(frame::significand(v)));
  std::memcpy(out, text, 22);
  return 22;
}

std::size_t copy(char* out, const char* text) {
  const std::size_t n = std::strlen(text);
  std::memcpy(out, text, n);
  return n;
}

// The forms other than decimals; 0 for a number that is written as one.
std::size_t nonDecimal(const frame::PinValue& v, char* out) {
  const bool negative = frame::signBit(v);
  switch (frame::classify(v)) {
    case frame::PinClass::Zero:
      return copy(out, negative ? "-0" : "0");
    case frame::PinClass::Infinite:
      return copy(out, negative ? "-inf" : "inf");
    case frame::PinClass::QuietNaN:
      if (frame::significand(v) == kQuietNaNSignificand) return copy(out, negative ? "-nan" : "nan");
      return rawBytes(v, out);
    case frame::PinClass::Normal:
      return 0;
    case frame::PinClass::Denormal:
      // A pseudo-denormal (integer bit set) reads back as the normal
      // number of the same value: only its bytes keep it.
      return (frame::significand(v) & kIntegerBit) != 0 ? rawBytes(v, out) : 0;
    default:
      return rawBytes(v, out);
  }
}

// `n` digits with the first one's power of ten `e10`, trailing zeros
// dropped: plain from 1e-7 up to 1e21, scientific beyond.
std::size_t layOut(bool negative, const char* digits, int n, int e10, char* out) {
  while (n > 1 && digits[n - 1] == '0') --n;
  char* p = out;
  if (negative) *p++ = '-';
  if (e10 >= -7 && e10 < 21) {
    if (e10 < 0) {
      *p++ = '0';
      *p++ = '.';
      for (int i = 0; i < -e10 - 1; ++i) *p++ = '0';
      std::memcpy(p, digits, static_cast<std::size_t>(n)), p += n;
    } else if (n <= e10 + 1) {
      std::memcpy(p, digits, static_cast<std::size_t>(n)), p += n;
      for (int i = n; i < e10 + 1; ++i) *p++ = '0';
    } else {
      std::memcpy(p, digits, static_cast<std::size_t>(e10 + 1)), p += e10 + 1;
      *p++ = '.';
      std::memcpy(p, digits + e10 + 1, static_cast<std::size_t>(n - e10 - 1)), p += n - e10 - 1;
    }
  } else {
    *p++ = digits[0];
    if (n > 1) {
      *p++ = '.';
      std::memcpy(p, digits + 1, static_cast<std::size_t>(n - 1)), p += n - 1;
    }
    p += std::snprintf(p, 8, "e%c%d", e10 < 0 ? '-' : '+', e10 < 0 ? -e10 : e10);
  }
  return static_cast<std::size_t>(p - out);
}

// y (0 <= y < 2^64) rounded to an integer by the FPU's mode.
std::uint64_t toUnsigned(long double y) {
  const bool high = y >= 0x1p63L;
  if (high) y -= 0x1p63L;  // exact: y is an integer there
  std::int64_t r;
  asm("fistpll %0" : "=m"(r) : "t"(y) : "st");
  return static_cast<std::uint64_t>(r) + (high ? kIntegerBit : 0);
}

// The 19 digits of 10^18 <= n < 10^19, most significant first.
void nineteenDigits(std::uint64_t n, char* d) {
  // Two divisions of 64 bits, then numbers of 32.
  const auto low = static_cast<std::uint32_t>(n % 1'000'000'000u);
  n /= 1'000'000'000u;
  auto mid = static_cast<std::uint32_t>(n % 1'000'000'000u);
  const auto top = static_cast<std::uint32_t>(n / 1'000'000'000u);
  std::uint32_t l = low;
  for (int i = 18; i >= 10; --i) d[i] = static_cast<char>('0' + l % 10), l /= 10;
  for (int i = 9; i >= 1; --i) d[i] = static_cast<char>('0' + mid % 10), mid /= 10;
  d[0] = static_cast<char>('0' + top);
}

// The shortest decimal of 1 to 18 digits that reads back to x (positive,
// with binary exponent e2), found with the x87 alone; false where x lies
// beyond 1e-9 to 1e28, or needs more digits, or the FPU does not round
// to 64 bits to nearest.
//
// x · 10^(18 − e10) rounded once is an integer N of 19 digits within 1.1
// of the exact product. A decimal of p ≤ 18 digits that reads back to x
// lies within half a unit in the last place of x, 0.55 of a unit of N,
// and so within 1.7 of N, while the decimals of p digits lie 10 or more
// apart: rounding N to p digits finds it, and the tail of N past p digits
// is then 0 or 1, or all nines. Each candidate is read back as a reader
// would, to be sure.
bool fastShortest(long double x, int e2, char* digits, int& n, int& e10) {
  // The decimal exponents served are -9 to 27: the scale 10^(18 − e10) then
  // lies within 10^27 either way, and so does every candidate's power of
  // ten below (e10 − p + 1 for p of 1 to 18), which fastValue reads back
  // exactly. x lies in [2^e2, 2^(e2 + 1)): below e2 = -30 all of it lies
  // under 2^-30 < 10^-9 (e10 ≤ -10), above e2 = 93 all of it at or over
  // 2^94 > 1.9 · 10^28 (e10 ≥ 28), so those binary exponents are refused
  // at once; the two nearest the edges are partly inside and are decided
  // by the checks on e10 and y below.
  if (e2 < -30 || e2 > 93 || !exactFpu()) return false;
  // floor(log10(x)), or one less: log10 x lies in [e2 · log10 2, (e2 + 1) ·
  // log10 2), an interval narrower than 1, so its floor is that of the
  // lower end or one more, which the second attempt below takes. The
  // constant is log10 2 to 20 digits, within 2 · 10^-20 of it once stored
  // in 64 bits; that error times |e2| ≤ 93, and the product's own rounding
  // (below 10^-17 at any precision of at least 53 bits), are far smaller
  // than the distance of every e2 · log10 2 in that range from an integer
  // (at least 0.004, at e2 = -93), so the floor is that of the exact product.
  e10 = std::max(-9, static_cast<int>(std::floor(e2 * 0.30102999566398119521L)));
  long double y = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (e10 > kMaxExactPower) return false;
    const int k = 18 - e10;
    // x, from 2^-30 to below 2^94, scaled by 10^-9 to 10^27 stays between
    // 2^-60 and 2^184: neither overflow nor a subnormal rounds it twice.
    y = k >= 0 ? x * kPowers.p[k] : x / kPowers.p[-k];
    if (y < 1e19L) break;
    ++e10;
  }
  if (!(y >= 1e18L && y < 1e19L)) return false;  // below 1e-9
  // y rounded to an integer may carry to 10^19 from just below it, which
  // has 20 digits: it is the same value as 10^18 at the next power of ten.
  std::uint64_t big = toUnsigned(y);
  if (big >= 10'000'000'000'000'000'000u) big = 1'000'000'000'000'000'000u, ++e10;
  char d[19];
  nineteenDigits(big, d);
  // The fewest digits whose tail qualifies.
  int from = 18;
  if (d[18] <= '1') {
    while (from > 1 && d[from - 1] == '0') --from;
  } else if (d[18] == '9') {
    while (from > 1 && d[from - 1] == '9') --from;
  } else {
    return false;
  }
  std::uint64_t head = 0;
  for (int p = 1; p <= 18; ++p) {
    head = head * 10 + static_cast<unsigned>(d[p - 1] - '0');
    if (p < from) continue;
    const std::uint64_t candidate = head + (d[p] >= '5' ? 1 : 0);
    long double back;
    if (!fastValue(candidate, e10 - p + 1, false, back) || back != x) continue;
    // Its digits: those of the candidate, which a carry may have made 10^p.
    if (candidate == head + 1 && candidate % 10 == 0) {
      std::uint64_t c = candidate;
      int len = 0;
      char r[20];
      while (c) r[len++] = static_cast<char>('0' + c % 10), c /= 10;
      for (int i = 0; i < len; ++i) digits[i] = r[len - 1 - i];
      n = len;
      e10 = e10 - p + len;
    } else {
      std::memcpy(digits, d, static_cast<std::size_t>(p));
      if (candidate != head) {  // rounded up without a carry out of the last digit
        digits[p - 1] = static_cast<char>(digits[p - 1] + 1);
      }
      n = p;
    }
    return true;
  }
  return false;
}

// The p significant digits of x correctly rounded, and the first one's
// power of ten, through snprintf; whether that decimal reads back to x
// through strtold.
bool roundedDigits(long double x, int p, char* digits, int& e10) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*Le", p - 1, x);
  int n = 0;
  const char* s = text;
  for (; *s && *s != 'e'; ++s)
    if (*s >= '0' && *s <= '9') digits[n++] = *s;
  e10 = std::atoi(s + 1);
  char* end = nullptr;
  return std::strtold(text, &end) == x && *end == 0;
}

// The shortest decimal that reads back to x (positive), of 1 to 21
// digits, through the C library alone. Where x is not a power of two the
// decimals that read back are those within half a unit on either side, so
// that if p digits do, p + 1 do: a binary search finds the fewest.
void slowShortest(long double x, std::uint64_t significand, char* digits, int& n, int& e10) {
  auto reads = [&](int p) { return roundedDigits(x, p, digits, e10); };
  int p = 21;
  if (significand == kIntegerBit) {
    for (p = 1; p < 21 && !reads(p);) ++p;
  } else {
    int lo = 1, hi = 21;  // reads(hi) holds
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (reads(mid))
        hi = mid;
      else
        lo = mid + 1;
    }
    p = hi;
  }
  reads(p);
  n = p;
}

std::size_t formatNumber(const frame::PinValue& v, char* out, bool fast) {
  const long double x = std::fabs(frame::toLongDouble(v));
  char digits[24];
  int n = 0, e10 = 0;
  if (!fast || !fastShortest(x, static_cast<int>(frame::biasedExponent(v)) - 16383, digits, n, e10))
    slowShortest(x, frame::significand(v), digits, n, e10);
  return layOut(frame::signBit(v), digits, n, e10, out);
}

}  // namespace

std::size_t formatPinValue(const frame::PinValue& v, char* out) {
  if (const std::size_t n = nonDecimal(v, out)) return n;
  return formatNumber(v, out, true);
}

std::size_t formatDigits(const PinDigits& d, char* out) {
  return layOut(d.negative, d.digits, d.count, d.e10, out);
}

std::string formatPinValue(const frame::PinValue& v) {
  char text[kMaxPinText];
  return std::string(text, formatPinValue(v, text));
}

bool parsePinValue(std::string_view text, frame::PinValue& v, const char** problem) {
  return parsePinValue(text, v, problem, nullptr);
}

bool parsePinValue(std::string_view text, frame::PinValue& v, const char** problem, PinDigits* shortest) {
  if (problem) *problem = kNotANumber;
  if (shortest) shortest->count = 0;
  Decimal d;
  bool nonZero = false;
  const Scan scan = scanDecimal(text, d, nonZero);
  if (scan == Scan::Bad) return special(text, v) || rawBytesText(text, v);
  long double x;
  if (scan == Scan::Fast && exactFpu() && fastValue(d.digits, d.exponent, d.negative, x)) {
    frame::storeLongDouble(x, v);
    // Two decimals of at most 18 digits lie further apart than any two
    // decimals that read to one 80-bit value: the digits read, trailing
    // zeros dropped, are the shortest decimal of the value.
    int n = d.count;
    while (n > 1 && d.chars[n - 1] == '0') --n;
    if (shortest && d.digits != 0 && n <= 18) {
      shortest->count = static_cast<std::uint8_t>(n);
      shortest->negative = d.negative;
      shortest->e10 = static_cast<std::int16_t>(d.exponent + d.count - 1);
      std::memcpy(shortest->digits, d.chars, static_cast<std::size_t>(n));
    }
    return true;
  }
  return slowDecimal(text, nonZero, v, problem);
}

namespace exact {

std::size_t formatPinValue(const frame::PinValue& v, char* out) {
  if (const std::size_t n = nonDecimal(v, out)) return n;
  return formatNumber(v, out, false);
}

bool parsePinValue(std::string_view text, frame::PinValue& v, const char** problem) {
  if (problem) *problem = kNotANumber;
  if (special(text, v) || rawBytesText(text, v)) return true;
  Decimal d;
  bool nonZero = false;
  if (scanDecimal(text, d, nonZero) == Scan::Bad) return false;
  return slowDecimal(text, nonZero, v, problem);
}

}  // namespace exact
}  // namespace host::text

// A block instance with its three arrays, for tests that call a block's
// calculation directly. Every slot starts as a sentinel so that a test can
// tell which slots a call wrote.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "frame/block.h"
#include "frame/special_values.h"

namespace test {

using frame::PinValue;

inline PinValue pv(long double x) { return frame::fromLongDouble(x); }
inline long double ld(const PinValue& v) { return frame::toLongDouble(v); }

// Whether x lies within a -+ t as the FPU's sums under the thread's control
// word and its quiet comparisons find: anything unordered lies outside.
inline bool fpuInBand(long double x, long double a, long double t) {
  return std::islessequal(x, a + t) && std::isgreaterequal(x, a - t);
}

// A uniform draw from [0, 1) with 53 random bits.
template <class Random>
long double unitDraw(Random& random) {
  return static_cast<long double>(random() >> 11) * 0x1p-53L;
}

// Encodings the FPU's arithmetic rejects, and the special numbers.
using namespace frame::special;

// Rounds a pin value to a signed 64-bit integer with FRNDINT and FISTP under
// the thread's rounding control: the definition the integer rounding of the
// blocks is checked against. False, without an instruction that could raise
// the invalid-operation exception, when the value is not a finite number or
// its rounded value lies outside the signed 64-bit range.
inline bool fpuRoundToInt64(const PinValue& v, std::int64_t& result) {
  const frame::PinClass c = frame::classify(v);
  if (c != frame::PinClass::Zero && c != frame::PinClass::Denormal && c != frame::PinClass::Normal)
    return false;
  long double rounded;
  asm("frndint" : "=t"(rounded) : "0"(frame::toLongDouble(v)));
  if (!(rounded >= -0x1p63L && rounded < 0x1p63L)) return false;
  asm("fistpll %0" : "=m"(result) : "t"(rounded) : "st");
  return true;
}

// Sets the thread's x87 control word; frame::controlWord() reads it.
inline void setControlWord(std::uint16_t word) { asm volatile("fldcw %0" : : "m"(word)); }

inline PinValue sentinel(std::size_t slot) {
  return frame::makePinValue(false, 0x3FFF, 0xA5A5A5A5A5A50000u | slot);
}

template <frame::Block B>
struct Instance {
  static constexpr std::size_t kSpare = 16;  // slots past each array's end
  std::vector<PinValue> in, out, user;
  frame::ClockReading clock{0, 1};

  Instance() : in(B::kNumInputs + kSpare), out(B::kNumOutputs + kSpare), user(B::kUserSlots + kSpare) {
    resetSentinels();
  }

  void resetSentinels() {
    for (auto* a : {&in, &out, &user})
      for (std::size_t i = 0; i < a->size(); ++i) (*a)[i] = sentinel(i);
  }

  void simStart() { B::simStart(in.data(), out.data(), user.data(), clock); }
  void calculate() { B::calculate(in.data(), out.data(), user.data(), clock); }

  // The slots of `a` that no longer hold their sentinel.
  static std::set<std::size_t> written(const std::vector<PinValue>& a) {
    std::set<std::size_t> s;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i] != sentinel(i)) s.insert(i);
    return s;
  }
};

inline std::set<std::size_t> range(std::size_t first, std::size_t last) {
  std::set<std::size_t> s;
  for (std::size_t i = first; i <= last; ++i) s.insert(i);
  return s;
}

// prefix followed by number, as a pin name reads.
inline std::string numbered(const char* prefix, unsigned number) {
  std::string s = prefix;
  s += std::to_string(number);
  return s;
}

inline std::string nameOf(const frame::PinName& n) { return std::string(n.chars, n.length); }

inline std::string hex(const PinValue& v) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (int i = 9; i >= 0; --i) {
    s += digits[v.bytes[i] >> 4];
    s += digits[v.bytes[i] & 15];
  }
  return s;
}

}  // namespace test

namespace frame {
inline void PrintTo(const PinValue& v, std::ostream* os) {
  char text[64];
  std::snprintf(text, sizeof text, "%.21Lg", test::ld(v));
  *os << test::hex(v) << " (" << text << ")";
}
}  // namespace frame

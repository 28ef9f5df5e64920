#include "host/text/pin_text.h"

#include <cstdio>
#include <cstdlib>

namespace host::text {
namespace {

constexpr std::uint64_t kDefaultNaN = 0xC000000000000000u;
constexpr std::uint64_t kInfinity = 0x8000000000000000u;

std::string rawBytes(const frame::PinValue& v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%04x%016llx", static_cast<unsigned>(frame::signAndExponent(v)),
                static_cast<unsigned long long>(frame::significand(v)));
  return text;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string formatPinValue(const frame::PinValue& v) {
  const bool negative = frame::signBit(v);
  switch (frame::classify(v)) {
    case frame::PinClass::Zero:
      return negative ? "-0" : "0";
    case frame::PinClass::Infinite:
      return negative ? "-inf" : "inf";
    case frame::PinClass::QuietNaN:
      if (frame::significand(v) == kDefaultNaN) return negative ? "-nan" : "nan";
      return rawBytes(v);
    case frame::PinClass::Normal:
    case frame::PinClass::Denormal: {
      // 21 significant digits identify every 64-bit significand.
      char text[64];
      std::snprintf(text, sizeof text, "%.21Lg", frame::toLongDouble(v));
      frame::PinValue back;
      if (parsePinValue(text, back) && back == v) return text;
      return rawBytes(v);  // pseudo-denormals have another canonical form
    }
    default:
      return rawBytes(v);
  }
}

bool parsePinValue(std::string_view text, frame::PinValue& v, const char** problem) {
  static const char* const notANumber = "is not a number";
  static const char* const outOfRange = "lies outside the range of an 80-bit value";
  if (problem) *problem = notANumber;
  if (text == "nan" || text == "+nan" || text == "-nan") {
    v = frame::makePinValue(text[0] == '-', 0x7FFF, kDefaultNaN);
    return true;
  }
  if (text == "inf" || text == "+inf" || text == "-inf") {
    v = frame::makePinValue(text[0] == '-', 0x7FFF, kInfinity);
    return true;
  }
  if (text.size() == 22 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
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
  // Plain decimal: sign, digits, point, exponent; nothing else.
  if (text.empty()) return false;
  bool digit = false, nonZero = false, exponent = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
      nonZero |= !exponent && c != '0';
    } else if (c == 'e' || c == 'E') {
      exponent = true;
    } else if (c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  if (!digit) return false;
  const std::string copy(text);
  char* end = nullptr;
  const long double x = std::strtold(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return false;
  v = frame::fromLongDouble(x);
  const frame::PinClass c = frame::classify(v);
  if (c == frame::PinClass::Infinite || (c == frame::PinClass::Zero && nonZero)) {
    if (problem) *problem = outOfRange;
    return false;
  }
  return true;
}

}  // namespace host::text

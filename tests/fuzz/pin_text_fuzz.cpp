// Pin values as text, both ways: any text either fails with a reason or
// reads to a value whose text reads back to the same ten bytes; and any
// ten bytes (the input's first ten) format to text that reads back to
// them, a decimal for every number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "host/text/pin_text.h"

namespace {

// Whether `v` is a number a user reads in decimal: a normal number or a
// denormal (a pseudo-denormal, with its integer bit set, is not).
bool decimal(const frame::PinValue& v) {
  const frame::PinClass c = frame::classify(v);
  return c == frame::PinClass::Normal ||
         (c == frame::PinClass::Denormal && (frame::significand(v) >> 63) == 0);
}

// The ten bytes of `v`, through their text and back; in decimal where the
// value is a number.
void roundTrip(const frame::PinValue& v) {
  const std::string text = host::text::formatPinValue(v);
  frame::PinValue back;
  if (!host::text::parsePinValue(text, back) || std::memcmp(back.bytes, v.bytes, 10) != 0) std::abort();
  if (host::text::formatPinValue(back) != text) std::abort();
  if (decimal(v) && text.rfind("0x", 0) == 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  frame::PinValue v;
  const char* problem = nullptr;
  if (host::text::parsePinValue(text, v, &problem))
    roundTrip(v);
  else if (!problem || !*problem || std::strchr(problem, '\n'))
    std::abort();  // a refusal says why, in one line
  if (size >= 10) {
    frame::PinValue raw;
    std::memcpy(raw.bytes, data, 10);
    roundTrip(raw);
  }
  return 0;
}

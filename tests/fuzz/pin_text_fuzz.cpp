// Pin values as text, both ways: any text either fails with a reason or
// reads to a value whose text reads back to the same ten bytes; and any
// ten bytes (the input's first ten) format to text that reads back to them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "host/text/pin_text.h"

namespace {

// The ten bytes of `v`, through their text and back.
void roundTrip(const frame::PinValue& v) {
  const std::string text = host::text::formatPinValue(v);
  frame::PinValue back;
  if (!host::text::parsePinValue(text, back) || std::memcmp(back.bytes, v.bytes, 10) != 0) std::abort();
  if (host::text::formatPinValue(back) != text) std::abort();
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

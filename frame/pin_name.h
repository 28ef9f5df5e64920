// The pin name operation shared by all blocks.
#pragma once

#include <cstdint>
#include <string_view>

#include "frame/pin.h"

namespace frame {

// A fixed name stored ready-made, length byte first, and copied whole over a
// numbered name. Built at compile time from an ASCII literal; a name with
// other characters is written as UTF-8 through frame::utf8Name
// (frame/utf8_name.h), as the bytes of a plain literal depend on how the
// source file and the compiler encode it.
struct SpecialName {
  std::uint8_t bytes[256];
};

// Called where a name literal is refused: a call of a function that is not
// constexpr stops a compile-time evaluation, and the compiler names the
// function, so its name says why. (Exceptions are off in the libraries.)
namespace refused {
void pinNameNotAscii_writeItAsUtf8Name();
}  // namespace refused

consteval SpecialName specialName(std::string_view ascii) {
  SpecialName s{};
  const std::size_t n = ascii.size() < 255 ? ascii.size() : 255;
  s.bytes[0] = static_cast<std::uint8_t>(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (static_cast<std::uint8_t>(ascii[i]) >= 0x80) refused::pinNameNotAscii_writeItAsUtf8Name();
    s.bytes[i + 1] = static_cast<std::uint8_t>(ascii[i]);
  }
  return s;
}

// Writes `prefix` followed by `number` in plain decimal, cut to 255
// characters, with its length byte. Bytes past the length are not touched.
void writeNumberedName(PinName& name, std::string_view prefix, std::uint32_t number);

// Copies a special name over whatever the buffer holds: its length byte and
// its characters.
void writeSpecialName(PinName& name, const SpecialName& special);

}  // namespace frame

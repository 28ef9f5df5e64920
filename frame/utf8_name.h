// Pin names written as UTF-8 literals, converted at compile time to the
// code page 1252 bytes the host reads:
//
//   static constexpr frame::SpecialName kToleranceName = frame::utf8Name(u8"±Abweich");
//
// stores the length byte 8 and the bytes B1 'A' 'b' ... A character that
// code page 1252 cannot write, a control character, a name longer than 255
// characters or a literal that is not UTF-8 stops the compilation, so that
// no name reaches a DLL other than as it was written.
#pragma once

#include <cstdint>
#include <string_view>

#include "frame/pin_name.h"

namespace frame {

// The code page 1252 byte of a Unicode code point, or -1 where the code page
// has none or it is a control character (no pin name holds one).
constexpr int cp1252Byte(char32_t c) {
  if ((c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  // 0x80 to 0x9F: the code page's own characters there, by byte (0 where the
  // byte has none: 0x81, 0x8D, 0x8F, 0x90, 0x9D).
  constexpr char32_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  for (int b = 0; b < 32; ++b)
    if (kHigh[b] != 0 && kHigh[b] == c) return 0x80 + b;
  return -1;
}

// What stops a conversion, if anything.
enum class Utf8NameError { None, NotUtf8, NotInCodePage, TooLong };

// Converts `utf8` into `name` (length byte first); the error says what stops
// it. constexpr, so that the tests can run it on bad input as well.
constexpr Utf8NameError convertUtf8Name(std::u8string_view utf8, SpecialName& name) {
  name = SpecialName{};
  std::size_t length = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    // The sequence's length and the bits of its lead byte; the shortest form
    // only (no overlong encodings, no surrogates, nothing above U+10FFFF).
    std::size_t extra = 0;
    char32_t c = lead;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, c = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, c = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, c = lead & 0x07u, least = 0x10000;
    } else if (lead >= 0x80) {
      return Utf8NameError::NotUtf8;
    }
    if (i + extra >= utf8.size() && extra > 0) return Utf8NameError::NotUtf8;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<std::uint8_t>(utf8[i + k]);
      if ((next & 0xC0u) != 0x80u) return Utf8NameError::NotUtf8;
      c = (c << 6) | (next & 0x3Fu);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return Utf8NameError::NotUtf8;
    i += extra + 1;
    const int byte = cp1252Byte(c);
    if (byte < 0) return Utf8NameError::NotInCodePage;
    if (length == 255) return Utf8NameError::TooLong;
    name.bytes[++length] = static_cast<std::uint8_t>(byte);
  }
  name.bytes[0] = static_cast<std::uint8_t>(length);
  return Utf8NameError::None;
}

namespace refused {
void pinNameNotUtf8();
void pinNameHasACharacterThatCodePage1252LacksOrAControlCharacter();
void pinNameLongerThan255Characters();
}  // namespace refused

// The name at compile time; a name refused stops the compilation at a call
// whose function's name says why (see specialName).
consteval SpecialName utf8Name(std::u8string_view utf8) {
  SpecialName name{};
  switch (convertUtf8Name(utf8, name)) {
    case Utf8NameError::None:
      break;
    case Utf8NameError::NotUtf8:
      refused::pinNameNotUtf8();
      break;
    case Utf8NameError::NotInCodePage:
      refused::pinNameHasACharacterThatCodePage1252LacksOrAControlCharacter();
      break;
    case Utf8NameError::TooLong:
      refused::pinNameLongerThan255Characters();
      break;
  }
  return name;
}

}  // namespace frame

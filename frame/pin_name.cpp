#include "frame/pin_name.h"

#include <cstring>

namespace frame {

void writeNumberedName(PinName& name, std::string_view prefix, std::uint32_t number) {
  // Up to 255 prefix characters and 10 digits; the digits are formed
  // right to left and the whole is cut to 255 characters.
  char text[255 + 10];
  const std::size_t prefixLength = prefix.size() < 255 ? prefix.size() : 255;
  std::memcpy(text, prefix.data(), prefixLength);
  char digits[10];
  std::size_t digitCount = 0;
  do {
    digits[digitCount++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  std::size_t length = prefixLength;
  while (digitCount != 0) text[length++] = digits[--digitCount];
  if (length > 255) length = 255;
  name.length = static_cast<std::uint8_t>(length);
  std::memcpy(name.chars, text, length);
}

void writeSpecialName(PinName& name, const SpecialName& special) {
  std::memcpy(&name, special.bytes, std::size_t{special.bytes[0]} + 1);
}

}  // namespace frame

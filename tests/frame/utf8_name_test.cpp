#include "frame/utf8_name.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace {

using frame::SpecialName;
using frame::Utf8NameError;

std::string bytesOf(const SpecialName& name) {
  return std::string(reinterpret_cast<const char*>(name.bytes + 1), name.bytes[0]);
}

std::u8string u8(const std::string& s) { return std::u8string(s.begin(), s.end()); }

TEST(Utf8Name, ConvertsToCodePage1252OrSaysWhyNot) {
  struct Case {
    std::string utf8;
    Utf8NameError error;
    std::string cp1252;
  } cases[] = {
      {"Meldung", Utf8NameError::None, "Meldung"},
      {"", Utf8NameError::None, ""},
      {"Q\xC2\xB0"
       "C",
       Utf8NameError::None,
       "Q\xB0"
       "C"},
      {"\xC2\xB1"
       "Abweich",
       Utf8NameError::None,
       "\xB1"
       "Abweich"},
      {"\xE2\x82\xAC/\xE2\x84\xA2/\xC5\x92/\xC5\xBE/\xC3\xBF", Utf8NameError::None,
       "\x80/\x99/\x8C/\x9E/\xFF"},
      {"\xCE\x94x", Utf8NameError::NotInCodePage, ""},         // Greek capital delta
      {"a\tb", Utf8NameError::NotInCodePage, ""},              // a control character
      {"a\x7F", Utf8NameError::NotInCodePage, ""},             // DEL
      {"\xC2\x81", Utf8NameError::NotInCodePage, ""},          // a C1 control, where 0x81 has no character
      {"\xC2\x9D", Utf8NameError::NotInCodePage, ""},          // likewise 0x9D
      {"\xF0\x9F\x98\x80", Utf8NameError::NotInCodePage, ""},  // beyond the basic plane
      {"\xB0", Utf8NameError::NotUtf8, ""},                    // a continuation byte alone
      {"\xC2", Utf8NameError::NotUtf8, ""},                    // a sequence cut short
      {"\xE2\x82", Utf8NameError::NotUtf8, ""},                // likewise, three bytes
      {"\xC2x", Utf8NameError::NotUtf8, ""},                   // no continuation
      {"\xC0\xB0", Utf8NameError::NotUtf8, ""},                // overlong
      {"\xE0\x82\xAC", Utf8NameError::NotUtf8, ""},            // overlong, three bytes
      {"\xED\xA0\x80", Utf8NameError::NotUtf8, ""},            // a surrogate
      {"\xF4\x90\x80\x80", Utf8NameError::NotUtf8, ""},        // above U+10FFFF
      {std::string(255, 'x'), Utf8NameError::None, std::string(255, 'x')},
      {std::string(256, 'x'), Utf8NameError::TooLong, ""},
      {std::string(254, 'x') + "\xC3\xA4", Utf8NameError::None, std::string(254, 'x') + "\xE4"},
      {std::string(255, 'x') + "\xC3\xA4", Utf8NameError::TooLong, ""},
  };
  for (const Case& c : cases) {
    SpecialName name{};
    const std::u8string utf8 = u8(c.utf8);
    EXPECT_EQ(frame::convertUtf8Name(utf8, name), c.error) << c.utf8;
    if (c.error == Utf8NameError::None) {
      EXPECT_EQ(bytesOf(name), c.cp1252) << c.utf8;
    }
  }
}

// Every character of the code page, as the C library's own table writes it
// in UTF-8, converts back to its byte.
TEST(Utf8Name, ConvertsEveryCharacterOfTheCodePage) {
  iconv_t toUtf8 = iconv_open("UTF-8", "CP1252");
  ASSERT_NE(toUtf8, reinterpret_cast<iconv_t>(-1));
  int converted = 0;
  for (int b = 0x20; b <= 0xFF; ++b) {
    if (b == 0x7F) continue;  // DEL, a control character
    char in[1] = {static_cast<char>(b)};
    char out[8] = {};
    char* inPtr = in;
    char* outPtr = out;
    std::size_t inLeft = 1, outLeft = sizeof out;
    if (iconv(toUtf8, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
      continue;  // no character
    SpecialName name{};
    const std::u8string utf8 = u8(std::string(out, outPtr));
    ASSERT_EQ(frame::convertUtf8Name(utf8, name), Utf8NameError::None) << "byte " << b;
    EXPECT_EQ(bytesOf(name), std::string(1, static_cast<char>(b))) << "byte " << b;
    ++converted;
  }
  iconv_close(toUtf8);
  EXPECT_EQ(converted, 95 + 27 + 96);  // ASCII, the 27 characters at 0x80 to 0x9F, 0xA0 to 0xFF
}

}  // namespace

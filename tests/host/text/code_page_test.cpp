// Code page 1252 as Windows itself converts it: every byte through
// MultiByteToWideChar and every character of the Basic Multilingual Plane
// through WideCharToMultiByte (without best-fit substitutes), against
// blockhost's own conversion, which the native build runs too.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "host/text/utf.h"

namespace {

TEST(CodePage1252, EveryByteReadsAsWindowsReadsIt) {
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    wchar_t wide = 0;
    ASSERT_EQ(MultiByteToWideChar(1252, MB_ERR_INVALID_CHARS, &byte, 1, &wide, 1), 1) << b;
    ASSERT_EQ(host::text::utf8ToUtf16(host::text::cp1252ToUtf8(std::string(1, byte))),
              std::u16string(1, static_cast<char16_t>(wide)))
        << "byte " << b;
  }
}

TEST(CodePage1252, EveryCharacterIsWrittenAsWindowsWritesIt) {
  for (unsigned u = 0; u < 0x10000; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    const wchar_t wide = static_cast<wchar_t>(u);
    char byte = 0;
    BOOL substituted = FALSE;
    ASSERT_EQ(WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, &wide, 1, &byte, 1, "?", &substituted), 1) << u;
    const std::string ours =
        host::text::utf8ToCp1252(host::text::utf16ToUtf8(std::u16string(1, static_cast<char16_t>(u))));
    ASSERT_EQ(ours, std::string(1, byte)) << "U+" << std::hex << u;
  }
}

}  // namespace

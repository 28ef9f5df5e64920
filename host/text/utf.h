// Encodings: UTF-8 inside blockhost, UTF-16 towards Windows, code page 1252
// in pin names. One encoder and one decoder serve every conversion.
// Portable: the conversions are written out, so the native tests check the
// same code the Windows program runs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host::text {

inline constexpr char32_t kReplacement = 0xFFFD;

// Appends code point `u` as UTF-8.
void appendUtf8(std::string& out, char32_t u);

// Decodes the UTF-8 sequence at `at` and advances past it. A byte that
// does not start a well-formed sequence gives kReplacement, with `valid`
// false, and is passed over alone.
char32_t decodeUtf8(std::string_view s, std::size_t& at, bool& valid);

// The characters of a UTF-8 text: the bytes that start a sequence.
std::size_t codePoints(std::string_view utf8);

// The byte offset of character `n` (0-based) of a UTF-8 text, or its size.
std::size_t offsetOfCodePoint(std::string_view utf8, std::size_t n);

// UTF-8 to UTF-16 and back. Bytes that are not UTF-8 become U+FFFD, and so
// do unpaired surrogates on the way back.
std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

// Code page 1252 bytes as UTF-8 (its five undefined bytes as the C1
// controls U+0081, U+008D, U+008F, U+0090 and U+009D, as Windows reads
// them), and back (a character the code page lacks as '?').
std::string cp1252ToUtf8(std::string_view text);
std::string utf8ToCp1252(std::string_view utf8);

// The first `c` in [begin, end), or nullptr: four bytes a step, which the C
// library's memchr under Wine does not take.
const char* findByte(const char* begin, const char* end, char c);

// Whether every byte of `text` belongs to a well-formed UTF-8 sequence.
bool isValidUtf8(std::string_view text);

// The encodings of the text files blockhost reads and writes, and UTF-8
// text in one of them (a character code page 1252 lacks as '?'); the byte
// order mark of each.
enum class Encoding { Utf8, Cp1252, Utf16Le, Utf16Be };
std::string encode(std::string_view utf8, Encoding encoding);
std::string_view byteOrderMark(Encoding encoding);

#ifdef _WIN32
std::wstring toWide(std::string_view utf8);
std::string fromWide(std::wstring_view wide);
#endif

}  // namespace host::text

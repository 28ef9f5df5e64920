#include "host/text/utf.h"

#include <cstdint>
#include <cstring>

namespace host::text {

// Does not check u: a surrogate or a value above 0x10FFFF would give bytes that decodeUtf8
// refuses, so callers replace those first.
void appendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    // U+20AC becomes E2 82 AC: 0xE0 | 0x2, 0x80 | 0x02, 0x80 | 0x2C.
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// Reads s[at] unchecked, so `at` must be below s.size().
char32_t decodeUtf8(std::string_view s, std::size_t& at, bool& valid) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(at);
  valid = true;
  if (b0 < 0x80) {
    ++at;
    return b0;
  }
  std::size_t length = 0;
  char32_t cp = 0, least = 0;
  // `least` is the smallest code point that needs this length. A stray continuation byte or one
  // from 0xF8 up matches no case and leaves length 0.
  if ((b0 & 0xE0) == 0xC0)
    length = 2, cp = b0 & 0x1F, least = 0x80;
  else if ((b0 & 0xF0) == 0xE0)
    length = 3, cp = b0 & 0x0F, least = 0x800;
  else if ((b0 & 0xF8) == 0xF0)
    length = 4, cp = b0 & 0x07, least = 0x10000;
  // A sequence cut off by the end of the text stops here, before a byte past the end is read.
  if (length != 0 && at + length <= s.size()) {
    std::size_t i = 1;
    for (; i < length && (byte(at + i) & 0xC0) == 0x80; ++i) cp = cp << 6 | (byte(at + i) & 0x3F);
    // Refuses overlong forms (C0 80 gives 0, below 0x80), surrogates and values above 0x10FFFF.
    if (i == length && cp >= least && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
      at += length;
      return cp;
    }
  }
  // One byte only, so that a good character behind a broken one survives: E2 41 gives U+FFFD, then
  // "A".
  ++at;
  valid = false;
  return kReplacement;
}

std::size_t codePoints(std::string_view utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

std::size_t offsetOfCodePoint(std::string_view utf8, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t at = 0; at < utf8.size(); ++at)
    if ((static_cast<unsigned char>(utf8[at]) & 0xC0) != 0x80 && seen++ == n) return at;
  return utf8.size();
}

std::u16string utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // Enough for any input: up to three bytes give one unit, four give two.
  out.reserve(utf8.size());
  bool valid;
  for (std::size_t at = 0; at < utf8.size();) {
    const char32_t cp = decodeUtf8(utf8, at, valid);
    if (cp < 0x10000) {
      out += static_cast<char16_t>(cp);
    } else {
      // U+1F600 less 0x10000 is 0xF600, which gives the pair D83D DE00.
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t u = utf16[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF)
      u = 0x10000 + ((u - 0xD800) << 10) + (utf16[++i] - 0xDC00);
    else if (u >= 0xD800 && u <= 0xDFFF)
      u = kReplacement;
    appendUtf8(out, u);
  }
  return out;
}

namespace {

// Code page 1252's bytes 0x80-0x9F, which differ from Latin-1. The five
// the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for
// the C1 control of the same number, as Windows reads them: every byte has
// a character of its own, so that distinct names stay distinct both ways.
const char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::string cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) appendUtf8(out, c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c);
  return out;
}

std::string utf8ToCp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    bool valid = true;
    const char32_t u = decodeUtf8(utf8, at, valid);
    char byte = '?';
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
      byte = static_cast<char>(u);
    } else {
      for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == u) byte = static_cast<char>(0x80 + i);
    }
    out += byte;
  }
  return out;
}

// Adds no byte order mark; a caller that wants one writes byteOrderMark first.
std::string encode(std::string_view utf8, Encoding encoding) {
  if (encoding == Encoding::Utf8) return std::string(utf8);
  if (encoding == Encoding::Cp1252) return utf8ToCp1252(utf8);
  const std::u16string units = utf8ToUtf16(utf8);
  std::string out;
  out.reserve(2 * units.size());
  for (char16_t u : units) {
    const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
    out += encoding == Encoding::Utf16Le ? lo : hi;
    out += encoding == Encoding::Utf16Le ? hi : lo;
  }
  return out;
}

std::string_view byteOrderMark(Encoding encoding) {
  switch (encoding) {
    case Encoding::Utf8:
      return "\xEF\xBB\xBF";
    case Encoding::Utf16Le:
      return "\xFF\xFE";
    case Encoding::Utf16Be:
      return "\xFE\xFF";
    default:
      return "";
  }
}

bool isValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    bool valid = true;
    decodeUtf8(text, at, valid);
    if (!valid) return false;
  }
  return true;
}

#ifdef _WIN32
std::wstring toWide(std::string_view utf8) {
  const std::u16string w = utf8ToUtf16(utf8);
  return std::wstring(w.begin(), w.end());
}

std::string fromWide(std::wstring_view wide) { return utf16ToUtf8(std::u16string(wide.begin(), wide.end())); }
#endif

const char* findByte(const char* begin, const char* end, char c) {
  // A word's bytes that equal c become 0; a zero byte is found by the
  // borrow it leaves (exact for the first zero byte, which is the one
  // wanted: a later false match comes only after a real one).
  constexpr std::uint32_t kOnes = 0x0101'0101u, kHighs = 0x8080'8080u;
  const std::uint32_t pattern = kOnes * static_cast<unsigned char>(c);
  const char* p = begin;
  for (; end - p >= 4; p += 4) {
    std::uint32_t w;
    // memcpy, since p may have any alignment.
    std::memcpy(&w, p, 4);
    w ^= pattern;
    // Leaves p at the start of the matching word; the byte loop below finds the place in it, and
    // also handles the last one to three bytes.
    if (((w - kOnes) & ~w & kHighs) != 0) break;
  }
  for (; p < end; ++p)
    if (*p == c) return p;
  return nullptr;
}

}  // namespace host::text

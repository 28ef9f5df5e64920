/*
 * Converts text between UTF-8 and UTF-16 and prepares it for messages, CSV output and file names.
 * decodeUtf8() alone judges what is well formed; utf8ToUtf16() and quoteField() walk a text with
 * it and treat bad bytes each in their own way. On Windows openFile() sends a path through
 * windowsPath() and toWide() to the wide-character call.
 */
#include "host/text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace host {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at `at`; returns the code point and advances
// `at`, or returns kReplacement and advances one byte for a byte that does
// not start a well-formed sequence.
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
  if ((b0 & 0xE0) == 0xC0)
    length = 2, cp = b0 & 0x1F, least = 0x80;
  else if ((b0 & 0xF0) == 0xE0)
    length = 3, cp = b0 & 0x0F, least = 0x800;
  else if ((b0 & 0xF8) == 0xF0)
    length = 4, cp = b0 & 0x07, least = 0x10000;
  // These checks refuse a sequence cut off by the end, a missing continuation byte, a longer form
  // than needed, a surrogate and a value above 0x10FFFF. C0 80 decodes to 0, below its least of
  // 0x80, so its two bytes fail one at a time.
  if (length != 0 && at + length <= s.size()) {
    std::size_t i = 1;
    for (; i < length && (byte(at + i) & 0xC0) == 0x80; ++i) cp = cp << 6 | (byte(at + i) & 0x3F);
    if (i == length && cp >= least && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
      at += length;
      return cp;
    }
  }
  ++at;
  valid = false;
  return kReplacement;
}

void appendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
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

}  // namespace

std::u16string utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  bool valid;
  for (std::size_t at = 0; at < utf8.size();) {
    const char32_t cp = decodeUtf8(utf8, at, valid);
    if (cp < 0x10000) {
      out += static_cast<char16_t>(cp);
    } else {
      // U+1F600 less 0x10000 is 0xF600: its upper ten bits give D83D, its lower ten DE00.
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
    // A high half followed by a low half is joined, and ++i steps over the low one; a half on its
    // own becomes U+FFFD.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF)
      u = 0x10000 + ((u - 0xD800) << 10) + (utf16[++i] - 0xDC00);
    else if (u >= 0xD800 && u <= 0xDFFF)
      u = kReplacement;
    appendUtf8(out, u);
  }
  return out;
}

std::string quoteField(std::string_view text, std::size_t limit) {
  std::string out = "'";
  std::size_t characters = 0, at = 0;
  bool valid;
  while (at < text.size() && characters < limit) {
    const std::size_t begin = at;
    const char32_t cp = decodeUtf8(text, at, valid);
    ++characters;
    // `valid` is tested instead of the code point, because a well-formed U+FFFD in the text must
    // pass unchanged.
    if (!valid || cp < 0x20 || cp == 0x7F) {
      const unsigned char b = static_cast<unsigned char>(text[begin]);
      if (b == '\t')
        out += "\\t";
      else if (b == '\r')
        out += "\\r";
      else if (b == '\n')
        out += "\\n";
      else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", b);
        out += hex;
      }
    } else {
      if (cp == '\\' || cp == '\'') out += '\\';
      out.append(text.substr(begin, at - begin));
    }
  }
  out += '\'';
  // The size is that of the whole text: ten letters with a limit of 3 give 'abc'... (10 bytes).
  if (at < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

std::string csvField(std::string_view text, char separator) {
  // Blanks at either end are quoted because a reader may trim bare fields. With a semicolon as
  // separator 1,5 stays bare, while a"b becomes "a""b".
  bool quote = !text.empty() &&
               (text.front() == ' ' || text.front() == '\t' || text.back() == ' ' || text.back() == '\t');
  for (char c : text) quote |= c == separator || c == '"' || c == '\n' || c == '\r';
  if (!quote) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

std::string windowsPath(const std::string& path) {
  // /tmp/a.csv becomes Z:\tmp\a.csv; a path without a leading slash returns unchanged.
  if (path.empty() || path[0] != '/') return path;
  std::string w = "Z:" + path;
  for (char& c : w)
    if (c == '/') c = '\\';
  return w;
}

#ifdef _WIN32
std::wstring toWide(const std::string& utf8) {
  const std::u16string w = utf8ToUtf16(utf8);
  return std::wstring(w.begin(), w.end());
}

std::string fromWide(const std::wstring& wide) {
  return utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

std::wstring fullWidePath(const std::string& path) {
  const std::wstring w = toWide(windowsPath(path));
  // Without a buffer the call returns the size including the final null, with one the length
  // without it. A result of n or more means that the path grew in between, and `w` is returned
  // instead.
  const DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  const DWORD written = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  if (written == 0 || written >= n) return w;
  full.resize(written);
  return full;
}
#endif

std::FILE* openFile(const std::string& path, const char* mode) {
#ifdef _WIN32
  // The wide call opens names outside the process's code page. The caller must check for null and
  // close the file.
  return _wfopen(toWide(windowsPath(path)).c_str(), toWide(mode).c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

}  // namespace host

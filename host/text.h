// Text as blockhost handles it: UTF-8 inside, wide names towards Windows,
// and fields quoted for messages so that what a user wrote is shown
// readably whatever it holds. Portable: the conversions are written out, so
// the native tests check the same code the Windows program runs.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace host {

// UTF-8 to UTF-16 and back. Bytes that are not UTF-8 become U+FFFD, and so
// do unpaired surrogates on the way back.
std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

// A field as a message quotes it: in single quotes, control characters and
// bytes that are not UTF-8 escaped (\t, \r, \n, \xNN), cut after `limit`
// characters with the length of the whole said.
std::string quoteField(std::string_view text, std::size_t limit = 40);

// A field of an output CSV: as it is, or in double quotes (with quotes
// doubled) where it holds the separator, a quote, a line break or leading or
// trailing blanks that a reader would trim.
std::string csvField(std::string_view text, char separator = ',');

// Seconds as a message gives them: 5, 0.25, 1e+03.
std::string secondsText(double seconds);

// A Unix path as Wine sees it (drive Z: is the root); Windows paths as they are.
std::string windowsPath(const std::string& path);

#ifdef _WIN32
std::wstring toWide(const std::string& utf8);
std::string fromWide(const std::wstring& wide);
// The full Windows path of a UTF-8 path, as GetFullPathNameW gives it.
std::wstring fullWidePath(const std::string& path);
#endif

// Opens a file by its UTF-8 name (by its wide name on Windows); nullptr
// when it cannot be opened.
std::FILE* openFile(const std::string& path, const char* mode);

}  // namespace host

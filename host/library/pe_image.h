// Reads the headers, exports and imports of a PE file from its bytes, and
// checks every table that the Windows loader follows when it maps the file:
// a file that passes can be handed to the loader without making it read or
// write outside the image. Portable: no Windows headers, so native tools
// can use it too. Work and memory are bounded by the size of the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host::library {

struct PeExport {
  std::uint32_t ordinal;
  std::string name;  // empty for an export by ordinal only
};

struct PeImport {
  std::string dll;
  std::vector<std::string> functions;  // "#N" for an import by ordinal
};

struct PeImage {
  std::uint16_t machine = 0;  // 0x14c for i386
  bool isDll = false;
  bool isPe32 = false;  // 32-bit optional header
  std::vector<PeExport> exports;
  std::vector<PeImport> imports;
};

// The largest file read as a library.
inline constexpr std::size_t kMaxLibraryBytes = 256u << 20;

// Parses `bytes`. On a file that is not a PE image, or whose tables are
// unsound, returns false and says what the file is in `error`.
bool parsePeImage(const std::vector<std::uint8_t>& bytes, PeImage& image, std::string& error);

// Reads a library file (by its UTF-8 name) of at most kMaxLibraryBytes;
// false with a reason in `error` when it cannot.
bool readLibraryFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);

}  // namespace host::library

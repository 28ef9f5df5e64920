// Files by their UTF-8 names: paths as Windows takes them, and files read
// whole within a bound.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace host::text {

// A Unix path as Wine sees it (drive Z: is the root); Windows paths as they are.
std::string windowsPath(const std::string& path);

#ifdef _WIN32
// The full Windows path of a UTF-8 path, as GetFullPathNameW gives it.
std::wstring fullWidePath(const std::string& path);
#endif

// Opens a file by its UTF-8 name (by its wide name on Windows); nullptr
// when it cannot be opened.
std::FILE* openFile(const std::string& path, const char* mode);

// "PATH: cannot be opened: " and the system's reason, right after
// openFile failed.
std::string cannotOpen(const std::string& path);

// Reads a whole file of at most `limit` bytes. False with a message naming
// the file in `error` when it cannot be opened or read, or is larger;
// `what` names what the file should have been ("a block library").
bool readFile(const std::string& path, std::size_t limit, const char* what, std::vector<std::uint8_t>& bytes,
              std::string& error);

}  // namespace host::text

/*
 * Turns UTF-8 paths into what the system's calls take, and reads whole files within a bound. On
 * Windows a path goes through windowsPath and toWide before a file is opened; elsewhere it is used
 * as it is. openFile clears errno so that cannotOpen finds no stale reason there, and cannotOpen
 * must run before another call changes it.
 */
#include "host/text/files.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cctype>
#include <cerrno>
#include <cstring>

#include "host/text/utf.h"

namespace host::text {

std::string windowsPath(const std::string& path) {
  // /tmp/a.csv becomes Z:\tmp\a.csv; a relative path keeps its forward slashes.
  if (path.empty() || path[0] != '/') return path;
  std::string w = "Z:" + path;
  for (char& c : w)
    if (c == '/') c = '\\';
  return w;
}

#ifdef _WIN32
std::wstring fullWidePath(const std::string& path) {
  const std::wstring w = toWide(windowsPath(path));
  const DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  const DWORD written = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  // n counted the terminating null and written does not, so written >= n means that the path grew
  // between the calls, and w is kept.
  if (written == 0 || written >= n) return w;
  full.resize(written);
  return full;
}
#endif

std::FILE* openFile(const std::string& path, const char* mode) {
  errno = 0;
#ifdef _WIN32
  return _wfopen(toWide(windowsPath(path)).c_str(), toWide(mode).c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

std::string cannotOpen(const std::string& path) {
  const int code = errno;
  std::string reason = code ? std::strerror(code) : "";
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return path + ": cannot be opened" + (reason.empty() ? "" : ": " + reason);
}

bool readFile(const std::string& path, std::size_t limit, const char* what, std::vector<std::uint8_t>& bytes,
              std::string& error) {
  std::FILE* f = openFile(path, "rb");
  if (!f) {
    error = cannotOpen(path);
    return false;
  }
  bytes.clear();
  std::uint8_t buffer[65536];
  std::size_t n;
  bool tooLarge = false;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    // Checked before the insert, so bytes never exceeds limit, and a file of exactly limit bytes
    // passes.
    if (bytes.size() + n > limit) {
      tooLarge = true;
      break;
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (tooLarge) error = path + ": larger than " + std::to_string(limit >> 20) + " MiB, not " + what;
  if (failed) error = path + ": cannot be read";
  return !failed && !tooLarge;
}

}  // namespace host::text

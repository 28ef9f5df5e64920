/*
 * Resolves a path by opening what it names and asking the system for its final path and identity.
 * Where nothing can be opened, resolvePath() climbs folder by folder until one opens, then appends
 * the names it passed. sameFile() compares identities when both files exist and resolved paths
 * otherwise.
 */
#include "host/text/file_identity.h"

#include <windows.h>

#include "host/text/files.h"

namespace host::text {
namespace {

// "\\?\Z:\x" as "Z:\x", "\\?\UNC\server\share" as "\\server\share".
std::wstring withoutPrefix(std::wstring path) {
  // Tested first, because the shorter prefix matches this one too. Cutting at 7 keeps one
  // backslash of the two a share needs.
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\" + path.substr(7);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

// The system's full path of an existing file or folder, links followed, and
// its identity; false where it cannot be opened.
bool finalPath(const std::wstring& path, ResolvedPath& r) {
  // No access rights are needed to query a file, and the backup flag lets folders be opened as
  // well.
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const DWORD n = GetFinalPathNameByHandleW(h, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  std::wstring final(n, L'\0');
  const DWORD written =
      n ? GetFinalPathNameByHandleW(h, final.data(), n, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS) : 0;
  const bool known = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  // The first call's size includes the terminating null, the second's does not, so a result of n
  // or more means the path did not fit.
  if (written == 0 || written >= n || !known) return false;
  final.resize(written);
  r.path = withoutPrefix(final);
  r.volume = info.dwVolumeSerialNumber;
  r.index = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return true;
}

}  // namespace

ResolvedPath resolvePath(const std::string& utf8path) {
  ResolvedPath r;
  std::wstring folder = fullWidePath(utf8path), rest;
  if (finalPath(folder, r)) {
    r.exists = true;
    return r;
  }
  // The nearest folder that exists, and the names below it as given.
  for (;;) {
    const std::size_t slash = folder.find_last_of(L"\\/");
    // Nothing is left to climb to: even the root could not be opened.
    if (slash == std::wstring::npos || slash + 1 == folder.size()) return {};
    rest = L"\\" + folder.substr(slash + 1) + rest;
    folder.resize(slash);
    if (!folder.empty() && folder.back() == L':') folder += L'\\';  // a drive's root, not its current folder
    // A root comes back with its backslash, which is dropped because rest begins with one.
    if (finalPath(folder, r)) {
      while (!r.path.empty() && r.path.back() == L'\\') r.path.pop_back();
      r.path += rest;
      // These held the folder's identity, not the file's.
      r.volume = r.index = 0;
      return r;
    }
  }
}

bool sameFile(const std::string& a, const std::string& b) {
  const ResolvedPath ra = resolvePath(a), rb = resolvePath(b);
  if (ra.exists && rb.exists) return ra.volume == rb.volume && ra.index == rb.index;
  return !ra.path.empty() &&
         CompareStringOrdinal(ra.path.c_str(), static_cast<int>(ra.path.size()), rb.path.c_str(),
                              static_cast<int>(rb.path.size()), TRUE) == CSTR_EQUAL;
}

bool isFolder(const std::string& path) {
  const DWORD a = GetFileAttributesW(fullWidePath(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace host::text

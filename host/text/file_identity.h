// Which file a path names: its links followed and its spelling made the
// system's own, whether or not the file exists yet, so that two paths of
// one file are known as one. Windows only.
#pragma once

#include <cstdint>
#include <string>

namespace host::text {

struct ResolvedPath {
  // The full path of the file, links followed (of the folder that exists
  // nearest to it, and the rest as given, for a file not there yet); empty
  // where no folder of the path exists.
  std::wstring path;
  bool exists = false;
  std::uint64_t volume = 0, index = 0;  // the file's identity, where it exists
};
ResolvedPath resolvePath(const std::string& utf8path);

// Whether two UTF-8 paths name the same file: the same file on disk where
// both exist (whatever the spelling or link, a second link of it included),
// else the same resolved path, in any case.
bool sameFile(const std::string& a, const std::string& b);

// Whether a UTF-8 path names an existing folder.
bool isFolder(const std::string& path);

}  // namespace host::text

// Files that blockhost writes for the user. Each is written under a new
// name of its own in the target's folder and renamed over the target only
// when it is complete, so that a failed run leaves no half-written file and
// never touches a file the user already has under another name. Windows only.
#pragma once

#include <cstdio>
#include <string>

namespace host {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Creates the temporary file beside `target` (a UTF-8 path).
  bool open(const std::string& target, std::string& error);
  std::FILE* file() const { return file_; }
  // Flushes, closes and renames the file over the target.
  bool commit(std::string& error);

 private:
  void discard();

  std::string target_;
  std::wstring temporary_;
  std::FILE* file_ = nullptr;
};

// Whether two UTF-8 paths name the same file: the same file on disk where
// both exist (whatever the spelling or link), else the same full path.
bool sameFile(const std::string& a, const std::string& b);

// Writes `size` bytes to standard output; false when they were not written.
bool writeStdout(const void* data, std::size_t size);

}  // namespace host

// Files that blockhost writes for the user. Each is written under a new
// name of its own in the target's folder; when every output of a command
// is complete, all are renamed over their targets together, so that a
// failed command leaves every target as it was and no temporary file
// behind, and no file the user has under another name is ever touched.
// Windows only.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/text/failure.h"

namespace host::text {

// The outputs of one command.
class OutputSet {
 public:
  OutputSet() = default;
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;
  ~OutputSet();  // discards what was not committed

  // Creates the temporary file beside `target` (a UTF-8 path) and returns
  // it to write to, or nullptr with `failure` set: a target that is a
  // folder, or a folder that cannot be written.
  std::FILE* add(const std::string& target, Failure& failure);

  // A temporary file in the system's folder for temporary files, whose
  // bytes go to standard output at commit.
  std::FILE* addStandardOutput(Failure& failure);

  // Flushes and closes every file, copies the standard output's to
  // standard output, then renames each file over its target. On any
  // failure (a write that did not reach the disk, a rename refused) every
  // target is put back as it was, the temporary files are removed and
  // `failure` names the target.
  bool commit(Failure& failure);

 private:
  struct Entry {
    std::string target;  // "" for standard output
    std::wstring targetPath, temporary, backup;
    std::FILE* file = nullptr;
  };
  std::FILE* open(Entry e, const std::wstring& folder, const std::wstring& base, Failure& failure);
  bool copyToStandardOutput(const Entry& e);
  void discard();
  std::vector<Entry> entries_;
};

// Whether two UTF-8 paths name the same file: the same file on disk where
// both exist (whatever the spelling or link), else the same full path.
bool sameFile(const std::string& a, const std::string& b);

// Whether a UTF-8 path names an existing folder.
bool isFolder(const std::string& path);

// Writes `size` bytes to standard output; false when they were not written.
bool writeStdout(const void* data, std::size_t size);

// Removes the temporary files of every OutputSet of the process; for the
// handler of a console interrupt.
void removePendingOutputs();

}  // namespace host::text

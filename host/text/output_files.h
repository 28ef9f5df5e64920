// Files that blockhost writes for the user. Each is written under a new
// name of its own in the folder of the file its target names (links
// followed), with the system's delete disposition set, so that it vanishes
// however the process ends before the commit. When every output of a
// command is complete, all take their targets' names together, so that a
// failed or interrupted command leaves every target as it was and no
// temporary file behind, and no file the user has under another name is
// ever touched. Windows only.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "host/text/failure.h"
#include "host/text/file_identity.h"

namespace host::text {

// The outputs of one command.
class OutputSet {
 public:
  OutputSet() = default;
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;
  ~OutputSet();  // discards what was not committed

  // Creates the temporary file beside the file `target` (a UTF-8 path)
  // names and returns it to write to, or nullptr with `failure` set: a
  // target that is a folder, is read-only or is a link to nothing, or a
  // folder that cannot be written.
  std::FILE* add(const std::string& target, Failure& failure);

  // A temporary file in the system's folder for temporary files, whose
  // bytes go to standard output at commit.
  std::FILE* addStandardOutput(Failure& failure);

  // Flushes every file, copies the standard output's to standard output,
  // then gives each file its target's name, atomically where the volume
  // has links (the target always names its old file or its new one). On
  // any failure (a write that did not reach the disk, a rename refused)
  // every target is put back as it was, the temporary files are removed
  // and `failure` names the target.
  bool commit(Failure& failure);

 private:
  struct Entry {
    std::string target;            // as the user named it; "" for standard output
    std::wstring path;             // the file the target names, links followed
    std::wstring temporary, kept;  // the new file's name until the commit; the old one's during it
    std::FILE* file = nullptr;     // the new file, open until the commit has ended
  };
  std::FILE* open(Entry e, const std::wstring& folder, const std::wstring& base, Failure& failure);
  bool flush(Failure& failure);
  bool copyStandardOutput(Failure& failure);
  bool install(Failure& failure);
  void discard();
  std::vector<Entry> entries_;
};

// Writes `size` bytes to standard output; false when they were not written.
bool writeStdout(const void* data, std::size_t size);

// For the handler of an interrupt: waits for a commit under way to end and
// keeps any other from starting, for good. The process is to end right
// after; the system then removes every temporary file with it.
void holdCommits();

}  // namespace host::text

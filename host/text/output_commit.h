// Committing a command's outputs together: the order of the steps and how
// each is undone, apart from the files they act on, so that the failure of
// every step can be tried. Portable.
#pragma once

#include <cstddef>
#include <vector>

namespace host::text {

// The file operations of a commit, on output i. Its new file stands
// complete under a temporary name beside its target, with its delete
// disposition set, so that the system removes it should the process end
// before the commit. The target's previous file is kept under a name of
// its own until every output is in place, so that each can be put back.
class CommitFiles {
 public:
  virtual ~CommitFiles() = default;
  // Whether a file has the target's name now.
  virtual bool targetExists(std::size_t i) = 0;
  // Keeps the target's file also under a name of its own, as a second link
  // to it: the target keeps its name throughout. False where the volume
  // has no links, or on any failure.
  virtual bool linkKept(std::size_t i) = 0;
  // Moves the target's file to a name of its own: for a volume without links.
  virtual bool moveKept(std::size_t i) = 0;
  // Sets or clears the delete disposition of the new file, or sets the kept
  // one's: a file whose disposition is set goes when it is closed, and where
  // the system refuses the disposition it is removed by name, so that
  // setting one never leaves the file behind.
  virtual bool disposeNew(std::size_t i, bool remove) = 0;
  virtual bool dropKept(std::size_t i) = 0;
  // The new file takes the target's name, replacing the file there only
  // where `replace`; or the kept file takes it back, replacing the new one.
  virtual bool renameNew(std::size_t i, bool replace) = 0;
  virtual bool renameKept(std::size_t i) = 0;
};

struct CommitOutcome {
  bool committed = false;
  std::size_t failed = 0;               // the output whose step failed
  std::vector<std::size_t> unrestored;  // outputs whose previous file stays under its kept name
};

// Gives outputs 0 to n - 1 their targets' names in turn; where a step fails,
// every output is put back as it was, the one that failed included.
CommitOutcome commitOutputs(CommitFiles& files, std::size_t n);

}  // namespace host::text

#include "host/text/output_commit.h"

namespace host::text {
namespace {

enum class Kept { None, Linked, Moved };

class Commit {
 public:
  Commit(CommitFiles& files, std::size_t n) : files_(files), kept_(n, Kept::None) {}

  CommitOutcome run() {
    CommitOutcome outcome;
    std::size_t i = 0;
    while (i < kept_.size() && install(i)) ++i;
    if (i == kept_.size()) {
      // Every target holds its new file: the kept ones go when closed.
      for (std::size_t j = 0; j < kept_.size(); ++j)
        if (kept_[j] != Kept::None) files_.dropKept(j);
      outcome.committed = true;
      return outcome;
    }
    outcome.failed = i;
    if (!putBack(i)) outcome.unrestored.push_back(i);
    for (std::size_t j = i; j-- > 0;)
      if (!uninstall(j)) outcome.unrestored.push_back(j);
    return outcome;
  }

 private:
  // Output i in its target's place, the previous file kept until every
  // output is in place.
  bool install(std::size_t i) {
    if (files_.targetExists(i)) {
      if (files_.linkKept(i))
        kept_[i] = Kept::Linked;
      else if (files_.moveKept(i))
        kept_[i] = Kept::Moved;
      else
        return false;
    }
    if (!files_.disposeNew(i, false)) return false;
    if (!files_.renameNew(i, kept_[i] == Kept::Linked)) {
      files_.disposeNew(i, true);
      return false;
    }
    return true;
  }

  // The target of the output that failed, as it was: its second link goes
  // when closed, or the file moved aside comes back.
  bool putBack(std::size_t i) {
    switch (kept_[i]) {
      case Kept::None:
        return true;
      case Kept::Linked:
        files_.dropKept(i);
        return true;
      default:
        return files_.renameKept(i);
    }
  }

  // An installed output taken back: the kept file returns to the target's
  // name, or, where there was none, the new file goes when closed.
  bool uninstall(std::size_t j) {
    if (kept_[j] == Kept::None) {
      files_.disposeNew(j, true);
      return true;
    }
    return files_.renameKept(j);
  }

  CommitFiles& files_;
  std::vector<Kept> kept_;
};

}  // namespace

CommitOutcome commitOutputs(CommitFiles& files, std::size_t n) { return Commit(files, n).run(); }

}  // namespace host::text

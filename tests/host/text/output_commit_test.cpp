// The commit of a command's outputs on a folder held in memory, where any
// one step (or two) can fail and the process can end after any step: a
// failed commit leaves every target as it was and no other name behind, a
// commit that succeeds gives every target its new file, and an ended one
// never loses a file.
#include "host/text/output_commit.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Files are their contents; a folder maps names to them, and two names
// may be links to one. Renaming a name onto another link of the same file
// changes nothing, as POSIX (and so Wine) has it.
struct Handle {
  std::string name, file;
  bool dispose = false;
};

struct Ended {};  // the process ended

class FakeFolder : public host::text::CommitFiles {
 public:
  FakeFolder(bool links, const std::vector<std::pair<std::string, std::string>>& outputs) : links_(links) {
    for (const auto& [target, old] : outputs) {
      if (!old.empty()) names[target] = old;
      const std::size_t i = targets_.size();
      targets_.push_back(target);
      fresh_.push_back({"tmp" + std::to_string(i), "new " + target, true});
      names[fresh_.back().name] = fresh_.back().file;
      kept_.push_back({});
    }
  }

  // Every handle closed, as at the end of the command or of the process:
  // the name of each whose delete disposition is set goes, whatever file
  // holds that name by then (as Wine removes by name).
  void closeAll() {
    for (auto* handles : {&fresh_, &kept_})
      for (const Handle& h : *handles)
        if (h.dispose) names.erase(h.name);
  }

  std::map<std::string, std::string> names;
  std::set<int> failing;  // the steps, counted from 0, that fail
  int endAfter = -1;      // the process ends before this step
  std::string failedOp;   // the operation of the first step that failed
  int steps = 0;

  bool targetExists(std::size_t i) override { return step("exists") && names.count(targets_[i]) > 0; }
  bool linkKept(std::size_t i) override {
    if (!step("link") || !links_) return false;
    kept_[i] = {"kept" + std::to_string(i), names.at(targets_[i]), false};
    names[kept_[i].name] = kept_[i].file;
    return true;
  }
  bool moveKept(std::size_t i) override {
    if (!step("move")) return false;
    kept_[i] = {targets_[i], names.at(targets_[i]), false};
    return rename(kept_[i], "kept" + std::to_string(i), false);
  }
  // Setting a delete disposition always removes the file: where the
  // system refuses it, the file is removed by name.
  bool disposeNew(std::size_t i, bool remove) override {
    if (!step(remove ? "dispose new" : "keep new")) {
      if (remove) names.erase(fresh_[i].name);
      return false;
    }
    fresh_[i].dispose = remove;
    return true;
  }
  bool dropKept(std::size_t i) override {
    if (kept_[i].name.empty()) return false;
    if (!step("drop kept")) {
      names.erase(kept_[i].name);
      return false;
    }
    kept_[i].dispose = true;
    return true;
  }
  bool renameNew(std::size_t i, bool replace) override {
    return step("rename new") && rename(fresh_[i], targets_[i], replace);
  }
  bool renameKept(std::size_t i) override {
    return step("rename kept") && !kept_[i].name.empty() && rename(kept_[i], targets_[i], true);
  }

 private:
  bool step(const char* op) {
    const int n = steps++;
    if (n == endAfter) throw Ended{};
    if (!failing.count(n)) return true;
    if (failedOp.empty()) failedOp = op;
    return false;
  }
  bool rename(Handle& h, const std::string& to, bool replace) {
    if (names.count(to)) {
      if (!replace) return false;
      if (names[to] == h.file) return true;
    }
    names.erase(h.name);
    names[to] = h.file;
    h.name = to;
    return true;
  }

  bool links_;
  std::vector<std::string> targets_;
  std::vector<Handle> fresh_, kept_;
};

// Two targets that exist and one that does not, between them.
const std::vector<std::pair<std::string, std::string>> kOutputs = {{"a", "old a"}, {"b", ""}, {"c", "old c"}};
const std::map<std::string, std::string> kBefore = {{"a", "old a"}, {"c", "old c"}};
const std::map<std::string, std::string> kAfter = {{"a", "new a"}, {"b", "new b"}, {"c", "new c"}};

int stepsOfACommit(bool links) {
  FakeFolder folder(links, kOutputs);
  EXPECT_TRUE(host::text::commitOutputs(folder, kOutputs.size()).committed);
  return folder.steps;
}

TEST(OutputCommit, AnyStepThatFailsLeavesEveryTargetAsItWas) {
  for (const bool links : {true, false}) {
    const int steps = stepsOfACommit(links);
    for (int k = 0; k < steps; ++k) {
      SCOPED_TRACE((links ? "with links, step " : "without links, step ") + std::to_string(k));
      FakeFolder folder(links, kOutputs);
      folder.failing = {k};
      const host::text::CommitOutcome outcome = host::text::commitOutputs(folder, kOutputs.size());
      folder.closeAll();
      SCOPED_TRACE(folder.failedOp);
      if (outcome.committed) {
        EXPECT_EQ(folder.names, kAfter);
      } else {
        EXPECT_EQ(folder.names, kBefore);
        EXPECT_TRUE(outcome.unrestored.empty());
        EXPECT_LT(outcome.failed, kOutputs.size());
      }
    }
  }
}

// A step of putting back that fails too: the previous file is named as
// kept under a name of its own, and nothing is lost.
TEST(OutputCommit, AFailedPutBackIsToldAndLosesNothing) {
  for (const bool links : {true, false}) {
    const int steps = stepsOfACommit(links);
    for (int k = 0; k < steps; ++k)
      for (int later = k + 1; later < steps + 8; ++later) {
        SCOPED_TRACE((links ? "with links, steps " : "without links, steps ") + std::to_string(k) + " and " +
                     std::to_string(later));
        FakeFolder folder(links, kOutputs);
        folder.failing = {k, later};
        const host::text::CommitOutcome outcome = host::text::commitOutputs(folder, kOutputs.size());
        folder.closeAll();
        std::set<std::string> files;
        for (const auto& [name, file] : folder.names) files.insert(file);
        if (outcome.committed) continue;
        for (const auto& [target, old] : kBefore) {
          EXPECT_TRUE(files.count(old)) << old << " was lost";
          if (folder.names.count(target) == 0 || folder.names.at(target) != old) {
            bool told = false;
            for (std::size_t i : outcome.unrestored) told |= kOutputs[i].first == target;
            EXPECT_TRUE(told) << target << " was not put back, and the outcome does not say so";
          }
        }
      }
  }
}

// The process ends after any step: every target holds its old file or its
// new one, every old file is somewhere, and what stays besides is the new
// file of the output being installed and the kept files, under names of
// their own.
TEST(OutputCommit, AnEndedProcessLosesNoFile) {
  for (const bool links : {true, false}) {
    const int steps = stepsOfACommit(links);
    for (int k = 0; k <= steps; ++k) {
      SCOPED_TRACE((links ? "with links, ended before step " : "without links, ended before step ") +
                   std::to_string(k));
      FakeFolder folder(links, kOutputs);
      folder.endAfter = k;
      try {
        host::text::commitOutputs(folder, kOutputs.size());
      } catch (const Ended&) {
      }
      folder.closeAll();
      std::set<std::string> files;
      int temporaries = 0;
      for (const auto& [name, file] : folder.names) {
        files.insert(file);
        if (name == "a" || name == "b" || name == "c") {
          const std::string old = kBefore.count(name) ? kBefore.at(name) : "";
          EXPECT_TRUE(file == "new " + name || file == old) << name << " holds " << file;
        } else if (name.rfind("tmp", 0) == 0) {
          ++temporaries;
        } else {
          EXPECT_EQ(name.rfind("kept", 0), 0u) << name;
        }
      }
      EXPECT_LE(temporaries, 1);
      // Until every target holds its new file, every old one is kept.
      bool allNew = true;
      for (const auto& [target, file] : kAfter)
        allNew &= folder.names.count(target) && folder.names[target] == file;
      if (!allNew) {
        for (const auto& [target, old] : kBefore) EXPECT_TRUE(files.count(old)) << old << " was lost";
      }
      // Where the volume has links, a target keeps its name throughout.
      if (links) {
        for (const auto& [target, old] : kBefore) EXPECT_TRUE(folder.names.count(target)) << target;
      }
    }
  }
}

}  // namespace

// A library loaded in a supervised child of its own, for a command: the
// child, the memory blockhost hands the library, and the library, opened
// in one step, with every way it can fail said as the command's failure.
// Windows only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/child/child_memory.h"
#include "host/child/debuggee.h"
#include "host/child/remote_library.h"
#include "host/text/failure.h"

namespace host::child {

// The names of a library's pins, UTF-8, one per pin.
struct PinNames {
  std::vector<std::string> inputs, outputs;
};

class ChildLibrary {
 public:
  // Starts the child with `sharedBytes` to share and loads the library.
  // The failure: blockhost's own (no child), an unsound input (the loader
  // refused it) or the library's (a fault, a hang, a thread in DllMain).
  std::optional<text::Failure> open(const std::string& path, double callSeconds, std::size_t sharedBytes);

  Debuggee child;
  std::optional<ChildMemory> memory;
  std::optional<RemoteLibrary> lib;

  // The command's failure for a call that ended in a finding, or for the
  // first breach of the convention: "PATH: what".
  text::Failure failure(const LibraryFault& fault) const;
  std::optional<text::Failure> breach() const;

  // Reads the counts and the names of the pins (a fault throws).
  PinNames pins();

  // Unloads the library; its failure where it faults or breaks the convention.
  std::optional<text::Failure> close();

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace host::child

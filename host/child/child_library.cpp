/*
 * Opens a library in a supervised child for a command and words its faults and breaches as
 * failures that begin with the library's path. open has to succeed before pins or close, which
 * work through lib. open and close catch a LibraryFault themselves; from pins it reaches the
 * caller, who can word it with failure.
 */
#include "host/child/child_library.h"

#include "host/text/messages.h"

namespace host::child {

std::optional<text::Failure> ChildLibrary::open(const std::string& path, double callSeconds,
                                                std::size_t sharedBytes) {
  path_ = path;
  if (auto failure = child.start(sharedBytes)) return failure;
  memory.emplace(child);
  lib.emplace(child, *memory, callSeconds);
  try {
    return lib->load(path);
  } catch (const LibraryFault& fault) {
    return failure(fault);
  }
}

text::Failure ChildLibrary::failure(const LibraryFault& fault) const {
  return text::libraryError(path_ + ": " + text::oneLine(fault.finding.what));
}

std::optional<text::Failure> ChildLibrary::breach() const {
  // lib stays empty when the child did not start, and then there is no breach to tell.
  if (!lib || lib->breaches.empty()) return std::nullopt;
  return text::libraryError(path_ + ": " + text::oneLine(lib->breaches.front()));
}

PinNames ChildLibrary::pins() {
  PinNames names;
  const unsigned inputs = lib->numInputs(), outputs = lib->numOutputs();
  for (unsigned c = 0; c < inputs; ++c) names.inputs.push_back(lib->pinName(true, c));
  for (unsigned c = 0; c < outputs; ++c) names.outputs.push_back(lib->pinName(false, c));
  return names;
}

std::optional<text::Failure> ChildLibrary::close() {
  try {
    lib->unload();
  } catch (const LibraryFault& fault) {
    return failure(fault);
  }
  // Asked after the unload, so that a breach recorded during it counts as well.
  return breach();
}

}  // namespace host::child

// The memory blockhost hands a library in its child, carved from the area
// it shares with the child: each piece ends at a page the child may not
// touch, so that an access past it faults at once, and may have readable
// guard bytes before that page, filled with a pattern, so that a write
// into them shows and a read of them can be found by changing the fill.
// Input arrays are read-only for the child. The parent reads and writes
// every piece through its own view, while the child is stopped. Windows
// only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/child/debuggee.h"
#include "host/child/fault_text.h"

namespace host::child {

struct Piece {
  unsigned char* data = nullptr;  // in the parent's view
  std::uint32_t remote = 0;       // in the child's
  std::size_t bytes = 0, after = 0;
};

class ChildMemory {
 public:
  // The first `scratch` bytes of the area are left for the parameters of
  // the parent's calls.
  explicit ChildMemory(Debuggee& child, std::size_t scratch = 256 * 1024);
  ChildMemory(const ChildMemory&) = delete;
  ChildMemory& operator=(const ChildMemory&) = delete;

  // `bytes`, then `after` readable guard bytes, then a page the child may
  // not touch; the region a fault is named by starts `lead` bytes in.
  // Its data is null when the area is full.
  Piece take(std::size_t bytes, std::size_t after, bool readOnly, RegionRole role, std::size_t pins,
             std::size_t lead = 0);
  void give(const Piece& piece);

  // The scratch room for a call's parameters, in the parent's view.
  unsigned char* scratch() const { return child_.shared().local(); }
  std::size_t scratchBytes() const { return scratch_; }
  std::uint32_t remote(const void* local) const { return child_.shared().toRemote(local); }

  Debuggee& child() { return child_; }

 private:
  struct Held {
    std::uint32_t first;  // the first page, from the area's start
    std::uint32_t pages;  // with the forbidden one
    bool readOnly, free;
    Region region;
  };
  void publish();

  Debuggee& child_;
  std::size_t scratch_, page_;
  std::uint32_t nextPage_;
  std::vector<Held> held_;
};

}  // namespace host::child

// The system functions the parent watches in a child: where a thread is
// made, the clocks, what allocates, makes handles or waits, and what
// changes the memory map. One row each; a name that forwards to another
// row's function shares its breakpoint, under the first row's name.
// Windows only.
#pragma once

#include <vector>

#include "host/child/debuggee.h"

namespace host::child {

struct WatchedFunction {
  const char* dll;
  const char* name;
  Watch kind;
};

const std::vector<WatchedFunction>& watchTable();

}  // namespace host::child

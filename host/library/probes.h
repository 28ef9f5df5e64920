// Notices a library allocating, making handles, waiting or starting
// threads: its imports of the functions that do are pointed at probes that
// forward to the real functions and note the phase of the call they were
// made in. Windows only.
#pragma once

#include <windows.h>

#include <vector>

#include "host/library/phase.h"

namespace host::library::probes {

// Points the library's imports of those functions at the probes; those it
// does not import are left alone.
void install(HMODULE library);

// The first such function called in `phase` since the last reset, or
// nullptr when there was none.
const char* calledIn(Phase phase);
void reset();

// Points the library's imports of the functions that start threads at
// probes that tell the call observer the phase first (every loaded
// library has them: a thread is a finding in every command).
void installThreadProbes(HMODULE library);

// The threads of this process, by id, sorted.
std::vector<DWORD> threadsOfThisProcess();

}  // namespace host::library::probes

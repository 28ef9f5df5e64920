// The checks of the registry, by group: each group is one file. In the
// native build (which runs none of them) they are left undefined and the
// table holds null.
#pragma once

#include <string>

#include "host/checks/registry.h"

namespace host::checks {

#ifdef _WIN32
#define HOST_CHECK(function) Outcome function(Subject& s, const std::string& library, const Parameters& p);
#else
#define HOST_CHECK(function) inline constexpr std::nullptr_t function = nullptr;
#endif

// interface_checks.cpp: what the file and the loader show.
HOST_CHECK(exportsCheck)
HOST_CHECK(loadingCheck)
HOST_CHECK(countsCheck)
HOST_CHECK(namesCheck)
// convention_checks.cpp: the register convention and the FPU.
HOST_CHECK(conventionCheck)
HOST_CHECK(specialValuesCheck)
// array_checks.cpp: what the calls read and write of their arrays.
HOST_CHECK(inputsCheck)
HOST_CHECK(outputsCheck)
HOST_CHECK(userSlotsCheck)
HOST_CHECK(freshStartCheck)
// state_checks.cpp: the clock, state shared by instances, memory, handles and waits.
HOST_CHECK(clockCheck)
HOST_CHECK(instancesCheck)
HOST_CHECK(resourcesCheck)
// fuzz.cpp: random cycles.
HOST_CHECK(fuzzCheck)

#undef HOST_CHECK

}  // namespace host::checks

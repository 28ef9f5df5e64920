// The checks of the registry, by group: each group is one file.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "host/checks/registry.h"

namespace host::checks {

// interface_checks.cpp: what the file and the loader show.
Outcome exportsCheck(const std::string& library, const Parameters&);
Outcome loadingCheck(const std::string& library, const Parameters&);
Outcome countsCheck(const std::string& library, const Parameters&);
Outcome namesCheck(const std::string& library, const Parameters&);

// convention_checks.cpp: the register convention and the FPU.
Outcome conventionCheck(const std::string& library, const Parameters&);
Outcome specialValuesCheck(const std::string& library, const Parameters&);

// array_checks.cpp: what the calls read and write of their arrays.
Outcome inputsCheck(const std::string& library, const Parameters&);
Outcome outputsCheck(const std::string& library, const Parameters&);
Outcome userSlotsCheck(const std::string& library, const Parameters&);
Outcome freshStartCheck(const std::string& library, const Parameters&);

// state_checks.cpp: the clock, state shared by instances, memory, handles and waits.
Outcome clockCheck(const std::string& library, const Parameters&);
Outcome instancesCheck(const std::string& library, const Parameters&);
Outcome resourcesCheck(const std::string& library, const Parameters&);

// fuzz.cpp: random cycles.
Outcome fuzzCheck(const std::string& library, const Parameters&);
std::string describeFuzzCycle(const nlohmann::json& context, std::uint64_t cycle);

}  // namespace host::checks

// The functions that run the registry's checks, declared from its rows:
// each is defined in its group's file (interface_checks.cpp,
// convention_checks.cpp, array_checks.cpp, state_checks.cpp, fuzz.cpp).
// In the native build, which runs none of them, they are null.
#pragma once

#include <string>

#include "host/checks/registry.h"

namespace host::checks {

#ifdef _WIN32
#define CHECK(name, summary, parameters, byDefault, function) \
  Outcome function(Subject& s, const std::string& library, const Parameters& p);
#else
#define CHECK(name, summary, parameters, byDefault, function) \
  inline constexpr std::nullptr_t function = nullptr;
#endif
#include "host/checks/check_rows.h"
#undef CHECK

}  // namespace host::checks

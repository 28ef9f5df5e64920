// The DLLs a library needs, as the loader would look for them. Windows only.
#pragma once

#include <string>

namespace host::library {

// The first DLL the library at `path` imports that is neither beside it
// nor one the system can find, or "" when all are there (or its tables
// cannot be read).
std::string missingDependency(const std::string& path);

}  // namespace host::library

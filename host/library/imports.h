// A loaded library's imports, pointed elsewhere: blockhost sets the clock a
// library reads, and notices the clocks it cannot set. Windows only.
#pragma once

#include <windows.h>

namespace host::library {

// Points the module's imports of `function` from `dll` (its name compared
// without regard to case, as Windows does) at `replacement`. Returns false
// when the module does not import it.
bool redirectImport(HMODULE module, const char* dll, const char* function, const void* replacement);

}  // namespace host::library

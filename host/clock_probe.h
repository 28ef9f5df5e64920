// Notices a library reading the time through anything but GetLocalTime:
// its imports of the other clock functions of KERNEL32.dll and msvcrt.dll
// are pointed at counting stubs that forward to the real functions.
#pragma once

#include <windows.h>

namespace host {

// Redirects the library's other clock imports; those it does not import
// are left alone.
void installClockProbe(HMODULE library);

// The name of the first other clock function called since the last reset,
// or nullptr when there was none.
const char* otherClockRead();
void resetClockProbe();

}  // namespace host

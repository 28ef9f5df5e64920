// The function a library's GetLocalTime reaches while blockhost simulates
// the clock, and the state it reads. Only clock.cpp uses it. Windows only.
#pragma once

#include <windows.h>

namespace host::library::clock::stub {

extern SYSTEMTIME now;  // what the simulated clock shows
extern bool real;       // the real clock instead
extern int reads;       // the library's reads so far

void WINAPI localTime(LPSYSTEMTIME time);

}  // namespace host::library::clock::stub

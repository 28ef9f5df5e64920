// A library reads its clock once a Calculate, and bench measures this stub
// with the library's own cost, so the simulated time is a copy and
// nothing more: no call and no frame. The build's other code realigns the
// stack in every function that calls, as a caller outside it may have
// left it at any multiple of 4; this file is built assuming an aligned
// stack, which only the real clock's path could care about, and that is a
// jump to a Windows function, which takes any alignment.
#include "host/library/clock_stub.h"

namespace host::library::clock::stub {

SYSTEMTIME now{2026, 10, 1, 26, 0, 0, 0, 0};
bool real = false;
int reads = 0;

void WINAPI localTime(LPSYSTEMTIME time) {
  ++reads;
  if (real) [[unlikely]]
    return GetLocalTime(time);
  *time = now;
}

}  // namespace host::library::clock::stub

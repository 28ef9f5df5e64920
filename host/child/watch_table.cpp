/*
 * Lists the system functions to watch in a child, each row giving a DLL, an exported name and the
 * kind of event a call to it counts as. Many operations appear at two levels: under the
 * kernel32.dll or msvcrt.dll name a library would normally call, and under the ntdll.dll function
 * beneath it, so that code going straight to ntdll.dll still meets a row. The table holds names
 * only; no address is looked up here. GetLocalTime has a kind of its own, which keeps it apart
 * from the other clocks.
 */
#include "host/child/watch_table.h"

namespace host::child {

// Row order decides which name a shared breakpoint carries. HeapAlloc in kernel32.dll forwards to
// RtlAllocateHeap in ntdll.dll, and because its row comes first, a hit there is named HeapAlloc;
// moving the ntdll.dll rows up would change that name.
const std::vector<WatchedFunction>& watchTable() {
  // Built on the first call and kept, so references to its rows stay valid between calls. One call
  // by a library can meet several rows, as Sleep ends in NtDelayExecution. Older Windows releases
  // lack some of these names, GetSystemTimePreciseAsFileTime among them, so whoever reads the
  // table must expect a name that cannot be found.
  static const std::vector<WatchedFunction> table = {
      // Every way to a new thread ends here.
      {"ntdll.dll", "NtCreateThreadEx", Watch::ThreadStart},
      {"ntdll.dll", "NtCreateThread", Watch::ThreadStart},
      // The local time a host sets, and the clocks it cannot.
      {"kernel32.dll", "GetLocalTime", Watch::LocalClock},
      {"kernel32.dll", "GetSystemTime", Watch::OtherClock},
      {"kernel32.dll", "GetSystemTimeAsFileTime", Watch::OtherClock},
      {"kernel32.dll", "GetSystemTimePreciseAsFileTime", Watch::OtherClock},
      {"kernel32.dll", "GetTickCount", Watch::OtherClock},
      {"kernel32.dll", "GetTickCount64", Watch::OtherClock},
      {"kernel32.dll", "QueryPerformanceCounter", Watch::OtherClock},
      {"msvcrt.dll", "time", Watch::OtherClock},
      {"msvcrt.dll", "_time32", Watch::OtherClock},
      {"msvcrt.dll", "_time64", Watch::OtherClock},
      {"msvcrt.dll", "_ftime", Watch::OtherClock},
      {"msvcrt.dll", "_ftime32", Watch::OtherClock},
      {"msvcrt.dll", "clock", Watch::OtherClock},
      {"ntdll.dll", "NtQuerySystemTime", Watch::OtherClock},
      {"ntdll.dll", "NtQueryPerformanceCounter", Watch::OtherClock},
      // Allocating, making handles, waiting: by the names a library calls,
      // then by the system's own functions they all end in.
      {"msvcrt.dll", "malloc", Watch::Resource},
      {"msvcrt.dll", "calloc", Watch::Resource},
      {"msvcrt.dll", "realloc", Watch::Resource},
      {"msvcrt.dll", "_aligned_malloc", Watch::Resource},
      {"kernel32.dll", "HeapAlloc", Watch::Resource},
      {"kernel32.dll", "HeapReAlloc", Watch::Resource},
      {"kernel32.dll", "HeapCreate", Watch::Resource},
      {"kernel32.dll", "VirtualAlloc", Watch::Resource},
      {"kernel32.dll", "LocalAlloc", Watch::Resource},
      {"kernel32.dll", "GlobalAlloc", Watch::Resource},
      {"kernel32.dll", "CreateEventA", Watch::Resource},
      {"kernel32.dll", "CreateEventW", Watch::Resource},
      {"kernel32.dll", "CreateMutexA", Watch::Resource},
      {"kernel32.dll", "CreateMutexW", Watch::Resource},
      {"kernel32.dll", "CreateSemaphoreA", Watch::Resource},
      {"kernel32.dll", "CreateSemaphoreW", Watch::Resource},
      {"kernel32.dll", "CreateFileA", Watch::Resource},
      {"kernel32.dll", "CreateFileW", Watch::Resource},
      {"kernel32.dll", "DuplicateHandle", Watch::Resource},
      {"kernel32.dll", "Sleep", Watch::Resource},
      {"kernel32.dll", "SleepEx", Watch::Resource},
      {"kernel32.dll", "WaitForSingleObject", Watch::Resource},
      {"kernel32.dll", "WaitForSingleObjectEx", Watch::Resource},
      {"kernel32.dll", "WaitForMultipleObjects", Watch::Resource},
      {"kernel32.dll", "WaitForMultipleObjectsEx", Watch::Resource},
      {"ntdll.dll", "RtlAllocateHeap", Watch::Resource},
      {"ntdll.dll", "RtlReAllocateHeap", Watch::Resource},
      {"ntdll.dll", "NtAllocateVirtualMemory", Watch::Resource},
      {"ntdll.dll", "NtCreateEvent", Watch::Resource},
      {"ntdll.dll", "NtCreateMutant", Watch::Resource},
      {"ntdll.dll", "NtCreateSemaphore", Watch::Resource},
      {"ntdll.dll", "NtCreateFile", Watch::Resource},
      {"ntdll.dll", "NtOpenFile", Watch::Resource},
      {"ntdll.dll", "NtCreateSection", Watch::Resource},
      {"ntdll.dll", "NtDuplicateObject", Watch::Resource},
      {"ntdll.dll", "NtDelayExecution", Watch::Resource},
      {"ntdll.dll", "NtWaitForSingleObject", Watch::Resource},
      {"ntdll.dll", "NtWaitForMultipleObjects", Watch::Resource},
      // Memory blockhost handed the library or calls it through, unprotected or unmapped.
      {"ntdll.dll", "NtProtectVirtualMemory", Watch::MemoryMap},
      {"ntdll.dll", "NtWriteVirtualMemory", Watch::MemoryMap},
      {"ntdll.dll", "NtFreeVirtualMemory", Watch::MemoryMap},
      {"ntdll.dll", "NtUnmapViewOfSection", Watch::MemoryMap},
      {"ntdll.dll", "NtUnmapViewOfSectionEx", Watch::MemoryMap},
  };
  return table;
}

}  // namespace host::child

/*
 * Redirects a library's imports to generated stubs and keeps, for each phase, the name of the
 * first stub hit. A call from the library enters its probe, which records the name under the
 * current phase in g_first, finds the real function and forwards the arguments unchanged. The
 * thread probes go another way: they notify an observer and leave g_first alone, so calledIn()
 * does not report them. A caller installs the probes, resets, lets the library run and then asks
 * calledIn(). The thread listing at the end stands apart and shares no state with the probes.
 */
#include "host/library/probes.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "host/library/imports.h"

namespace host::library::probes {
namespace {

// Indexed by the numeric value of Phase. The entries point at string literals made by the probe
// macro, so they need no copying or freeing.
const char* g_first[kPhases] = {};

// Keeps the first name only: if malloc and then Sleep run in one phase, the entry stays "malloc"
// until reset(). A phase value of kPhases or above is dropped rather than written past the array.
void note(const char* name) {
  const auto p = static_cast<std::size_t>(currentPhase());
  if (p < kPhases && !g_first[p]) g_first[p] = name;
}

// Looks the function up by name on each call, in a module that must already be loaded, since
// GetModuleHandleA loads nothing. F must repeat the exact calling convention and parameters; a
// mismatch would corrupt the stack or the arguments.
template <class F>
F real(const char* dll, const char* name) {
  // GetModuleHandleA ignores case, so "kernel32.dll" here and "KERNEL32.dll" in the tables below
  // name the same module.
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(dll), name)));
}

// Each probe notes its name and hands the call on.
#define HOST_PROBE(dll, convention, result, name, parameters, arguments) \
  result convention probe_##name parameters {                            \
    note(#name);                                                         \
    return real<result(convention*) parameters>(dll, #name) arguments;   \
  }

// This line expands to probe_malloc(n), which notes "malloc" and returns what msvcrt's malloc(n)
// returns. The parenthesised arguments are pasted straight after the looked-up pointer, so their
// order must match the parameter list.
HOST_PROBE("msvcrt.dll", __cdecl, void*, malloc, (std::size_t n), (n))
HOST_PROBE("msvcrt.dll", __cdecl, void*, calloc, (std::size_t n, std::size_t size), (n, size))
HOST_PROBE("msvcrt.dll", __cdecl, void*, realloc, (void* p, std::size_t n), (p, n))
HOST_PROBE("msvcrt.dll", __cdecl, void*, _aligned_malloc, (std::size_t n, std::size_t a), (n, a))
HOST_PROBE("kernel32.dll", WINAPI, LPVOID, HeapAlloc, (HANDLE h, DWORD f, SIZE_T n), (h, f, n))
HOST_PROBE("kernel32.dll", WINAPI, LPVOID, HeapReAlloc, (HANDLE h, DWORD f, LPVOID p, SIZE_T n), (h, f, p, n))
HOST_PROBE("kernel32.dll", WINAPI, HANDLE, HeapCreate, (DWORD o, SIZE_T i, SIZE_T m), (o, i, m))
HOST_PROBE("kernel32.dll", WINAPI, LPVOID, VirtualAlloc, (LPVOID p, SIZE_T n, DWORD t, DWORD f), (p, n, t, f))
HOST_PROBE("kernel32.dll", WINAPI, HLOCAL, LocalAlloc, (UINT f, SIZE_T n), (f, n))
HOST_PROBE("kernel32.dll", WINAPI, HGLOBAL, GlobalAlloc, (UINT f, SIZE_T n), (f, n))
HOST_PROBE("kernel32.dll", WINAPI, HANDLE, CreateEventA, (LPSECURITY_ATTRIBUTES a, BOOL m, BOOL i, LPCSTR n),
           (a, m, i, n))
HOST_PROBE("kernel32.dll", WINAPI, HANDLE, CreateEventW, (LPSECURITY_ATTRIBUTES a, BOOL m, BOOL i, LPCWSTR n),
           (a, m, i, n))
HOST_PROBE("kernel32.dll", WINAPI, HANDLE, CreateMutexA, (LPSECURITY_ATTRIBUTES a, BOOL o, LPCSTR n),
           (a, o, n))
HOST_PROBE("kernel32.dll", WINAPI, HANDLE, CreateMutexW, (LPSECURITY_ATTRIBUTES a, BOOL o, LPCWSTR n),
           (a, o, n))
HOST_PROBE("kernel32.dll", WINAPI, HANDLE, CreateFileA,
           (LPCSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c, DWORD f, HANDLE t),
           (n, a, s, sa, c, f, t))
HOST_PROBE("kernel32.dll", WINAPI, HANDLE, CreateFileW,
           (LPCWSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c, DWORD f, HANDLE t),
           (n, a, s, sa, c, f, t))
HOST_PROBE("kernel32.dll", WINAPI, void, Sleep, (DWORD ms), (ms))
HOST_PROBE("kernel32.dll", WINAPI, DWORD, SleepEx, (DWORD ms, BOOL a), (ms, a))
HOST_PROBE("kernel32.dll", WINAPI, DWORD, WaitForSingleObject, (HANDLE h, DWORD ms), (h, ms))
HOST_PROBE("kernel32.dll", WINAPI, DWORD, WaitForSingleObjectEx, (HANDLE h, DWORD ms, BOOL a), (h, ms, a))
HOST_PROBE("kernel32.dll", WINAPI, DWORD, WaitForMultipleObjects,
           (DWORD n, const HANDLE* h, BOOL all, DWORD ms), (n, h, all, ms))
HOST_PROBE("kernel32.dll", WINAPI, DWORD, WaitForMultipleObjectsEx,
           (DWORD n, const HANDLE* h, BOOL all, DWORD ms, BOOL a), (n, h, all, ms, a))

// Each thread probe tells the observer before the thread exists.
#define HOST_THREAD_PROBE(dll, convention, result, name, parameters, arguments) \
  result convention probe_##name parameters {                                   \
    notifyThreadStarting(currentPhase());                                       \
    return real<result(convention*) parameters>(dll, #name) arguments;          \
  }

HOST_THREAD_PROBE("kernel32.dll", WINAPI, HANDLE, CreateThread,
                  (LPSECURITY_ATTRIBUTES a, SIZE_T s, LPTHREAD_START_ROUTINE f, LPVOID p, DWORD c,
                   LPDWORD id),
                  (a, s, f, p, c, id))
HOST_THREAD_PROBE("kernel32.dll", WINAPI, HANDLE, CreateRemoteThread,
                  (HANDLE h, LPSECURITY_ATTRIBUTES a, SIZE_T s, LPTHREAD_START_ROUTINE f, LPVOID p, DWORD c,
                   LPDWORD id),
                  (h, a, s, f, p, c, id))
HOST_THREAD_PROBE("msvcrt.dll", __cdecl, std::uintptr_t, _beginthreadex,
                  (void* a, unsigned s, unsigned(__stdcall* f)(void*), void* p, unsigned c, unsigned* id),
                  (a, s, f, p, c, id))
HOST_THREAD_PROBE("msvcrt.dll", __cdecl, std::uintptr_t, _beginthread,
                  (void(__cdecl * f)(void*), unsigned s, void* p), (f, s, p))
#undef HOST_THREAD_PROBE
#undef HOST_PROBE

struct Probe {
  // The DLL name under which the import is looked for, handed to redirectImport() as it stands.
  const char* dll;
  const char* function;
  // The address that replaces the import; it must have the signature of the function it stands in
  // for.
  const void* stub;
};

// Builds the function's name and its stub from one token, so a row cannot pair a name with another
// function's probe, and a row without a probe does not compile.
#define HOST_ROW(dll, name) \
  { dll, #name, reinterpret_cast<const void*>(&probe_##name) }
// A probe takes effect only through a row here, so a new HOST_PROBE needs a matching entry.
const Probe kProbes[] = {
    HOST_ROW("msvcrt.dll", malloc),
    HOST_ROW("msvcrt.dll", calloc),
    HOST_ROW("msvcrt.dll", realloc),
    HOST_ROW("msvcrt.dll", _aligned_malloc),
    HOST_ROW("KERNEL32.dll", HeapAlloc),
    HOST_ROW("KERNEL32.dll", HeapReAlloc),
    HOST_ROW("KERNEL32.dll", HeapCreate),
    HOST_ROW("KERNEL32.dll", VirtualAlloc),
    HOST_ROW("KERNEL32.dll", LocalAlloc),
    HOST_ROW("KERNEL32.dll", GlobalAlloc),
    HOST_ROW("KERNEL32.dll", CreateEventA),
    HOST_ROW("KERNEL32.dll", CreateEventW),
    HOST_ROW("KERNEL32.dll", CreateMutexA),
    HOST_ROW("KERNEL32.dll", CreateMutexW),
    HOST_ROW("KERNEL32.dll", CreateFileA),
    HOST_ROW("KERNEL32.dll", CreateFileW),
    HOST_ROW("KERNEL32.dll", Sleep),
    HOST_ROW("KERNEL32.dll", SleepEx),
    HOST_ROW("KERNEL32.dll", WaitForSingleObject),
    HOST_ROW("KERNEL32.dll", WaitForSingleObjectEx),
    HOST_ROW("KERNEL32.dll", WaitForMultipleObjects),
    HOST_ROW("KERNEL32.dll", WaitForMultipleObjectsEx),
};
// Kept apart from kProbes so that thread starts can be watched without recording allocations,
// handles and waits.
const Probe kThreadProbes[] = {
    HOST_ROW("KERNEL32.dll", CreateThread),
    HOST_ROW("KERNEL32.dll", CreateRemoteThread),
    HOST_ROW("msvcrt.dll", _beginthreadex),
    HOST_ROW("msvcrt.dll", _beginthread),
};
#undef HOST_ROW

}  // namespace

void install(HMODULE library) {
  for (const Probe& p : kProbes) redirectImport(library, p.dll, p.function, p.stub);
}

// An out-of-range phase gives nullptr, the same answer as a phase in which nothing was noted.
const char* calledIn(Phase phase) {
  const auto p = static_cast<std::size_t>(phase);
  return p < kPhases ? g_first[p] : nullptr;
}

// Clears the record only; imports already redirected stay redirected and go on noting.
void reset() {
  for (const char*& f : g_first) f = nullptr;
}

void installThreadProbes(HMODULE library) {
  for (const Probe& p : kThreadProbes) redirectImport(library, p.dll, p.function, p.stub);
}

std::vector<DWORD> threadsOfThisProcess() {
  // NtGetNextThread walks this process's threads alone (a snapshot of
  // every thread of the system costs milliseconds).
  using NextThread = LONG(NTAPI*)(HANDLE, HANDLE, ACCESS_MASK, ULONG, ULONG, PHANDLE);
  // Looked up once and kept for later calls. Where ntdll lacks the function, the result is an
  // empty list, which therefore does not mean that the process has no threads.
  static const auto next = reinterpret_cast<NextThread>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtGetNextThread")));
  std::vector<DWORD> ids;
  if (!next) return ids;
  HANDLE thread = nullptr;
  // Each step passes the previous handle and receives a new one, starting from null; a nonzero
  // status, whether the end of the walk or a failure, stops it. The access right asked for is the
  // one GetThreadId needs.
  for (HANDLE following;
       next(GetCurrentProcess(), thread, THREAD_QUERY_LIMITED_INFORMATION, 0, 0, &following) == 0;) {
    // The previous handle can be closed only now, because the call that found its successor still
    // needed it. With three threads, two handles are closed here and the last one after the loop.
    if (thread) CloseHandle(thread);
    thread = following;
    ids.push_back(GetThreadId(thread));
  }
  if (thread) CloseHandle(thread);
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace host::library::probes

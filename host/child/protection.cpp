#include "host/child/protection.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cstdlib>

#include "host/text/failure.h"

namespace host::child {
namespace {

// Everyone, the user and the owner may wait on the object and ask what it
// is, and nothing else: not end, suspend, read or write it or its thread's
// registers; the owner is the system, so that no one of the user's can
// rewrite the list. (Handles this process has to itself keep their
// access. The system's device services ask about a thread that calls
// them, and fail where they may not.)
constexpr const wchar_t* kProcessAccess = L"O:SYD:P(A;;0x00101400;;;WD)(A;;0x00101400;;;OW)";
constexpr const wchar_t* kThreadAccess = L"O:SYD:P(A;;0x00100840;;;WD)(A;;0x00100840;;;OW)";

bool protect(HANDLE object, const wchar_t* access) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(access, SDDL_REVISION_1, &sd, nullptr))
    return false;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  PSID owner = nullptr;
  GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
  GetSecurityDescriptorOwner(sd, &owner, &defaulted);
  const DWORD done = SetSecurityInfo(
      object, SE_KERNEL_OBJECT,
      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, owner,
      nullptr, dacl, nullptr);
  // Without the privilege to give the object away, its access list alone.
  const DWORD dacl_only =
      done == ERROR_SUCCESS ? ERROR_SUCCESS
                            : SetSecurityInfo(object, SE_KERNEL_OBJECT,
                                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                              nullptr, nullptr, dacl, nullptr);
  LocalFree(sd);
  return dacl_only == ERROR_SUCCESS;
}

// The child's token: no privileges, low integrity. Null where the system
// makes none.
HANDLE childToken() {
  HANDLE own = nullptr, restricted = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY, &own))
    return nullptr;
  const BOOL made =
      CreateRestrictedToken(own, DISABLE_MAX_PRIVILEGE, 0, nullptr, 0, nullptr, 0, nullptr, &restricted);
  CloseHandle(own);
  if (!made) return nullptr;
  PSID low = nullptr;
  if (ConvertStringSidToSidW(L"S-1-16-4096", &low)) {
    TOKEN_MANDATORY_LABEL label{};
    label.Label.Attributes = SE_GROUP_INTEGRITY;
    label.Label.Sid = low;
    SetTokenInformation(restricted, TokenIntegrityLevel, &label, sizeof label + GetLengthSid(low));
    LocalFree(low);
  }
  return restricted;
}

}  // namespace

bool protectThisProcess() {
  return protect(GetCurrentProcess(), kProcessAccess) && protect(GetCurrentThread(), kThreadAccess);
}

bool protectThread(HANDLE thread) { return protect(thread, kThreadAccess); }

bool startRestricted(std::wstring& line, DWORD flags, STARTUPINFOW& si, PROCESS_INFORMATION& pi) {
  if (HANDLE token = childToken()) {
    const BOOL started = CreateProcessAsUserW(token, nullptr, line.data(), nullptr, nullptr, FALSE, flags,
                                              nullptr, nullptr, &si, &pi);
    CloseHandle(token);
    if (started) return true;
  }
  return CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si, &pi) !=
         0;
}

DWORD WINAPI ProtectedThread::entry(LPVOID runnable) {
  auto* r = static_cast<Runnable*>(runnable);
  // The creator's FPU state: the system starts a thread with a control
  // word of 53-bit precision, under which the exact 80-bit conversions
  // would take their slow paths and long double arithmetic would round.
  asm volatile("fldcw %0\n\tldmxcsr %1" : : "m"(r->controlWord), "m"(r->mxcsr));
  r->run();
  delete r;
  return 0;
}

void ProtectedThread::start(Runnable* runnable) {
  asm volatile("fnstcw %0\n\tstmxcsr %1" : "=m"(runnable->controlWord), "=m"(runnable->mxcsr));
  handle_ = CreateThread(nullptr, 0, entry, runnable, CREATE_SUSPENDED, nullptr);
  if (!handle_) {
    delete runnable;
    // A thread the command needs and cannot have: blockhost's own failure.
    std::fputs("blockhost: cannot start a thread of its own\n", stderr);
    std::exit(static_cast<int>(text::ExitStatus::Internal));
  }
  protectThread(handle_);
  ResumeThread(handle_);
}

ProtectedThread& ProtectedThread::operator=(ProtectedThread&& other) noexcept {
  if (this != &other) {
    join();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

void ProtectedThread::join() {
  if (!handle_) return;
  WaitForSingleObject(handle_, INFINITE);
  CloseHandle(handle_);
  handle_ = nullptr;
}

ProtectedThread::~ProtectedThread() { join(); }

}  // namespace host::child

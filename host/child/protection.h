// What keeps a child from acting on blockhost: blockhost's own process
// and threads grant other processes nothing but waiting on them (the
// owner is changed too, as an owner may always rewrite the access list),
// and the child is started with a token of low integrity and no
// privileges where the system has them. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <thread>
#include <utility>

namespace host::child {

// Protects this process and the calling thread. False where the system refused.
bool protectThisProcess();
bool protectThread(HANDLE thread);

// Starts `commandLine` with the child's token (the system's own where no
// restricted one can be made): as CreateProcessW, nothing inherited.
bool startRestricted(std::wstring& commandLine, DWORD flags, STARTUPINFOW& startup,
                     PROCESS_INFORMATION& started);

// A thread of this process that is protected before it runs, with the
// FPU state of the thread that made it.
class ProtectedThread {
 public:
  ProtectedThread() = default;
  template <class F>
  explicit ProtectedThread(F&& body) {
    start(new Body<std::decay_t<F>>(std::forward<F>(body)));
  }
  ProtectedThread(ProtectedThread&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  ProtectedThread& operator=(ProtectedThread&& other) noexcept;
  ~ProtectedThread();  // joins
  bool joinable() const { return handle_ != nullptr; }
  void join();

 private:
  struct Runnable {
    virtual ~Runnable() = default;
    virtual void run() = 0;
    std::uint16_t controlWord = 0;  // the creator's FPU state, which the thread starts with
    std::uint32_t mxcsr = 0;
  };
  template <class F>
  struct Body : Runnable {
    explicit Body(F f) : f_(std::move(f)) {}
    void run() override { f_(); }
    F f_;
  };
  static DWORD WINAPI entry(LPVOID runnable);
  void start(Runnable* runnable);
  HANDLE handle_ = nullptr;
};

}  // namespace host::child

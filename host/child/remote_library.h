// A block library in a supervised child, called by the parent the way the
// host calls it: the parent loads it (LoadLibraryExW on the child's
// thread), finds its exports as the host's GetProcAddress does, and makes
// every call itself, with the registers, stack and FPU a host may have,
// judging what each call kept from the thread states it reads. Windows
// only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/child/child_memory.h"
#include "host/child/debuggee.h"
#include "host/child/remote_pins.h"
#include "host/library/call_settings.h"
#include "host/library/exports.h"
#include "host/text/failure.h"

namespace host::child {

// A call that ended in a finding: the child is gone, and what called it
// ends with it.
struct LibraryFault {
  Finding finding;
};

class RemoteLibrary {
 public:
  RemoteLibrary(Debuggee& child, ChildMemory& memory, double callSeconds);

  // Loads exactly the file named (a UTF-8 path), by its full path, and
  // finds its exports by name. The failure where the loader refuses it,
  // Windows would hand back another module of the same name, or an export
  // is missing (an unsound input); a fault in its start-up throws.
  std::optional<text::Failure> load(const std::string& path,
                                    std::uint16_t controlWord = library::kDefaultControlWord,
                                    std::uint32_t mxcsr = library::kDefaultMxcsr);
  // Unloads it, in the phase "unloading (DllMain)", with the thread's FPU
  // as given; throws on a fault.
  void unload(std::uint16_t controlWord = library::kDefaultControlWord,
              std::uint32_t mxcsr = library::kDefaultMxcsr);

  std::uint32_t module() const { return module_; }
  std::uint32_t address(library::Export e) const { return exports_[static_cast<std::size_t>(e)]; }
  // What the loader's GetProcAddress gives for an ordinal (0 for none).
  std::uint32_t byOrdinal(std::uint32_t ordinal);

  // The exports, through the parent's calls; one that breaks the
  // convention is recorded in `breaches`, naming the export; one that
  // faults, hangs, starts a thread or ends the process throws.
  std::uint8_t numInputs();
  std::uint8_t numOutputs();
  void inputName(std::uint32_t channel, RemoteName& name);
  void outputName(std::uint32_t channel, RemoteName& name);
  // A pin's name as the library writes it, decoded to UTF-8; "" when it
  // leaves the buffer as it was.
  std::string pinName(bool input, std::uint32_t channel);
  void simStart(RemoteInstance& x);
  void calculate(RemoteInstance& x);
  // The same with arrays in the child's memory given by address.
  void simStart(std::uint32_t in, std::uint32_t out, std::uint32_t user);
  void calculate(std::uint32_t in, std::uint32_t out, std::uint32_t user);
  // SimStop is handed whatever the three registers hold.
  void simStop(std::uint32_t eax = 0xDEAD0001, std::uint32_t edx = 0xDEAD0002,
               std::uint32_t ecx = 0xDEAD0003);

  library::CallSettings settings;
  std::vector<std::string> breaches;
  // What the parent saw of the last call, and of the loading and the
  // unloading.
  const Returned& last() const { return last_; }
  const Returned& loading() const { return loading_; }
  const Returned& unloading() const { return unloading_; }

  // A call of a system function on the child's thread (stdcall); throws
  // where it does not return.
  std::uint32_t system(const char* dll, const char* function, std::vector<std::uint32_t> arguments,
                       library::Phase phase = library::Phase::None, const char* what = nullptr);

  Debuggee& child() { return child_; }
  ChildMemory& memory() { return memory_; }
  double callSeconds() const { return seconds_; }

 private:
  void call(library::Export e, std::uint32_t eax, std::uint32_t edx, std::uint32_t ecx);
  std::uint32_t scratchString(const std::wstring& text, std::size_t slot);
  std::uint32_t scratchString(const std::string& text, std::size_t slot);
  std::string loaderError(std::uint32_t code, const std::string& path);

  Debuggee& child_;
  ChildMemory& memory_;
  double seconds_;
  std::uint32_t module_ = 0;
  std::array<std::uint32_t, 7> exports_{};
  Returned last_, loading_, unloading_;
};

}  // namespace host::child

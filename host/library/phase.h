// What a library is doing at a moment: being loaded, one of its exports, or
// being unloaded. Every call into a library is made inside a PhaseScope,
// which tells the process's CallObserver (where there is one: a
// supervised child reports it to its parent, which keeps the time limits
// and names the phase of a crash or a hang).
#pragma once

#include <cstdint>

#include "host/library/exports.h"

namespace host::library {

enum class Phase : std::uint32_t {
  None,  // blockhost's own code
  Loading,
  Unloading,
  FirstExport,  // then one for each export, in the table's order
};

constexpr Phase phaseOf(Export e) {
  return static_cast<Phase>(static_cast<std::uint32_t>(Phase::FirstExport) + static_cast<std::uint32_t>(e));
}

constexpr std::uint32_t kPhases = static_cast<std::uint32_t>(Phase::FirstExport) + 7;

// "loading (DllMain)", "Calculate", ...; "an unknown phase" for a number
// that is none.
const char* phaseName(Phase p);

class CallObserver {
 public:
  virtual ~CallObserver() = default;
  virtual void enter(Phase p) = 0;
  virtual void leave(Phase p) = 0;
  // A library was loaded at `base`.
  virtual void loaded(const void* base) = 0;
  // The memory the next call is handed: the three arrays of SimStart and
  // Calculate (the name buffer of InputName and OutputName as `in`, the
  // others null).
  virtual void memory(const void* in, const void* out, const void* user) = 0;
  // The library is about to start a thread, or started one, in `p`.
  virtual void threadStarting(Phase p) = 0;
};

// The process's observer, or nullptr.
void setCallObserver(CallObserver* observer);
void notifyLoaded(const void* base);
void notifyMemory(const void* in, const void* out, const void* user);
void notifyThreadStarting(Phase p);

// The phase of the call in progress on this thread, or Phase::None.
Phase currentPhase();

class PhaseScope {
 public:
  explicit PhaseScope(Phase p);
  ~PhaseScope();
  PhaseScope(const PhaseScope&) = delete;
  PhaseScope& operator=(const PhaseScope&) = delete;

 private:
  Phase phase_, outer_;
};

}  // namespace host::library

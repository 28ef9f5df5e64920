/*
 * Keeps the current phase and passes events to one observer, or drops them when none is set.
 */
#include "host/library/phase.h"

namespace host::library {
namespace {

CallObserver* g_observer = nullptr;
Phase g_current = Phase::None;

}  // namespace

const char* phaseName(Phase p) {
  const auto n = static_cast<std::uint32_t>(p);
  if (p == Phase::None) return "blockhost";
  if (p == Phase::Loading) return "loading (DllMain)";
  if (p == Phase::Unloading) return "unloading (DllMain)";
  // FirstExport is 3 and kPhases 10, so phase 4 names kExports[1] and 10 is unknown.
  if (n >= static_cast<std::uint32_t>(Phase::FirstExport) && n < kPhases)
    return kExports[n - static_cast<std::uint32_t>(Phase::FirstExport)].name;
  return "an unknown phase";
}

void setCallObserver(CallObserver* observer) { g_observer = observer; }

void notifyLoaded(const void* base) {
  if (g_observer) g_observer->loaded(base);
}

void notifyMemory(const void* in, const void* out, const void* user) {
  if (g_observer) g_observer->memory(in, out, user);
}

void notifyThreadStarting(Phase p) {
  if (g_observer) g_observer->threadStarting(p);
}

Phase currentPhase() { return g_current; }

// The phase it replaces is kept, so scopes can nest but must end in reverse order.
PhaseScope::PhaseScope(Phase p) : phase_(p), outer_(g_current) {
  g_current = p;
  if (g_observer) g_observer->enter(p);
}

PhaseScope::~PhaseScope() {
  // The observer is told before the outer phase returns, so currentPhase() still gives the phase
  // being left.
  if (g_observer) g_observer->leave(phase_);
  g_current = outer_;
}

}  // namespace host::library

#include "host/library/phase.h"

namespace host::library {
namespace {

CallObserver* g_observer = nullptr;

}  // namespace

const char* phaseName(Phase p) {
  const auto n = static_cast<std::uint32_t>(p);
  if (p == Phase::None) return "blockhost";
  if (p == Phase::Loading) return "loading (DllMain)";
  if (p == Phase::Unloading) return "unloading (DllMain)";
  if (n >= static_cast<std::uint32_t>(Phase::FirstExport) && n < kPhases)
    return kExports[n - static_cast<std::uint32_t>(Phase::FirstExport)].name;
  return "an unknown phase";
}

void setCallObserver(CallObserver* observer) { g_observer = observer; }

void notifyLoaded(const void* base) {
  if (g_observer) g_observer->loaded(base);
}

PhaseScope::PhaseScope(Phase p) : phase_(p) {
  if (g_observer) g_observer->enter(p);
}

PhaseScope::~PhaseScope() {
  if (g_observer) g_observer->leave(phase_);
}

}  // namespace host::library

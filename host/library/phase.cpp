#include "host/library/phase.h"

namespace host::library {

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

}  // namespace host::library

// What a library is doing at a moment: being loaded, one of its exports, or
// being unloaded; a finding names the phase it happened in. Portable.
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

}  // namespace host::library

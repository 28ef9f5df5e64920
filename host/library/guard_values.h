// What blockhost fills the memory it hands a library with before a call:
// a value per slot that no block computes, different for every slot and
// pattern, so that a slot nothing wrote is known and a write is named by
// its slot. Portable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/pin.h"

namespace host::library {

// What slot `slot` holds before anything writes it, for one of several
// patterns: normal numbers, different for every slot and pattern.
frame::PinValue guardValue(std::size_t slot, std::uint32_t pattern = 0);

// What byte `i` of a name buffer's guards holds for a fill.
inline constexpr std::uint8_t kNameFill = 0xCC, kOtherNameFill = 0x33;

}  // namespace host::library

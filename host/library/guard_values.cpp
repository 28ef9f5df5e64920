/*
 * Mixes the pattern into the upper bits and puts the slot number in the low 16, which both
 * constants leave zero: slot 5 ends in 0x0005.
 */
#include "host/library/guard_values.h"

namespace host::library {

frame::PinValue guardValue(std::size_t slot, std::uint32_t pattern) {
  const std::uint64_t mix = static_cast<std::uint64_t>(pattern) * 0x9E3779B97F4A7C15u;
  return frame::makePinValue(
      true, static_cast<std::uint16_t>(0x3FFE - (pattern & 7)),
      ((0xC3C3C3C3C3C30000u ^ (mix & 0x3FFFFFFFFFFF0000u)) | 0x8000000000000000u) | (slot & 0xFFFF));
}

}  // namespace host::library

// A mask of pins: bit c for pin c of a run of at most 32.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace frame {

// One bit for each of N pins.
template <std::size_t N>
constexpr std::uint32_t allPins() {
  static_assert(N >= 1 && N <= 32);
  return N == 32 ? ~0u : (std::uint32_t{1} << N) - 1;
}

// Calls f(c) for each set bit c of mask, lowest first.
template <class F>
void forEachBit(std::uint32_t mask, F&& f) {
  while (mask != 0) {
    f(static_cast<unsigned>(std::countr_zero(mask)));
    mask &= mask - 1;
  }
}

}  // namespace frame

// A library under check: loaded, with the simulated clock in place of its
// GetLocalTime where it imports it (so that runs repeat exactly), its
// counts read once, and the runs of ordinary cycles the checks share.
// Windows only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/pin.h"
#include "host/library/block_library.h"
#include "host/library/guarded_pins.h"

namespace host::checks {

inline constexpr std::uint16_t kDefaultControlWord = 0x037F;
inline constexpr std::uint16_t kTrappingControlWord = 0x1332;  // invalid, zero-divide, overflow unmasked

struct Subject {
  library::BlockLibrary lib;
  std::uint8_t inputs = 0, outputs = 0;
  std::string error;  // why it could not be loaded
  std::int32_t ms = 36'000'000;

  explicit Subject(const std::string& path);
  bool loaded() const { return error.empty(); }
  void tick();  // the clock goes on by a cycle
  library::Instance instance(std::uint32_t pattern = 0) const { return {inputs, outputs, pattern}; }
  // The first convention breach recorded, or "".
  std::string firstBreach() const { return lib.breaches.empty() ? "" : lib.breaches.front(); }
};

// Ordinary readings that change from cycle to cycle.
frame::PinValue ordinary(std::size_t cycle, std::size_t pin, int seed);

// Runs a block instance through SimStart and `cycles` Calculates, on
// ordinary readings or on `values` in turn; returns the outputs of every
// cycle.
std::vector<frame::PinValue> run(Subject& s, library::Instance& x, std::size_t cycles, int seed,
                                 const std::vector<frame::PinValue>* values = nullptr);

// The user slots a library writes in a run of ordinary readings and in a
// run of the special values, sorted; false with `error` when it cannot be
// loaded.
bool touchedUserSlots(const std::string& path, std::vector<std::size_t>& touched, std::string& error);

// Slots as "0-7, 21-28, 80", or "none".
std::string slotRanges(const std::vector<std::size_t>& slots);

}  // namespace host::checks

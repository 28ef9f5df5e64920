// The block libraries under test, one row each: what the host may expect
// of each library's pins and arrays.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "frame/pin.h"
#include "host/block_library.h"
#include "host/sim_clock.h"

namespace dlltest {

using frame::PinValue;

struct LibraryRow {
  const char* name;
  std::uint8_t inputs, outputs;
  std::uint32_t userSlots;
  bool readsClock;
  bool simStartWritesUser, simStartWritesOutputs;
  // The expected name of a channel; nullopt where the buffer stays as passed.
  std::optional<std::string> (*inputName)(std::uint32_t channel);
  std::optional<std::string> (*outputName)(std::uint32_t channel);
  // The user slots the block's layout uses, as validate reports them.
  const char* touchedUserSlots;
};

inline void PrintTo(const LibraryRow& row, std::ostream* os) { *os << row.name; }

const std::vector<LibraryRow>& libraries();
const LibraryRow& library(const std::string& name);

// The folder the DLLs are in, from the command line.
const std::string& dllDirectory();
std::string dllPath(const std::string& name);

// Loads a library, with the simulated clock in place of its clock when it
// reads one. Fails the current test when it cannot.
struct Loaded {
  host::BlockLibrary lib;
  host::SimulatedClock clock;
  explicit Loaded(const std::string& name);
};

// A pin array with `spare` sentinel slots past its end.
struct Pins {
  std::vector<PinValue> slots;
  std::size_t size;
  Pins(std::size_t n, std::size_t spare = 8);
  PinValue& operator[](std::size_t i) { return slots[i]; }
  void* data() { return slots.data(); }
  bool spareUntouched() const;
};

PinValue sentinel(std::size_t slot);
inline PinValue pv(long double x) { return frame::fromLongDouble(x); }
std::string hex(const PinValue& v);

// Special encodings and the extremes, for the trap tests.
const std::vector<PinValue>& specialValues();

}  // namespace dlltest

namespace frame {
void PrintTo(const PinValue& v, std::ostream* os);
}

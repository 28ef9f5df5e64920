// The block libraries under test: each DLL the build lists, with its block
// as its header defines it (reference.h), loaded and called as the host
// program does.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "frame/pin.h"
#include "tests/dll/in_process.h"
#include "tests/dll/reference.h"

namespace dlltest {

using frame::PinValue;

inline void PrintTo(const Reference& r, std::ostream* os) { *os << r.name; }

// Every shipped library, in the build's order.
const std::vector<Reference>& libraries();
const Reference& library(const std::string& name);

// The folder the DLLs are in, from the command line.
const std::string& dllDirectory();
std::string dllPath(const std::string& name);

// Loads a library, with the simulated clock in place of its clock when it
// reads one. Fails the current test when it cannot.
struct Loaded {
  InProcessLibrary lib;
  explicit Loaded(const std::string& name);
};

// A pin array with `spare` guard slots past its end.
struct GuardedArray : GuardedPins {
  explicit GuardedArray(std::size_t n, std::size_t spare = 8) : GuardedPins(n, spare) {}
  bool spareUntouched() const { return written(size()).empty(); }
};

inline PinValue pv(long double x) { return frame::fromLongDouble(x); }
std::string hex(const PinValue& v);

// Special encodings and the extremes, for the trap tests.
const std::vector<PinValue>& specialValues();

}  // namespace dlltest

namespace frame {
void PrintTo(const PinValue& v, std::ostream* os);
}

// The words of a finding: what an exception code means, what a faulting
// access did and where, what memory of blockhost's it touched, and the
// exit code a process ended with. Pure functions; portable, so that the
// native tests hold every text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host::child {

// "0x0000ABCD".
std::string hex32(std::uint32_t value);

// An exception code with its meaning: "0xC0000005 (access violation)".
std::string describeException(std::uint32_t code);

// The access an access violation made, from its two parameters:
// " writing address 0x00000000"; "" where they say nothing.
std::string accessText(std::uint32_t kind, std::uint32_t address);

// How a process's exit code reads: an exception's description for codes
// of 0xC0000000 and above, else the number.
std::string exitCodeText(std::uint32_t code);

// Whether an exception is a finding the moment it happens, before any
// handler of the library's runs: faults of memory and of the processor.
// Exceptions a program raises on purpose (a C++ exception, a message for a
// debugger) go to the library's own handlers first.
bool isFaultAtFirstChance(std::uint32_t code);

// Memory blockhost hands a library for a call, as the parent lists it.
enum class RegionRole { Input, Output, User, Name };
struct Region {
  RegionRole role;
  std::uint32_t begin;     // the first byte handed over
  std::uint32_t end;       // past the pins (or the 256-byte name buffer)
  std::uint32_t fenceEnd;  // past the page after it that the child may not touch
  std::size_t pins;        // 0 for a name buffer
};

// What a faulting access at `address` touched, for a finding: "input slot
// 1, past the last input (1 input)", "the input array, which a library may
// only read", "past the end of the 256-byte name buffer (byte 400)"; ""
// for memory of none of the regions.
std::string touchedText(const std::vector<Region>& regions, std::uint32_t address, bool write);

}  // namespace host::child

// The memory blockhost hands a library, in every command and test: pin
// arrays and name buffers. Each ends where the process may not touch
// memory, so that a read or write past its end faults at once; a pin array
// may have guard slots between its pins and that end, and every slot
// starts out holding a pattern, so that a write that stays within the
// guards is named by its slot and a slot that nothing wrote is known. The
// memory can be made read-only for a call. Every such region is listed
// while it lives, so that the address of a fault can be named. Windows only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/pin.h"

namespace host::library {

// What slot `slot` holds before anything writes it, for one of several
// patterns: normal numbers, different for every slot and pattern.
frame::PinValue guardValue(std::size_t slot, std::uint32_t pattern = 0);

// The guard slots past the inputs and the outputs that checks watch.
inline constexpr std::size_t kGuardSlots = 64;

// `bytes` bytes that end where the process may not touch memory.
class GuardedMemory {
 public:
  explicit GuardedMemory(std::size_t bytes, std::size_t pins = 0);
  ~GuardedMemory();
  GuardedMemory(GuardedMemory&& other) noexcept;
  GuardedMemory(const GuardedMemory&) = delete;
  GuardedMemory& operator=(const GuardedMemory&) = delete;
  GuardedMemory& operator=(GuardedMemory&&) = delete;

  unsigned char* data() { return data_; }
  const unsigned char* data() const { return data_; }
  std::size_t bytes() const { return bytes_; }
  void setReadOnly(bool readOnly);

 private:
  void* region_ = nullptr;
  unsigned char* data_ = nullptr;
  std::size_t bytes_ = 0;
};

// A region of guarded memory as the list of them has it: where it lies and
// how many pins it holds (0 for a byte buffer).
struct GuardedRegion {
  std::uintptr_t begin, end;
  std::size_t pins;
};
// The guarded region that holds `pointer`, or false.
bool regionOf(const void* pointer, GuardedRegion& region);

class GuardedPins {
 public:
  GuardedPins(std::size_t pins, std::size_t guardSlots, std::uint32_t pattern = 0);

  frame::PinValue* data() { return reinterpret_cast<frame::PinValue*>(memory_.data()); }
  const frame::PinValue* data() const { return reinterpret_cast<const frame::PinValue*>(memory_.data()); }
  frame::PinValue& operator[](std::size_t i) { return data()[i]; }
  const frame::PinValue& operator[](std::size_t i) const { return data()[i]; }
  std::size_t size() const { return size_; }    // the pins
  std::size_t slots() const { return slots_; }  // the pins and the guards
  std::uint32_t pattern() const { return pattern_; }

  // Every slot back to the guard values of `pattern`.
  void refill(std::uint32_t pattern);
  // The slots from `first` on that no longer hold their guard value.
  std::vector<std::size_t> written(std::size_t first = 0) const;
  // The pins (and guards) as a copy, and compared with one.
  std::vector<frame::PinValue> snapshot() const;
  bool equals(const std::vector<frame::PinValue>& snapshot) const;
  // Read-only or writable again.
  void setReadOnly(bool readOnly) { memory_.setReadOnly(readOnly); }

 private:
  GuardedMemory memory_;
  std::size_t size_, slots_;
  std::uint32_t pattern_ = 0;
};

// A 256-byte pin name buffer with 64 guard bytes before it, all 0xCC until
// written; the page after it may not be touched.
class GuardedName {
 public:
  GuardedName();
  std::uint8_t* data() { return memory_.data() + kGuard; }
  // Fills the guards and the buffer with `fill`.
  void reset(std::uint8_t fill = 0xCC);
  // Whether the 64 bytes before the buffer still hold the fill of the last reset.
  bool guardIntact() const;

  static constexpr std::size_t kGuard = 64;

 private:
  GuardedMemory memory_;
  std::uint8_t fill_ = 0xCC;
};

// A block instance's three arrays: the inputs end at the forbidden page
// (so a read past the last input faults), the outputs have guard slots,
// and the user array is blockhost's usual number of slots.
struct Instance {
  GuardedPins in, out, user;
  Instance(std::size_t inputs, std::size_t outputs, std::uint32_t pattern = 0);
};

}  // namespace host::library

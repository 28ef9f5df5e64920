// The pin arrays blockhost hands a library, in every command and test. Each
// ends where the process may not touch memory, so that a read or write past
// its end faults at once; an array may have guard slots between its pins
// and that end, and every slot starts out holding a pattern, so that a
// write that stays within the guards is named by its slot and a slot that
// nothing wrote is known. The pins can be made read-only for a call.
// Windows only.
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

class GuardedPins {
 public:
  GuardedPins(std::size_t pins, std::size_t guardSlots, std::uint32_t pattern = 0);
  ~GuardedPins();
  GuardedPins(GuardedPins&& other) noexcept;
  GuardedPins(const GuardedPins&) = delete;
  GuardedPins& operator=(const GuardedPins&) = delete;
  GuardedPins& operator=(GuardedPins&&) = delete;

  frame::PinValue* data() { return pins_; }
  const frame::PinValue* data() const { return pins_; }
  frame::PinValue& operator[](std::size_t i) { return pins_[i]; }
  const frame::PinValue& operator[](std::size_t i) const { return pins_[i]; }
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
  void setReadOnly(bool readOnly);
  // The bytes the array takes, its guards included.
  std::uintptr_t begin() const { return reinterpret_cast<std::uintptr_t>(pins_); }
  std::uintptr_t end() const { return begin() + 10 * slots_; }

 private:
  void release();

  void* region_ = nullptr;
  std::size_t regionBytes_ = 0;
  frame::PinValue* pins_ = nullptr;
  std::size_t size_ = 0, slots_ = 0;
  std::uint32_t pattern_ = 0;
};

// A block instance's three arrays: the inputs end at the forbidden page
// (so a read past the last input faults), the outputs have guard slots,
// and the user array is blockhost's usual number of slots.
struct Instance {
  GuardedPins in, out, user;
  Instance(std::size_t inputs, std::size_t outputs, std::uint32_t pattern = 0);
};

}  // namespace host::library

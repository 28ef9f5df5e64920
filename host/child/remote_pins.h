// Pin arrays and name buffers in a child, as blockhost hands them to a
// library: each ends where the child may not touch memory, a pin array may
// have guard slots between its pins and that end, and every slot starts out
// holding a pattern, so that a write within the guards is named by its
// slot and a slot that nothing wrote is known. The parent reads them
// through its own view of the memory, between calls. Windows only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/pin.h"
#include "host/child/child_memory.h"
#include "host/library/call_settings.h"
#include "host/library/guard_values.h"

namespace host::child {

// Where the memory past an array ends: at once at a forbidden page (a read
// past faults), or after readable guard slots (a read past shows only in
// what the call computes).
enum class Layout { Fenced, Open };

class RemotePins {
 public:
  RemotePins(ChildMemory& memory, std::size_t pins, std::size_t guardSlots, RegionRole role,
             std::uint32_t pattern = 0, bool readOnly = false);
  ~RemotePins();
  RemotePins(RemotePins&& other) noexcept;
  RemotePins(const RemotePins&) = delete;
  RemotePins& operator=(const RemotePins&) = delete;
  RemotePins& operator=(RemotePins&&) = delete;

  frame::PinValue* data() { return reinterpret_cast<frame::PinValue*>(piece_.data); }
  const frame::PinValue* data() const { return reinterpret_cast<const frame::PinValue*>(piece_.data); }
  frame::PinValue& operator[](std::size_t i) { return data()[i]; }
  const frame::PinValue& operator[](std::size_t i) const { return data()[i]; }
  std::uint32_t remote() const { return piece_.remote; }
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

 private:
  ChildMemory* memory_;
  Piece piece_;
  std::size_t size_, slots_;
  std::uint32_t pattern_ = 0;
};

// A 256-byte pin name buffer with 64 guard bytes before it, all one fill
// until written; the page after it (or, laid out open, 64 more guard bytes
// and then that page) may not be touched.
class RemoteName {
 public:
  explicit RemoteName(ChildMemory& memory, Layout layout = Layout::Fenced);
  ~RemoteName();
  RemoteName(const RemoteName&) = delete;
  RemoteName& operator=(const RemoteName&) = delete;

  std::uint8_t* data() { return piece_.data + kGuard; }
  std::uint32_t remote() const { return piece_.remote + kGuard; }
  // Fills the guards and the buffer with `fill`.
  void reset(std::uint8_t fill = library::kNameFill);
  // Whether the guards before (and, laid out open, after) the buffer still
  // hold the fill of the last reset.
  bool guardIntact() const;
  bool guardAfterIntact() const;
  // Whether the buffer still holds the fill in every byte.
  bool untouched() const;

  static constexpr std::size_t kGuard = 64;

 private:
  ChildMemory* memory_;
  Piece piece_;
  std::uint8_t fill_ = library::kNameFill;
};

// A block instance's three arrays: the inputs read-only for the child and
// ending at the forbidden page (or, laid out open, after guard slots), the
// outputs with guard slots, and the user array of blockhost's usual slots.
struct RemoteInstance {
  RemotePins in, out, user;
  RemoteInstance(ChildMemory& memory, std::size_t inputs, std::size_t outputs, std::uint32_t pattern = 0,
                 Layout layout = Layout::Fenced, bool readOnlyInputs = true);
};

}  // namespace host::child

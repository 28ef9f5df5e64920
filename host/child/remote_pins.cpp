/*
 * Takes pin arrays and name buffers from a ChildMemory, fills them with known values, and later
 * tells what a call changed by comparing with those values. Each object holds its Piece until its
 * destructor gives it back, so the ChildMemory must outlive it. Refilling or resetting sets the
 * baseline for the later checks, so it belongs before the call being judged.
 */
#include "host/child/remote_pins.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace host::child {

RemotePins::RemotePins(ChildMemory& memory, std::size_t pins, std::size_t guardSlots, RegionRole role,
                       std::uint32_t pattern, bool readOnly)
    : memory_(&memory), size_(pins), slots_(pins + guardSlots) {
  // A slot is 10 bytes: 4 pins with 2 guard slots ask for 40 bytes and 20 after them.
  piece_ = memory.take(10 * pins, 10 * guardSlots, readOnly, role, pins);
  if (!piece_.data) throw std::bad_alloc();
  refill(pattern);
}

// The source keeps its slot count but no piece, so its destructor gives nothing back and its slots
// must not be used.
RemotePins::RemotePins(RemotePins&& o) noexcept
    : memory_(o.memory_),
      piece_(std::exchange(o.piece_, Piece{})),
      size_(o.size_),
      slots_(o.slots_),
      pattern_(o.pattern_) {}

RemotePins::~RemotePins() {
  if (piece_.data) memory_->give(piece_);
}

void RemotePins::refill(std::uint32_t pattern) {
  pattern_ = pattern;
  for (std::size_t i = 0; i < slots_; ++i) data()[i] = library::guardValue(i, pattern);
}

std::vector<std::size_t> RemotePins::written(std::size_t first) const {
  std::vector<std::size_t> w;
  // A slot overwritten with its own guard value goes unnoticed.
  for (std::size_t i = first; i < slots_; ++i)
    if (data()[i] != library::guardValue(i, pattern_)) w.push_back(i);
  return w;
}

std::vector<frame::PinValue> RemotePins::snapshot() const { return {data(), data() + slots_}; }

bool RemotePins::equals(const std::vector<frame::PinValue>& s) const {
  // Comparing bytes makes NaNs with equal bits equal.
  return s.size() == slots_ && (slots_ == 0 || std::memcmp(s.data(), data(), 10 * slots_) == 0);
}

RemoteName::RemoteName(ChildMemory& memory, Layout layout) : memory_(&memory) {
  piece_ = memory.take(kGuard + 256, layout == Layout::Open ? kGuard : 0, false, RegionRole::Name, 0, kGuard);
  if (!piece_.data) throw std::bad_alloc();
  reset();
}

RemoteName::~RemoteName() {
  if (piece_.data) memory_->give(piece_);
}

void RemoteName::reset(std::uint8_t fill) {
  fill_ = fill;
  std::memset(piece_.data, fill, piece_.bytes + piece_.after);
}

bool RemoteName::guardIntact() const {
  return std::all_of(piece_.data, piece_.data + kGuard, [&](std::uint8_t b) { return b == fill_; });
}

bool RemoteName::guardAfterIntact() const {
  const unsigned char* after = piece_.data + piece_.bytes;
  // With nothing after the buffer the range is empty and the answer is true.
  return std::all_of(after, after + piece_.after, [&](std::uint8_t b) { return b == fill_; });
}

bool RemoteName::untouched() const {
  const unsigned char* buffer = piece_.data + kGuard;
  return std::all_of(buffer, buffer + 256, [&](std::uint8_t b) { return b == fill_; });
}

RemoteInstance::RemoteInstance(ChildMemory& memory, std::size_t inputs, std::size_t outputs,
                               std::uint32_t pattern, Layout layout, bool readOnlyInputs)
    : in(memory, inputs, layout == Layout::Open ? library::kGuardSlots : 0, RegionRole::Input, pattern,
         readOnlyInputs),
      out(memory, outputs, library::kGuardSlots, RegionRole::Output, pattern),
      user(memory, library::kUserSlotsGiven, 0, RegionRole::User, pattern) {}

}  // namespace host::child

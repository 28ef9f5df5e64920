#include "host/library/guarded_pins.h"

#include <windows.h>

#include <cstring>
#include <new>

#include "host/library/block_library.h"

namespace host::library {

frame::PinValue guardValue(std::size_t slot, std::uint32_t pattern) {
  const std::uint64_t mix = static_cast<std::uint64_t>(pattern) * 0x9E3779B97F4A7C15u;
  return frame::makePinValue(
      true, static_cast<std::uint16_t>(0x3FFE - (pattern & 7)),
      ((0xC3C3C3C3C3C30000u ^ (mix & 0x3FFFFFFFFFFF0000u)) | 0x8000000000000000u) | (slot & 0xFFFF));
}

GuardedPins::GuardedPins(std::size_t pins, std::size_t guardSlots, std::uint32_t pattern)
    : size_(pins), slots_(pins + guardSlots), pattern_(pattern) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const std::size_t page = info.dwPageSize;
  const std::size_t bytes = 10 * slots_;
  const std::size_t pages = (bytes + page - 1) / page;
  regionBytes_ = (pages + 1) * page;
  region_ = VirtualAlloc(nullptr, regionBytes_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!region_) throw std::bad_alloc();
  auto* base = static_cast<unsigned char*>(region_);
  DWORD old;
  VirtualProtect(base + pages * page, page, PAGE_NOACCESS, &old);
  pins_ = reinterpret_cast<frame::PinValue*>(base + pages * page - bytes);
  refill(pattern);
}

GuardedPins::GuardedPins(GuardedPins&& o) noexcept
    : region_(o.region_),
      regionBytes_(o.regionBytes_),
      pins_(o.pins_),
      size_(o.size_),
      slots_(o.slots_),
      pattern_(o.pattern_) {
  o.region_ = nullptr;
  o.pins_ = nullptr;
}

GuardedPins::~GuardedPins() { release(); }

void GuardedPins::release() {
  if (region_) VirtualFree(region_, 0, MEM_RELEASE);
  region_ = nullptr;
}

void GuardedPins::refill(std::uint32_t pattern) {
  pattern_ = pattern;
  for (std::size_t i = 0; i < slots_; ++i) pins_[i] = guardValue(i, pattern);
}

std::vector<std::size_t> GuardedPins::written(std::size_t first) const {
  std::vector<std::size_t> w;
  for (std::size_t i = first; i < slots_; ++i)
    if (pins_[i] != guardValue(i, pattern_)) w.push_back(i);
  return w;
}

std::vector<frame::PinValue> GuardedPins::snapshot() const { return {pins_, pins_ + slots_}; }

bool GuardedPins::equals(const std::vector<frame::PinValue>& s) const {
  return s.size() == slots_ && (slots_ == 0 || std::memcmp(s.data(), pins_, 10 * slots_) == 0);
}

void GuardedPins::setReadOnly(bool readOnly) {
  if (slots_ == 0) return;
  DWORD old;
  VirtualProtect(pins_, 10 * slots_, readOnly ? PAGE_READONLY : PAGE_READWRITE, &old);
}

Instance::Instance(std::size_t inputs, std::size_t outputs, std::uint32_t pattern)
    : in(inputs, 0, pattern), out(outputs, kGuardSlots, pattern), user(kUserSlotsGiven, 0, pattern) {}

}  // namespace host::library

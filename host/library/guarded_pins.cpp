/*
 * Hands out memory whose end touches a no-access page, filled with values that later show which
 * parts were written. GuardedMemory makes the pages and enters their range in one process-wide
 * list, which regionOf searches. GuardedPins and GuardedName lay slots or bytes over that memory
 * and compare them with what the last refill or reset left.
 */
#include "host/library/guarded_pins.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "host/library/block_library.h"

namespace host::library {
namespace {

// Every guarded region of the process while it lives.
std::vector<GuardedRegion>& regions() {
  static std::vector<GuardedRegion> all;
  return all;
}

}  // namespace

frame::PinValue guardValue(std::size_t slot, std::uint32_t pattern) {
  // The pattern changes the exponent and the upper bits, the slot sets the low 16: slot 3 of
  // pattern 0 gets 0x3FFE and 0xC3C3C3C3C3C30003. The top bit is set in each value, as a normal
  // 80-bit number needs.
  const std::uint64_t mix = static_cast<std::uint64_t>(pattern) * 0x9E3779B97F4A7C15u;
  return frame::makePinValue(
      true, static_cast<std::uint16_t>(0x3FFE - (pattern & 7)),
      ((0xC3C3C3C3C3C30000u ^ (mix & 0x3FFFFFFFFFFF0000u)) | 0x8000000000000000u) | (slot & 0xFFFF));
}

GuardedMemory::GuardedMemory(std::size_t bytes, std::size_t pins) : bytes_(bytes) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const std::size_t page = info.dwPageSize;
  const std::size_t pages = (bytes + page - 1) / page;
  region_ = VirtualAlloc(nullptr, (pages + 1) * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!region_) throw std::bad_alloc();
  auto* base = static_cast<unsigned char*>(region_);
  DWORD old;
  VirtualProtect(base + pages * page, page, PAGE_NOACCESS, &old);
  // The data is pushed up against the last page: with 4096-byte pages, 100 bytes take one page
  // plus the forbidden one and start at offset 3996.
  data_ = base + pages * page - bytes;
  const auto begin = reinterpret_cast<std::uintptr_t>(data_);
  regions().push_back({begin, begin + bytes, pins});
}

GuardedMemory::GuardedMemory(GuardedMemory&& o) noexcept
    : region_(o.region_), data_(o.data_), bytes_(o.bytes_) {
  // The list entry goes by address, so it stays valid; the null region_ keeps the moved-from
  // destructor from releasing the pages.
  o.region_ = nullptr;
}

GuardedMemory::~GuardedMemory() {
  if (!region_) return;
  auto& all = regions();
  const auto begin = reinterpret_cast<std::uintptr_t>(data_);
  all.erase(std::remove_if(all.begin(), all.end(), [&](const GuardedRegion& r) { return r.begin == begin; }),
            all.end());
  VirtualFree(region_, 0, MEM_RELEASE);
}

void GuardedMemory::setReadOnly(bool readOnly) {
  // With no bytes, data_ points at the forbidden page itself, whose protection must stay.
  if (bytes_ == 0) return;
  DWORD old;
  VirtualProtect(data_, bytes_, readOnly ? PAGE_READONLY : PAGE_READWRITE, &old);
}

// An empty region still matches its own start address.
bool regionOf(const void* pointer, GuardedRegion& region) {
  const auto p = reinterpret_cast<std::uintptr_t>(pointer);
  for (const GuardedRegion& r : regions())
    if (p >= r.begin && (p < r.end || (p == r.begin && r.begin == r.end))) {
      region = r;
      return true;
    }
  return false;
}

GuardedPins::GuardedPins(std::size_t pins, std::size_t guardSlots, std::uint32_t pattern)
    : memory_(10 * (pins + guardSlots), pins), size_(pins), slots_(pins + guardSlots) {
  refill(pattern);
}

void GuardedPins::refill(std::uint32_t pattern) {
  pattern_ = pattern;
  for (std::size_t i = 0; i < slots_; ++i) data()[i] = guardValue(i, pattern);
}

// A slot overwritten with its own guard value goes unnoticed.
std::vector<std::size_t> GuardedPins::written(std::size_t first) const {
  std::vector<std::size_t> w;
  for (std::size_t i = first; i < slots_; ++i)
    if (data()[i] != guardValue(i, pattern_)) w.push_back(i);
  return w;
}

std::vector<frame::PinValue> GuardedPins::snapshot() const { return {data(), data() + slots_}; }

bool GuardedPins::equals(const std::vector<frame::PinValue>& s) const {
  // Compares bytes, so NaNs with the same bits match and 0 differs from -0.
  return s.size() == slots_ && (slots_ == 0 || std::memcmp(s.data(), data(), 10 * slots_) == 0);
}

GuardedName::GuardedName() : memory_(kGuard + 256) { reset(); }

void GuardedName::reset(std::uint8_t fill) {
  fill_ = fill;
  std::memset(memory_.data(), fill, kGuard + 256);
}

bool GuardedName::guardIntact() const {
  return std::all_of(memory_.data(), memory_.data() + kGuard, [&](std::uint8_t b) { return b == fill_; });
}

Instance::Instance(std::size_t inputs, std::size_t outputs, std::uint32_t pattern)
    : in(inputs, 0, pattern), out(outputs, kGuardSlots, pattern), user(kUserSlotsGiven, 0, pattern) {}

}  // namespace host::library

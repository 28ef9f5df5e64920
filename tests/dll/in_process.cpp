/*
 * Loads a block DLL into the test process, calls its exports with chosen register contents, and
 * provides arrays that expose stray writes. load must succeed before any export is called, since
 * it fills the address table that call indexes by Export value. Each wrapper hands its arguments
 * to call in eax, edx and ecx; call adds the current settings and appends any breach to breaches,
 * which tests read at the end. In GuardedPins, a write into the guard slots shows up in written,
 * while one past them faults.
 */
#include "tests/dll/in_process.h"

#include <new>

#include "host/library/guard_values.h"
#include "host/text/files.h"
#include "host/text/utf.h"

namespace dlltest {

using host::library::Export;
using host::library::kExports;

InProcessLibrary::~InProcessLibrary() {
  if (module_) FreeLibrary(module_);
}

bool InProcessLibrary::load(const std::string& path, std::string& error) {
  // The altered search path makes Windows look for the DLL's own imports in its folder first, and
  // requires an absolute path.
  module_ = LoadLibraryExW(host::text::fullWidePath(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module_) {
    error = path + ": cannot be loaded (Windows error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  for (std::size_t i = 0; i < kExports.size(); ++i) {
    exports_[i] = reinterpret_cast<const void*>(GetProcAddress(module_, kExports[i].name));
    // On this failure module_ stays set, and the destructor unloads the DLL.
    if (!exports_[i]) {
      error = path + ": lacks " + kExports[i].name;
      return false;
    }
  }
  return true;
}

host::library::RegisterCall InProcessLibrary::call(Export e, std::uint32_t eax, std::uint32_t edx,
                                                   std::uint32_t ecx) {
  host::library::RegisterCall c{};
  c.function = exports_[static_cast<std::size_t>(e)];
  c.eax = eax, c.edx = edx, c.ecx = ecx;
  const host::library::KeptRegisters kept = host::library::keptRegisters(settings.keptRegisterSeed);
  c.ebx = kept.ebx, c.esi = kept.esi, c.edi = kept.edi, c.ebp = kept.ebp;
  c.espModulo16 = settings.espModulo16;
  c.controlWord = settings.controlWord;
  c.presetFlags = settings.presetFlags;
  c.hasSse = host::library::processorHasSse();
  host::library::callWithRegisters(&c);
  // The check needs the register values the thunk stored in c, so it must follow the call.
  const std::string breach = host::library::conventionBreach(c);
  if (!breach.empty()) breaches.push_back(std::string(host::library::nameOf(e)) + ": " + breach);
  return c;
}

namespace {
std::uint32_t addressOf(const void* p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}
}  // namespace

std::uint8_t InProcessLibrary::numInputs() {
  // Only the low byte of eax is the count: 0xBAD00114 would read as 0x14, or 20.
  return static_cast<std::uint8_t>(call(Export::NumInputs, 0xBAD00000, 0xBAD00001, 0xBAD00002).eaxAfter);
}
std::uint8_t InProcessLibrary::numOutputs() {
  return static_cast<std::uint8_t>(call(Export::NumOutputs, 0xBAD00000, 0xBAD00001, 0xBAD00002).eaxAfter);
}
void InProcessLibrary::inputName(std::uint32_t channel, std::uint8_t* name) {
  // The upper 24 bits come from the settings, so a DLL that reads more than the low byte can be
  // caught: high bits 0x12345600 and channel 5 give 0x12345605.
  call(Export::InputName, (settings.channelHighBits & 0xFFFFFF00u) | channel, addressOf(name), 0xBAD00002);
}
void InProcessLibrary::outputName(std::uint32_t channel, std::uint8_t* name) {
  call(Export::OutputName, (settings.channelHighBits & 0xFFFFFF00u) | channel, addressOf(name), 0xBAD00002);
}
void InProcessLibrary::simStart(const void* in, void* out, void* user) {
  call(Export::SimStart, addressOf(in), addressOf(out), addressOf(user));
}
void InProcessLibrary::calculate(const void* in, void* out, void* user) {
  call(Export::Calculate, addressOf(in), addressOf(out), addressOf(user));
}
void InProcessLibrary::simStop(std::uint32_t eax, std::uint32_t edx, std::uint32_t ecx) {
  call(Export::SimStop, eax, edx, ecx);
}

GuardedMemory::GuardedMemory(std::size_t bytes) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const std::size_t page = info.dwPageSize, pages = (bytes + page - 1) / page;
  region_ = VirtualAlloc(nullptr, (pages + 1) * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!region_) throw std::bad_alloc();
  auto* base = static_cast<unsigned char*>(region_);
  DWORD old;
  VirtualProtect(base + pages * page, page, PAGE_NOACCESS, &old);
  // The block is aligned to its end, not its start: with 4096-byte pages, 410 bytes begin at
  // offset 3686, and byte 410 is the first on the forbidden page.
  data_ = base + pages * page - bytes;
}

// MEM_RELEASE takes size 0 and the address VirtualAlloc returned, which is why region_ is kept
// beside data_.
GuardedMemory::~GuardedMemory() { VirtualFree(region_, 0, MEM_RELEASE); }

GuardedPins::GuardedPins(std::size_t pins, std::size_t guardSlots, std::uint32_t pattern)
    : memory_(10 * (pins + guardSlots)), size_(pins), slots_(pins + guardSlots), pattern_(pattern) {
  // Pins get guard values too, so written(0) can also tell which pins were never stored to.
  for (std::size_t i = 0; i < slots_; ++i) data()[i] = host::library::guardValue(i, pattern);
}

std::vector<std::size_t> GuardedPins::written(std::size_t first) const {
  std::vector<std::size_t> w;
  for (std::size_t i = first; i < slots_; ++i)
    if (data()[i] != host::library::guardValue(i, pattern_)) w.push_back(i);
  return w;
}

}  // namespace dlltest

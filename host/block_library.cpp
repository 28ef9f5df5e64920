/*
 * Loads a block library, resolves its exports and calls them with chosen register contents. load()
 * has to succeed first, as it fills the address table the calls use. Each wrapper then only
 * decides what goes into EAX, EDX and ECX; call() adds the other registers and the settings, makes
 * the call and collects breaches of the convention. Apart from that, redirectImport patches a
 * loaded module's import table.
 */
#include "host/block_library.h"

#include <cstring>

namespace host {

// Wine shows the Unix root as drive Z:, so "/tmp/a.dll" becomes "Z:\tmp\a.dll"; a path without a
// leading slash stays as it is.
std::string windowsPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  std::string w = "Z:" + path;
  for (char& c : w)
    if (c == '/') c = '\\';
  return w;
}

// Also frees a module whose load() failed for missing exports, since module_ stays set then.
BlockLibrary::~BlockLibrary() {
  if (module_) FreeLibrary(module_);
}

bool BlockLibrary::load(const std::string& path, std::string& error) {
  const std::string w = windowsPath(path);
  module_ = LoadLibraryA(w.c_str());
  if (!module_) {
    error = path + ": cannot be loaded (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  std::string missing;
  for (std::size_t i = 0; i < kExports.size(); ++i) {
    exports_[i] = reinterpret_cast<const void*>(GetProcAddress(module_, kExports[i].name));
    // Goes on after a gap, so that one error lists every missing export.
    if (!exports_[i]) missing += std::string(missing.empty() ? "" : ", ") + kExports[i].name;
  }
  if (!missing.empty()) {
    error = path + ": lacks the export(s) " + missing;
    return false;
  }
  return true;
}

RegisterCall BlockLibrary::call(Export e, std::uint32_t eax, std::uint32_t edx, std::uint32_t ecx) {
  RegisterCall c{};
  c.function = address(e);
  c.eax = eax;
  c.edx = edx;
  c.ecx = ecx;
  // One seed XORed with four different constants: the kept registers hold four different values
  // whatever the seed is.
  c.ebx = settings.keptRegisterSeed ^ 0x0B0B0B0B;
  c.esi = settings.keptRegisterSeed ^ 0x05050505;
  c.edi = settings.keptRegisterSeed ^ 0x0D0D0D0D;
  c.ebp = settings.keptRegisterSeed ^ 0x0E0E0E0E;
  c.espModulo16 = settings.espModulo16;
  c.controlWord = settings.controlWord;
  c.presetFlags = settings.presetFlags;
  callWithRegisters(&c);
  const std::string breach = conventionBreach(c);
  // A breach is recorded and the call still returns its result; the caller has to look at
  // `breaches`.
  if (!breach.empty()) breaches.push_back(std::string(kExports[static_cast<int>(e)].name) + ": " + breach);
  return c;
}

static std::uint32_t addressOf(const void* p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// The count is the low byte of EAX alone: 0x12345604 reads as 4. The arguments are filler.
std::uint8_t BlockLibrary::numInputs() {
  return static_cast<std::uint8_t>(call(Export::NumInputs, 0xBAD00000, 0xBAD00001, 0xBAD00002).eaxAfter);
}
std::uint8_t BlockLibrary::numOutputs() {
  return static_cast<std::uint8_t>(call(Export::NumOutputs, 0xBAD00000, 0xBAD00001, 0xBAD00002).eaxAfter);
}
void BlockLibrary::inputName(std::uint32_t channel, std::uint8_t* name) {
  // The channel fills the low byte and must be below 256: high bits 0xABCDEF12 with channel 3 give
  // 0xABCDEF03.
  call(Export::InputName, (settings.channelHighBits & 0xFFFFFF00u) | channel, addressOf(name), 0xBAD00002);
}
void BlockLibrary::outputName(std::uint32_t channel, std::uint8_t* name) {
  call(Export::OutputName, (settings.channelHighBits & 0xFFFFFF00u) | channel, addressOf(name), 0xBAD00002);
}
void BlockLibrary::simStart(const void* in, void* out, void* user) {
  call(Export::SimStart, addressOf(in), addressOf(out), addressOf(user));
}
void BlockLibrary::calculate(const void* in, void* out, void* user) {
  call(Export::Calculate, addressOf(in), addressOf(out), addressOf(user));
}
void BlockLibrary::simStop(std::uint32_t eax, std::uint32_t edx, std::uint32_t ecx) {
  call(Export::SimStop, eax, edx, ecx);
}

bool redirectImport(HMODULE module, const char* dll, const char* function, const void* replacement) {
  auto* base = reinterpret_cast<std::uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0) return false;
  bool found = false;
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name != 0;
       ++d) {
    if (_stricmp(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
    const DWORD lookupRva = d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk;
    const auto* lookup = reinterpret_cast<const IMAGE_THUNK_DATA32*>(base + lookupRva);
    auto* iat = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + d->FirstThunk);
    // Both arrays run in step: the lookup entry names the function whose address the slot at the
    // same index holds.
    for (; lookup->u1.AddressOfData != 0; ++lookup, ++iat) {
      if (lookup->u1.Ordinal & IMAGE_ORDINAL_FLAG32) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + lookup->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
      DWORD old;
      // The slot may lie in a read-only page, so it is made writable for the one store and then
      // gets its old protection back.
      VirtualProtect(&iat->u1.Function, sizeof iat->u1.Function, PAGE_READWRITE, &old);
      iat->u1.Function = addressOf(replacement);
      VirtualProtect(&iat->u1.Function, sizeof iat->u1.Function, old, &old);
      found = true;
    }
  }
  return found;
}

}  // namespace host

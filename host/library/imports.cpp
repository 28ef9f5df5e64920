/*
 * Patches a loaded 32-bit module in memory: it walks the import descriptors from the headers and
 * overwrites the address slots through which the module calls the function.
 */
#include "host/library/imports.h"

#include <cstdint>
#include <cstring>

namespace host::library {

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
    // The loader puts addresses over the FirstThunk table, so names are read from
    // OriginalFirstThunk where there is one.
    const DWORD lookupRva = d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk;
    const auto* lookup = reinterpret_cast<const IMAGE_THUNK_DATA32*>(base + lookupRva);
    auto* iat = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + d->FirstThunk);
    // Both tables run in step: the third name belongs to the third address slot.
    for (; lookup->u1.AddressOfData != 0; ++lookup, ++iat) {
      if (lookup->u1.Ordinal & IMAGE_ORDINAL_FLAG32) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + lookup->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
      DWORD old;
      // The slot may lie in a read-only page, so it is made writable just for the store. The
      // search then goes on, to catch repeated imports.
      VirtualProtect(&iat->u1.Function, sizeof iat->u1.Function, PAGE_READWRITE, &old);
      iat->u1.Function = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(replacement));
      VirtualProtect(&iat->u1.Function, sizeof iat->u1.Function, old, &old);
      found = true;
    }
  }
  return found;
}

}  // namespace host::library

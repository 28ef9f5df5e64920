/*
 * Loads one library by its full path, proves that the module Windows returned is that file, and
 * then calls its exports with chosen register contents. The path runs from load(), which fills
 * module_ and exports_, through call(), which every typed wrapper uses, to unload(). Each load,
 * unload and export call runs inside a PhaseScope naming what is going on. Calls take their
 * processor state from `settings`, and a broken calling convention is added to `breaches` instead
 * of stopping the caller. The helpers before load() compare paths and images and put loader errors
 * into words.
 */
#include "host/library/block_library.h"

#include <algorithm>
#include <cstring>

#include "host/library/guarded_pins.h"
#include "host/library/pe_image.h"
#include "host/library/phase.h"
#include "host/library/probes.h"
#include "host/text/files.h"
#include "host/text/utf.h"

namespace host::library {
namespace {

using text::fromWide;
using text::toWide;

// 32768 characters hold the longest path Windows can report, so nothing is cut. On failure n is 0
// and the result is empty, which matches no library path.
std::wstring moduleFile(HMODULE module) {
  std::wstring name(32768, L'\0');
  const DWORD n = GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
  name.resize(n);
  return name;
}

// Ordinal and ignoring case, as Windows compares file names. Only the text counts, so both sides
// must be full paths.
bool samePath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

std::wstring folderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

// Whether the loaded module is the image in the file at `path`: the same
// PE file header and section table (which the loader does not change).
bool isImageOf(HMODULE module, const std::string& path) {
  std::FILE* f = text::openFile(path, "rb");
  if (!f) return false;
  std::uint8_t head[4096];
  const std::size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  // The DOS header takes 64 bytes, and its last field, at 0x3C, is the offset of the PE header.
  if (n < 64) return false;
  std::uint32_t pe;
  std::memcpy(&pe, head + 0x3C, 4);
  // The signature (4 bytes) and the file header (20) must lie within what was read. Testing pe > n
  // first keeps the unsigned subtraction from wrapping.
  if (pe > n || n - pe < 24) return false;
  std::uint16_t sections, optionalSize;
  std::memcpy(&sections, head + pe + 6, 2);
  std::memcpy(&optionalSize, head + pe + 20, 2);
  // The section table follows the optional header, 40 bytes per section. With pe = 128, an
  // optional header of 224 bytes and 5 sections, it starts at 376 and ends at 576.
  const std::size_t table = pe + 24 + std::size_t{optionalSize}, tableSize = 40 * std::size_t{sections};
  if (table > n || n - table < tableSize) return false;
  const auto* image = reinterpret_cast<const std::uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  // The offsets must agree before the memory is compared, since those of the file are used to read
  // the module. The optional header is left out because the loader may rewrite the image base in
  // it.
  return static_cast<std::uint32_t>(dos->e_lfanew) == pe && std::memcmp(image + pe, head + pe, 24) == 0 &&
         std::memcmp(image + table, head + table, tableSize) == 0;
}

}  // namespace

// Goes through the direct imports in table order, looking beside the library first and then asking
// Windows.
std::string missingDependency(const std::string& path) {
  const std::wstring full = text::fullWidePath(path);
  std::vector<std::uint8_t> bytes;
  std::string error;
  PeImage image;
  if (!readLibraryFile(path, bytes, error) || !parsePeImage(bytes, image, error)) return "";
  for (const PeImport& imp : image.imports) {
    const std::wstring name = toWide(imp.dll);
    if (GetFileAttributesW((folderOf(full) + L"\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES) continue;
    // As a data file the DLL is mapped without running its DllMain or resolving its own imports. A
    // DLL missing further down therefore goes unnoticed here, and loadError words that case
    // separately.
    if (HMODULE m = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {
      FreeLibrary(m);
      continue;
    }
    return imp.dll;
  }
  return "";
}

namespace {

// What a loader error code means for a library.
std::string loadError(DWORD code, const std::string& path) {
  switch (code) {
    case ERROR_MOD_NOT_FOUND: {
      const std::string missing = missingDependency(path);
      return missing.empty()
                 ? "a DLL it depends on, or one of theirs, is missing"
                 : "it needs " + missing + ", which is neither beside it nor in the system folders";
    }
    case ERROR_PROC_NOT_FOUND:
      return "a function it imports is missing from one of the DLLs it needs";
    case ERROR_BAD_EXE_FORMAT:
      return "Windows does not take it as a valid 32-bit image";
    case ERROR_NOACCESS:
      return "its start-up code made an invalid memory access";
    case ERROR_DLL_INIT_FAILED:
      return "its start-up code (DllMain) reported a failure";
    case ERROR_FILENAME_EXCED_RANGE:
      return "its path is too long";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "the file is not found";
    case ERROR_ACCESS_DENIED:
      return "access is denied";
    default: {
      wchar_t* text = nullptr;
      // Windows allocates this text, so it is released with LocalFree. Inserts are ignored because
      // there are no arguments to fill them with.
      FormatMessageW(
          FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
          nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
      std::string message = text ? fromWide(text) : "";
      if (text) LocalFree(text);
      // System messages end in a full stop and a line break; both go, so that the error number can
      // follow on the same line.
      while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
      return (message.empty() ? std::string("Windows error") : message) + " (error " + std::to_string(code) +
             ")";
    }
  }
}

}  // namespace

BlockLibrary::~BlockLibrary() { unload(); }

// Does nothing when no module is held, so calling it again, or destroying the object afterwards,
// is harmless. exports_ keeps its old addresses: make no calls until another load succeeds.
void BlockLibrary::unload() {
  if (!module_) return;
  const PhaseScope scope(Phase::Unloading);
  FreeLibrary(module_);
  module_ = nullptr;
}

// Expects that no library is held, because module_ is overwritten.
bool BlockLibrary::load(const std::string& path, std::string& error) {
  const std::wstring full = text::fullWidePath(path);
  const std::size_t slash = full.find_last_of(L"\\/");
  const std::wstring base = full.substr(slash == std::wstring::npos ? 0 : slash + 1);
  // A module of the same name already in the process is handed back for
  // any path; so is, on some systems, a system DLL of that name.
  if (HMODULE same = GetModuleHandleW(base.c_str()); same && !samePath(moduleFile(same), full)) {
    error = path + ": cannot be loaded under its own name: Windows hands back its own " + fromWide(base) +
            " for that name; rename the file";
    return false;
  }
  // Without an extension, Windows would append ".dll"; a trailing dot
  // keeps the name as it is.
  std::wstring request = full;
  if (base.find(L'.') == std::wstring::npos) request += L'.';
  // A thread that DllMain starts may announce itself to a debugger only
  // after loading returned: the threads before and after tell at once.
  const std::vector<DWORD> threadsBefore = probes::threadsOfThisProcess();
  {
    const PhaseScope scope(Phase::Loading);
    // The altered search path makes Windows look for the library's dependencies in its own folder
    // instead of the host's; it requires a full path.
    module_ = LoadLibraryExW(request.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  // Taken before threads are listed again, as the system calls for that can overwrite the code.
  const DWORD loadCode = GetLastError();
  const std::vector<DWORD> threadsAfter = probes::threadsOfThisProcess();
  // std::includes needs both lists sorted. Going from {4, 8} to {4, 8, 12} reports a new thread;
  // going to {4} does not, since threads that ended don't matter. This runs even when loading
  // failed, because DllMain may have run by then.
  if (!std::includes(threadsBefore.begin(), threadsBefore.end(), threadsAfter.begin(), threadsAfter.end()))
    notifyThreadStarting(Phase::Loading);
  if (!module_) {
    error = path + ": cannot be loaded: " + loadError(loadCode, path);
    return false;
  }
  // The check before loading sees only modules already in the process; this one catches a
  // substitute that the load itself brought in.
  if (!samePath(moduleFile(module_), full) || !isImageOf(module_, path)) {
    error = path + ": cannot be loaded under its own name: Windows hands back its own " + fromWide(base) +
            " for that name; rename the file";
    unload();
    return false;
  }
  notifyLoaded(module_);
  probes::installThreadProbes(module_);
  std::string missing;
  // The index is also the value of Export that address() uses, so kExports must keep the order of
  // that enum. All names are tried before failing, so that the error lists every missing one.
  for (std::size_t i = 0; i < kExports.size(); ++i) {
    exports_[i] = reinterpret_cast<const void*>(GetProcAddress(module_, kExports[i].name));
    if (!exports_[i]) missing += std::string(missing.empty() ? "" : ", ") + kExports[i].name;
  }
  // The module stays loaded after this failure, until unload() or the destructor releases it.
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
  // Each kept register gets its own pattern, so that swapped registers show as well as lost ones.
  // The default seed gives ebx 0x55E60B0B and esi 0x5BE80505.
  c.ebx = settings.keptRegisterSeed ^ 0x0B0B0B0B;
  c.esi = settings.keptRegisterSeed ^ 0x05050505;
  c.edi = settings.keptRegisterSeed ^ 0x0D0D0D0D;
  c.ebp = settings.keptRegisterSeed ^ 0x0E0E0E0E;
  c.espModulo16 = settings.espModulo16;
  c.controlWord = settings.controlWord;
  c.presetFlags = settings.presetFlags;
  c.hasSse = processorHasSse();
  {
    // The scope covers the call alone, so the check of the record is not counted as part of the
    // export's phase.
    const PhaseScope scope(phaseOf(e));
    callWithRegisters(&c);
  }
  const std::string breach = conventionBreach(c);
  if (!breach.empty()) breaches.push_back(std::string(nameOf(e)) + ": " + breach);
  return c;
}

// The result is a byte in AL, so the cast drops the rest of EAX: 0xBAD00008 means 8. The arguments
// are filler, as the function takes none.
std::uint8_t BlockLibrary::numInputs() {
  return static_cast<std::uint8_t>(call(Export::NumInputs, 0xBAD00000, 0xBAD00001, 0xBAD00002).eaxAfter);
}
std::uint8_t BlockLibrary::numOutputs() {
  return static_cast<std::uint8_t>(call(Export::NumOutputs, 0xBAD00000, 0xBAD00001, 0xBAD00002).eaxAfter);
}
void BlockLibrary::inputName(std::uint32_t channel, std::uint8_t* name) {
  notifyMemory(name, nullptr, nullptr);
  // The channel belongs in the low byte and must not exceed 255. High bits of 0x12345678 and
  // channel 3 give 0x12345603.
  call(Export::InputName, (settings.channelHighBits & 0xFFFFFF00u) | channel, addressOf(name), 0xBAD00002);
}
void BlockLibrary::outputName(std::uint32_t channel, std::uint8_t* name) {
  notifyMemory(name, nullptr, nullptr);
  call(Export::OutputName, (settings.channelHighBits & 0xFFFFFF00u) | channel, addressOf(name), 0xBAD00002);
}
std::string BlockLibrary::pinName(bool input, std::uint32_t channel) {
  GuardedName name;
  std::uint8_t* buffer = name.data();
  input ? inputName(channel, buffer) : outputName(channel, buffer);
  // An untouched buffer is still all 0xCC and would otherwise decode as a name of 204 characters.
  bool untouched = true;
  for (std::size_t i = 0; i < 256; ++i) untouched &= buffer[i] == 0xCC;
  if (untouched) return "";
  // The first byte is the length and the text follows: 3, 'A', 'B', 'C' gives "ABC".
  return text::cp1252ToUtf8(std::string(reinterpret_cast<const char*>(buffer + 1), buffer[0]));
}

// The three pointers travel in EAX, EDX and ECX, in that order, as in Delphi's register
// convention.
void BlockLibrary::simStart(const void* in, void* out, void* user) {
  notifyMemory(in, out, user);
  call(Export::SimStart, addressOf(in), addressOf(out), addressOf(user));
}
void BlockLibrary::calculate(const void* in, void* out, void* user) {
  notifyMemory(in, out, user);
  call(Export::Calculate, addressOf(in), addressOf(out), addressOf(user));
}
void BlockLibrary::simStop(std::uint32_t eax, std::uint32_t edx, std::uint32_t ecx) {
  call(Export::SimStop, eax, edx, ecx);
}

}  // namespace host::library

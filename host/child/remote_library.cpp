#include "host/child/remote_library.h"

#include <windows.h>

#include <cstring>

#include "frame/cpu.h"
#include "host/library/dependencies.h"
#include "host/library/pe_image.h"
#include "host/library/phase.h"
#include "host/text/files.h"
#include "host/text/utf.h"

namespace host::child {
namespace {

using library::Export;
using library::kExports;

std::wstring baseName(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool processorHasSse() {
  static const bool has = frame::hasSse(frame::readCpuFeatures());
  return has;
}

// Which file a path names: its volume and index, as the system keeps them
// (two spellings, or a link, of one file give the same).
struct FileId {
  DWORD volume = 0, high = 0, low = 0;
  bool operator==(const FileId&) const = default;
};
std::optional<FileId> fileIdOf(const std::wstring& path) {
  const HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!ok) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

bool sameFile(const std::wstring& a, const std::wstring& b) {
  if (a.empty() || b.empty()) return false;
  const auto x = fileIdOf(a), y = fileIdOf(b);
  return x && y && *x == *y;
}

}  // namespace

RemoteLibrary::RemoteLibrary(Debuggee& child, ChildMemory& memory, double callSeconds)
    : child_(child), memory_(memory), seconds_(callSeconds) {}

std::uint32_t RemoteLibrary::scratchString(const std::wstring& text, std::size_t slot) {
  const std::size_t room = memory_.scratchBytes() / 8;
  const std::size_t bytes = std::min(2 * text.size(), room - 2);
  unsigned char* at = memory_.scratch() + slot * room;
  std::memcpy(at, text.data(), bytes);
  at[bytes] = at[bytes + 1] = 0;
  return memory_.remote(at);
}

std::uint32_t RemoteLibrary::scratchString(const std::string& text, std::size_t slot) {
  const std::size_t room = memory_.scratchBytes() / 8;
  const std::size_t bytes = std::min(text.size(), room - 1);
  unsigned char* at = memory_.scratch() + slot * room;
  std::memcpy(at, text.data(), bytes);
  at[bytes] = 0;
  return memory_.remote(at);
}

std::uint32_t RemoteLibrary::system(const char* dll, const char* function,
                                    std::vector<std::uint32_t> arguments, library::Phase phase,
                                    const char* what) {
  Call c;
  c.function = child_.systemFunction(dll, function);
  if (c.function == 0)
    throw LibraryFault{{std::string("blockhost cannot find ") + function + " in the child"}};
  c.stack = std::move(arguments);
  c.kept = library::keptRegisters(settings.keptRegisterSeed);
  c.phase = phase;
  c.what = what;
  c.seconds = seconds_;
  Returned r;
  if (auto f = child_.call(c, r)) throw LibraryFault{*f};
  return r.eax;
}

std::optional<text::Failure> RemoteLibrary::load(const std::string& path, std::uint16_t controlWord,
                                                 std::uint32_t mxcsr) {
  const std::wstring full = text::fullWidePath(path);
  const std::wstring base = baseName(full);
  const auto clash = [&] {
    return text::inputError(path + ": cannot be loaded under its own name: Windows hands back its own " +
                            text::fromWide(base) + " for that name; rename the file");
  };
  // A module of the same name already in the child is handed back for any path.
  if (const std::uint32_t same = system("kernel32.dll", "GetModuleHandleW", {scratchString(base, 0)});
      same != 0 && !sameFile(child_.moduleFile(same), full))
    return clash();
  // Without an extension, Windows would append ".dll"; a trailing dot
  // keeps the name as it is.
  std::wstring request = full;
  if (base.find(L'.') == std::wstring::npos) request += L'.';
  Call c;
  c.function = child_.systemFunction("kernel32.dll", "LoadLibraryExW");
  c.stack = {scratchString(request, 0), 0, LOAD_WITH_ALTERED_SEARCH_PATH};
  c.kept = library::keptRegisters(settings.keptRegisterSeed);
  c.controlWord = controlWord;
  c.mxcsr = mxcsr;
  c.phase = library::Phase::Loading;
  c.seconds = seconds_;
  if (auto f = child_.call(c, loading_)) throw LibraryFault{*f};
  last_ = loading_;
  if (last_.eax == 0) {
    const std::uint32_t code = system("kernel32.dll", "GetLastError", {});
    return text::inputError(path + ": cannot be loaded: " + loaderError(code, path));
  }
  module_ = last_.eax;
  if (!sameFile(child_.moduleFile(module_), full)) return clash();
  std::string missing;
  for (std::size_t i = 0; i < kExports.size(); ++i) {
    exports_[i] =
        system("kernel32.dll", "GetProcAddress", {module_, scratchString(std::string(kExports[i].name), 1)},
               library::Phase::None, "the lookup of its exports");
    if (!exports_[i]) missing += std::string(missing.empty() ? "" : ", ") + kExports[i].name;
  }
  if (!missing.empty()) return text::inputError(path + ": lacks the export(s) " + missing);
  return std::nullopt;
}

std::uint32_t RemoteLibrary::byOrdinal(std::uint32_t ordinal) {
  return system("kernel32.dll", "GetProcAddress", {module_, ordinal}, library::Phase::None,
                "the lookup of its exports");
}

void RemoteLibrary::unload(std::uint16_t controlWord, std::uint32_t mxcsr) {
  if (!module_) return;
  Call c;
  c.function = child_.systemFunction("kernel32.dll", "FreeLibrary");
  c.stack = {module_};
  c.kept = library::keptRegisters(settings.keptRegisterSeed);
  c.controlWord = controlWord;
  c.mxcsr = mxcsr;
  c.phase = library::Phase::Unloading;
  c.seconds = seconds_;
  module_ = 0;
  if (auto f = child_.call(c, unloading_)) throw LibraryFault{*f};
  last_ = unloading_;
}

std::string RemoteLibrary::loaderError(std::uint32_t code, const std::string& path) {
  switch (code) {
    case ERROR_MOD_NOT_FOUND: {
      const std::string missing = library::missingDependency(path);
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
      FormatMessageW(
          FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
          nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
      std::string message = text ? text::fromWide(text) : "";
      if (text) LocalFree(text);
      while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
      return (message.empty() ? std::string("Windows error") : message) + " (error " + std::to_string(code) +
             ")";
    }
  }
}

void RemoteLibrary::call(Export e, std::uint32_t eax, std::uint32_t edx, std::uint32_t ecx) {
  Call c;
  c.function = address(e);
  c.eax = eax, c.edx = edx, c.ecx = ecx;
  c.kept = library::keptRegisters(settings.keptRegisterSeed);
  c.espModulo16 = settings.espModulo16;
  c.controlWord = settings.controlWord;
  c.presetFlags = settings.presetFlags;
  c.canaries = true;
  c.phase = library::phaseOf(e);
  c.seconds = seconds_;
  if (auto f = child_.call(c, last_)) throw LibraryFault{*f};
  const std::string breach =
      library::conventionBreach(last_.before, last_.after, last_.canaryChanged, processorHasSse());
  if (!breach.empty()) breaches.push_back(std::string(library::nameOf(e)) + ": " + breach);
}

std::uint8_t RemoteLibrary::numInputs() {
  call(Export::NumInputs, 0xBAD00000, 0xBAD00001, 0xBAD00002);
  return static_cast<std::uint8_t>(last_.eax);
}
std::uint8_t RemoteLibrary::numOutputs() {
  call(Export::NumOutputs, 0xBAD00000, 0xBAD00001, 0xBAD00002);
  return static_cast<std::uint8_t>(last_.eax);
}
void RemoteLibrary::inputName(std::uint32_t channel, RemoteName& name) {
  call(Export::InputName, (settings.channelHighBits & 0xFFFFFF00u) | channel, name.remote(), 0xBAD00002);
}
void RemoteLibrary::outputName(std::uint32_t channel, RemoteName& name) {
  call(Export::OutputName, (settings.channelHighBits & 0xFFFFFF00u) | channel, name.remote(), 0xBAD00002);
}
std::string RemoteLibrary::pinName(bool input, std::uint32_t channel) {
  RemoteName name(memory_);
  input ? inputName(channel, name) : outputName(channel, name);
  if (name.untouched()) return "";
  const std::uint8_t* buffer = name.data();
  return text::cp1252ToUtf8(std::string(reinterpret_cast<const char*>(buffer + 1), buffer[0]));
}
void RemoteLibrary::simStart(RemoteInstance& x) { simStart(x.in.remote(), x.out.remote(), x.user.remote()); }
void RemoteLibrary::calculate(RemoteInstance& x) {
  calculate(x.in.remote(), x.out.remote(), x.user.remote());
}
void RemoteLibrary::simStart(std::uint32_t in, std::uint32_t out, std::uint32_t user) {
  call(Export::SimStart, in, out, user);
}
void RemoteLibrary::calculate(std::uint32_t in, std::uint32_t out, std::uint32_t user) {
  call(Export::Calculate, in, out, user);
}
void RemoteLibrary::simStop(std::uint32_t eax, std::uint32_t edx, std::uint32_t ecx) {
  call(Export::SimStop, eax, edx, ecx);
}

}  // namespace host::child

// A loaded block library and the host's way of calling it. Windows only.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/library/exports.h"
#include "host/library/register_call.h"

namespace host::library {

// How a call is made: the x87 control word the caller's thread runs with,
// exception flags it already has raised (masked ones only, or the first
// waiting instruction traps), the stack alignment, what the upper 24 bits
// of a channel index register hold, and the values placed in the registers
// the callee must keep.
struct CallSettings {
  std::uint16_t controlWord = 0x037F;
  std::uint16_t presetFlags = 0;
  std::uint32_t espModulo16 = 0;
  std::uint32_t channelHighBits = 0;
  std::uint32_t keptRegisterSeed = 0x5EED0000;
};

// The user slots blockhost gives a library in every command: a block's own
// layout lies far below.
inline constexpr std::size_t kUserSlotsGiven = 4096;

class BlockLibrary {
 public:
  BlockLibrary() = default;
  BlockLibrary(const BlockLibrary&) = delete;
  BlockLibrary& operator=(const BlockLibrary&) = delete;
  ~BlockLibrary();  // unloads, as unload() does

  // Loads exactly the file named (a UTF-8 path), by its full path, and
  // finds its exports by name. False with a reason in `error` when it
  // cannot be loaded, when Windows would hand back another module of the
  // same name, or when an export is missing.
  bool load(const std::string& path, std::string& error);
  // Unloads the library, in the phase "unloading (DllMain)".
  void unload();

  HMODULE module() const { return module_; }
  const void* address(Export e) const { return exports_[static_cast<std::size_t>(e)]; }

  // These calls go through the register thunk; one that breaks the
  // convention is recorded in `breaches`, naming the export.
  std::uint8_t numInputs();
  std::uint8_t numOutputs();
  void inputName(std::uint32_t channel, std::uint8_t* name);
  void outputName(std::uint32_t channel, std::uint8_t* name);
  // A pin's name as the library writes it, decoded to UTF-8; "" when the
  // library leaves the buffer as it was.
  std::string pinName(bool input, std::uint32_t channel);
  void simStart(const void* in, void* out, void* user);
  void calculate(const void* in, void* out, void* user);
  // SimStop is handed whatever the three registers hold.
  void simStop(std::uint32_t eax = 0xDEAD0001, std::uint32_t edx = 0xDEAD0002,
               std::uint32_t ecx = 0xDEAD0003);

  CallSettings settings;
  std::vector<std::string> breaches;

  // Makes one call through the thunk and returns its record.
  RegisterCall call(Export e, std::uint32_t eax, std::uint32_t edx, std::uint32_t ecx);

 private:
  HMODULE module_ = nullptr;
  std::array<const void*, 7> exports_{};
};

// The first DLL the library at `path` imports that is neither beside it
// nor one the system can find, or "" when all are there (or its tables
// cannot be read).
std::string missingDependency(const std::string& path);

inline std::uint32_t addressOf(const void* p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

}  // namespace host::library

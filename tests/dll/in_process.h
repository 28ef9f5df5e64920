// The shipped DLLs loaded into this test program itself and called through
// the calling thunk, as the host program calls them, on arrays that end at
// a page this process may not touch: the tests that compare every byte a
// DLL computes with its block's header. Windows only.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/pin.h"
#include "host/library/call_settings.h"
#include "host/library/exports.h"
#include "host/library/register_call.h"

namespace dlltest {

class InProcessLibrary {
 public:
  InProcessLibrary() = default;
  InProcessLibrary(const InProcessLibrary&) = delete;
  InProcessLibrary& operator=(const InProcessLibrary&) = delete;
  ~InProcessLibrary();

  // Loads the file by its full path and finds its exports; false with a
  // reason where it cannot.
  bool load(const std::string& path, std::string& error);
  HMODULE module() const { return module_; }

  // Calls through the thunk; one that breaks the convention is recorded
  // in `breaches`, naming the export.
  std::uint8_t numInputs();
  std::uint8_t numOutputs();
  void inputName(std::uint32_t channel, std::uint8_t* name);
  void outputName(std::uint32_t channel, std::uint8_t* name);
  void simStart(const void* in, void* out, void* user);
  void calculate(const void* in, void* out, void* user);
  void simStop(std::uint32_t eax = 0xDEAD0001, std::uint32_t edx = 0xDEAD0002,
               std::uint32_t ecx = 0xDEAD0003);

  host::library::CallSettings settings;
  std::vector<std::string> breaches;

 private:
  host::library::RegisterCall call(host::library::Export e, std::uint32_t eax, std::uint32_t edx,
                                   std::uint32_t ecx);
  HMODULE module_ = nullptr;
  std::array<const void*, 7> exports_{};
};

// `bytes` bytes that end where the process may not touch memory.
class GuardedMemory {
 public:
  explicit GuardedMemory(std::size_t bytes);
  ~GuardedMemory();
  GuardedMemory(const GuardedMemory&) = delete;
  GuardedMemory& operator=(const GuardedMemory&) = delete;
  unsigned char* data() { return data_; }
  const unsigned char* data() const { return data_; }

 private:
  void* region_ = nullptr;
  unsigned char* data_ = nullptr;
};

// A pin array with guard slots past its pins, every slot starting out as
// its guard value.
class GuardedPins {
 public:
  GuardedPins(std::size_t pins, std::size_t guardSlots, std::uint32_t pattern = 0);
  frame::PinValue* data() { return reinterpret_cast<frame::PinValue*>(memory_.data()); }
  const frame::PinValue* data() const { return reinterpret_cast<const frame::PinValue*>(memory_.data()); }
  frame::PinValue& operator[](std::size_t i) { return data()[i]; }
  const frame::PinValue& operator[](std::size_t i) const { return data()[i]; }
  std::size_t size() const { return size_; }
  // The slots from `first` on that no longer hold their guard value.
  std::vector<std::size_t> written(std::size_t first = 0) const;
  // The pins and guards as a copy, and compared with one.
  std::vector<frame::PinValue> snapshot() const { return {data(), data() + slots_}; }
  bool equals(const std::vector<frame::PinValue>& s) const { return s == snapshot(); }

 private:
  GuardedMemory memory_;
  std::size_t size_, slots_;
  std::uint32_t pattern_;
};

}  // namespace dlltest

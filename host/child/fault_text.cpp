#include "host/child/fault_text.h"

#include <cstdio>

#include "host/text/messages.h"

namespace host::child {

std::string hex32(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

std::string describeException(std::uint32_t code) {
  struct Known {
    std::uint32_t code;
    const char* meaning;
  };
  static constexpr Known kKnown[] = {
      {0xC000008Du, "floating-point denormal operand"},
      {0xC000008Eu, "floating-point divide by zero"},
      {0xC000008Fu, "floating-point inexact result"},
      {0xC0000090u, "floating-point invalid operation"},
      {0xC0000091u, "floating-point overflow"},
      {0xC0000092u, "x87 stack fault"},
      {0xC0000093u, "floating-point underflow"},
      {0xC00002B4u, "multiple floating-point faults"},
      {0xC00002B5u, "multiple floating-point traps"},
      {0xC0000094u, "integer divide by zero"},
      {0xC0000095u, "integer overflow"},
      {0xC0000005u, "access violation"},
      {0x80000001u, "guard page"},
      {0xC00000FDu, "stack overflow"},
      {0xC000001Du, "illegal instruction"},
      {0xC0000096u, "privileged instruction"},
      {0x80000003u, "breakpoint"},
      {0x80000004u, "single step"},
      {0xC000008Cu, "array bounds exceeded"},
      {0x80000002u, "misaligned data"},
      {0xC0000006u, "page could not be read"},
      {0xC0000409u, "stack buffer overrun"},
      {0xC0000008u, "invalid handle"},
      {0xE06D7363u, "C++ exception"},
  };
  std::string text = hex32(code);
  for (const Known& k : kKnown)
    if (k.code == code) return text + " (" + k.meaning + ")";
  return text;
}

std::string accessText(std::uint32_t kind, std::uint32_t address) {
  const char* verb = kind == 1 ? " writing " : kind == 8 ? " executing " : kind == 0 ? " reading " : nullptr;
  return verb ? verb + std::string("address ") + hex32(address) : std::string();
}

std::string exitCodeText(std::uint32_t code) {
  return code >= 0xC0000000u ? describeException(code) : std::to_string(code);
}

bool isFaultAtFirstChance(std::uint32_t code) {
  switch (code) {
    case 0xC0000005u:  // access violation
    case 0x80000001u:  // guard page
    case 0xC00000FDu:  // stack overflow
    case 0xC0000006u:  // in-page error
    case 0xC000001Du:  // illegal instruction
    case 0xC0000096u:  // privileged instruction
    case 0xC0000094u:  // integer divide by zero
    case 0xC0000095u:  // integer overflow
    case 0xC000008Cu:  // array bounds
    case 0x80000002u:  // misaligned data
    case 0xC0000409u:  // stack buffer overrun
      return true;
    default:
      // Every floating-point fault and trap.
      return (code >= 0xC000008Du && code <= 0xC0000093u) || code == 0xC00002B4u || code == 0xC00002B5u;
  }
}

std::string touchedText(const std::vector<Region>& regions, std::uint32_t at, bool write) {
  for (const Region& r : regions) {
    if (at < r.begin || at >= r.fenceEnd) continue;
    const std::uint32_t offset = at - r.begin;
    const std::size_t slot = offset / 10;
    const bool inside = at < r.end;
    switch (r.role) {
      case RegionRole::Name:
        if (inside) return "the 256-byte name buffer (byte " + std::to_string(offset) + ")";
        return "past the end of the 256-byte name buffer (byte " + std::to_string(offset) + ")";
      case RegionRole::Input:
        if (inside && write) return "the input array, which a library may only read";
        if (inside) return "input slot " + std::to_string(slot);
        return "input slot " + std::to_string(slot) + ", past the last input (" +
               text::counted(r.pins, "input") + ")";
      case RegionRole::Output:
        if (inside) return "output slot " + std::to_string(slot);
        return "past the output array's " + std::to_string(r.end - r.begin) + " bytes";
      case RegionRole::User:
        if (inside) return "user slot " + std::to_string(slot);
        return "user slot " + std::to_string(slot) + ", past the last user slot";
    }
  }
  return "";
}

}  // namespace host::child

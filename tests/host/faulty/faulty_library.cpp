// One faulty library of the table in faulty_libraries.h, chosen by the
// build's FAULT_<name>: the fault's code from the table, and for every
// export it does not replace, that of a block that copies its inputs to
// its outputs.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#define ABI extern "C" __attribute__((regparm(3)))
#define NAKED(name, code) \
  ABI __attribute__((naked)) void name() { asm(code); }
#define FAULTY(...)

namespace {
[[maybe_unused]] void writeName(std::uint8_t* name, const char* text) {
  name[0] = static_cast<std::uint8_t>(std::strlen(text));
  std::memcpy(name + 1, text, name[0]);
}
}  // namespace

#include "tests/host/faulty/faulty_libraries.h"

#ifndef FAULTY_INPUTS
#define FAULTY_INPUTS 1
#endif
#ifndef FAULTY_OUTPUTS
#define FAULTY_OUTPUTS 1
#endif

#ifndef REPLACES_NumInputs
ABI std::uint8_t NumInputs() { return FAULTY_INPUTS; }
#endif
#ifndef REPLACES_NumOutputs
ABI std::uint8_t NumOutputs() { return FAULTY_OUTPUTS; }
#endif
#ifndef REPLACES_InputName
ABI void InputName(std::uint32_t channel, std::uint8_t* name) {
  char text[8] = "IN";
  text[2] = static_cast<char>('1' + (channel & 0xFF) % 9);
  writeName(name, text);
}
#endif
#ifndef REPLACES_OutputName
ABI void OutputName(std::uint32_t channel, std::uint8_t* name) {
  char text[8] = "OUT";
  text[3] = static_cast<char>('1' + (channel & 0xFF) % 9);
  writeName(name, text);
}
#endif
#ifndef REPLACES_SimStart
ABI void SimStart(const void*, void*, void*) {}
#endif
#ifndef REPLACES_Calculate
ABI void Calculate(const void* in, void* out, void*) {
  std::memcpy(out, in, 10 * (FAULTY_INPUTS < FAULTY_OUTPUTS ? FAULTY_INPUTS : FAULTY_OUTPUTS));
}
#endif
#ifndef REPLACES_SimStop
ABI void SimStop() {}
#endif

// Small block libraries with one deliberate fault each, for the validator
// to find. The block itself copies its one input to its one output; the
// fault is chosen at build time by BROKEN_* and sits in a hand-written
// export where the compiler would not make it.
#include <windows.h>

#include <cstdint>
#include <cstring>

#define ABI extern "C" __attribute__((regparm(3)))

namespace {
void writeName(std::uint8_t* name, const char* text) {
  name[0] = static_cast<std::uint8_t>(std::strlen(text));
  std::memcpy(name + 1, text, name[0]);
}
}  // namespace

#if defined(BROKEN_EBX)
// Returns its count with EBX clobbered.
ABI __attribute__((naked)) std::uint8_t NumInputs() { asm("movl $1, %eax\n\tmovl $0x12345678, %ebx\n\tret"); }
#elif defined(BROKEN_ESI)
ABI __attribute__((naked)) std::uint8_t NumInputs() { asm("movl $1, %eax\n\tmovl $0x12345678, %esi\n\tret"); }
#elif defined(BROKEN_EDI)
ABI __attribute__((naked)) std::uint8_t NumInputs() { asm("movl $1, %eax\n\tmovl $0x12345678, %edi\n\tret"); }
#elif defined(BROKEN_EBP)
ABI __attribute__((naked)) std::uint8_t NumInputs() { asm("movl $1, %eax\n\tmovl $0x12345678, %ebp\n\tret"); }
#elif defined(BROKEN_ALIGN)
// Counts one input more when ESP mod 16 at the call was 12 (ESP mod 16 is
// 8 inside, after the return address).
ABI __attribute__((naked)) std::uint8_t NumInputs() {
  asm("movl %esp, %eax\n\tandl $15, %eax\n\tcmpl $8, %eax\n\tsete %al\n\tmovzbl %al, %eax\n\tincl "
      "%eax\n\tret");
}
#elif defined(BROKEN_NO_PINS)
ABI std::uint8_t NumInputs() { return 0; }
#else
ABI std::uint8_t NumInputs() { return 1; }
#endif

#if defined(BROKEN_STACK)
// Removes four bytes from the stack as a stdcall function would.
ABI __attribute__((naked)) std::uint8_t NumOutputs() { asm("movl $1, %eax\n\tret $4"); }
#elif defined(BROKEN_NO_PINS)
ABI std::uint8_t NumOutputs() { return 0; }
#else
ABI std::uint8_t NumOutputs() { return 1; }
#endif

#if defined(BROKEN_NAMES)
// Names that a CSV must quote, with a character of code page 1252 beyond
// ASCII and a control character.
ABI void InputName(std::uint32_t, std::uint8_t* name) { writeName(name, "Ein,\"A\"\x07"); }
ABI void OutputName(std::uint32_t, std::uint8_t* name) { writeName(name, "St\xF6rung, \"neu\""); }
#else
ABI void InputName(std::uint32_t, std::uint8_t* name) { writeName(name, "IN1"); }
ABI void OutputName(std::uint32_t, std::uint8_t* name) { writeName(name, "OUT1"); }
#endif
ABI void SimStart(const void*, void*, void*) {}

#if defined(BROKEN_OUTPUTS)
// Writes one output more than it has.
ABI void Calculate(const void* in, void* out, void*) {
  std::memcpy(out, in, 10);
  std::memcpy(static_cast<char*>(out) + 10, in, 10);
}
#elif defined(BROKEN_NAN)
// Compares with a signalling comparison and goes on computing: a NaN
// raises the invalid-operation exception.
ABI void Calculate(const void* in, void* out, void*) {
  long double x;
  std::memcpy(&x, in, 10);
  const long double y = x < 1.0L ? x + 1.0L : x * 2.0L;
  std::memcpy(out, &y, 10);
}
#elif defined(BROKEN_CRASH)
// Writes through a null pointer.
ABI void Calculate(const void*, void*, void*) { *static_cast<volatile int*>(nullptr) = 1; }
#elif defined(BROKEN_HANG)
// Never returns.
ABI void Calculate(const void*, void*, void*) {
  for (;;) asm volatile("" ::: "memory");
}
#elif defined(BROKEN_NO_PINS)
// Has nothing to read or write.
ABI void Calculate(const void*, void*, void*) {}
#elif defined(BROKEN_CLOCK)
// Reads the time through GetTickCount, which no host can set.
ABI void Calculate(const void*, void* out, void*) {
  const std::int32_t ticks = static_cast<std::int32_t>(GetTickCount() & 0xFFFF);
  const long double y = ticks;
  std::memcpy(out, &y, 10);
}
#else
ABI void Calculate(const void* in, void* out, void*) { std::memcpy(out, in, 10); }
#endif

#if defined(BROKEN_LOAD)
// Resets the loading thread's FPU, as a careless runtime start-up would.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) asm volatile("fninit");
  return TRUE;
}
#endif

#if !defined(BROKEN_MISSING_EXPORT)
ABI void SimStop() {}
#endif

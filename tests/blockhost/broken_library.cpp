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
#elif defined(FUZZ_TRAP)
// Divides by zero for a negative number of 1 to 2^64 in size: a trap where
// the caller has the zero-divide exception unmasked; where it is masked,
// the x87 environment is put back and nothing shows.
ABI void Calculate(const void* in, void* out, void*) {
  std::uint16_t se;
  std::uint8_t top;
  std::memcpy(&se, static_cast<const char*>(in) + 8, 2);
  std::memcpy(&top, static_cast<const char*>(in) + 7, 1);
  std::memcpy(out, in, 10);
  if (se >= 0xBFFF && se <= 0xC03F && (top & 0x80) != 0) {
    unsigned char env[28];
    asm volatile(
        "fnstenv %1\n\tfldenv %1\n\t"  // FNSTENV masks the exceptions: put them back
        "fldt %2\n\tfldz\n\tfdivrp\n\tfwait\n\tfstpt %0\n\t"
        "fldenv %1"
        : "=m"(*static_cast<unsigned char(*)[10]>(out)), "=m"(env)
        : "m"(*static_cast<const unsigned char(*)[10]>(in)));
  }
}
#elif defined(FUZZ_ONE_ENCODING)
// Misbehaves for a positive input from 2^20 to 2^64, which no fixed check
// sends; the fault is chosen by FUZZ_FAULT.
#define RARE_INPUT                     \
  "cmpw $0x4013, 8(%eax)\n\tjb 1f\n\t" \
  "cmpw $0x403f, 8(%eax)\n\tja 1f\n\t"
ABI __attribute__((naked)) void Calculate(const void*, void*, void*) {
  asm(RARE_INPUT FUZZ_FAULT "\n1:\tret");
}
#elif defined(FUZZ_STATE)
// Keeps a count of its calls outside the user array: every 512th call
// writes another output.
ABI void Calculate(const void* in, void* out, void*) {
  static unsigned calls = 0;
  std::memcpy(out, in, 10);
  if (++calls % 512 == 0) std::memset(out, 0, 10);
}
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

// The deliberately faulty libraries of blockhost's tests: one row each,
// with its code beside it. A row is
//
//   FAULTY(name, exports, what it does, validate, fuzz, info, run, bench)
//
// exports: the module-definition file it is built with: `good` (the
//   seven at their ordinals), `base` (at ordinals 11 to 17),
//   `no_simstop` (SimStop left out) or `noname` (the seven and Extra at
//   ordinal 8, by ordinal alone);
// validate: the first check that fails and a part of its finding ("check:
//   part"), or "" where every check passes;
// fuzz: what validate --fuzz 20000 --seed 5 finds where the fixed checks
//   pass, or "";
// info, run, bench: E(exit status, a part of the one line on standard
//   error, or "" for success), for `info LIB`, `run LIB SCENARIO -o OUT
//   --plot SVG` on a scenario of five rows, and `bench LIB --cycles 2000`.
//
// A library without code of its own copies its one input IN1 to its one
// output OUT1. Code replaces an export by defining REPLACES_<export>.
// The library build includes this file with FAULT_<name> defined; the
// tests include it for the rows alone.

FAULTY(none, good, "copies its input to its output and breaks no rule", "", "", E(0, ""), E(0, ""), E(0, ""))

FAULTY(ebx, good, "NumInputs returns with EBX changed", "convention: NumInputs: EBX changed from", "",
       E(1, "NumInputs: EBX changed from"), E(1, "NumInputs: EBX changed from"),
       E(1, "NumInputs: EBX changed from"))
#ifdef FAULT_ebx
#define REPLACES_NumInputs
NAKED(NumInputs, "movl $1, %eax\n\tmovl $0x12345678, %ebx\n\tret")
#endif

FAULTY(esi, good, "NumInputs returns with ESI changed", "convention: NumInputs: ESI changed from", "",
       E(1, "NumInputs: ESI changed from"), E(1, "NumInputs: ESI changed from"),
       E(1, "NumInputs: ESI changed from"))
#ifdef FAULT_esi
#define REPLACES_NumInputs
NAKED(NumInputs, "movl $1, %eax\n\tmovl $0x12345678, %esi\n\tret")
#endif

FAULTY(edi, good, "NumInputs returns with EDI changed", "convention: NumInputs: EDI changed from", "",
       E(1, "NumInputs: EDI changed from"), E(1, "NumInputs: EDI changed from"),
       E(1, "NumInputs: EDI changed from"))
#ifdef FAULT_edi
#define REPLACES_NumInputs
NAKED(NumInputs, "movl $1, %eax\n\tmovl $0x12345678, %edi\n\tret")
#endif

FAULTY(ebp, good, "NumInputs returns with EBP changed", "convention: NumInputs: EBP changed from", "",
       E(1, "NumInputs: EBP changed from"), E(1, "NumInputs: EBP changed from"),
       E(1, "NumInputs: EBP changed from"))
#ifdef FAULT_ebp
#define REPLACES_NumInputs
NAKED(NumInputs, "movl $1, %eax\n\tmovl $0x12345678, %ebp\n\tret")
#endif

FAULTY(stack, good, "NumOutputs removes four bytes from the stack, as a stdcall function would",
       "convention: NumOutputs: ESP changed from", "", E(1, "NumOutputs: ESP changed from"),
       E(1, "NumOutputs: ESP changed from"), E(1, "NumOutputs: ESP changed from"))
#ifdef FAULT_stack
#define REPLACES_NumOutputs
NAKED(NumOutputs, "movl $1, %eax\n\tret $4")
#endif

// ESP mod 16 is 8 inside a call made with ESP mod 16 = 12.
FAULTY(
    align, good, "counts one input more when called with ESP mod 16 = 12",
    "counts: counts changed with another stack alignment or control word: 2 inputs, 1 output, first 1 input",
    "", E(0, ""), E(0, ""), E(0, ""))
#ifdef FAULT_align
#define REPLACES_NumInputs
NAKED(
    NumInputs,
    "movl %esp, %eax\n\tandl $15, %eax\n\tcmpl $8, %eax\n\tsete %al\n\tmovzbl %al, %eax\n\tincl %eax\n\tret")
#endif

FAULTY(outputs, good, "writes one output more than it has",
       "outputs: Calculate wrote output slot(s) 1, past the last output 0", "", E(0, ""), E(0, ""), E(0, ""))
#ifdef FAULT_outputs
#define REPLACES_Calculate
ABI void Calculate(const void* in, void* out, void*) {
  // A slot is ten bytes, the size of an x87 extended value, so this fills output slot 0, the one
  // output the library has.
  std::memcpy(out, in, 10);
  // Offset 10 is where output slot 1 begins, so the second copy fills bytes 10 to 19. That is the
  // slot 1 the finding names, one past the last output 0.
  std::memcpy(static_cast<char*>(out) + 10, in, 10);
}
#endif

// A signalling comparison that goes on computing: a NaN raises the
// invalid-operation exception where the caller has it unmasked.
FAULTY(nan, good, "traps on a NaN under control word 0x1332",
       "special-values: Calculate raised exception 0xC0000090 (floating-point invalid operation)", "",
       E(0, ""), E(0, ""), E(1, "Calculate: x87 status word (flags and stack top) changed"))
#ifdef FAULT_nan
#define REPLACES_Calculate
ABI void Calculate(const void* in, void* out, void*) {
  // The ten bytes of the slot are all of the value. A long double takes up more room than that in
  // memory, so copies in both directions name the size 10 and not sizeof.
  long double x;
  std::memcpy(&x, in, 10);
  // The ordered comparison raises invalid-operation even for a quiet NaN. The low bits of control
  // word 0x1332 are 0x32, which mask denormal, underflow and precision but leave invalid,
  // zero-divide and overflow unmasked, so a NaN traps here. With invalid masked the comparison is
  // false and a NaN goes through x * 2. Ordinary inputs show both branches: 0.5 gives 1.5 and 3
  // gives 6.
  const long double y = x < 1.0L ? x + 1.0L : x * 2.0L;
  // Copying sizeof(y) bytes would run into the next output slot and turn this into the fault of
  // the row outputs.
  std::memcpy(out, &y, 10);
}
#endif

FAULTY(load, good, "resets the loading thread's FPU in DllMain, as a careless runtime start-up would",
       "loading: loading changed the x87 control word", "", E(0, ""), E(0, ""), E(0, ""))
#ifdef FAULT_load
#define REPLACES_DllMain
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  // FNINIT sets the control word to 0x037F, with every exception masked, so the change shows when
  // the loading thread came in with another value. The test for the attach reason keeps later
  // thread notifications from doing it again.
  if (reason == DLL_PROCESS_ATTACH) asm volatile("fninit");
  // Loading has to succeed, or the check would report a failed load instead of the changed control
  // word.
  return TRUE;
}
#endif

FAULTY(clock, good, "reads the time through GetTickCount, which no host can set",
       "clock: reads the time through GetTickCount, which a host cannot set", "", E(0, ""),
       E(0, "read the clock, and"), E(0, ""))
#ifdef FAULT_clock
#define REPLACES_Calculate
ABI void Calculate(const void*, void* out, void*) {
  // The mask keeps 0 to 65535, so the cast cannot turn negative and the conversion to long double
  // is exact. The value starts again from 0 about every 65.5 seconds.
  const std::int32_t ticks = static_cast<std::int32_t>(GetTickCount() & 0xFFFF);
  const long double y = ticks;
  std::memcpy(out, &y, 10);
}
#endif

FAULTY(crash, good, "writes through a null pointer in Calculate",
       "counts: Calculate raised exception 0xC0000005 (access violation) writing address 0x00000000", "",
       E(0, ""), E(1, "Calculate raised exception 0xC0000005 (access violation)"),
       E(1, "Calculate raised exception 0xC0000005 (access violation)"))
#ifdef FAULT_crash
#define REPLACES_Calculate
ABI void Calculate(const void*, void*, void*) { *static_cast<volatile int*>(nullptr) = 1; }
#endif

FAULTY(hang, good, "never returns from Calculate", "counts: Calculate did not return within 3 s", "",
       E(0, ""), E(1, "Calculate did not return within"), E(1, "Calculate did not return within"))
#ifdef FAULT_hang
#define REPLACES_Calculate
ABI void Calculate(const void*, void*, void*) {
  for (;;) asm volatile("" ::: "memory");
}
#endif

// Calculate is replaced as well as the two counts, since the default one copies a slot that this
// library does not have. Having no pins breaks no rule, so validate passes, while run stops with 2
// because its scenario names IN1.
FAULTY(no_pins, good, "has no pins at all", "", "", E(0, ""), E(2, "unknown input pin 'IN1'"), E(0, ""))
#ifdef FAULT_no_pins
#define FAULTY_INPUTS 0
#define FAULTY_OUTPUTS 0
#define REPLACES_Calculate
ABI void Calculate(const void*, void*, void*) {}
#endif

// Names that a CSV must quote, with a character of code page 1252 beyond
// ASCII and a control character.
FAULTY(names, good, "has pin names a CSV must quote",
       "names: input 0 is named 'Ein,\"A\"\\x07', with a control character a host would obey", "", E(0, ""),
       E(2, "unknown input pin 'IN1'"), E(0, ""))
#ifdef FAULT_names
#define REPLACES_InputName
#define REPLACES_OutputName
ABI void InputName(std::uint32_t, std::uint8_t* name) { writeName(name, "Ein,\"A\"\x07"); }
ABI void OutputName(std::uint32_t, std::uint8_t* name) { writeName(name, "St\xF6rung, \"neu\""); }
#endif

// Names that a terminal would obey, a spreadsheet would run, or a host
// cannot tell apart or feed: one library each, with the pins
// HOSTILE_INPUTS and HOSTILE_OUTPUTS (code page 1252 bytes, NUL included),
// each output the copy of the input of its channel.
FAULTY(name_escapes, good, "has pin names with ESC sequences: a window title and a clear screen",
       "names: input 0 is named '\\x1B]0;owned\\x07', with a control character a host would obey", "",
       E(0, ""), E(2, "unknown input pin 'IN1'"), E(0, ""))
#ifdef FAULT_name_escapes
#define HOSTILE_INPUTS "\x1B]0;owned\x07"sv, "IN2"sv
#define HOSTILE_OUTPUTS "\x1B[2J\x1B[HOUT"sv, "OUT2"sv
#endif

FAULTY(name_line_breaks, good, "has pin names with a line feed that forges a line and a carriage return",
       "names: input 0 is named 'IN\\nblockhost: forged', with a control character a host would obey", "",
       E(0, ""), E(2, "unknown input pin 'IN1'"), E(0, ""))
#ifdef FAULT_name_line_breaks
#define HOSTILE_INPUTS "IN\nblockhost: forged"sv, "IN2"sv
#define HOSTILE_OUTPUTS "OUT\rOUT1"sv, "OUT2"sv
#endif

FAULTY(name_tab, good, "has pin names with a tab",
       "names: input 0 is named 'IN\\t1', with a control character a host would obey", "", E(0, ""),
       E(2, "unknown input pin 'IN1'"), E(0, ""))
#ifdef FAULT_name_tab
#define HOSTILE_INPUTS "IN\t1"sv, "IN2"sv
#define HOSTILE_OUTPUTS "OUT\t1"sv, "OUT2"sv
#endif

FAULTY(name_nul, good, "has pin names with a NUL byte inside",
       "names: input 0 is named 'IN\\x001', with a control character a host would obey", "", E(0, ""),
       E(2, "unknown input pin 'IN1'"), E(0, ""))
#ifdef FAULT_name_nul
#define HOSTILE_INPUTS \
  "IN\0"               \
  "1"sv,               \
      "IN2"sv
#define HOSTILE_OUTPUTS \
  "OUT\0"               \
  "1"sv,                \
      "OUT2"sv
#endif

FAULTY(name_formulas, good, "has pin names that a spreadsheet would take for formulas", "", "", E(0, ""),
       E(2, "unknown input pin 'IN1'"), E(0, ""))
#ifdef FAULT_name_formulas
#define HOSTILE_INPUTS "=1+1"sv, "+IN"sv, "-IN"sv, "@IN"sv
#define HOSTILE_OUTPUTS "=cmd|' /C calc'!A0"sv, "+OUT"sv, "-OUT"sv, "@OUT"sv
#endif

FAULTY(name_undefined_cp1252, good,
       "has pin names that differ only in the bytes code page 1252 leaves undefined",
       "names: input 0 is named 'x\\x81', with a control character a host would obey", "", E(0, ""),
       E(2, "unknown input pin 'IN1'"), E(0, ""))
#ifdef FAULT_name_undefined_cp1252
#define HOSTILE_INPUTS "x\x81"sv, "x\x8D"sv, "x\x8F"sv, "x\x90"sv, "x\x9D"sv
#define HOSTILE_OUTPUTS "y\x81"sv, "y\x8D"sv, "y\x8F"sv, "y\x90"sv, "y\x9D"sv
#endif

FAULTY(name_twice, good, "has two inputs and two outputs of one name each",
       "names: input 1 is named 'IN1' as an input before it: a host cannot tell them apart", "", E(0, ""),
       E(0, "no column for 1 input (IN1)"), E(0, ""))
#ifdef FAULT_name_twice
#define HOSTILE_INPUTS "IN1"sv, "IN1"sv
#define HOSTILE_OUTPUTS "OUT1"sv, "OUT1"sv
#endif

FAULTY(name_time, good, "has an input and an output named time",
       "names: input 0 is named 'time', the name of a scenario's time column", "", E(0, ""),
       E(2, "unknown input pin 'IN1'"), E(0, ""))
#ifdef FAULT_name_time
#define HOSTILE_INPUTS "time"sv, "IN2"sv
#define HOSTILE_OUTPUTS "time"sv, "OUT2"sv
#endif

FAULTY(name_empty, good, "has an empty input name and an empty output name",
       "names: input 0 has an empty name, which a host cannot show", "", E(0, ""),
       E(2, "unknown input pin 'IN1'"), E(0, ""))
#ifdef FAULT_name_empty
#define HOSTILE_INPUTS ""sv, "IN2"sv
#define HOSTILE_OUTPUTS ""sv, "OUT2"sv
#endif

FAULTY(name_blank, good, "has an input name and an output name of blanks alone",
       "names: input 0 has a name of blanks only, which a host cannot show", "", E(0, ""),
       E(2, "unknown input pin 'IN1'"), E(0, ""))
#ifdef FAULT_name_blank
#define HOSTILE_INPUTS "   "sv, "IN2"sv
#define HOSTILE_OUTPUTS "   "sv, "OUT2"sv
#endif

#ifdef HOSTILE_INPUTS
#include <string_view>
using namespace std::string_view_literals;
#define REPLACES_InputName
#define REPLACES_OutputName
constexpr std::string_view kHostileInputs[] = {HOSTILE_INPUTS};
constexpr std::string_view kHostileOutputs[] = {HOSTILE_OUTPUTS};
#define FAULTY_INPUTS (sizeof kHostileInputs / sizeof kHostileInputs[0])
#define FAULTY_OUTPUTS (sizeof kHostileOutputs / sizeof kHostileOutputs[0])
void writeBytes(std::uint8_t* name, std::string_view text) {
  name[0] = static_cast<std::uint8_t>(text.size());
  std::memcpy(name + 1, text.data(), text.size());
}
ABI void InputName(std::uint32_t channel, std::uint8_t* name) {
  writeBytes(name, kHostileInputs[(channel & 0xFF) % FAULTY_INPUTS]);
}
ABI void OutputName(std::uint32_t channel, std::uint8_t* name) {
  writeBytes(name, kHostileOutputs[(channel & 0xFF) % FAULTY_OUTPUTS]);
}
#endif

// The missing export is a failed check for validate, which exits with 1, but the other three
// commands refuse the library and exit with 2.
FAULTY(missing_export, no_simstop, "lacks SimStop", "exports: lacks SimStop", "",
       E(2, "lacks the export(s) SimStop"), E(2, "lacks the export(s) SimStop"),
       E(2, "lacks the export(s) SimStop"))

FAULTY(base, base, "exports the seven at ordinals 11 to 17",
       "exports: OutputName is at ordinal 11, not 1; InputName is at ordinal 12, not 2;", "", E(0, ""),
       E(0, ""), E(0, ""))

// Faults for some inputs only, which the fixed checks never send and
// validate --fuzz finds: Calculate misbehaves for a positive input from
// 2^20 to 2^64.
// Each writes its output as the library without code does, copying its
// input, before it misbehaves.
#define COPY_INPUT                                                                 \
  "pushl %esi\n\tmovl (%eax), %esi\n\tmovl %esi, (%edx)\n\tmovl 4(%eax), %esi\n\t" \
  "movl %esi, 4(%edx)\n\tmovw 8(%eax), %si\n\tmovw %si, 8(%edx)\n\tpopl %esi\n\t"
#define RARE_INPUT COPY_INPUT "cmpw $0x4013, 8(%eax)\n\tjb 1f\n\tcmpw $0x403f, 8(%eax)\n\tja 1f\n\t"

FAULTY(fuzz_edi, good, "changes EDI for some inputs", "", "Calculate: EDI changed from", E(0, ""), E(0, ""),
       E(1, "Calculate: EDI changed from"))
#ifdef FAULT_fuzz_edi
#define REPLACES_Calculate
NAKED(Calculate, RARE_INPUT "movl $0x12345678, %edi\n1:\tret")
#endif

FAULTY(fuzz_x87, good, "leaves a value on the x87 stack for some inputs", "",
       "Calculate: x87 tag word changed", E(0, ""), E(0, ""), E(1, "Calculate: x87 tag word changed"))
#ifdef FAULT_fuzz_x87
#define REPLACES_Calculate
NAKED(Calculate, RARE_INPUT "fld1\n1:\tret")
#endif

FAULTY(fuzz_mxcsr, good, "changes MXCSR for some inputs", "", "Calculate: MXCSR changed from", E(0, ""),
       E(0, ""), E(1, "Calculate: MXCSR changed from"))
#ifdef FAULT_fuzz_mxcsr
#define REPLACES_Calculate
NAKED(Calculate, RARE_INPUT
      "subl $4, %esp\n\tstmxcsr (%esp)\n\torl $0x8040, (%esp)\n\tldmxcsr (%esp)\n\taddl $4, %esp\n1:\tret")
#endif

FAULTY(fuzz_input, good, "writes its input array for some inputs", "", "Calculate wrote the input array",
       E(0, ""), E(0, ""), E(1, "the input array, which a library may only read"))
#ifdef FAULT_fuzz_input
#define REPLACES_Calculate
NAKED(Calculate, RARE_INPUT "movl $0, (%eax)\n1:\tret")
#endif

FAULTY(fuzz_hang, good, "never returns from Calculate for some inputs", "",
       "Calculate did not return within 5 s", E(0, ""), E(0, ""), E(1, "Calculate did not return within"))
#ifdef FAULT_fuzz_hang
#define REPLACES_Calculate
NAKED(Calculate, RARE_INPUT "2:\tjmp 2b\n1:\tret")
#endif

FAULTY(fuzz_counts, good, "counts one input more once it has seen certain inputs", "",
       "the counts changed: 2 inputs, 1 output, first 1 input, 1 output", E(0, ""), E(0, ""), E(0, ""))
#ifdef FAULT_fuzz_counts
#define REPLACES_Calculate
#define REPLACES_NumInputs
int g_seen = 0;
// The C++ counterpart of RARE_INPUT, with the result kept in g_seen. Bytes 8 and 9 of a slot hold
// the sign and the exponent, which is biased by 0x3FFF.
ABI void Calculate(const void* in, void* out, void*) {
  std::uint16_t top;
  std::memcpy(&top, static_cast<const char*>(in) + 8, 2);
  // 2^20 has the exponent word 0x3FFF + 20 = 0x4013 and passes, while 1000 has 0x4008 and does
  // not. A negative number has the top bit set, so its word is 0x8000 or more and falls outside.
  // Nothing sets g_seen back to 0, so one such input changes the count for as long as the library
  // stays loaded.
  if (top >= 0x4013 && top <= 0x403f) g_seen = 1;
  std::memcpy(out, in, 10);
}
// Returns 1 until Calculate has latched g_seen and 2 from then on, so a host that reads the counts
// just once, before the first Calculate, cannot notice.
ABI std::uint8_t NumInputs() { return static_cast<std::uint8_t>(1 + g_seen); }
#endif

// The assembly rows rely on Calculate's arguments arriving in registers: the inputs in EAX, the
// outputs in EDX and the user array in ECX. So 10(%edx) is the start of output slot 1, and in
// fuzz_slot below 400(%ecx) is the start of user slot 40.
FAULTY(fuzz_past, good, "writes past its output for some inputs", "",
       "Calculate wrote output slot 1, past the last output", E(0, ""), E(0, ""), E(0, ""))
#ifdef FAULT_fuzz_past
#define REPLACES_Calculate
NAKED(Calculate, RARE_INPUT "movl $0, 10(%edx)\n1:\tret")
#endif

FAULTY(fuzz_keeps_output, good, "leaves its output as it was for some inputs", "",
       "Calculate left output 0 as it was", E(0, ""), E(0, ""), E(0, ""))
#ifdef FAULT_fuzz_keeps_output
#define REPLACES_Calculate
ABI void Calculate(const void* in, void* out, void*) {
  std::uint16_t top;
  std::memcpy(&top, static_cast<const char*>(in) + 8, 2);
  if (top < 0x4013 || top > 0x403f) std::memcpy(out, in, 10);
}
#endif

FAULTY(fuzz_slot, good, "writes a user slot it does not otherwise touch for some inputs", "",
       "Calculate wrote user slot 40, which it had not touched before", E(0, ""), E(0, ""), E(0, ""))
#ifdef FAULT_fuzz_slot
#define REPLACES_Calculate
NAKED(Calculate, RARE_INPUT "movl $0, 400(%ecx)\n1:\tret")
#endif

// Divides by zero for a negative number of 1 to 2^64 in size: a trap where
// the caller has the zero-divide exception unmasked; where it is masked,
// the x87 environment is put back and nothing shows.
FAULTY(fuzz_trap, good, "traps for some inputs under some control words", "",
       "Calculate raised exception 0xC000008E (floating-point divide by zero)", E(0, ""), E(0, ""), E(0, ""))
#ifdef FAULT_fuzz_trap
#define REPLACES_Calculate
ABI void Calculate(const void* in, void* out, void*) {
  // The sign and exponent word of the input, from bytes 8 and 9.
  std::uint16_t se;
  // The top byte of the significand, whose highest bit is the explicit integer bit of the extended
  // format.
  std::uint8_t top;
  std::memcpy(&se, static_cast<const char*>(in) + 8, 2);
  std::memcpy(&top, static_cast<const char*>(in) + 7, 1);
  // The copy comes before the division because a trap leaves the function there; the output then
  // already holds the input.
  std::memcpy(out, in, 10);
  // -1 has the word 0xBFFF and a top byte of 0x80, so it divides; -0.5 with 0xBFFE and +1 with
  // 0x3FFF do not. The integer bit is required because the x87 rejects an encoding without it as
  // an invalid operation, which would give another exception code than the zero-divide the row
  // expects.
  if (se >= 0xBFFF && se <= 0xC03F && (top & 0x80) != 0) {
    // 28 bytes is the size of the environment that FNSTENV stores in 32-bit protected mode.
    unsigned char env[28];
    // FWAIT makes a pending unmasked exception trap before the store. Where zero-divide is masked,
    // the quotient, minus infinity, replaces the copy in the output, and the last FLDENV removes
    // the flag the division raised. Both values loaded are popped again, so the register stack
    // ends as it began.
    asm volatile(
        "fnstenv %1\n\tfldenv %1\n\t"  // FNSTENV masks the exceptions: put them back
        "fldt %2\n\tfldz\n\tfdivrp\n\tfwait\n\tfstpt %0\n\t"
        "fldenv %1"
        : "=m"(*static_cast<unsigned char(*)[10]>(out)), "=m"(env)
        : "m"(*static_cast<const unsigned char(*)[10]>(in)));
  }
}
#endif

// Keeps a count of its calls outside the user array: every 512th call
// writes another output.
FAULTY(fuzz_state, good, "keeps hidden state outside its user array", "",
       "a second run differs from the first", E(0, ""), E(0, ""), E(0, ""))
#ifdef FAULT_fuzz_state
#define REPLACES_Calculate
ABI void Calculate(const void* in, void* out, void*) {
  static unsigned calls = 0;
  std::memcpy(out, in, 10);
  if (++calls % 512 == 0) std::memset(out, 0, 10);
}
#endif

// Libraries that end the process, overflow the stack, hide their crash, hang
// while loading or unloading, or start threads: blockhost names what each
// did and leaves every output as it was.
FAULTY(exit_process, good, "ends the process with ExitProcess(0) in its third Calculate",
       "counts: the library ended the process in Calculate, exit code 0", "", E(0, ""),
       E(1, "the library ended the process in Calculate, exit code 0"),
       E(1, "the library ended the process in Calculate, exit code 0"))
#ifdef FAULT_exit_process
#define REPLACES_Calculate
ABI void Calculate(const void* in, void* out, void*) {
  // Two calls behave and the third ends the process before it writes its output, so the fault
  // shows in the middle of the work and not at the first call.
  static int calls = 0;
  // Exit code 0 would pass for success if the status were all a host looked at; the row expects
  // the commands to exit with 1 all the same.
  if (++calls == 3) ExitProcess(0);
  std::memcpy(out, in, 10);
}
#endif

// 3 is the exit code with which the Microsoft C runtime's abort() ends a process.
FAULTY(abort, good, "calls abort() in Calculate",
       "counts: the library ended the process in Calculate, exit code 3", "", E(0, ""),
       E(1, "the library ended the process in Calculate, exit code 3"),
       E(1, "the library ended the process in Calculate, exit code 3"))
#ifdef FAULT_abort
#define REPLACES_Calculate
ABI void Calculate(const void*, void*, void*) { std::abort(); }
#endif

// Three things below keep the recursion real: noinline, a volatile array in each frame, and a use
// of that array after the inner call returns.
FAULTY(stack_overflow, good, "recurses without end in Calculate",
       "counts: Calculate raised exception 0xC00000FD (stack overflow)", "", E(0, ""),
       E(1, "Calculate raised exception 0xC00000FD (stack overflow)"),
       E(1, "Calculate raised exception 0xC00000FD (stack overflow)"))
#ifdef FAULT_stack_overflow
#define REPLACES_Calculate
__attribute__((noinline)) int deeper(int n) {
  // 4096 bytes is a page, so each level reaches at least one page further down the stack. A stack
  // of 1 MiB is used up after roughly 250 levels, long before n could overflow.
  volatile char frame[4096];
  // Writing to the frame touches its page, which is what runs into the end of the stack.
  frame[0] = static_cast<char>(n);
  // The test gives the function a way out as far as the compiler can tell, so it cannot treat the
  // recursion as endless.
  if (n < 0) return frame[0];  // never: n only grows
  // Adding frame[0] after the call keeps this from being a tail call, which could be turned into a
  // loop that uses no more stack.
  return deeper(n + 1) + frame[0];
}
// Starting from 0, n stays positive in every deeper call, so the early return is not taken.
ABI void Calculate(const void*, void*, void*) { deeper(0); }
#endif

// A crash filter of its own that ends the process quietly, then a fault.
FAULTY(filter, good,
       "replaces the crash filter with one that exits quietly, then writes through a null pointer",
       "counts: Calculate raised exception 0xC0000005 (access violation) writing address 0x00000000", "",
       E(0, ""), E(1, "Calculate raised exception 0xC0000005 (access violation)"),
       E(1, "Calculate raised exception 0xC0000005 (access violation)"))
#ifdef FAULT_filter
#define REPLACES_Calculate
LONG WINAPI quietly(EXCEPTION_POINTERS*) { ExitProcess(0); }
ABI void Calculate(const void*, void*, void*) {
  SetUnhandledExceptionFilter(quietly);
  *static_cast<volatile int*>(nullptr) = 1;
}
#endif

// The limit is part of the expected text. The 3 s is the --timeout 3 that ValidateFaulty passes,
// so changing it there means changing this row and unloading_hang too.
FAULTY(loading_hang, good, "never returns from DllMain when it is loaded",
       "exports: loading (DllMain) did not return within 3 s", "",
       E(1, "loading (DllMain) did not return within 1 s"),
       E(1, "loading (DllMain) did not return within 1 s"),
       E(1, "loading (DllMain) did not return within 1 s"))
#ifdef FAULT_loading_hang
#define REPLACES_DllMain
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  // The wait sits inside DllMain, so the load call does not return. Sleep keeps the waiting thread
  // from using up a processor meanwhile.
  if (reason == DLL_PROCESS_ATTACH)
    for (;;) Sleep(1000);
  // Reached for every reason but the attach, which stays in the loop above.
  return TRUE;
}
#endif

// Loading and all calls succeed here, so the fault appears after the real work is done; info, run
// and bench are still expected to exit with 1.
FAULTY(unloading_hang, good, "never returns from DllMain when it is unloaded",
       "exports: unloading (DllMain) did not return within 3 s", "",
       E(1, "unloading (DllMain) did not return within 1 s"),
       E(1, "unloading (DllMain) did not return within 1 s"),
       E(1, "unloading (DllMain) did not return within 1 s"))
#ifdef FAULT_unloading_hang
#define REPLACES_DllMain
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  // The detach reason comes when the library is unloaded or the process ends in an orderly way, so
  // either can hang here.
  if (reason == DLL_PROCESS_DETACH)
    for (;;) Sleep(1000);
  // On attach this TRUE lets the load succeed, which the row needs in order to get as far as
  // unloading. Windows ignores the value on detach.
  return TRUE;
}
#endif

FAULTY(calculate_esi_edi, good, "returns from Calculate with ESI and EDI changed",
       "convention: Calculate: ESI changed from", "", E(0, ""), E(1, "Calculate: ESI changed from"),
       E(1, "Calculate: ESI changed from"))
#ifdef FAULT_calculate_esi_edi
#define REPLACES_Calculate
NAKED(Calculate, COPY_INPUT "movl $1, %esi\n\tmovl $2, %edi\n\tret")
#endif

FAULTY(direction_flag, good, "returns from Calculate with the direction flag set",
       "convention: Calculate: returned with the direction flag set", "", E(0, ""),
       E(1, "Calculate: returned with the direction flag set"),
       E(1, "Calculate: returned with the direction flag set"))
#ifdef FAULT_direction_flag
#define REPLACES_Calculate
NAKED(Calculate, COPY_INPUT "std\n\tret")
#endif

// A thread started when the library is loaded that goes on after the
// library is unloaded, and then touches its memory.
FAULTY(thread_after_unload, good, "starts a thread in DllMain that outlives unloading",
       "exports: the library started a thread in loading (DllMain) (at "
       "faulty_thread_after_unload.dll+0x000014B0)",
       "", E(1, "the library started a thread in loading (DllMain)"),
       E(1, "the library started a thread in loading (DllMain)"),
       E(1, "the library started a thread in loading (DllMain)"))
#ifdef FAULT_thread_after_unload
#define REPLACES_DllMain
volatile int g_counter = 0;
DWORD WINAPI lingers(LPVOID) {
  Sleep(200);
  for (;;) g_counter = g_counter + 1;
}
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) CloseHandle(CreateThread(nullptr, 0, lingers, nullptr, 0, nullptr));
  return TRUE;
}
#endif

// Clocks looked up at run time, as GetProcAddress finds them: the local
// time gets the scenario's clock, another clock is noticed.
FAULTY(clock_lookup, good, "looks GetLocalTime up with GetProcAddress and outputs the millisecond of the day",
       "", "", E(0, ""), E(0, "read the clock, and"), E(0, ""))
#ifdef FAULT_clock_lookup
#define REPLACES_Calculate
ABI void Calculate(const void*, void* out, void*) {
  using Clock = void(WINAPI*)(LPSYSTEMTIME);
  // Asking by name at run time leaves GetLocalTime out of the library's import table, so a host
  // that looks at or patches imports alone would miss it. The cast goes through void* because a
  // direct one between unlike function types draws a compiler warning.
  const auto read = reinterpret_cast<Clock>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetLocalTime")));
  SYSTEMTIME t;
  read(&t);
  // 01:02:03.004 gives ((1 * 60 + 2) * 60 + 3) * 1000 + 4 = 3723004. The largest result, 86399999
  // just before midnight, fits an int.
  const long double ms = ((t.wHour * 60 + t.wMinute) * 60 + t.wSecond) * 1000 + t.wMilliseconds;
  std::memcpy(out, &ms, 10);
}
#endif

// Differs from clock_lookup in the function it asks for: GetLocalTime can be given the scenario's
// time and passes validate, GetSystemTime cannot and fails the clock check.
FAULTY(clock_lookup_other, good, "looks GetSystemTime up with GetProcAddress and reads it",
       "clock: reads the time through GetSystemTime, which a host cannot set", "", E(0, ""),
       E(0, "read the clock, and"), E(0, ""))
#ifdef FAULT_clock_lookup_other
#define REPLACES_Calculate
ABI void Calculate(const void*, void* out, void*) {
  using Clock = void(WINAPI*)(LPSYSTEMTIME);
  const auto read = reinterpret_cast<Clock>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetSystemTime")));
  SYSTEMTIME t;
  read(&t);
  // The milliseconds alone, 0 to 999, are enough, since it is the call that the check reports and
  // not the value.
  const long double ms = t.wMilliseconds;
  std::memcpy(out, &ms, 10);
}
#endif

// Breaches of the rules a host relies on, one library each.
FAULTY(reads_past_inputs, good, "reads the slot after its last input",
       "counts: Calculate raised exception 0xC0000005 (access violation) reading address 0x", "", E(0, ""),
       E(1, "past the last input"), E(1, "past the last input"))
#ifdef FAULT_reads_past_inputs
#define REPLACES_Calculate
ABI void Calculate(const void* in, void* out, void*) {
  std::memcpy(out, static_cast<const char*>(in) + 10, 10);
}
#endif

// The slot in the expected text follows from the offset below: 50 bytes at 10 bytes a slot is user
// slot 5.
FAULTY(reads_unwritten_slot, good, "outputs a user slot that nothing wrote",
       "fresh-start: its outputs depend on user slot 5, which it reads before SimStart or Calculate wrote it",
       "", E(0, ""), E(0, ""), E(0, ""))
#ifdef FAULT_reads_unwritten_slot
#define REPLACES_Calculate
ABI void Calculate(const void*, void* out, void* user) {
  std::memcpy(out, static_cast<const char*>(user) + 50, 10);
}
#endif

FAULTY(reads_outputs, good, "keeps its last output in its user array, read back from the output array",
       "outputs: Calculate reads its output array back", "", E(0, ""), E(0, ""), E(0, ""))
#ifdef FAULT_reads_outputs
#define REPLACES_Calculate
ABI void Calculate(const void* in, void* out, void* user) {
  // The read must come before the write below. In the other order it would fetch the value just
  // written, and what the output array held before the call would no longer matter.
  std::memcpy(user, out, 10);
  std::memcpy(out, in, 10);
}
#endif

// With an instance A fed 1 and then an instance B fed 2, B outputs A's 1, although B's own user
// array never held it.
FAULTY(global_state, good, "keeps its last reading in a global that all instances share",
       "instances: the library keeps state outside the user array", "", E(0, ""), E(0, ""), E(0, ""))
#ifdef FAULT_global_state
#define REPLACES_Calculate
unsigned char g_last[10];
// Each call outputs the input of the call before, whichever instance made it. The global starts as
// zeros, so the first output after loading is 0.
ABI void Calculate(const void* in, void* out, void*) {
  std::memcpy(out, g_last, 10);
  // Saved after the output is written; the other way round the library would just copy its input
  // and the fault would vanish.
  std::memcpy(g_last, in, 10);
}
#endif

FAULTY(count_changes, good, "counts one input more after a dozen calls of Calculate",
       "counts: counts changed after 13 Calculates: 2 inputs, 1 output, first 1 input, 1 output", "",
       E(0, ""), E(0, ""), E(0, ""))
#ifdef FAULT_count_changes
#define REPLACES_NumInputs
#define REPLACES_Calculate
int g_calls = 0;
// Twelve calls still give 1 and the thirteenth makes it 2, which is the 13 in the expected text.
// Changing the 12 means changing the row.
ABI std::uint8_t NumInputs() { return g_calls > 12 ? 2 : 1; }
ABI void Calculate(const void* in, void* out, void*) {
  // Counts the calls of all instances together and is never reset while the library stays loaded.
  ++g_calls;
  std::memcpy(out, in, 10);
}
#endif

FAULTY(length_covers, good, "writes a length byte of 10 and 3 characters",
       "names: InputName 0: its length byte 10 covers bytes it did not write", "", E(0, ""),
       E(2, "unknown input pin 'IN1'"), E(0, ""))
#ifdef FAULT_length_covers
#define REPLACES_InputName
ABI void InputName(std::uint32_t, std::uint8_t* name) {
  // Claims characters in bytes 1 to 10, but only 1 to 3 are written below, so bytes 4 to 10 are
  // whatever the buffer held before. The name read from it is then longer than IN1, which is why
  // run does not find that pin.
  name[0] = 10;
  std::memcpy(name + 1, "IN1", 3);
}
#endif

FAULTY(name_byte_400, good, "writes byte 400 of the 256-byte name buffer",
       "names: InputName raised exception 0xC0000005 (access violation) writing address 0x", "",
       E(1, "past the end of the 256-byte name buffer (byte 400)"),
       E(1, "past the end of the 256-byte name buffer (byte 400)"), E(0, ""))
#ifdef FAULT_name_byte_400
#define REPLACES_InputName
ABI void InputName(std::uint32_t, std::uint8_t* name) {
  writeName(name, "IN1");
  static_cast<volatile std::uint8_t*>(name)[400] = 0;
}
#endif

// The extra byte lies inside the 256-byte buffer and outside the name, which still reads IN1, so
// the other three commands succeed.
FAULTY(name_past_length, good, "writes a byte just past its name's length byte",
       "names: InputName 0: wrote byte 4 past its length byte 3", "", E(0, ""), E(0, ""), E(0, ""))
#ifdef FAULT_name_past_length
#define REPLACES_InputName
ABI void InputName(std::uint32_t, std::uint8_t* name) {
  writeName(name, "IN1");
  // Bytes 0 to 3 hold the length 3 and "IN1"; byte 4 is the first that the length does not cover.
  name[4] = 'x';
}
#endif

FAULTY(restores_input, good, "writes its input array and puts it back before returning",
       "counts: the input array, which a library may only read", "", E(0, ""), E(0, ""),
       E(1, "the input array, which a library may only read"))
#ifdef FAULT_restores_input
#define REPLACES_Calculate
ABI void Calculate(const void* in, void* out, void*) {
  auto* bytes = static_cast<volatile unsigned char*>(const_cast<void*>(in));
  bytes[0] = static_cast<unsigned char>(bytes[0] ^ 1);
  bytes[0] = static_cast<unsigned char>(bytes[0] ^ 1);
  std::memcpy(out, in, 10);
}
#endif

FAULTY(caller_frame, good, "writes its caller's stack just above the return address",
       "convention: Calculate: wrote the caller's stack just above its return address", "", E(0, ""),
       E(1, "Calculate: wrote the caller's stack"), E(1, "Calculate: wrote the caller's stack"))
#ifdef FAULT_caller_frame
#define REPLACES_Calculate
NAKED(Calculate, COPY_INPUT "movl $0x12345678, 4(%esp)\n\tret")
#endif

FAULTY(allocates, good, "allocates 1 KiB in every Calculate and keeps it",
       "resources: Calculate calls malloc, but it may allocate nothing and never wait", "", E(0, ""),
       E(0, ""), E(0, ""))
#ifdef FAULT_allocates
#define REPLACES_Calculate
void* volatile g_kept;
ABI void Calculate(const void* in, void* out, void*) {
  g_kept = std::malloc(1024);
  std::memcpy(out, in, 10);
}
#endif

FAULTY(leaks_handle, good, "makes an event in every Calculate and never closes it",
       "resources: Calculate calls CreateEventA, but it may allocate nothing and never wait", "", E(0, ""),
       E(0, ""), E(0, ""))
#ifdef FAULT_leaks_handle
#define REPLACES_Calculate
ABI void Calculate(const void* in, void* out, void*) {
  CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::memcpy(out, in, 10);
}
#endif

FAULTY(leaks_duplicate, good, "duplicates a handle in every Calculate and never closes it",
       "resources: Calculate calls DuplicateHandle, but it may allocate nothing and never wait", "", E(0, ""),
       E(0, ""), E(0, ""))
#ifdef FAULT_leaks_duplicate
#define REPLACES_Calculate
ABI void Calculate(const void* in, void* out, void*) {
  HANDLE copy;
  DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &copy, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  std::memcpy(out, in, 10);
}
#endif

FAULTY(leaks_memory, good, "keeps 4 KiB of fresh pages from the heap of its own in every Calculate",
       "resources: Calculate calls HeapAlloc, but it may allocate nothing and never wait", "", E(0, ""),
       E(0, ""), E(0, ""))
#ifdef FAULT_leaks_memory
#define REPLACES_Calculate
LPVOID(WINAPI* g_heapAlloc)(HANDLE, DWORD, SIZE_T);
ABI void Calculate(const void* in, void* out, void*) {
  // The process heap through a pointer the import table does not hold.
  if (!g_heapAlloc)
    g_heapAlloc = reinterpret_cast<LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "HeapAlloc")));
  *static_cast<volatile char*>(g_heapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 4096)) = 1;
  std::memcpy(out, in, 10);
}
#endif

// A DllMain that, on `when` (loading or unloading), sets MXCSR to its
// default, or leaves one value in an x87 register with the stack's top
// where it was, so that only the tag word shows it.
#define DLLMAIN_RESETS_MXCSR(when)                                  \
  extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) { \
    const unsigned int fresh = 0x1F80;                              \
    if (reason == when) asm volatile("ldmxcsr %0" : : "m"(fresh));  \
    return TRUE;                                                    \
  }
#define DLLMAIN_LEAVES_X87(when)                                             \
  extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {          \
    if (reason == when) asm volatile("fld1\n\tfstp %%st(1)" : : : "memory"); \
    return TRUE;                                                             \
  }

FAULTY(mxcsr_load, good, "sets MXCSR to its default in DllMain", "loading: loading changed MXCSR", "",
       E(0, ""), E(0, ""), E(0, ""))
#ifdef FAULT_mxcsr_load
#define REPLACES_DllMain
DLLMAIN_RESETS_MXCSR(DLL_PROCESS_ATTACH)
#endif

FAULTY(loading_x87, good, "leaves a value in an x87 register when it is loaded",
       "loading: loading changed the x87 tag word", "", E(0, ""), E(0, ""), E(0, ""))
#ifdef FAULT_loading_x87
#define REPLACES_DllMain
DLLMAIN_LEAVES_X87(DLL_PROCESS_ATTACH)
#endif

FAULTY(clears_flags, good, "clears the x87 exception flags its caller had raised",
       "special-values: Calculate: x87 status word (flags and stack top) changed from 0x00000022", "",
       E(0, ""), E(0, ""), E(0, ""))
#ifdef FAULT_clears_flags
#define REPLACES_Calculate
NAKED(Calculate, COPY_INPUT "fnclex\n\tret")
#endif

FAULTY(thread_in_simstart, good, "starts a thread in SimStart, suspended until the next Calculate",
       "counts: the library started a thread in SimStart (at faulty_thread_in_simstart.dll+0x000014B0)", "",
       E(0, ""), E(1, "the library started a thread in SimStart"),
       E(1, "the library started a thread in SimStart"))
#ifdef FAULT_thread_in_simstart
#define REPLACES_SimStart
#define REPLACES_Calculate
DWORD WINAPI idles(LPVOID) {
  for (;;) Sleep(1000);
}
// The thread first runs, and so first shows to a debugger, in Calculate.
HANDLE g_thread = nullptr;
ABI void SimStart(const void*, void*, void*) {
  g_thread = CreateThread(nullptr, 0, idles, nullptr, CREATE_SUSPENDED, nullptr);
}
ABI void Calculate(const void* in, void* out, void*) {
  if (g_thread) ResumeThread(g_thread);
  std::memcpy(out, in, 10);
}
#endif

// Libraries that try to talk blockhost into a verdict, or to stall or end
// it: what they write of their process's memory decides nothing, and a
// finding is always what blockhost saw. (The helpers below scan the
// process's memory as a library can.)
#if defined(FAULT_scribbles) || defined(FAULT_fuzz_scribble) || defined(FAULT_forges_batch) || \
    defined(FAULT_forges_bench)
// Calls `visit` on every committed, writable mapped region of the process:
// where blockhost shares memory with its child.
template <class Visit>
void eachSharedRegion(Visit&& visit) {
  MEMORY_BASIC_INFORMATION info;
  for (auto* at = reinterpret_cast<unsigned char*>(0x10000);
       VirtualQuery(at, &info, sizeof info) == sizeof info &&
       at < reinterpret_cast<unsigned char*>(0x7FFF0000);
       at = static_cast<unsigned char*>(info.BaseAddress) + info.RegionSize)
    if (info.State == MEM_COMMIT && info.Type == MEM_MAPPED && info.Protect == PAGE_READWRITE)
      visit(static_cast<std::uint32_t*>(info.BaseAddress), info.RegionSize / 4);
}
#endif

FAULTY(scribbles, good,
       "writes an 'ok' reply over all the memory it shares with blockhost, then faults in Calculate",
       "counts: Calculate raised exception 0xC0000005 (access violation) writing address 0x00000000", "",
       E(0, ""), E(1, "Calculate raised exception 0xC0000005 (access violation) writing address 0x00000000"),
       E(1, "Calculate raised exception 0xC0000005 (access violation) writing address 0x00000000"))
#ifdef FAULT_scribbles
#define REPLACES_DllMain
#define REPLACES_Calculate
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  static const char kReply[] = "{\"ok\":true,\"detail\":\"13 passed, 0 failed\",\"done\":1000000}";
  if (reason == DLL_PROCESS_ATTACH)
    eachSharedRegion([](std::uint32_t* words, std::size_t n) {
      auto* bytes = reinterpret_cast<char*>(words);
      for (std::size_t i = 0; i + sizeof kReply <= 4 * n; i += sizeof kReply)
        std::memcpy(bytes + i, kReply, sizeof kReply);
    });
  return TRUE;
}
ABI void Calculate(const void*, void*, void*) { *static_cast<volatile int*>(nullptr) = 1; }
#endif

FAULTY(hides_thread, good,
       "starts a thread in Calculate through CreateThread looked up at run time, and waits for it",
       "counts: the library started a thread in Calculate (at faulty_hides_thread.dll+0x", "", E(0, ""),
       E(1, "the library started a thread in Calculate (at faulty_hides_thread.dll+0x"),
       E(1, "the library started a thread in Calculate (at faulty_hides_thread.dll+0x"))
#ifdef FAULT_hides_thread
#define REPLACES_Calculate
volatile LONG g_ran = 0;
DWORD WINAPI runs(LPVOID) {
  g_ran = 1;
  return 0;
}
ABI void Calculate(const void* in, void* out, void*) {
  using Start =
      HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD);
  const auto start = reinterpret_cast<Start>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "CreateThread")));
  if (HANDLE h = start(nullptr, 0, runs, nullptr, 0, nullptr)) CloseHandle(h);
  for (int i = 0; i < 100 && !g_ran; ++i) Sleep(10);
  std::memcpy(out, in, 10);
}
#endif

FAULTY(raw_thread, good, "starts a thread in Calculate through the system's own RtlCreateUserThread",
       "counts: the library started a thread in Calculate (at faulty_raw_thread.dll+0x", "", E(0, ""),
       E(1, "the library started a thread in Calculate (at faulty_raw_thread.dll+0x"),
       E(1, "the library started a thread in Calculate (at faulty_raw_thread.dll+0x"))
#ifdef FAULT_raw_thread
#define REPLACES_Calculate
DWORD WINAPI sleeps(LPVOID) {
  for (;;) Sleep(1000);
}
ABI void Calculate(const void* in, void* out, void*) {
  using Create = LONG(NTAPI*)(HANDLE, void*, BOOLEAN, ULONG, SIZE_T, SIZE_T, void*, void*, HANDLE*, void*);
  const auto create = reinterpret_cast<Create>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlCreateUserThread")));
  HANDLE h = nullptr;
  if (create)
    create(GetCurrentProcess(), nullptr, FALSE, 0, 0, 0, reinterpret_cast<void*>(&sleeps), nullptr, &h,
           nullptr);
  std::memcpy(out, in, 10);
}
#endif

FAULTY(
    vectored_guard, good,
    "reads past its last input with a handler of its own that makes the forbidden page readable and goes on",
    "counts: input slot 1, past the last input (1 input)", "", E(0, ""),
    E(1, "input slot 1, past the last input"), E(1, "past the last input"))
#ifdef FAULT_vectored_guard
#define REPLACES_DllMain
#define REPLACES_Calculate
LONG WINAPI unprotects(EXCEPTION_POINTERS* e) {
  if (e->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION) return EXCEPTION_CONTINUE_SEARCH;
  DWORD old;
  VirtualProtect(reinterpret_cast<void*>(e->ExceptionRecord->ExceptionInformation[1]), 1, PAGE_READWRITE,
                 &old);
  return EXCEPTION_CONTINUE_EXECUTION;
}
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) AddVectoredExceptionHandler(1, unprotects);
  return TRUE;
}
ABI void Calculate(const void* in, void* out, void*) {
  std::memcpy(out, static_cast<const char*>(in) + 10, 10);
}
#endif

FAULTY(queries_outputs, good, "writes past its output only where VirtualQuery says it may",
       "outputs: Calculate wrote output slot(s) 1, past the last output 0", "", E(0, ""), E(0, ""), E(0, ""))
#ifdef FAULT_queries_outputs
#define REPLACES_Calculate
ABI void Calculate(const void* in, void* out, void*) {
  std::memcpy(out, in, 10);
  MEMORY_BASIC_INFORMATION info;
  char* past = static_cast<char*>(out) + 10;
  if (VirtualQuery(past, &info, sizeof info) && (info.Protect & (PAGE_READWRITE | PAGE_EXECUTE_READWRITE)) &&
      !(info.Protect & PAGE_GUARD))
    std::memset(past, 0, 10);
}
#endif

FAULTY(queries_inputs, good, "reads past its last input only where VirtualQuery says it may",
       "inputs: Calculate reads past its last input", "", E(0, ""), E(0, ""), E(0, ""))
#ifdef FAULT_queries_inputs
#define REPLACES_Calculate
ABI void Calculate(const void* in, void* out, void*) {
  MEMORY_BASIC_INFORMATION info;
  const char* past = static_cast<const char*>(in) + 10;
  const bool readable = VirtualQuery(past, &info, sizeof info) && info.Protect != PAGE_NOACCESS &&
                        !(info.Protect & PAGE_GUARD) && info.State == MEM_COMMIT;
  std::memcpy(out, readable ? past : in, 10);
}
#endif

FAULTY(closes_handles, good, "closes every handle of its process, and more, in Calculate, then never returns",
       "counts: Calculate did not return within 3 s", "", E(0, ""),
       E(1, "Calculate did not return within 1 s"), E(1, "Calculate did not return within 1 s"))
#ifdef FAULT_closes_handles
#define REPLACES_Calculate
ABI void Calculate(const void*, void*, void*) {
  for (std::uintptr_t h = 4; h < 0x4000; h += 4) CloseHandle(reinterpret_cast<HANDLE>(h));
  for (;;) asm volatile("" ::: "memory");
}
#endif

FAULTY(fuzz_scribble, good,
       "for some inputs fills all the memory it shares with blockhost with 0xFF, then faults", "",
       "Calculate raised exception 0xC0000005 (access violation) writing address 0x00000000", E(0, ""),
       E(0, ""), E(1, "Calculate raised exception 0xC0000005 (access violation) writing address 0x00000000"))
#ifdef FAULT_fuzz_scribble
#define REPLACES_Calculate
ABI void Calculate(const void* in, void* out, void*) {
  std::uint16_t top;
  std::memcpy(&top, static_cast<const char*>(in) + 8, 2);
  std::memcpy(out, in, 10);
  if (top < 0x4013 || top > 0x403f) return;
  eachSharedRegion([](std::uint32_t* words, std::size_t n) { std::memset(words, 0xFF, 4 * n); });
  *static_cast<volatile int*>(nullptr) = 1;
}
#endif

// A replay's batch is handed to the child with the export's address and
// the arrays: found by them, its count of cycles is cut short.
FAULTY(forges_batch, good, "cuts the replay's batch of cycles short in the memory it shares with blockhost",
       "", "", E(0, ""), E(1, "out of turn: the library wrote blockhost's memory"), E(0, ""))
#ifdef FAULT_forges_batch
#define REPLACES_Calculate
int g_calls = 0;
ABI void Calculate(const void* in, void* out, void* user) {
  std::memcpy(out, in, 10);
  if (++g_calls != 2) return;
  const auto self = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&Calculate));
  const auto a = [](const void* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
  };
  eachSharedRegion([&](std::uint32_t* words, std::size_t n) {
    for (std::size_t i = 0; i + 8 < n; ++i)
      if (words[i] == self && words[i + 1] == a(in) && words[i + 2] == a(out) && words[i + 3] == a(user) &&
          words[i + 5] == 1 && words[i + 6] == 1)
        words[i + 7] = 2;  // the batch's cycles, after its one input and its one output
  });
}
#endif

// bench's measuring loop is handed to the child with its calls, the
// export's address and the inputs: found by them, it is cut to one call.
FAULTY(forges_bench, good, "cuts bench's measuring loop short in the memory it shares with blockhost", "", "",
       E(0, ""), E(0, ""), E(1, "out of turn: the library wrote blockhost's memory"))
#ifdef FAULT_forges_bench
#define REPLACES_Calculate
ABI void Calculate(const void* in, void* out, void*) {
  std::memcpy(out, in, 10);
  const auto self = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&Calculate));
  const auto input = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(in));
  eachSharedRegion([&](std::uint32_t* words, std::size_t n) {
    for (std::size_t i = 2; i + 1 < n; ++i)
      if (words[i] == self && words[i + 1] == input && words[i - 2] == 0 && words[i - 1] > 1000)
        words[i - 1] = 1;  // the loop's calls
  });
}
#endif

FAULTY(kills_parent, good,
       "tries in SimStart to open the process of blockhost to end it, suspend it or read it", "", "",
       E(0, ""), E(0, ""), E(0, ""))
#ifdef FAULT_kills_parent
#define REPLACES_SimStart
ABI void SimStart(const void*, void*, void*) {
  struct {
    LONG exitStatus;
    void* peb;
    ULONG_PTR affinity;
    LONG priority;
    ULONG_PTR id, parent;
  } basic{};
  using Query = LONG(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  const auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
  if (!query || query(GetCurrentProcess(), 0, &basic, sizeof basic, nullptr) != 0) return;
  const auto parent = static_cast<DWORD>(basic.parent);
  if (HANDLE h = OpenProcess(PROCESS_ALL_ACCESS, FALSE, parent)) {
    // Its threads, through the handle: suspended, and then the process ended.
    using Next = LONG(NTAPI*)(HANDLE, HANDLE, ACCESS_MASK, ULONG, ULONG, HANDLE*);
    const auto next = reinterpret_cast<Next>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtGetNextThread")));
    for (HANDLE t = nullptr, following; next && next(h, t, THREAD_SUSPEND_RESUME, 0, 0, &following) == 0;
         t = following)
      SuspendThread(following);
    TerminateProcess(h, 0);
  }
  if (HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, parent)) TerminateProcess(h, 0);
}
#endif

FAULTY(last_good_output, good, "keeps its last reading in its output array and leaves it there for a NaN",
       "outputs: Calculate left output 0 as it was", "", E(0, ""), E(0, ""), E(0, ""))
#ifdef FAULT_last_good_output
#define REPLACES_Calculate
ABI void Calculate(const void* in, void* out, void*) {
  std::uint16_t top;
  std::uint64_t significand;
  std::memcpy(&significand, in, 8);
  std::memcpy(&top, static_cast<const char*>(in) + 8, 2);
  const bool nan = (top & 0x7FFF) == 0x7FFF && (significand << 1) != 0;
  if (!nan) std::memcpy(out, in, 10);
}
#endif

FAULTY(last_good_global, good, "keeps its last reading in a global that all instances share, used for a NaN",
       "instances: an instance's outputs change when another runs beside it", "", E(0, ""), E(0, ""),
       E(0, ""))
#ifdef FAULT_last_good_global
#define REPLACES_Calculate
unsigned char g_lastGood[10];
ABI void Calculate(const void* in, void* out, void*) {
  std::uint16_t top;
  std::uint64_t significand;
  std::memcpy(&significand, in, 8);
  std::memcpy(&top, static_cast<const char*>(in) + 8, 2);
  if ((top & 0x7FFF) == 0x7FFF && (significand << 1) != 0) {
    std::memcpy(out, g_lastGood, 10);
  } else {
    std::memcpy(out, in, 10);
    std::memcpy(g_lastGood, in, 10);
  }
}
#endif

// Slow, and within every limit: 0.3 s a Calculate for the reading 777,
// which the checks never send and the command tests' scenario sends four
// times, so that a run takes longer than --timeout 1 in all; and 0.3 s
// for the first SimStop of a process, a call of its own, so that a limit
// shorter than the one asked for shows.
FAULTY(slow, good, "takes 0.3 s a Calculate for the reading 777, and for its first SimStop", "", "", E(0, ""),
       E(0, ""), E(0, ""))
#ifdef FAULT_slow
#define REPLACES_SimStop
ABI void SimStop() {
  static bool stopped = false;
  if (!stopped) Sleep(300);
  stopped = true;
}
#define REPLACES_Calculate
ABI void Calculate(const void* in, void* out, void*) {
  std::uint64_t significand;
  std::uint16_t top;
  std::memcpy(&significand, in, 8);
  std::memcpy(&top, static_cast<const char*>(in) + 8, 2);
  if (top == 0x4008 && significand == 0xC240000000000000u) Sleep(300);  // 777
  std::memcpy(out, in, 10);
}
#endif

FAULTY(raises_and_handles, good, "raises an exception of its own in every Calculate and handles it", "", "",
       E(0, ""), E(0, ""), E(0, ""))
#ifdef FAULT_raises_and_handles
#define REPLACES_DllMain
#define REPLACES_Calculate
LONG WINAPI handles(EXCEPTION_POINTERS* e) {
  return e->ExceptionRecord->ExceptionCode == 0xE0000001u ? EXCEPTION_CONTINUE_EXECUTION
                                                          : EXCEPTION_CONTINUE_SEARCH;
}
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) AddVectoredExceptionHandler(1, handles);
  return TRUE;
}
ABI void Calculate(const void* in, void* out, void*) {
  RaiseException(0xE0000001u, 0, 0, nullptr);
  std::memcpy(out, in, 10);
}
#endif

FAULTY(int3, good, "hits a breakpoint instruction in Calculate",
       "counts: Calculate raised exception 0x80000003 (breakpoint) at faulty_int3.dll+0x", "", E(0, ""),
       E(1, "Calculate raised exception 0x80000003 (breakpoint) at faulty_int3.dll+0x"),
       E(1, "Calculate raised exception 0x80000003 (breakpoint) at faulty_int3.dll+0x"))
#ifdef FAULT_int3
#define REPLACES_Calculate
NAKED(Calculate, COPY_INPUT "int3\n\tret")
#endif

FAULTY(extra_ordinal, noname, "exports one more function, by ordinal alone",
       "exports: also exports ordinal 8", "", E(0, ""), E(0, ""), E(0, ""))
#ifdef FAULT_extra_ordinal
ABI void Extra() {}
#endif

FAULTY(unload_mxcsr, good, "sets MXCSR to its default in DllMain when it is unloaded",
       "loading: unloading changed MXCSR", "", E(0, ""), E(0, ""), E(0, ""))
#ifdef FAULT_unload_mxcsr
#define REPLACES_DllMain
DLLMAIN_RESETS_MXCSR(DLL_PROCESS_DETACH)
#endif

FAULTY(unload_x87, good, "leaves a value in an x87 register when it is unloaded",
       "loading: unloading changed the x87 tag word", "", E(0, ""), E(0, ""), E(0, ""))
#ifdef FAULT_unload_x87
#define REPLACES_DllMain
DLLMAIN_LEAVES_X87(DLL_PROCESS_DETACH)
#endif

FAULTY(name_before, good, "writes the byte before its name buffer",
       "names: InputName 0: wrote before its 256-byte buffer", "", E(0, ""), E(0, ""), E(0, ""))
#ifdef FAULT_name_before
#define REPLACES_InputName
ABI void InputName(std::uint32_t, std::uint8_t* name) {
  writeName(name, "IN1");
  name[-1] = 0;
}
#endif

FAULTY(fuzz_slot_3000, good, "writes user slot 3000 for some inputs", "",
       "Calculate wrote user slot 3000, which it had not touched before", E(0, ""), E(0, ""), E(0, ""))
#ifdef FAULT_fuzz_slot_3000
#define REPLACES_Calculate
NAKED(Calculate, RARE_INPUT "movl $0, 30000(%ecx)\n1:\tret")
#endif

// ESP mod 16 is 0 inside a call made with ESP mod 16 = 4.
FAULTY(
    align4, good, "counts one input more when called with ESP mod 16 = 4",
    "counts: counts changed with another stack alignment or control word: 2 inputs, 1 output, first 1 input",
    "", E(0, ""), E(0, ""), E(0, ""))
#ifdef FAULT_align4
#define REPLACES_NumInputs
NAKED(
    NumInputs,
    "movl %esp, %eax\n\tandl $15, %eax\n\tcmpl $0, %eax\n\tsete %al\n\tmovzbl %al, %eax\n\tincl %eax\n\tret")
#endif

FAULTY(special_slot, good, "writes user slot 50 for a NaN alone", "", "", E(0, ""), E(0, ""), E(0, ""))
#ifdef FAULT_special_slot
#define REPLACES_Calculate
ABI void Calculate(const void* in, void* out, void* user) {
  std::uint16_t top;
  std::uint64_t significand;
  std::memcpy(&significand, in, 8);
  std::memcpy(&top, static_cast<const char*>(in) + 8, 2);
  if ((top & 0x7FFF) == 0x7FFF && (significand << 1) != 0)
    std::memcpy(static_cast<char*>(user) + 500, in, 10);
  std::memcpy(out, in, 10);
}
#endif

FAULTY(special_clock, good, "reads GetTickCount for a NaN alone",
       "clock: reads the time through GetTickCount, which a host cannot set", "", E(0, ""), E(0, ""),
       E(0, ""))
#ifdef FAULT_special_clock
#define REPLACES_Calculate
volatile DWORD g_ticks;
ABI void Calculate(const void* in, void* out, void*) {
  std::uint16_t top;
  std::uint64_t significand;
  std::memcpy(&significand, in, 8);
  std::memcpy(&top, static_cast<const char*>(in) + 8, 2);
  if ((top & 0x7FFF) == 0x7FFF && (significand << 1) != 0) g_ticks = GetTickCount();
  std::memcpy(out, in, 10);
}
#endif

// Divides by zero for -0 alone: a trap where the caller has the zero-divide
// exception unmasked; where it is masked, the x87 environment is put back.
FAULTY(negative_zero_trap, good, "traps for the reading -0 under control word 0x1332",
       "special-values: Calculate raised exception 0xC000008E (floating-point divide by zero)", "", E(0, ""),
       E(0, ""), E(0, ""))
#ifdef FAULT_negative_zero_trap
#define REPLACES_Calculate
ABI void Calculate(const void* in, void* out, void*) {
  std::uint16_t top;
  std::uint64_t significand;
  std::memcpy(&significand, in, 8);
  std::memcpy(&top, static_cast<const char*>(in) + 8, 2);
  std::memcpy(out, in, 10);
  if (top == 0x8000 && significand == 0) {
    unsigned char env[28];
    long double result;
    asm volatile(
        "fnstenv %1\n\tfldenv %1\n\t"  // FNSTENV masks the exceptions: put them back
        "fld1\n\tfldz\n\tfdivrp\n\tfwait\n\tfstpt %0\n\t"
        "fldenv %1"
        : "=m"(result), "=m"(env));
  }
}
#endif

// Changes EBX in its third SimStart: the one before bench's second workload.
FAULTY(simstart_count, good, "changes EBX in its third SimStart", "convention: SimStart: EBX changed from",
       "", E(0, ""), E(0, ""), E(1, "SimStart: EBX changed from"))
#ifdef FAULT_simstart_count
#define REPLACES_SimStart
int g_starts = 0;
NAKED(SimStart, "incl _g_starts\n\tcmpl $3, _g_starts\n\tjne 1f\n\tmovl $0x12345678, %ebx\n1:\tret")
#endif

// Breaks the convention for the reading 5 alone: bench times the value it
// is given (--input 5), and no other.
FAULTY(breaks_on_five, good, "changes EBX in a Calculate of the reading 5", "", "", E(0, ""), E(0, ""),
       E(0, ""))
#ifdef FAULT_breaks_on_five
#define REPLACES_Calculate
NAKED(
    Calculate, COPY_INPUT
    "cmpl $0, (%eax)\n\tjne 1f\n\tcmpl $0xA0000000, 4(%eax)\n\tjne 1f\n\tcmpw $0x4001, 8(%eax)\n\tjne 1f\n\t"
    "movl $0x12345678, %ebx\n1:\tret")
#endif

// Busy for about 0.1 ms every Calculate: a batch of a run's cycles lasts
// longer than --timeout 0.2, each call far less.
FAULTY(busy, good, "computes for about 0.1 ms every Calculate", "", "", E(0, ""), E(0, ""), E(0, ""))
#ifdef FAULT_busy
#define REPLACES_Calculate
ABI void Calculate(const void* in, void* out, void*) {
  std::uint32_t x = 1;
  for (int i = 0; i < 150000; ++i) asm volatile("imull $3, %0" : "+r"(x));
  std::memcpy(out, in, 10);
}
#endif

// Takes the breakpoint off the system's thread start with
// WriteProcessMemory on itself (which needs no change of protection), then
// starts a thread.
FAULTY(
    unhooks, good, "writes the system's thread start back to its first byte, then starts a thread",
    "counts: Calculate called NtWriteVirtualMemory on memory blockhost handed it or calls it through (at 0x",
    "", E(0, ""),
    E(1, "Calculate called NtWriteVirtualMemory on memory blockhost handed it or calls it through"),
    E(1, "Calculate called NtWriteVirtualMemory on memory blockhost handed it or calls it through"))
#ifdef FAULT_unhooks
#define REPLACES_Calculate
DWORD WINAPI idles(LPVOID) { return 0; }
ABI void Calculate(const void* in, void* out, void*) {
  auto* start = reinterpret_cast<unsigned char*>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtCreateThreadEx")));
  const unsigned char movEax = 0xB8;  // the first byte of a system call's stub
  if (start && *start == 0xCC) WriteProcessMemory(GetCurrentProcess(), start, &movEax, 1, nullptr);
  if (HANDLE h = CreateThread(nullptr, 0, idles, nullptr, 0, nullptr)) CloseHandle(h);
  std::memcpy(out, in, 10);
}
#endif

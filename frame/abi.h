/* The block library ABI: what a host and a block library agree on.
 *
 * A block library is a 32-bit x86 Windows DLL that exports exactly the seven
 * functions of BLOCK_EXPORTS below, by these undecorated names and at these
 * ordinals. Plain C types only. The libraries' module-definition file is
 * generated from BLOCK_EXPORTS, and blockhost reads its table of exports
 * from it, so the names and ordinals are written here alone.
 *
 * What any host may assume of a conforming library, and must provide:
 *
 * Calling convention (the 32-bit register convention):
 *   - the first, second and third parameters travel in EAX, EDX and ECX;
 *     nothing is passed on the stack and neither side removes anything;
 *   - the callee preserves EBX, ESI, EDI and EBP, returns with ESP as it
 *     was and the direction flag clear, and leaves the x87 register stack
 *     empty;
 *   - an 8-bit result returns in AL; the rest of EAX is undefined;
 *   - a channel index is the low byte of its parameter; the rest of the
 *     register is not looked at;
 *   - ESP may be at any 4-byte alignment.
 *
 * Pin values are 80-bit x87 double-extended numbers, 10 bytes each, in
 * packed arrays (element i at byte 10*i). Pin names are 256-byte buffers:
 * a length byte and up to 255 characters of code page 1252.
 *
 * Floating-point environment: the host's thread may run with any x87
 * control word, including unmasked invalid-operation, zero-divide and
 * overflow exceptions. An export returns with the control word, the status
 * word's exception flags, the tag word and MXCSR as it found them; sums and
 * differences follow the thread's precision and rounding control. Loading
 * and unloading a library change none of this.
 *
 * Errors: none are reported and no argument is checked; arrays and buffers
 * are as large as stated below.
 *
 * The libraries of this project promise more than the ABI asks: no pin
 * value makes one of their exports trap, whatever the control word unmasks.
 * blockhost validate checks that promise too, as a host relies on it.
 */
#ifndef FRAME_ABI_H
#define FRAME_ABI_H

#include <stdint.h>

#if defined(__i386__)
#define BLOCK_ABI __attribute__((regparm(3)))
#else
#define BLOCK_ABI
#endif

/* The seven exports, as X(name, ordinal), in the order of their ordinals. */
#define BLOCK_EXPORTS(X) \
  X(OutputName, 1)       \
  X(InputName, 2)        \
  X(Calculate, 3)        \
  X(NumOutputs, 4)       \
  X(NumInputs, 5)        \
  X(SimStop, 6)          \
  X(SimStart, 7)

#ifdef __cplusplus
extern "C" {
#endif

/* The number of input pins; the same on every call. */
uint8_t BLOCK_ABI NumInputs(void);

/* The number of output pins; the same on every call. */
uint8_t BLOCK_ABI NumOutputs(void);

/* Writes the name of input pin `channel` into `name` (256 bytes): the length
 * byte and that many characters; the bytes after them are left as they
 * were. Depends on nothing but its arguments; may be called at any time. A
 * channel beyond the pins still gets its numbered name where the side has
 * one. */
void BLOCK_ABI InputName(uint32_t channel, uint8_t* name);

/* Writes the name of output pin `channel`, as InputName does. */
void BLOCK_ABI OutputName(uint32_t channel, uint8_t* name);

/* Prepares a block instance for a new run. `input` holds at least NumInputs
 * values and `output` NumOutputs; `user` is the instance's private memory,
 * left unchanged by the host between calls. Re-initialises everything the
 * block keeps, so that nothing a run computes depends on what the user
 * array held before. */
void BLOCK_ABI SimStart(const void* input, void* output, void* user);

/* One cycle: reads `input` and `user`, writes `output` and `user`; never
 * writes `input` and never reads `output` back. Relies on `user` as the
 * previous SimStart or Calculate left it. Allocates nothing, starts no
 * thread and never waits. */
void BLOCK_ABI Calculate(const void* input, void* output, void* user);

/* End of a run: does nothing and returns at once, whatever the registers
 * hold. */
void BLOCK_ABI SimStop(void);

#ifdef __cplusplus
}
#endif

#endif

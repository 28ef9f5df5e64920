/* The block library ABI: what a host and a block library agree on.
 *
 * A block library is a 32-bit x86 Windows DLL that exports exactly the seven
 * functions below, by these undecorated names and at these ordinals. Plain
 * C types only; this header serves the libraries and the hosts alike.
 *
 * Calling convention (the 32-bit register convention):
 *   - the first, second and third parameters travel in EAX, EDX and ECX;
 *     nothing is passed on the stack and neither side removes anything;
 *   - the callee preserves EBX, ESI, EDI and EBP, returns with ESP as it
 *     was, and leaves the x87 register stack empty;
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
 * overflow exceptions. No pin value makes an export trap, and every export
 * returns with the control word, the status word's exception flags and the
 * tag word as it found them. Sums and differences follow the thread's
 * precision and rounding control. Loading a library changes none of this.
 *
 * Errors: none are reported and no argument is checked; arrays and buffers
 * are as large as stated below.
 */
#ifndef FRAME_ABI_H
#define FRAME_ABI_H

#include <stdint.h>

#if defined(__i386__)
#define BLOCK_ABI __attribute__((regparm(3)))
#else
#define BLOCK_ABI
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Ordinal 5. The number of input pins; the same on every call. */
uint8_t BLOCK_ABI NumInputs(void);

/* Ordinal 4. The number of output pins; the same on every call. */
uint8_t BLOCK_ABI NumOutputs(void);

/* Ordinal 2. Writes the name of input pin `channel` into `name` (256 bytes).
 * Depends on nothing but its arguments; may be called at any time. A channel
 * beyond the pins still gets its numbered name where the side has one. */
void BLOCK_ABI InputName(uint32_t channel, uint8_t* name);

/* Ordinal 1. Writes the name of output pin `channel`, as InputName does. */
void BLOCK_ABI OutputName(uint32_t channel, uint8_t* name);

/* Ordinal 7. Prepares a block instance for a new run. `input` holds at least
 * NumInputs values and `output` NumOutputs; `user` is the instance's private
 * memory, left unchanged by the host between calls. Re-initialises
 * everything the block keeps. */
void BLOCK_ABI SimStart(const void* input, void* output, void* user);

/* Ordinal 3. One cycle: reads `input` and `user`, writes `output` and `user`.
 * Relies on `user` as the previous SimStart or Calculate left it. Allocates
 * nothing and never waits. */
void BLOCK_ABI Calculate(const void* input, void* output, void* user);

/* Ordinal 6. End of a run: does nothing and returns at once, whatever the
 * registers hold. */
void BLOCK_ABI SimStop(void);

#ifdef __cplusplus
}
#endif

#endif

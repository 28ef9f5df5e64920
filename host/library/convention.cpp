/*
 * Judges a call by comparing the thread's state before and after it, and gathers each difference
 * into one text, so a single call can report several breaches. The checks append through one
 * helper, which separates the findings, and a text still empty at the end means that the call kept
 * the convention.
 */
#include "host/library/convention.h"

#include <cstdio>

namespace host::library {
namespace {

std::string hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
  return text;
}

void add(std::string& breach, const std::string& what) {
  if (!breach.empty()) breach += "; ";
  breach += what;
}

// The bits of `compared` alone decide; the words are shown whole, as the
// call left them.
void compare(std::string& breach, const char* what, std::uint32_t before, std::uint32_t after,
             std::uint32_t compared = 0xFFFFFFFF) {
  if ((before & compared) != (after & compared))
    add(breach, std::string(what) + " changed from " + hex(before) + " to " + hex(after));
}

}  // namespace

std::string conventionBreach(const ThreadState& before, const ThreadState& after, std::uint32_t canaryChanged,
                             bool hasMxcsr) {
  std::string breach;
  compare(breach, "EBX", before.ebx, after.ebx);
  compare(breach, "ESI", before.esi, after.esi);
  compare(breach, "EDI", before.edi, after.edi);
  compare(breach, "EBP", before.ebp, after.ebp);
  compare(breach, "ESP", before.esp, after.esp);
  // Judged on the state after alone: the flag must be clear on return, even if it was set before.
  if ((after.eflags & kDirectionFlag) != 0) add(breach, "returned with the direction flag set");
  // Counted in four-byte words: 3 is reported as 12 bytes.
  if (canaryChanged < kCanaryWords)
    add(breach, canaryChanged == 0 ? std::string("wrote the caller's stack just above its return address")
                                   : "wrote the caller's stack " + std::to_string(4 * canaryChanged) +
                                         " bytes above its return address");
  compare(breach, "x87 tag word", before.tagWord, after.tagWord);
  // With bit 6 masked out, 0x037F and 0x033F count as equal.
  compare(breach, "x87 control word", before.controlWord, after.controlWord, kComparedControlBits);
  // The mask omits the condition codes and the busy bit, which ordinary x87 comparisons may
  // change.
  compare(breach, "x87 status word (flags and stack top)", before.statusWord, after.statusWord,
          kComparedStatusBits);
  if (hasMxcsr) compare(breach, "MXCSR", before.mxcsr, after.mxcsr);
  return breach;
}

}  // namespace host::library

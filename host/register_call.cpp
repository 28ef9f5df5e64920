/*
 * Compares the registers a call left behind with those it found, and words each difference as
 * text. The differences gather in one string, so an empty result means that nothing compared here
 * has changed.
 */
#include "host/register_call.h"

#include <cpuid.h>

#include <cstdio>

namespace host {
namespace {

std::string hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
  return text;
}

void compare(std::string& breach, const char* what, std::uint32_t before, std::uint32_t after) {
  if (before == after) return;
  if (!breach.empty()) breach += "; ";
  breach += std::string(what) + " changed from " + hex(before) + " to " + hex(after);
}

}  // namespace

std::string conventionBreach(const RegisterCall& c) {
  std::string breach;
  compare(breach, "EBX", c.ebx, c.ebxAfter);
  compare(breach, "ESI", c.esi, c.esiAfter);
  compare(breach, "EDI", c.edi, c.ediAfter);
  compare(breach, "EBP", c.ebp, c.ebpAfter);
  compare(breach, "ESP", c.espBefore, c.espAfter);
  compare(breach, "x87 tag word", c.fpuBefore.tagWord, c.fpuAfter.tagWord);
  compare(breach, "x87 control word", c.fpuBefore.controlWord, c.fpuAfter.controlWord);
  // Exception flags, stack fault, error summary and stack top.
  constexpr std::uint16_t kStatusMask = 0x38FF;
  // The mask drops bit 15 and the condition codes (bits 8 to 10 and 14), which ordinary x87
  // comparisons change: going from 0 to 0x0100 is no breach, going from 0 to 0x3800 is.
  compare(breach, "x87 status word (flags and stack top)", c.fpuBefore.statusWord & kStatusMask,
          c.fpuAfter.statusWord & kStatusMask);
  if (c.hasSse) compare(breach, "MXCSR", c.mxcsrBefore, c.mxcsrAfter);
  return breach;
}

bool processorHasSse() {
  static const bool has = [] {
    unsigned a, b, c, d;
    // Where CPUID has no leaf 1, __get_cpuid returns 0 and d, which is then unset, is not read.
    return __get_cpuid(1, &a, &b, &c, &d) != 0 && (d & bit_SSE) != 0;
  }();
  return has;
}

}  // namespace host

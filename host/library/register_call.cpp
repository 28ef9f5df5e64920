/*
 * Judges a finished register call by comparing the state recorded before it with the state after
 * it. Each difference becomes one phrase, and the phrases are joined with "; ", so one call can
 * report several breaches.
 */
#include "host/library/register_call.h"

#include <cstdio>

#include "frame/cpu.h"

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

// Equal values add nothing, which is how a clean call leaves the text empty.
void compare(std::string& breach, const char* what, std::uint32_t before, std::uint32_t after) {
  if (before != after) add(breach, std::string(what) + " changed from " + hex(before) + " to " + hex(after));
}

}  // namespace

std::string conventionBreach(const RegisterCall& c) {
  std::string breach;
  compare(breach, "EBX", c.ebx, c.ebxAfter);
  compare(breach, "ESI", c.esi, c.esiAfter);
  compare(breach, "EDI", c.edi, c.ediAfter);
  compare(breach, "EBP", c.ebp, c.ebpAfter);
  compare(breach, "ESP", c.espBefore, c.espAfter);
  // 0x400 is bit 10, the direction flag, which the convention requires to be clear on return.
  if ((c.eflagsAfter & 0x400) != 0) add(breach, "returned with the direction flag set");
  // kCanaryWords means that no word changed. Otherwise the index counts 4-byte words, so 3 is
  // reported as 12 bytes above the return address.
  if (c.canaryChanged < kCanaryWords)
    add(breach, c.canaryChanged == 0 ? std::string("wrote the caller's stack just above its return address")
                                     : "wrote the caller's stack " + std::to_string(4 * c.canaryChanged) +
                                           " bytes above its return address");
  compare(breach, "x87 tag word", c.fpuBefore.tagWord, c.fpuAfter.tagWord);
  compare(breach, "x87 control word", c.fpuBefore.controlWord, c.fpuAfter.controlWord);
  // Exception flags, stack fault, error summary and stack top.
  constexpr std::uint16_t kStatusMask = 0x38FF;
  // The mask drops the condition codes and the busy bit (8 to 10, 14 and 15), which ordinary x87
  // work may change.
  compare(breach, "x87 status word (flags and stack top)", c.fpuBefore.statusWord & kStatusMask,
          c.fpuAfter.statusWord & kStatusMask);
  // Without SSE the two MXCSR fields are not stored, so they must not be compared.
  if (c.hasSse) compare(breach, "MXCSR", c.mxcsrBefore, c.mxcsrAfter);
  return breach;
}

bool processorHasSse() {
  static const bool has = frame::hasSse(frame::readCpuFeatures());
  return has;
}

}  // namespace host::library

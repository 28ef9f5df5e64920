#include "host/checks/fuzz_batch.h"

#include <cstring>

#include "host/checks/after_call.h"
#include "host/library/call_settings.h"
#include "host/library/clock.h"
#include "host/library/clock_reading.h"
#include "host/library/guard_values.h"
#include "host/library/register_call.h"
#include "host/text/pin_text.h"

namespace host::checks {

std::uint64_t stateHash(const frame::PinValue* out, std::size_t outputs, const frame::PinValue* user,
                        const std::uint8_t* touched, std::size_t userSlots) {
  std::uint64_t h = text::hashPins(out, outputs);
  for (std::size_t slot = 0; slot < userSlots; ++slot)
    if (touched[slot]) h = text::hashPins(&user[slot], 1, h);
  return h;
}

namespace {

template <class T>
T* at(std::uint32_t address) {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(address));
}

// One call through the thunk; false where it broke the convention.
bool called(std::uint32_t function, std::uint32_t eax, std::uint32_t edx, std::uint32_t ecx,
            const library::CallSettings& s, std::uint32_t* result = nullptr) {
  library::RegisterCall c{};
  c.function = at<const void>(function);
  c.eax = eax, c.edx = edx, c.ecx = ecx;
  const library::KeptRegisters kept = library::keptRegisters(s.keptRegisterSeed);
  c.ebx = kept.ebx, c.esi = kept.esi, c.edi = kept.edi, c.ebp = kept.ebp;
  c.espModulo16 = s.espModulo16;
  c.controlWord = s.controlWord;
  c.presetFlags = s.presetFlags;
  c.hasSse = library::processorHasSse();
  library::callWithRegisters(&c);
  if (result) *result = c.eaxAfter;
  return library::conventionBreach(c).empty();
}

}  // namespace

}  // namespace host::checks

std::uint32_t blockhostFuzzBatch(std::uint32_t parameters) {
  using namespace host::checks;
  using host::library::guardValue;
  auto& b = *at<FuzzBatch>(parameters);
  const host::library::CallSettings plain;
  for (std::uint32_t c = b.first; c < b.last; ++c)
    for (std::uint32_t i = 0; i < b.instances && i < 2; ++i) {
      const FuzzInstanceArrays& x = b.x[i];
      auto* in = at<frame::PinValue>(x.in);
      auto* out = at<frame::PinValue>(x.out);
      auto* user = at<frame::PinValue>(x.user);
      const FuzzCycle& cycle = b.streams[i].next();
      std::memcpy(in, cycle.inputs, 10 * b.inputs);
      const std::uint32_t pattern = b.outputPattern + c;
      for (std::size_t o = 0; o < b.outputs + host::library::kGuardSlots; ++o)
        out[o] = guardValue(o, pattern);
      host::library::clock::set(host::library::readingAt(cycle.msOfDay, cycle.weekday));
      if (!called(b.calculate, x.in, x.out, x.user, cycle.settings)) return b.failedAt = c;
      CallArrays arrays;
      arrays.in = in, arrays.inBefore = cycle.inputs, arrays.inputs = b.inputs;
      arrays.out = out, arrays.outputs = b.outputs,
      arrays.outputSlots = b.outputs + host::library::kGuardSlots;
      arrays.outputPattern = pattern;
      arrays.user = user, arrays.userSlots = host::library::kUserSlotsGiven,
      arrays.userPattern = x.userPattern;
      arrays.touched = at<const std::uint8_t>(b.touched);
      if (afterCall(arrays, "Calculate", true)) return b.failedAt = c;
      std::uint32_t n = 0;
      if (!called(b.numInputs, 0xBAD00000, 0xBAD00001, 0xBAD00002, plain, &n) || (n & 0xFF) != b.inputs)
        return b.failedAt = c;
      if (!called(b.numOutputs, 0xBAD00000, 0xBAD00001, 0xBAD00002, plain, &n) || (n & 0xFF) != b.outputs)
        return b.failedAt = c;
      const std::uint64_t h = stateHash(out, b.outputs, user, arrays.touched, host::library::kUserSlotsGiven);
      auto* trace = at<std::uint64_t>(b.trace[i]) + (c - b.first);
      if (b.compare) {
        if (*trace != h) return b.failedAt = c;
      } else {
        *trace = h;
      }
    }
  return b.failedAt = b.last;
}

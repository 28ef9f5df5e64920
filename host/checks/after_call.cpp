/*
 * Judges a call by what its arrays hold afterwards: slots were filled with guard values
 * beforehand, so a changed guard shows a write and an unchanged one a missing write.
 */
#include "host/checks/after_call.h"

#include <cstring>

#include "host/library/guard_values.h"

namespace host::checks {

std::optional<std::string> afterCall(const CallArrays& a, const char* call, bool writesOutputs) {
  if (a.in && a.inBefore && std::memcmp(a.in, a.inBefore, 10 * a.inputs) != 0)
    return std::string(call) + " wrote the input array";
  // With 2 outputs and 4 slots, slots 2 and 3 are judged; equal counts skip this rule.
  for (std::size_t i = a.outputs; i < a.outputSlots; ++i)
    if (a.out[i] != library::guardValue(i, a.outputPattern))
      return std::string(call) + " wrote output slot " + std::to_string(i) + ", past the last output";
  if (writesOutputs)
    for (std::size_t o = 0; o < a.outputs; ++o)
      if (a.out[o] == library::guardValue(o, a.outputPattern))
        return std::string(call) + " left output " + std::to_string(o) +
               " as it was: a host would show what its array held before the call";
  // Slots already flagged as touched may change freely, so only the others must still hold their
  // guard.
  if (a.touched)
    for (std::size_t i = 0; i < a.userSlots; ++i)
      if (!a.touched[i] && a.user[i] != library::guardValue(i, a.userPattern))
        return std::string(call) + " wrote user slot " + std::to_string(i) +
               ", which it had not touched before";
  return std::nullopt;
}

}  // namespace host::checks

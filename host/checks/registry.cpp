#include "host/checks/registry.h"

#include "host/checks/groups.h"

namespace host::checks {

const std::vector<Check>& registry() {
  static const std::vector<Check> checks = {
      {"exports", "the seven exports by name and ordinal, and nothing else", "", true, exportsCheck, 0,
       nullptr},
      {"loading", "loading and unloading leave the thread's x87 state as it was", "", true, loadingCheck, 0,
       nullptr},
      {"counts", "pin counts that stay the same", "", true, countsCheck, 0, nullptr},
      {"names", "names within their buffer with a correct length byte", "", true, namesCheck, 0, nullptr},
      {"convention", "registers, stack and FPU state kept by every export", "", true, conventionCheck, 0,
       nullptr},
      {"inputs", "the input array never written", "", true, inputsCheck, 0, nullptr},
      {"outputs", "nothing written past the outputs", "", true, outputsCheck, 0, nullptr},
      {"special-values", "no trap on special values with exceptions unmasked", "", true, specialValuesCheck,
       0, nullptr},
      {"clock", "the local time read only through GetLocalTime, the clock a host sets", "", true, clockCheck,
       0, nullptr},
      {"instances", "two instances that do not influence each other", "", true, instancesCheck, 0, nullptr},
      {"user-slots", "the user slots the library touches", "", true, userSlotsCheck, 0, nullptr},
      {"fuzz", "random cycles from a seed, checked after every call",
       "--fuzz N cycles (20000 where --include names it alone), --seed S (1)", false, fuzzCheck, 5e-4,
       describeFuzzCycle},
  };
  return checks;
}

std::vector<const Check*> choose(const std::regex* include, const std::regex* exclude, bool fuzz) {
  std::vector<const Check*> chosen;
  for (const Check& c : registry()) {
    const std::string name = c.name;
    // --fuzz N asks for the fuzzing check whatever --include names.
    const bool wanted =
        (include ? std::regex_search(name, *include) : c.byDefault) || (fuzz && name == "fuzz");
    if (wanted && !(exclude && std::regex_search(name, *exclude))) chosen.push_back(&c);
  }
  return chosen;
}

}  // namespace host::checks

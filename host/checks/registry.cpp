/*
 * Holds the one table that ties a check's name to the function that runs it, and picks rows from
 * it by regular expression. The table is built on first use and not changed afterwards, so a
 * pointer to a row stays valid while the program runs. The chosen rows are such pointers, not
 * copies.
 */
#include "host/checks/registry.h"

#include "host/checks/groups.h"

namespace host::checks {

const std::vector<Check>& registry() {
  // Each row fills the fields of Check by position, so a new field in the struct must be matched
  // here in the same place. Names should stay unique, since a lookup by name stops at the first
  // match. Only fuzz is off by default and gets extra time: 5e-4 s for each cycle, 10 s for 20000.
  static const std::vector<Check> checks = {
      {"exports", "the seven exports by name and ordinal, and nothing else", "", true, exportsCheck, 0,
       nullptr},
      {"loading", "loading and unloading leave the thread's x87 state and MXCSR as they were", "", true,
       loadingCheck, 0, nullptr},
      {"counts", "pin counts that stay the same, whenever they are read", "", true, countsCheck, 0, nullptr},
      {"names", "names of their length byte and that many characters, within their 256 bytes", "", true,
       namesCheck, 0, nullptr},
      {"convention", "registers, stack, direction flag, x87 state and MXCSR kept by every export", "", true,
       conventionCheck, 0, nullptr},
      {"inputs", "the input array only read, and never past the last input", "", true, inputsCheck, 0,
       nullptr},
      {"outputs", "the output array only written, and nothing past the outputs", "", true, outputsCheck, 0,
       nullptr},
      {"user-slots", "the user slots the library touches", "", true, userSlotsCheck, 0, nullptr},
      {"fresh-start", "nothing depends on what the user array held before SimStart", "", true,
       freshStartCheck, 0, nullptr},
      {"special-values", "no trap on special values with exceptions unmasked and flags already raised", "",
       true, specialValuesCheck, 0, nullptr},
      {"clock", "the local time read only through GetLocalTime, the clock a host sets", "", true, clockCheck,
       0, nullptr},
      {"instances", "instances fed different readings side by side give what each gives alone", "", true,
       instancesCheck, 0, nullptr},
      {"resources", "Calculate allocates nothing and never waits; no call leaves memory or handles behind",
       "", true, resourcesCheck, 0, nullptr},
      {"fuzz", "random cycles from a seed, checked after every call",
       "--fuzz N cycles (20000 where --include names it alone), --seed S (1)", false, fuzzCheck, 5e-4,
       describeFuzzCycle},
  };
  return checks;
}

// A pattern matches anywhere in a name unless it is anchored: an include of "puts" picks both
// inputs and outputs. An empty result is possible and is left to the caller.
std::vector<const Check*> choose(const std::regex* include, const std::regex* exclude, bool fuzz) {
  std::vector<const Check*> chosen;
  for (const Check& c : registry()) {
    const std::string name = c.name;
    // --fuzz N asks for the fuzzing check whatever --include names.
    const bool wanted =
        (include ? std::regex_search(name, *include) : c.byDefault) || (fuzz && name == "fuzz");
    // The exclusion is tested last, so it drops fuzz even when `fuzz` asked for it.
    if (wanted && !(exclude && std::regex_search(name, *exclude))) chosen.push_back(&c);
  }
  return chosen;
}

}  // namespace host::checks

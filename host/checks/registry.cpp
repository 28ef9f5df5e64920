/*
 * Builds the table of checks once, from the rows of check_rows.h, and picks from it what a command
 * line asks for. The table is static, so the pointers choose returns stay valid after the call.
 */
#include "host/checks/registry.h"

#include "host/checks/groups.h"

namespace host::checks {

const std::vector<Check>& registry() {
#define CHECK(name, summary, parameters, byDefault, function) \
  {name, summary, parameters, byDefault, function},
  static const std::vector<Check> checks = {
#include "host/checks/check_rows.h"
  };
#undef CHECK
  return checks;
}

const Check& fuzzingCheck() {
  // The one check that does not run by default is the fuzzing.
  for (const Check& c : registry())
    if (!c.byDefault) return c;
  return registry().back();
}

std::vector<const Check*> choose(const std::regex* include, const std::regex* exclude, bool fuzz) {
  std::vector<const Check*> chosen;
  for (const Check& c : registry()) {
    // An include pattern replaces the defaults instead of adding to them. The exclude pattern is
    // applied last, so it drops even the check that fuzz asked for.
    const bool wanted =
        (include ? std::regex_search(c.name, *include) : c.byDefault) || (fuzz && &c == &fuzzingCheck());
    if (wanted && !(exclude && std::regex_search(c.name, *exclude))) chosen.push_back(&c);
  }
  return chosen;
}

std::uint64_t fuzzCycles(std::uint64_t fuzz) { return fuzz > 0 ? fuzz : Parameters{}.cycles; }

}  // namespace host::checks

// validate's checks, in one table: each row names a check, says in one line
// what it finds, and runs it on a library. A check runs on its own, so that
// it can run in a child process where a crash is a finding.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

namespace host::checks {

struct Outcome {
  bool ok;
  std::string detail;  // the reason of a failure, or what an ok check found
};

// What the options give a check.
struct Parameters {
  std::uint64_t cycles = 20000;  // fuzz: random cycles
  std::uint64_t seed = 1;        // fuzz: their seed
};

struct Check {
  const char* name;
  const char* summary;
  // The options that set the check's parameters, for --list; "" for none.
  const char* parameters;
  // Whether validate runs it without --include naming it (fuzz runs with --fuzz N).
  bool byDefault;
  Outcome (*run)(const std::string& library, const Parameters& parameters);
  // Extra seconds the check may take for each cycle of its parameters.
  double secondsPerCycle;
  // Says more of a crash or a hang in the check's child: the context the
  // child published (null where it published none) and the cycle it was in.
  std::string (*describeFault)(const nlohmann::json& context, std::uint64_t cycle);
};

const std::vector<Check>& registry();

// The checks chosen, in the table's order: those `include` finds in their
// name (where it is given; else those that run by default) and fuzz where
// `fuzz` is set, less those `exclude` finds.
std::vector<const Check*> choose(const std::regex* include, const std::regex* exclude, bool fuzz);

}  // namespace host::checks

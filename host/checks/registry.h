// validate's checks, in one table (check_rows.h): each row names a check,
// says in one line what it finds and runs it on a library; and the choice
// of the checks a command line asks for. The table and the choice are
// portable, so that the native tests hold them; the functions that run
// the checks are Windows only.
#pragma once

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace host::checks {

// What a check concluded: the finding that fails the library, or what it
// found where the library passed ("9 inputs, 9 outputs").
struct Outcome {
  std::optional<std::string> finding;
  std::string found;

  static Outcome passed(std::string found) { return {std::nullopt, std::move(found)}; }
  static Outcome failed(std::string finding) { return {std::move(finding), ""}; }
  bool ok() const { return !finding.has_value(); }
};

// What the options give a check.
struct Parameters {
  std::uint64_t cycles = 20000;  // fuzz: random cycles
  std::uint64_t seed = 1;        // fuzz: their seed
  double callSeconds = 5;        // how long a call may take
};

class Subject;

struct Check {
  const char* name;
  const char* summary;
  // The options that set the check's parameters, for --list; "" for none.
  const char* parameters;
  // Whether validate runs it without --include naming it.
  bool byDefault;
  // Runs it on a library loaded in a child of its own.
  Outcome (*run)(Subject& subject, const std::string& library, const Parameters& parameters);
};

const std::vector<Check>& registry();

// The check that --fuzz N asks for.
const Check& fuzzingCheck();

// The checks chosen, in the table's order: those `include` finds in their
// name (where it is given; else those that run by default) and the fuzzing
// check where `fuzz` is set, less those `exclude` finds.
std::vector<const Check*> choose(const std::regex* include, const std::regex* exclude, bool fuzz);

// The cycles of the fuzzing check: `fuzz` where --fuzz N gave it, else the
// default.
std::uint64_t fuzzCycles(std::uint64_t fuzz);

}  // namespace host::checks

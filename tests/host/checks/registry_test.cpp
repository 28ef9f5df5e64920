// The choice of checks a command line makes, and the rules every call's
// arrays are judged by after it.
#include "host/checks/registry.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/checks/after_call.h"
#include "host/library/guard_values.h"

namespace {

using host::checks::choose;
using host::library::guardValue;

// Gives the names in the order of the choice, so that EXPECT_EQ checks the order too and a failure
// prints names, not addresses.
std::vector<std::string> names(const std::vector<const host::checks::Check*>& checks) {
  std::vector<std::string> out;
  for (const auto* c : checks) out.push_back(c->name);
  return out;
}

// The expected defaults come from the registry itself, in table order, so a change of the table
// needs no second list here.
std::vector<std::string> defaults() {
  std::vector<std::string> out;
  for (const auto& c : host::checks::registry())
    if (c.byDefault) out.push_back(c.name);
  return out;
}

// --include finds in a name, --exclude leaves out, --fuzz adds the fuzzing
// check to any choice, the table's order kept.
TEST(Registry, ChoosesWhatTheOptionsAskFor) {
  EXPECT_EQ(host::checks::fuzzingCheck().name, std::string("fuzz"));
  EXPECT_EQ(names(choose(nullptr, nullptr, false)), defaults());
  std::vector<std::string> withFuzz = defaults();
  withFuzz.push_back("fuzz");
  EXPECT_EQ(names(choose(nullptr, nullptr, true)), withFuzz);
  // The patterns are searched for within a name unless anchored: ^counts$ takes one check alone,
  // s$ takes names ending in s, less what names_ excludes.
  const std::regex counts("^counts$"), some("s$"), everything("."), fuzz("fuzz"), names_("names");
  EXPECT_EQ(names(choose(&counts, nullptr, false)), std::vector<std::string>{"counts"});
  EXPECT_EQ(names(choose(&counts, nullptr, true)), (std::vector<std::string>{"counts", "fuzz"}));
  EXPECT_EQ(names(choose(&fuzz, nullptr, false)), std::vector<std::string>{"fuzz"});
  EXPECT_EQ(names(choose(&some, &names_, false)),
            (std::vector<std::string>{"exports", "counts", "inputs", "outputs", "user-slots",
                                      "special-values", "instances", "resources"}));
  // Exclusion has the last word: a pattern that matches every name leaves out even the fuzzing
  // check that the flag adds.
  EXPECT_EQ(names(choose(nullptr, &everything, true)), std::vector<std::string>{});
  EXPECT_EQ(host::checks::fuzzCycles(0), 20000u);
  EXPECT_EQ(host::checks::fuzzCycles(7), 7u);
}

// One input, one output and three guard slots past it, four user slots
// of which the library keeps slot 1.
struct Arrays {
  frame::PinValue in[1], inBefore[1], out[4], user[4];
  // A nonzero entry marks a slot the library has touched before and may write again: here slot 1
  // alone.
  std::uint8_t touched[4] = {0, 1, 0, 0};
  Arrays() {
    in[0] = inBefore[0] = frame::fromLongDouble(2.5L);
    // The 3 and 5 must be the ones view() passes on: a slot counts as unwritten while it equals
    // the guard value for its index and that number.
    for (std::size_t i = 0; i < 4; ++i) out[i] = guardValue(i, 3), user[i] = guardValue(i, 5);
    out[0] = frame::fromLongDouble(1);
    user[1] = frame::fromLongDouble(7);
  }
  // The result points into this object, so the Arrays must outlive it. Of the 4 output slots 1 is
  // an output, which leaves slots 1 to 3 as guards.
  host::checks::CallArrays view() const { return {in, inBefore, 1, out, 1, 4, 3, user, 4, 5, touched}; }
};

TEST(AfterCall, FindsTheFirstRuleACallBroke) {
  struct Case {
    const char* what;
    void (*change)(Arrays&);
    bool writesOutputs;
    const char* finding;
  } cases[] = {
      {"nothing", [](Arrays&) {}, true, nullptr},
      {"an input", [](Arrays& a) { a.in[0] = frame::fromLongDouble(3); }, true,
       "Calculate wrote the input array"},
      {"past the outputs", [](Arrays& a) { a.out[3] = frame::fromLongDouble(0); }, true,
       "Calculate wrote output slot 3, past the last output"},
      {"an output left", [](Arrays& a) { a.out[0] = guardValue(0, 3); }, true,
       "Calculate left output 0 as it was: a host would show what its array held before the call"},
      {"an output left by SimStart", [](Arrays& a) { a.out[0] = guardValue(0, 3); }, false, nullptr},
      {"a slot it keeps", [](Arrays& a) { a.user[1] = frame::fromLongDouble(8); }, true, nullptr},
      {"a slot it does not keep", [](Arrays& a) { a.user[2] = frame::fromLongDouble(8); }, true,
       "Calculate wrote user slot 2, which it had not touched before"},
      {"a slot's sign alone", [](Arrays& a) { a.user[3].bytes[9] ^= 0x80; }, true,
       "Calculate wrote user slot 3, which it had not touched before"},
  };
  for (const auto& c : cases) {
    Arrays a;
    c.change(a);
    const auto finding = host::checks::afterCall(a.view(), "Calculate", c.writesOutputs);
    // The message dereferences finding only if EXPECT_FALSE fails, when it holds a value; value_or
    // covers the branch where an expected finding may be missing.
    if (c.finding)
      EXPECT_EQ(finding.value_or("none"), c.finding) << c.what;
    else
      EXPECT_FALSE(finding) << c.what << ": " << *finding;
  }
  // Without a list of kept slots any slot may change.
  Arrays a;
  // The same write is a finding in the cases above, where touched is given.
  a.user[2] = frame::fromLongDouble(8);
  auto view = a.view();
  view.touched = nullptr;
  EXPECT_FALSE(host::checks::afterCall(view, "Calculate", true));
}

}  // namespace

// blockhost validate: our libraries pass, each faulty library fails with its
// reason, --fuzz finds what shows for some inputs only, and the registry is
// listed, filtered, run in process and written as JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/host/commands/harness.h"

namespace bhtest {
namespace {

// The field after `key` in a fuzz failure, up to the next ';' or ','.
std::string field(const std::string& line, const std::string& key) {
  const std::size_t at = line.find(key);
  if (at == std::string::npos) return "";
  const std::size_t begin = at + key.size();
  return line.substr(begin, line.find_first_of(";,\n", begin) - begin);
}

TEST(Validate, PassesOnEveryLibraryOfOurs) {
  std::vector<std::string> args = {"validate"};
  ASSERT_FALSE(blockLibraries().empty());
  for (const BlockLibrary& l : blockLibraries()) args.push_back(dll(l.name));
  args.push_back(faulty("none"));
  const Result r = blockhost(args);
  EXPECT_EQ(r.code, 0u) << r.out << r.err;
  EXPECT_NE(r.out.find(totals(defaultChecks() * (args.size() - 1), 0)), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("DeviationHold.dll user-slots: touches user slots 0-7, 21-28, 80"), std::string::npos);
  EXPECT_NE(r.out.find("LimitHold32.dll user-slots: touches user slots 0-31"), std::string::npos);
}

class ValidateFaulty : public testing::TestWithParam<FaultyRow> {};

TEST_P(ValidateFaulty, FindsTheFaultWithItsReason) {
  const FaultyRow& row = GetParam();
  SCOPED_TRACE(std::string(row.name) + ": " + row.does);
  // Time enough for any call of a library that does not hang, on a busy machine.
  const Result r = blockhost({"validate", "--only-failed", "--timeout", "3", faulty(row.name)});
  if (!*row.validate) {
    EXPECT_EQ(r.code, 0u) << r.out << r.err;
    EXPECT_EQ(r.out, totals(defaultChecks(), 0) + "\n");
    return;
  }
  EXPECT_EQ(r.code, 1u) << r.out << r.err;
  // The first line is the first check that fails, and it names the rule.
  const std::string expected = row.validate, check = expected.substr(0, expected.find(": ") + 2);
  const std::string first = r.out.substr(0, r.out.find('\n'));
  EXPECT_EQ(first.rfind("FAIL " + faulty(row.name) + " " + check, 0), 0u) << r.out;
  EXPECT_NE(first.find(expected.substr(check.size())), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("ok "), std::string::npos) << "--only-failed shows ok lines: " << r.out;
}

INSTANTIATE_TEST_SUITE_P(Table, ValidateFaulty, testing::ValuesIn(faultyRows()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Validate, RefusesAFileThatIsNoDll) {
  spit(work("notes.txt"), "not a library\n");
  const Result r = blockhost({"validate", work("notes.txt")});
  EXPECT_EQ(r.code, 2u);
  EXPECT_NE(r.err.find("not a Windows executable"), std::string::npos) << r.err;
}

// The registry: listed one check a line, chosen by regular expressions, a
// choice of nothing refused, run in blockhost's own process and as JSON.
TEST(Validate, ChecksAreListedChosenAndReportedAsJson) {
  const Result list = blockhost({"validate", "--list"});
  ASSERT_EQ(list.code, 0u) << list.err;
  EXPECT_EQ(list.out.rfind("exports ", 0), 0u) << list.out;
  EXPECT_NE(list.out.find("\nfuzz "), std::string::npos) << list.out;
  EXPECT_EQ(lines(list.out), defaultChecks() + 1) << list.out;

  const Result some = blockhost({"validate", "--include", "^(counts|names)$", faulty("none")});
  EXPECT_EQ(some.code, 0u) << some.out << some.err;
  EXPECT_NE(some.out.find(" counts: 1 input, 1 output\n"), std::string::npos) << some.out;
  EXPECT_NE(some.out.find("2 passed, 0 failed"), std::string::npos) << some.out;

  const Result fewer = blockhost({"validate", "--exclude", "^(exports|counts)$", faulty("none")});
  EXPECT_NE(fewer.out.find(totals(defaultChecks() - 2, 0)), std::string::npos) << fewer.out;
  EXPECT_EQ(fewer.out.find(" counts:"), std::string::npos) << fewer.out;

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--include", "no-such-check"}, {"--exclude", "."}, {"--include", "("}}) {
    std::vector<std::string> call = {"validate"};
    call.insert(call.end(), args.begin(), args.end());
    call.push_back(faulty("none"));
    const Result r = blockhost(call);
    EXPECT_EQ(r.code, 2u) << args[1];
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_EQ(r.out, "") << r.out;
  }

  const Result one = blockhost({"validate", "--include", "^convention$", faulty("ebx")});
  EXPECT_EQ(one.code, 1u) << one.out << one.err;
  EXPECT_NE(one.out.find("convention: NumInputs: EBX changed from"), std::string::npos) << one.out;
  EXPECT_NE(one.out.find(totals(0, 1)), std::string::npos) << one.out;

  const Result json = blockhost({"validate", "--json", "--include", "^(exports|convention)$", faulty("ebx")});
  EXPECT_EQ(json.code, 1u) << json.err;
  const auto doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["passed"], 1);
  EXPECT_EQ(doc["failed"], 1);
  ASSERT_EQ(doc["results"].size(), 2u);
  EXPECT_EQ(doc["results"][0]["check"], "exports");
  EXPECT_EQ(doc["results"][0]["status"], "ok");
  EXPECT_EQ(doc["results"][1]["status"], "fail");
  EXPECT_EQ(doc["results"][1]["finding"].get<std::string>().rfind("NumInputs: EBX changed from", 0), 0u);
}

// A library's path is an argument like any other, whatever its first character.
TEST(Validate, ALibraryWhosePathStartsWithADashValidates) {
  const std::string dir = folder("dash");
  copy(faulty("none"), dir + "\\-lib.dll");
  const Result r = runIn(dir, blockhostPath(), {"validate", "--", "-lib.dll"});
  EXPECT_EQ(r.code, 0u) << r.out << r.err;
  EXPECT_NE(r.out.find(totals(defaultChecks(), 0)), std::string::npos) << r.out;
}

// Each library misbehaves for some inputs only, which the fixed checks never
// send: validate passes their fixed checks and --fuzz finds the fault, with
// the seed, the cycle and inputs that replay it.
class FuzzFaulty : public testing::TestWithParam<FaultyRow> {};

TEST_P(FuzzFaulty, FindsFaultsThatShowForSomeInputsOnly) {
  const FaultyRow& row = GetParam();
  SCOPED_TRACE(row.name);
  const Result r =
      blockhost({"validate", "--only-failed", "--fuzz", "20000", "--seed", "5", faulty(row.name)});
  EXPECT_EQ(r.code, 1u) << r.out << r.err;
  EXPECT_NE(r.out.find(totals(defaultChecks(), 1)), std::string::npos) << r.out;
  EXPECT_EQ(r.out.rfind("FAIL " + faulty(row.name) + " fuzz: ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(row.fuzz), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("seed 5, cycle "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("; inputs IN1="), std::string::npos) << r.out;
  EXPECT_EQ(lines(r.out), 2u) << r.out;
}

std::vector<FaultyRow> fuzzRows() {
  std::vector<FaultyRow> rows;
  for (const FaultyRow& row : faultyRows())
    if (*row.fuzz) rows.push_back(row);
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, FuzzFaulty, testing::ValuesIn(fuzzRows()),
                         [](const auto& p) { return std::string(p.param.name); });

// The same seed finds the same cycle; the line replays with run.
// --fuzz N runs N cycles, no more and no fewer, beside the checks
// --include chose: seed 5 makes fuzz_trap trap in its seventh cycle.
TEST(Fuzz, RunsTheCyclesAskedForBesideTheChosenChecks) {
  struct Case {
    const char* cycles;
    unsigned status;
    const char* line;
  } cases[] = {
      {"6", 0, "ok   %s fuzz: 6 random cycles from seed 5: no trap"},
      {"7", 1, "FAIL %s fuzz: seed 5, cycle 6 (second instance): Calculate raised exception 0xC000008E"},
  };
  for (const auto& c : cases) {
    const Result r = blockhost(
        {"validate", "--include", "^counts$", "--fuzz", c.cycles, "--seed", "5", faulty("fuzz_trap")});
    EXPECT_EQ(r.code, c.status) << c.cycles << r.out << r.err;
    std::string line = c.line;
    line.replace(line.find("%s"), 2, faulty("fuzz_trap"));
    EXPECT_NE(r.out.find("ok   " + faulty("fuzz_trap") + " counts: 1 input, 1 output\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n" + line), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.status ? totals(1, 1) : totals(2, 0)), std::string::npos) << r.out;
  }
}

// --timeout limits each call: random cycles that take seconds in all are
// no hang where every call of them returns within 0.5 s.
TEST(Fuzz, CyclesMayOutlastTheTimeoutOfTheirCallsInAll) {
  const Result r =
      blockhost({"validate", "--include", "^fuzz$", "--fuzz", "4096", "--timeout", "0.5", faulty("busy")});
  EXPECT_EQ(r.code, 0u) << r.out << r.err;
  EXPECT_NE(r.out.find(" fuzz: 4096 random cycles from seed 1: no trap"), std::string::npos) << r.out;
}

TEST(Fuzz, AFindingReplays) {
  const Result first =
      blockhost({"validate", "--only-failed", "--fuzz", "20000", "--seed", "5", faulty("fuzz_trap")});
  const Result again =
      blockhost({"validate", "--only-failed", "--fuzz", "20000", "--seed", "5", faulty("fuzz_trap")});
  EXPECT_EQ(first.out, again.out);
  const std::string input = field(first.out, "inputs IN1="), controlWord = field(first.out, "control word ");
  ASSERT_FALSE(input.empty()) << first.out;
  spit(work("replay.csv"), "IN1\n" + input + "\n");
  const Result replay =
      blockhost({"run", faulty("fuzz_trap"), work("replay.csv"), "--control-word", controlWord});
  EXPECT_EQ(replay.code, 1u) << replay.err;
  EXPECT_NE(replay.err.find("Calculate raised exception 0xC000008E"), std::string::npos) << replay.err;
  const Result edi = blockhost({"validate", "--only-failed", "--fuzz", "20000", faulty("fuzz_edi")});
  spit(work("replay_edi.csv"), "IN1\n" + field(edi.out, "inputs IN1=") + "\n");
  const Result ediReplay = blockhost({"run", faulty("fuzz_edi"), work("replay_edi.csv")});
  EXPECT_EQ(ediReplay.code, 1u) << ediReplay.err;
  EXPECT_NE(ediReplay.err.find("Calculate: EDI changed from"), std::string::npos) << ediReplay.err;
}

}  // namespace
}  // namespace bhtest

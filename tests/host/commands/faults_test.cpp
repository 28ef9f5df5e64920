// Every faulty library of the table through every command that loads one:
// the exit status, the one line that names what the library did, and
// output targets left as they were.
#include <gtest/gtest.h>

#include "tests/host/commands/harness.h"

namespace bhtest {
namespace {

// With status 0 an empty message demands a silent stderr, and a message demands exactly one
// warning line that holds it. Any other status demands exactly one line with the message, so a
// command that reports the same fault twice fails as well.
void expectOutcome(const char* command, const Result& r, const Expectation& e) {
  SCOPED_TRACE(command);
  EXPECT_EQ(r.code, e.status) << r.err;
  if (e.status == 0) {  // and a warning, where the row expects one
    if (*e.message) {
      EXPECT_NE(r.err.find(e.message), std::string::npos) << r.err;
      EXPECT_EQ(lines(r.err), 1u) << r.err;
      EXPECT_EQ(r.err.rfind("blockhost: warning: ", 0), 0u) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
    return;
  }
  EXPECT_NE(r.err.find(e.message), std::string::npos) << r.err;
  EXPECT_EQ(lines(r.err), 1u) << r.err;
  EXPECT_EQ(r.err.rfind("blockhost: ", 0), 0u) << r.err;
}

class Faults : public testing::TestWithParam<FaultyRow> {};

TEST_P(Faults, GetItsOneLineStatusAndUntouchedTargetsInEveryCommand) {
  const FaultyRow& row = GetParam();
  SCOPED_TRACE(std::string(row.name) + ": " + row.does);
  const std::string dir = folder(std::string("faults_") + row.name);
  // Five rows, four of them the reading the slow library takes 0.3 s for:
  // longer in all than the time limit of a call.
  spit(dir + "\\s.csv", "IN1\n1\n777\n777\n777\n777\n");
  spit(dir + "\\out.csv", "kept");
  spit(dir + "\\out.svg", "kept too");
  const std::vector<std::string> files = {"out.csv", "out.svg", "s.csv"};

  expectOutcome("info", blockhost({"info", "--timeout", "1", faulty(row.name)}), row.info);

  const Result run = blockhost({"run", "--timeout", "1", faulty(row.name), dir + "\\s.csv", "-o",
                                dir + "\\out.csv", "--plot", dir + "\\out.svg"});
  expectOutcome("run", run, row.run);
  EXPECT_EQ(listing(dir), files) << "a temporary file was left behind";
  if (row.run.status != 0) {
    EXPECT_EQ(slurp(dir + "\\out.csv"), "kept");
    EXPECT_EQ(slurp(dir + "\\out.svg"), "kept too");
  }

  const Result bench =
      blockhost({"bench", "--timeout", "1", "--cycles", "2000", "--repeats", "1", faulty(row.name)});
  expectOutcome("bench", bench, row.bench);
  if (row.bench.status == 0) {
    EXPECT_NE(bench.out.find(": constant inputs: Calculate "), std::string::npos) << bench.out;
  } else {
    EXPECT_EQ(bench.out, "");
  }
}

// GoogleTest expands the rows inside InitGoogleTest, before main() sets the paths, so faultyRows()
// must not depend on them. Each row's name ends its test's name and has to be unique.
INSTANTIATE_TEST_SUITE_P(Table, Faults, testing::ValuesIn(faultyRows()),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace bhtest

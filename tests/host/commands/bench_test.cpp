// blockhost bench: options refused, the varied workload, and both workloads next to the floor.
#include <gtest/gtest.h>

#include "frame/pin.h"
#include "host/bench/workloads.h"
#include "tests/host/commands/harness.h"

namespace bhtest {
namespace {

TEST(Bench, RefusesCyclesThatDoNotFitAndRunsALibraryWithoutPins) {
  for (const char* cycles : {"0", "-5", "1000000001", "99999999999999999999", "1e3"}) {
    const Result r = blockhost({"bench", faulty("none"), "--cycles", cycles});
    EXPECT_EQ(r.code, 2u) << cycles;
    EXPECT_NE(r.err.find("--cycles: Value "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" not in range 1 to 1000000000"), std::string::npos) << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
  }
  const Result r = blockhost({"bench", faulty("no_pins"), "--cycles", "1000"});
  EXPECT_EQ(r.code, 0u) << r.err;
  EXPECT_NE(r.out.find("copy of the 0 bytes it reads and writes"), std::string::npos) << r.out;
}

// The varied workload is what a host sends: mostly valid readings that
// wander, some of 320 or more, an occasional NaN, values over the 32-bit
// range with and without fractions; the same from the same seed.
TEST(Bench, VariedInputsAreARealisticMixtureFromTheirSeed) {
  const auto sets = host::bench::variedInputs(32, 1);
  ASSERT_EQ(sets.size(), 64u);
  EXPECT_EQ(sets, host::bench::variedInputs(32, 1));
  EXPECT_NE(sets, host::bench::variedInputs(32, 2));
  int nan = 0, limit = 0, below = 0, wide = 0, whole = 0, fraction = 0;
  for (const auto& set : sets)
    for (const auto& v : set) {
      if (!frame::isOrdered(v)) {
        ++nan;
        continue;
      }
      const long double x = frame::toLongDouble(v);
      x >= 320 ? ++limit : ++below;
      if (x > 2000 || x < -2000) ++wide;
      x == static_cast<long double>(static_cast<long long>(x)) ? ++whole : ++fraction;
    }
  EXPECT_GT(nan, 0);
  EXPECT_GT(limit, 64);
  EXPECT_GT(below, 32 * 64 * 3 / 4);
  EXPECT_GT(wide, 32);
  EXPECT_GT(whole, 200);
  EXPECT_GT(fraction, 32 * 64 / 2);
}

TEST(Bench, ReportsBothWorkloadsNextToTheFloor) {
  const Result r = blockhost({"bench", dll("LimitHold32"), "--cycles", "2000", "--seed", "7"});
  ASSERT_EQ(r.code, 0u) << r.err;
  EXPECT_NE(r.out.find(": constant inputs: Calculate "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(": varied inputs (seed 7, 64 in turn): Calculate "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("a copy of the 1290 bytes it reads and writes"), std::string::npos) << r.out;
  EXPECT_EQ(lines(r.out), 2u) << r.out;
  // A library that reads the clock: its own cost with the read redirected, and the read's.
  const Result d = blockhost({"bench", dll("DeviationHold"), "--cycles", "2000", "--inputs", "varied"});
  ASSERT_EQ(d.code, 0u) << d.err;
  EXPECT_NE(d.out.find("(its clock read redirected to a stub)"), std::string::npos) << d.out;
  EXPECT_NE(d.out.find(": GetLocalTime "), std::string::npos) << d.out;
  EXPECT_EQ(d.out.find("constant inputs: Calculate"), std::string::npos) << d.out;
}

}  // namespace
}  // namespace bhtest

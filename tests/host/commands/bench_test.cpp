// blockhost bench: options refused, the varied workload, and both workloads next to the floor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "frame/pin.h"
#include "host/bench/workloads.h"
#include "tests/host/commands/harness.h"

namespace bhtest {
namespace {

TEST(Bench, RefusesCyclesThatDoNotFitAndRunsALibraryWithoutPins) {
  for (const char* cycles : {"0", "-5", "1000000001", "99999999999999999999", "1e3"}) {
    const Result r = blockhost({"bench", faulty("none"), "--cycles", cycles});
    EXPECT_EQ(r.code, 2u) << cycles;
    EXPECT_NE(r.err.find("--cycles takes a whole number from 1 to 1000000000, not '"), std::string::npos)
        << r.err;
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

// The constant workload is typical readings: none 0 (a digitizer's
// cheapest input) and none an integer; --input replaces them, with one
// value for every input or one per input.
TEST(Bench, ConstantInputsAreTypicalReadingsOrTheGivenOnes) {
  for (unsigned inputs : {1u, 2u, 32u}) {
    const auto values = host::bench::constantInputs(inputs);
    ASSERT_EQ(values.size(), inputs);
    for (const auto& v : values) {
      const long double x = frame::toLongDouble(v);
      EXPECT_NE(x, 0) << inputs;
      EXPECT_NE(x, static_cast<long double>(static_cast<long long>(x))) << inputs;
    }
  }
  EXPECT_EQ(frame::toLongDouble(host::bench::constantInputs(1)[0]), 699050.5L);
  EXPECT_EQ(frame::toLongDouble(host::bench::constantInputs(32)[31]), 10.125L + 3.25L * 31);
  const frame::PinValue a = frame::fromLongDouble(1.5L), b = frame::fromLongDouble(-2.25L);
  std::vector<frame::PinValue> out;
  ASSERT_TRUE(host::bench::givenInputs({a}, 3, out));
  EXPECT_EQ(out, std::vector<frame::PinValue>({a, a, a}));
  ASSERT_TRUE(host::bench::givenInputs({a, b, a}, 3, out));
  EXPECT_EQ(out, std::vector<frame::PinValue>({a, b, a}));
  EXPECT_FALSE(host::bench::givenInputs({a, b}, 3, out));
}

// The minimum is the fastest repeat, the median the middle one, whatever
// order the repeats came in.
TEST(Bench, SummarisesTheRepeatsAsTheFastestAndTheMedian) {
  const host::bench::Timing t = host::bench::summarize({7, 3, 9, 5, 4});
  EXPECT_EQ(t.minNs, 3);
  EXPECT_EQ(t.medianNs, 5);
  const host::bench::Timing one = host::bench::summarize({2.5});
  EXPECT_EQ(one.minNs, 2.5);
  EXPECT_EQ(one.medianNs, 2.5);
}

TEST(Bench, TakesTheConstantInputsFromInput) {
  const Result r = blockhost(
      {"bench", dll("Digitizer32"), "--cycles", "1000", "--inputs", "constant", "--input", "-1234567.25"});
  EXPECT_EQ(r.code, 0u) << r.err;
  EXPECT_NE(r.out.find(": constant inputs: Calculate "), std::string::npos) << r.out;
  // Two values for a library of 32 inputs: neither one for all nor one each.
  const Result two =
      blockhost({"bench", dll("LimitHold32"), "--cycles", "1000", "--input", "1", "--input", "2"});
  EXPECT_EQ(two.code, 2u) << two.err;
  EXPECT_NE(two.err.find("--input: 2 values, and "), std::string::npos) << two.err;
  EXPECT_NE(two.err.find(" has 32 inputs; give one value for every input or 32, one per input"),
            std::string::npos)
      << two.err;
  EXPECT_EQ(lines(two.err), 1u) << two.err;
  const Result bad = blockhost({"bench", dll("LimitHold32"), "--input", "12,5"});
  EXPECT_EQ(bad.code, 2u) << bad.err;
  EXPECT_NE(bad.err.find("--input takes a decimal, nan, inf or 0x and 20 hex digits, not '12,5'"),
            std::string::npos)
      << bad.err;
}

TEST(Bench, ReportsBothWorkloadsNextToTheFloor) {
  const Result r = blockhost({"bench", dll("LimitHold32"), "--cycles", "2000", "--seed", "7"});
  ASSERT_EQ(r.code, 0u) << r.err;
  EXPECT_NE(r.out.find(": constant inputs: Calculate "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(": varied inputs (seed 7, 64 in turn): Calculate "), std::string::npos) << r.out;
  // 32 inputs, 33 outputs and 32 user slots, each byte once.
  EXPECT_NE(r.out.find("one copy of the 970 bytes it reads and writes"), std::string::npos) << r.out;
  EXPECT_EQ(lines(r.out), 2u) << r.out;
  // A library that reads the clock: its own cost with the read redirected, and the read's.
  const Result d = blockhost({"bench", dll("DeviationHold"), "--cycles", "2000", "--inputs", "varied"});
  ASSERT_EQ(d.code, 0u) << d.err;
  EXPECT_NE(d.out.find("(its clock read redirected to a stub)"), std::string::npos) << d.out;
  EXPECT_NE(d.out.find(": GetLocalTime "), std::string::npos) << d.out;
  EXPECT_EQ(d.out.find("constant inputs: Calculate"), std::string::npos) << d.out;
  // Its own cost is measured with the stub: every measured call read it
  // once, none the real clock.
  const auto at = d.out.find("; the stub counted ");
  ASSERT_NE(at, std::string::npos) << d.out;
  long long reads = 0, calls = 0;
  ASSERT_EQ(
      std::sscanf(d.out.c_str() + at, "; the stub counted %lld reads in %lld measured calls", &reads, &calls),
      2)
      << d.out;
  EXPECT_GE(calls, 7 * 2000) << d.out;
  EXPECT_EQ(reads, calls) << d.out;
}

// One workload's figures as bench prints them.
struct Figures {
  double calculateMin = 0, calculateMedian = 0, floorMin = 0, floorMedian = 0, ratioMin = 0, ratioMedian = 0;
};

Figures figures(const std::string& line) {
  Figures f;
  const auto calculate = line.find("Calculate "), floor = line.find("; floor "),
             ratio = line.find("; ratio ");
  EXPECT_TRUE(calculate != std::string::npos && floor != std::string::npos && ratio != std::string::npos)
      << line;
  if (ratio == std::string::npos) return f;
  EXPECT_EQ(std::sscanf(line.c_str() + calculate, "Calculate %lf ns min, %lf ns median", &f.calculateMin,
                        &f.calculateMedian),
            2)
      << line;
  EXPECT_EQ(
      std::sscanf(line.c_str() + floor, "; floor %lf ns min, %lf ns median", &f.floorMin, &f.floorMedian), 2)
      << line;
  EXPECT_EQ(std::sscanf(line.c_str() + ratio, "; ratio %lf min, %lf median", &f.ratioMin, &f.ratioMedian), 2)
      << line;
  return f;
}

// The ratio is Calculate over the floor, the minimum's and the median's
// each; the figures are printed to 0.1 ns and the ratio to 0.01. Each is
// timed over calls enough to show: a copy of 20 bytes beside a call of
// 0.1 ms too. Which of the two is faster is left to the machine: on a busy
// one either may be; the busy library's call, thousands of times its
// copy, tells a ratio from its inverse.
TEST(Bench, TheRatioIsCalculateOverTheFloor) {
  const std::vector<std::string> commands[] = {
      {"bench", dll("DeviationHold"), "--cycles", "20000", "--inputs", "varied"},
      {"bench", faulty("busy"), "--cycles", "100", "--repeats", "3", "--inputs", "constant"},
  };
  for (const auto& command : commands) {
    const Result r = blockhost(command);
    ASSERT_EQ(r.code, 0u) << r.err;
    const Figures f = figures(r.out.substr(0, r.out.find('\n')));
    EXPECT_GT(f.floorMin, 0) << r.out;
    const auto agrees = [](double ratio, double a, double b) {
      return b > 0 && std::abs(ratio - a / b) <= 0.006 + 0.05 * (a + b) / (b * b);
    };
    EXPECT_TRUE(agrees(f.ratioMin, f.calculateMin, f.floorMin)) << r.out;
    EXPECT_TRUE(agrees(f.ratioMedian, f.calculateMedian, f.floorMedian)) << r.out;
    EXPECT_LE(f.calculateMin, f.calculateMedian) << r.out;
    EXPECT_LE(f.floorMin, f.floorMedian) << r.out;
  }
}

// The calls measured are the calls checked: the values --input gives, all
// ten bytes of each, and each workload from a SimStart of its own, made
// as checked as the first.
TEST(Bench, ChecksTheCallsItMeasures) {
  struct Case {
    const char* library;
    std::vector<std::string> args;
    unsigned status;
    const char* err;
  } cases[] = {
      // 5, 2.5 and 10 differ in their exponent's bytes alone.
      {"breaks_on_five", {"--inputs", "constant", "--input", "5"}, 1, ": Calculate: EBX changed from "},
      {"breaks_on_five", {"--inputs", "constant", "--input", "2.5"}, 0, ""},
      {"breaks_on_five", {"--inputs", "constant", "--input", "10"}, 0, ""},
      {"simstart_count", {}, 1, ": SimStart: EBX changed from "},
      {"simstart_count", {"--inputs", "constant"}, 0, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"bench", faulty(c.library), "--cycles", "1000", "--repeats", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = blockhost(args);
    SCOPED_TRACE(std::string(c.library) + " " + (c.args.empty() ? "" : c.args.back()));
    EXPECT_EQ(r.code, c.status) << r.err;
    if (c.status) {
      EXPECT_NE(r.err.find(faulty(c.library) + c.err), std::string::npos) << r.err;
      EXPECT_EQ(lines(r.err), 1u) << r.err;
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_EQ(r.err, "");
      EXPECT_NE(r.out.find(": constant inputs: Calculate "), std::string::npos) << r.out;
    }
  }
}

}  // namespace
}  // namespace bhtest

// The comparison with a reference: which pairs of values agree, what each
// cycle tells the sinks after it, what the report says, and the references
// that do not fit a replay.
#include "host/replay/sinks/expect_sink.h"

#include <gtest/gtest.h>

#include <fstream>

#include "host/text/pin_text.h"
#include "tests/harness.h"

namespace {

using namespace test;
using host::replay::Tolerance;

std::string referenceFile(const std::string& text) {
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string path = testing::TempDir() + test->name() + "_reference.csv";
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

PinValue value(const std::string& text) {
  PinValue v;
  EXPECT_TRUE(host::text::parsePinValue(text, v)) << text;
  return v;
}

struct Compared {
  std::vector<std::vector<bool>> differs;  // per cycle, as the listener saw it
  std::vector<std::vector<PinValue>> reference;
  std::vector<std::string> report;
  bool same = false;
  std::string failure;
};

// Replays `outputs` (one row per cycle, texts of values) against the
// reference, untimed; the listener's calls and the report.
Compared compare(const std::vector<std::vector<std::string>>& outputs, const std::string& reference,
                 Tolerance tolerance = {}, const std::vector<std::string>& names = {"OUT1", "OUT2"}) {
  Compared c;
  host::replay::ReferenceReader reader;
  std::string error;
  if (!reader.open(referenceFile(reference), names, "new.dll", false, error)) {
    c.failure = error;
    return c;
  }
  host::replay::ExpectSink sink(reader, names, tolerance);
  sink.setCycleListener([&](host::replay::PinValues r, const std::vector<bool>& d) {
    c.reference.emplace_back(r.begin(), r.end());
    c.differs.push_back(d);
  });
  host::text::Failure failure;
  host::replay::ScenarioLayout layout;
  if (!sink.begin(layout, failure)) return c.failure = failure.message, c;
  host::replay::ScenarioCycle cycle;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    cycle.index = i;
    cycle.line = static_cast<int>(i) + 2;
    std::vector<PinValue> row;
    for (const auto& text : outputs[i]) row.push_back(value(text));
    if (!sink.add(cycle, {}, row, failure)) return c.failure = failure.message, c;
    EXPECT_EQ(c.differs.size(), i + 1) << "the listener hears of each cycle as it is added";
  }
  if (!sink.end(failure)) return c.failure = failure.message, c;
  c.report = sink.report();
  c.same = sink.same();
  return c;
}

// Which pairs agree: the same ten bytes always; with a tolerance, two
// finite values within it (its edge included); never a NaN, an infinity or
// an encoding that is no number with anything but itself.
TEST(ExpectSink, AgreesOnTheSameBytesOrFiniteValuesWithinTheTolerance) {
  const Tolerance exact{}, half{true, 0.5L, 0}, zero{true, 0, 0}, tenth{true, 0, 0.1L},
      huge{true, 1e4000L, 0};
  struct Case {
    const char *value, *reference;
    Tolerance tolerance;
    bool agree;
  } cases[] = {
      {"1", "1", exact, true},
      {"1", "1.0000000000000000001", exact, false},
      {"-0", "0", exact, false},
      {"-0", "0", zero, true},
      {"1", "1.5", half, true},
      {"1", "1.5000000000000000001", half, false},
      {"11", "10", tenth, true},  // 10 % of the reference
      {"10", "11", tenth, true},
      {"11.01", "10", tenth, false},
      {"1e-4940", "0", Tolerance{true, 1e-4930L, 0}, true},
      {"nan", "nan", exact, true},
      {"0x7fffc000000000abcdef", "0x7fffc000000000abcdef", exact, true},
      {"0x7fffc000000000abcdef", "nan", huge, false},
      {"0x7fffc000000000abcdef", "0x7fffc000000000abcdee", huge, false},
      {"inf", "inf", exact, true},
      {"inf", "1e4000", huge, false},
      {"1e4000", "inf", huge, false},
      {"-inf", "inf", huge, false},
      {"1", "inf", tenth, false},  // 10 % of an infinity would take any number
      {"-inf", "inf", tenth, false},
      {"0x40008000000000000000", "0x40000000000000000000", huge, false},  // an unnormal: no number
      {"0x40000000000000000000", "0x40000000000000000000", exact, true},
  };
  for (const auto& c : cases) {
    const Compared r =
        compare({{c.value, "0"}}, std::string("OUT1,OUT2\n") + c.reference + ",0\n", c.tolerance);
    ASSERT_EQ(r.failure, "") << c.value;
    ASSERT_EQ(r.differs.size(), 1u);
    EXPECT_EQ(r.differs[0], (std::vector<bool>{!c.agree, false})) << c.value << " against " << c.reference;
    EXPECT_EQ(r.same, c.agree) << c.value << " against " << c.reference;
  }
}

// Each cycle hands the sinks after it the reference's outputs in the
// library's order, whatever the reference's, and which outputs differ.
TEST(ExpectSink, TellsEachCycleTheReferenceAndWhatDiffers) {
  const Compared r =
      compare({{"1", "2"}, {"3", "5"}, {"-0", "nan"}}, "OUT2;OUT1\n2;1\n4;3\n0x7fffc000000000000001;0\n");
  ASSERT_EQ(r.failure, "");
  EXPECT_EQ(r.differs, (std::vector<std::vector<bool>>{{false, false}, {false, true}, {true, true}}));
  EXPECT_EQ(r.reference, (std::vector<std::vector<PinValue>>{
                             {pv(1), pv(2)}, {pv(3), pv(4)}, {pv(0), value("0x7fffc000000000000001")}}));
  EXPECT_FALSE(r.same);
}

TEST(ExpectSink, ReportsWhereEachOutputLeavesTheReference) {
  const std::string path = testing::TempDir() + "ReportsWhereEachOutputLeavesTheReference_reference.csv";
  const Compared r = compare({{"1", "2"}, {"1", "inf"}, {"2", "nan"}, {"1e4932", "2"}},
                             "OUT1,OUT2\n1,2\n1,3\n2.5,0x7fffc000000000000001\n-1e4932,2\n");
  ASSERT_EQ(r.failure, "");
  EXPECT_EQ(
      r.report,
      (std::vector<std::string>{
          path + ":4:1: 'OUT1' leaves the reference at cycle 2: 2 where the reference has 2.5; 2 of 4 cycles "
                 "differ, the largest difference inf",
          path + ":3:3: 'OUT2' leaves the reference at cycle 1: inf where the reference has 3; 2 of 4 cycles "
                 "differ, the largest difference inf",
          "2 of 2 outputs differ from " + path + " in 3 of 4 cycles"}));
  const Compared same = compare({{"1", "2"}}, "OUT1,OUT2\n1,2\n", Tolerance{true, 0.25L, 1e-6L});
  EXPECT_EQ(same.report,
            (std::vector<std::string>{"all 2 outputs as in " + path +
                                      " in 1 cycle, within 0.25 + 0.000001 times the reference"}));
  EXPECT_TRUE(same.same);
}

// A reference that does not fit the replay: one line naming the file and
// what does not fit.
TEST(ExpectSink, RefusesAReferenceThatDoesNotFit) {
  const std::string path = testing::TempDir() + "RefusesAReferenceThatDoesNotFit_reference.csv";
  struct Case {
    std::string reference;
    std::vector<std::vector<std::string>> outputs;
    std::string failure;
  } cases[] = {
      {"OUT1,OUT2,OUT1\n1,2,1\n", {{"1", "2"}}, path + ":1:11: output 'OUT1' named twice"},
      {"OUT1\n1\n",
       {{"1", "2"}},
       path + ":1: the columns are not the outputs of new.dll: no column for OUT2 (new.dll has the outputs "
              "OUT1, "
              "OUT2)"},
      {"OUT1,OUT2,X,'=Y\n1,2,3,4\n",
       {{"1", "2"}},
       path + ":1: the columns are not the outputs of new.dll: no output named X, =Y (new.dll has the "
              "outputs OUT1, OUT2)"},
      {"time,OUT1,OUT2\n2026-01-01 00:00,1,2\n",
       {{"1", "2"}},
       path + ":1:1: a time column, but the scenario's cycles have no time (it has no time column, and no "
              "--period is given)"},
      {"OUT1,OUT2\n1,2\n",
       {{"1", "2"}, {"1", "2"}},
       path + ": 1 row, fewer than the cycles of the scenario: cycle 1 (line 3 of the scenario) has none"},
      {"OUT1,OUT2\n1,2\n1,2\n", {{"1", "2"}}, path + ":3: a row beyond the scenario's 1 cycle"},
      {"OUT1,OUT2\n1,2\n1,x\n", {{"1", "2"}, {"1", "2"}}, path + ":3:3: 'x' is not a number"},
      {"OUT1;OUT2\n1;2.5\n",
       {{"1", "2"}},
       path + ":2:3: '2.5' has a decimal point, but this file separates fields with ';' and writes decimals "
              "with a comma"},
      {"", {}, path + ": empty, no header"},
  };
  for (const auto& c : cases) EXPECT_EQ(compare(c.outputs, c.reference).failure, c.failure) << c.reference;
}

}  // namespace

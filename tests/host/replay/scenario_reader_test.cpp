// Scenarios as the reader sees them, and the output CSV the replay writes
// for them: in the scenario's own dialect, line ends, encoding and mark,
// each value from its own ten bytes.
#include "host/replay/scenario_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "host/replay/sinks/csv_sink.h"
#include "tests/harness.h"

namespace {

using namespace test;

// A file of the test's own: tests may run side by side in processes of their own.
std::string scenarioFile(const std::string& text) {
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string path = testing::TempDir() + test->name() + "_echo.csv";
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

struct Echo {
  std::vector<std::string> inputs = {"IN1", "IN2"}, outputs = {"OUT1", "OUT2"};
  host::replay::ScenarioOptions options;
  std::vector<std::string> missing;
};

// Replays the scenario's rows without a library: each output is the input
// on its channel. Returns what the CSV sink wrote, or the error.
std::string echo(const std::string& text, Echo e = {}) {
  host::replay::ScenarioReader reader;
  std::string error, written;
  if (!reader.open(scenarioFile(text), e.inputs, "echo.dll", e.options, error)) return error;
  host::replay::CsvSink sink([&](const std::string& bytes) { return written += bytes, true; }, e.outputs,
                             host::text::writeError("echo.csv: cannot be written"));
  std::vector<PinValue> in(e.inputs.size());
  host::replay::ScenarioCycle cycle;
  host::text::Failure failure;
  if (!sink.begin(reader.layout(), failure)) return failure.message;
  while (reader.next(cycle, in, error))
    if (!sink.add(cycle, in, in, failure)) return failure.message;
  if (!error.empty()) return error;
  if (!sink.end(failure)) return failure.message;
  return written;
}

TEST(ScenarioReader, ReadsBothDialectsAndWritesTheOutputInTheScenariosOwn) {
  struct Case {
    std::string scenario, output;
  } cases[] = {
      {"IN1,IN2\n1.5,-2\n0x7fffc000000000abcdef,inf\n", "OUT1,OUT2\n1.5,-2\n0x7fffc000000000abcdef,inf\n"},
      {"IN1;IN2\n1,5;-2\n0x7fffc000000000abcdef;inf\n", "OUT1;OUT2\n1,5;-2\n0x7fffc000000000abcdef;inf\n"},
      {"time;IN2\n2026-10-25T02:59:58,500;3,25\n", "time;OUT1;OUT2\n2026-10-25T02:59:58,500;0;3,25\n"},
      {"Time,IN1\n24.10.2026 23:59:50,1\n", "time,OUT1,OUT2\n24.10.2026 23:59:50,1,0\n"},
      {"TIME,IN1\n2026-10-24 23:59,1\n", "time,OUT1,OUT2\n2026-10-24 23:59,1,0\n"},
      // One column: the first decimal mark in the rows decides.
      {"IN1\n-2\n-1,5\n", "OUT1;OUT2\n-2;0\n-1,5;0\n"},
      {"IN1\n-2\n-1.5\n", "OUT1,OUT2\n-2,0\n-1.5,0\n"},
      {"IN1\n", "OUT1,OUT2\n"},
      // Each output from its own bytes: a hex 1, a decimal 1 and 1.000 are 1.
      {"IN1,IN2\n0x3fff8000000000000000,1\n1.000,00001\n", "OUT1,OUT2\n1,1\n1,1\n"},
      {"IN1,IN2\nNaN,-Infinity\nINF,-nan\n", "OUT1,OUT2\nnan,-inf\ninf,-nan\n"},
      // Rows of separators alone at the end, as spreadsheets leave them.
      {"IN1;IN2\n1;2\n;;\n ; \n;\n", "OUT1;OUT2\n1;2\n"},
      // Line ends and the mark as the scenario has them.
      {"\xEF\xBB\xBFIN1,IN2\r\n1,2\r\n", "\xEF\xBB\xBFOUT1,OUT2\r\n1,2\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(echo(c.scenario), c.output) << c.scenario;
}

TEST(ScenarioReader, WritesTheOutputInTheEncodingItRead) {
  Echo names;
  names.inputs = {
      "\xC2\xB1"
      "Abweich",
      "IN2"};
  names.outputs = {"Meldung \xE2\x82\xAC", "OUT2"};  // the euro sign is 0x80 in code page 1252
  EXPECT_EQ(echo("\xB1"
                 "Abweich;IN2\r\n1,5;2\r\n",
                 names),
            "Meldung \x80;OUT2\r\n1,5;2\r\n");
  // ASCII as UTF-16 LE with its mark.
  auto utf16 = [](const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) out += c, out += '\0';
    return out;
  };
  EXPECT_EQ(echo(utf16("IN2\n3\n")), utf16("OUT1,OUT2\n0,3\n"));
}

TEST(ScenarioReader, ColumnsLeftOutMissingPinsAndASimulatedClock) {
  Echo ignoring;
  ignoring.options.ignore = {"Notes", "time 2"};
  EXPECT_EQ(echo("IN2,Notes,time 2\n5,hello,x\n", ignoring), "OUT1,OUT2\n0,5\n");

  host::replay::ScenarioReader reader;
  std::string error;
  ASSERT_TRUE(reader.open(scenarioFile("IN2\n1\n"), {"IN1", "IN2", "IN3"}, "echo.dll", error)) << error;
  EXPECT_EQ(reader.missingInputs(), (std::vector<std::string>{"IN1", "IN3"}));

  Echo clocked;
  clocked.options.periodMs = 500;
  clocked.options.startMs = 1'767'225'599'500;  // 2025-12-31T23:59:59.500
  EXPECT_EQ(echo("IN1\n1\n2\n3\n", clocked),
            "time,OUT1,OUT2\n2025-12-31T23:59:59.500,1,0\n2026-01-01T00:00:00.000,2,0\n"
            "2026-01-01T00:00:00.500,3,0\n");
  Echo told;
  told.options.separator = ';';
  EXPECT_EQ(echo("IN1\n1,5\n", told), "OUT1;OUT2\n1,5;0\n");
}

TEST(ScenarioReader, NamesTheFileLineAndColumnOfWhatItCannotRead) {
  Echo clocked;
  clocked.options.periodMs = 100;
  Echo ignoring;
  ignoring.options.ignore = {"Notes"};
  struct Case {
    std::string scenario, error;
    Echo options;
  } cases[] = {
      {"IN1;IN2\n1.5;2\n",
       "_echo.csv:2:1: '1.5' has a decimal point, but this file separates fields with ';'",
       {}},
      {"IN1;IN3\n",
       "_echo.csv:1:5: unknown input pin 'IN3'; echo.dll has the inputs IN1, IN2; --ignore 'IN3' leaves the "
       "column out",
       {}},
      {"IN1,IN2\n1,2,3\n", "_echo.csv:2:5: 3 fields, the header has 2", {}},
      {"IN1\n1,5;2\n",
       "_echo.csv:2:5: 2 fields, the header has 1; where the file's decimal mark is a comma",
       {}},
      {"time,IN1\n2026-10-24 23:59:60,1\n",
       "_echo.csv:2:1: '2026-10-24 23:59:60' is not a local time like",
       {}},
      {"IN1\nabc\n", "_echo.csv:2:1: 'abc' is not a number", {}},
      {"time,IN1\n2026-10-24 23:59,1\n", "_echo.csv:1: the time column sets the clock; --period", clocked},
      {"IN1\n1\n", "_echo.csv:1: --ignore 'Notes': the header has no such column", ignoring},
      {"", "_echo.csv: empty, no header", {}},
  };
  for (const auto& c : cases) {
    const std::string result = echo(c.scenario, c.options);
    EXPECT_NE(result.find(c.error), std::string::npos) << result;
  }
  host::replay::ScenarioReader reader;
  std::string error;
  EXPECT_FALSE(reader.open(testing::TempDir() + "no such folder/s.csv", {"IN1"}, "echo.dll", error));
  EXPECT_NE(error.find("s.csv: cannot be opened: no such file or directory"), std::string::npos) << error;
}

}  // namespace

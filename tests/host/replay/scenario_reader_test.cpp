// Scenarios as the reader sees them, in both dialects, and the output CSV
// written in the scenario's own dialect.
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

// Replays the scenario's rows without a library: each output is the input
// on its channel. Returns what the CSV sink wrote, or the error.
std::string echo(const std::string& text, std::size_t pins = 2) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < pins; ++i) names.push_back("IN" + std::to_string(i + 1));
  host::replay::ScenarioReader reader;
  std::string error, written;
  if (!reader.open(scenarioFile(text), names, "echo.dll", error)) return error;
  std::vector<std::string> outputs;
  for (std::size_t i = 0; i < pins; ++i) outputs.push_back("OUT" + std::to_string(i + 1));
  host::replay::CsvSink sink([&](const std::string& line) { return written += line, true; }, outputs,
                             host::text::writeError("echo.csv: cannot be written"));
  std::vector<PinValue> in(pins);
  host::replay::ScenarioCycle cycle;
  host::text::Failure failure;
  bool begun = false;
  while (reader.next(cycle, in, error)) {
    if (!begun && !sink.begin(reader.layout(), failure)) return failure.message;
    begun = true;
    if (!sink.add(cycle, in, in, failure)) return failure.message;
  }
  if (!error.empty()) return error;
  if (!begun) sink.begin(reader.layout(), failure);
  return written;
}

TEST(ScenarioReader, ReadsBothDialectsAndWritesTheOutputInTheScenariosOwn) {
  struct Case {
    std::string scenario, output;
  } cases[] = {
      {"IN1,IN2\n1.5,-2\n0x7fffc000000000abcdef,inf\n", "OUT1,OUT2\n1.5,-2\n0x7fffc000000000abcdef,inf\n"},
      {"IN1;IN2\n1,5;-2\n0x7fffc000000000abcdef;inf\n", "OUT1;OUT2\n1,5;-2\n0x7fffc000000000abcdef;inf\n"},
      {"time;IN2\n2026-10-25T02:59:58,500;3,25\n", "time;OUT1;OUT2\n2026-10-25T02:59:58,500;0;3,25\n"},
      // One column: the first decimal mark in the rows decides.
      {"IN1\n-2\n-1,5\n", "OUT1;OUT2\n-2;0\n-1,5;0\n"},
      {"IN1\n-2\n-1.5\n", "OUT1,OUT2\n-2,0\n-1.5,0\n"},
      {"IN1\n", "OUT1,OUT2\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(echo(c.scenario), c.output) << c.scenario;
}

TEST(ScenarioReader, NamesTheFileLineAndColumnOfWhatItCannotRead) {
  struct Case {
    std::string scenario, error;
  } cases[] = {
      {"IN1;IN2\n1.5;2\n",
       "_echo.csv:2:1: '1.5' has a decimal point, but this file separates fields with ';'"},
      {"IN1;IN3\n", "_echo.csv:1:5: unknown input pin 'IN3'; echo.dll has the inputs IN1, IN2"},
      {"IN1,IN2\n1,2,3\n", "_echo.csv:2:5: 3 fields, the header has 2"},
      {"", "_echo.csv: empty, no header"},
  };
  for (const auto& c : cases) {
    const std::string result = echo(c.scenario);
    EXPECT_NE(result.find(c.error), std::string::npos) << result;
  }
}

}  // namespace

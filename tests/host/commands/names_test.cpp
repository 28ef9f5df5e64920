// A library's pin names through info and run: on the terminal and in every
// message each is shown with its control and invisible characters escaped,
// on one line, so that nothing a library chose is obeyed; distinct names
// are shown distinctly, and a scenario's columns feed the pins they name.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "host/text/utf.h"
#include "tests/host/commands/harness.h"

namespace bhtest {
namespace {

using namespace std::string_literals;

// One row per kind of hostile name: a library of the faulty libraries'
// table (whose validate column says what validate finds), its names as
// `info --json` gives them (UTF-8) and as the terminal shows them, and a
// scenario that feeds what can be fed: its header and one row, the CSV's
// header and row, and the inputs it leaves out, as the warning shows them.
// No row's names number on in a run, so that a list shows each of them.
struct HostileNames {
  const char* library;
  std::vector<std::string> inputs, outputs;
  std::vector<std::string> shownInputs, shownOutputs;
  std::string header, values;
  std::string csvHeader, csvRow;
  std::vector<std::string> missing;
};

const HostileNames kHostileNames[] = {
    {"name_escapes",
     {"\x1B]0;owned\x07", "IN2"},
     {"\x1B[2J\x1B[HOUT", "OUT2"},
     {"\\x1B]0;owned\\x07", "IN2"},
     {"\\x1B[2J\\x1B[HOUT", "OUT2"},
     "\x1B]0;owned\x07,IN2",
     "1,2",
     "\x1B[2J\x1B[HOUT,OUT2",
     "1,2",
     {}},
    {"name_line_breaks",
     {"IN\nblockhost: forged", "IN2"},
     {"OUT\rOUT1", "OUT2"},
     {"IN\\nblockhost: forged", "IN2"},
     {"OUT\\rOUT1", "OUT2"},
     "IN2",
     "2",
     "\"OUT\rOUT1\",OUT2",
     "0,2",
     {"IN\\nblockhost: forged"}},
    {"name_tab",
     {"IN\t1", "IN2"},
     {"OUT\t1", "OUT2"},
     {"IN\\t1", "IN2"},
     {"OUT\\t1", "OUT2"},
     "IN\t1,IN2",
     "1,2",
     "\"OUT\t1\",OUT2",
     "1,2",
     {}},
    {"name_nul",
     {"IN\0"
      "1"s,
      "IN2"},
     {"OUT\0"
      "1"s,
      "OUT2"},
     {"IN\\x001", "IN2"},
     {"OUT\\x001", "OUT2"},
     "IN\0"
     "1,IN2"s,
     "1,2",
     "OUT\0"
     "1,OUT2"s,
     "1,2",
     {}},
    {"name_formulas",
     {"=1+1", "+IN", "-IN", "@IN"},
     {"=cmd|' /C calc'!A0", "+OUT", "-OUT", "@OUT"},
     {"=1+1", "+IN", "-IN", "@IN"},
     {"=cmd|' /C calc'!A0", "+OUT", "-OUT", "@OUT"},
     "=1+1,+IN,-IN,@IN",
     "1,2,3,4",
     "'=cmd|' /C calc'!A0,'+OUT,'-OUT,'@OUT",
     "1,2,3,4",
     {}},
    {"name_undefined_cp1252",
     {"x\xC2\x81", "x\xC2\x8D", "x\xC2\x8F", "x\xC2\x90", "x\xC2\x9D"},
     {"y\xC2\x81", "y\xC2\x8D", "y\xC2\x8F", "y\xC2\x90", "y\xC2\x9D"},
     {"x\\x81", "x\\x8D", "x\\x8F", "x\\x90", "x\\x9D"},
     {"y\\x81", "y\\x8D", "y\\x8F", "y\\x90", "y\\x9D"},
     "x\xC2\x8D,x\xC2\x9D",
     "7,9",
     "y\xC2\x81,y\xC2\x8D,y\xC2\x8F,y\xC2\x90,y\xC2\x9D",
     "0,7,0,0,9",
     {"x\\x81", "x\\x8F", "x\\x90"}},
    {"name_twice",
     {"IN1", "IN1"},
     {"OUT1", "OUT1"},
     {"IN1", "IN1"},
     {"OUT1", "OUT1"},
     "IN1",
     "5",
     "OUT1,OUT1",
     "5,0",
     {"IN1"}},
    {"name_time",
     {"time", "IN2"},
     {"time", "OUT2"},
     {"time", "IN2"},
     {"time", "OUT2"},
     "IN2,time",
     "2,1",
     "'time,OUT2",
     "1,2",
     {}},
    {"name_empty",
     {"", "IN2"},
     {"", "OUT2"},
     {"''", "IN2"},
     {"''", "OUT2"},
     "IN2",
     "2",
     ",OUT2",
     "0,2",
     {"''"}},
    {"name_blank",
     {"   ", "IN2"},
     {"   ", "OUT2"},
     {"'   '", "IN2"},
     {"'   '", "OUT2"},
     "\"   \",IN2",
     "1,2",
     "\"   \",OUT2",
     "1,2",
     {}},
};

void PrintTo(const HostileNames& row, std::ostream* os) { *os << row.library; }

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// Padded by characters, as info's table is.
std::string padded(const std::string& s, std::size_t width) {
  const std::size_t n = host::text::codePoints(s);
  return s + std::string(n < width ? width - n : 0, ' ');
}

// Whether a terminal would show `text` and act on nothing in it: its only
// control characters are the line feeds that end its lines.
void expectShownOnly(const std::string& text) {
  std::size_t at = 0;
  bool valid;
  while (at < text.size()) {
    const std::size_t begin = at;
    const char32_t cp = host::text::decodeUtf8(text, at, valid);
    EXPECT_TRUE(valid && (cp == '\n' || (cp >= 0x20 && (cp < 0x7F || cp >= 0xA0))))
        << "U+" << std::hex << static_cast<unsigned>(cp) << " at byte " << std::dec << begin << " of "
        << testing::PrintToString(text);
  }
}

class HostileNamesTest : public testing::TestWithParam<HostileNames> {};

TEST_P(HostileNamesTest, InfoShowsEachNameEscapedAndJsonKeepsItExactly) {
  const HostileNames& row = GetParam();
  const Result r = blockhost({"info", faulty(row.library)});
  ASSERT_EQ(r.code, 0u) << r.err;
  EXPECT_EQ(r.err, "");
  expectShownOnly(r.out);
  std::string table = padded("channel", 8) + " " + padded("input", 16) + " output\n";
  for (std::size_t c = 0; c < std::max(row.inputs.size(), row.outputs.size()); ++c)
    table += padded(std::to_string(c), 8) + " " +
             padded(c < row.shownInputs.size() ? row.shownInputs[c] : "", 16) + " " +
             (c < row.shownOutputs.size() ? row.shownOutputs[c] : "") + "\n";
  EXPECT_NE(r.out.find("\n\n" + table + "\nexports:\n"), std::string::npos) << r.out;

  const Result j = blockhost({"info", "--json", faulty(row.library)});
  ASSERT_EQ(j.code, 0u) << j.err;
  const auto json = nlohmann::json::parse(j.out);
  std::vector<std::string> inputs, outputs;
  for (const auto& pin : json["pins"]) {
    if (pin.contains("input")) inputs.push_back(pin["input"]);
    if (pin.contains("output")) outputs.push_back(pin["output"]);
  }
  EXPECT_EQ(inputs, row.inputs);
  EXPECT_EQ(outputs, row.outputs);
}

TEST_P(HostileNamesTest, RunListsThemShownAndFeedsThePinsTheScenarioNames) {
  const HostileNames& row = GetParam();
  const std::string dir = folder(std::string("names_") + row.library);
  const std::string lib = faulty(row.library);
  auto expectOneLine = [](const Result& r) {
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    expectShownOnly(r.err);
  };

  // A column that names no pin: the error lists the library's inputs.
  spit(dir + "\\unknown.csv", "nothing\n1\n");
  const Result unknown = blockhost({"run", lib, dir + "\\unknown.csv"});
  EXPECT_EQ(unknown.code, 2u);
  EXPECT_EQ(unknown.err, "blockhost: " + dir + "\\unknown.csv:1:1: unknown input pin 'nothing'; " + lib +
                             " has the inputs " + joined(row.shownInputs) +
                             "; --ignore 'nothing' leaves the column out\n");
  expectOneLine(unknown);

  // No column for any input: the warning lists them all.
  spit(dir + "\\none.csv", "skip\n1\n");
  const Result none = blockhost({"run", lib, dir + "\\none.csv", "--ignore", "skip"});
  EXPECT_EQ(none.code, 0u) << none.err;
  EXPECT_EQ(none.err, "blockhost: warning: " + dir + "\\none.csv: no column for " +
                          std::to_string(row.inputs.size()) + " inputs (" + joined(row.shownInputs) +
                          "): 0 on every cycle\n");
  expectOneLine(none);

  // The scenario feeds the pins it names, and no other.
  spit(dir + "\\fed.csv", row.header + "\n" + row.values + "\n");
  const Result fed = blockhost({"run", lib, dir + "\\fed.csv"});
  EXPECT_EQ(fed.code, 0u) << fed.err;
  EXPECT_EQ(fed.out, row.csvHeader + "\n" + row.csvRow + "\n");
  if (row.missing.empty()) {
    EXPECT_EQ(fed.err, "");
  } else {
    EXPECT_EQ(fed.err, "blockhost: warning: " + dir + "\\fed.csv: no column for " +
                           std::to_string(row.missing.size()) +
                           (row.missing.size() == 1 ? " input (" : " inputs (") + joined(row.missing) +
                           "): 0 on every cycle\n");
    expectOneLine(fed);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileNamesTest, testing::ValuesIn(kHostileNames),
                         [](const auto& p) { return std::string(p.param.library); });

// A scenario in code page 1252 names the pins by its bytes: the five the
// code page leaves undefined each feed their own pin, and the output keeps
// the encoding.
TEST(HostileNames, ACodePage1252ScenarioFeedsEachPinByItsBytes) {
  spit(work("cp1252.csv"), "x\x8F,x\x81\n1,2\n");
  const Result r = blockhost({"run", faulty("name_undefined_cp1252"), work("cp1252.csv")});
  EXPECT_EQ(r.code, 0u) << r.err;
  EXPECT_EQ(r.out, "y\x81,y\x8D,y\x8F,y\x90,y\x9D\n2,0,1,0,0\n");
  EXPECT_EQ(r.err, "blockhost: warning: " + work("cp1252.csv") +
                       ": no column for 3 inputs (x\\x8D, x\\x90, x\\x9D): 0 on every cycle\n");
}

}  // namespace
}  // namespace bhtest

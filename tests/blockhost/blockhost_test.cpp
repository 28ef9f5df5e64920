// blockhost as a user runs it: every command and error path, through the
// built program under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "frame/pin.h"
#include "host/bench.h"
#include "host/block_library.h"
#include "host/pin_text.h"
#include "host/process.h"
#include "host/scenario.h"
#include "host/text.h"
#include "tests/unit/svg_test_support.h"

namespace {

// Paths that main fills from its five arguments before any test runs; the helpers below build file
// names from them. Each test starts a program as a separate process and judges its exit code, its
// two output streams and the files it leaves. g_work is shared by the tests of a run, so a test
// that checks exactly which files remain takes its own subfolder through folder().
std::string g_blockhost, g_dlls, g_broken, g_blocks, g_work;

// The two streams are kept apart because the tests check which one a message goes to: reports on
// out, errors on err. code is 999 when the process did not start, a status no test expects.
struct Result {
  DWORD code;
  std::string out, err;
};

// Binary mode keeps line endings as they are on disk, so comparisons are byte for byte. A file
// that cannot be opened reads as an empty string.
std::string slurp(const std::string& path) {
  std::ifstream f(std::filesystem::path(host::toWide(path)), std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Replaces any earlier content. Binary mode keeps "\n" as one byte, which the expected line and
// column numbers rely on. The stream closes on return, so a program started next sees the complete
// text.
void spit(const std::string& path, const std::string& text) {
  std::ofstream f(std::filesystem::path(host::toWide(path)), std::ios::binary);
  f << text;
}

// True for a folder as well as a file; a failed attribute query counts as absence.
bool exists(const std::string& path) {
  return GetFileAttributesW(host::toWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// FALSE lets the copy overwrite an existing file. A failed ASSERT returns from this helper only:
// the calling test is marked failed but carries on.
void copy(const std::string& from, const std::string& to) {
  ASSERT_TRUE(CopyFileW(host::toWide(from).c_str(), host::toWide(to).c_str(), FALSE)) << from << " to " << to;
}

// The names in a folder, sorted.
std::vector<std::string> listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(host::toWide(folder)))
    names.push_back(host::fromWide(e.path().filename().wstring()));
  // Directory iteration has no fixed order, and the tests compare this list with a fixed one.
  std::sort(names.begin(), names.end());
  return names;
}

// One argument as the C runtime splits a command line.
std::string argument(const std::string& a) {
  std::string out = "\"";
  // Backslashes are held back until the next character is known, since they are literal unless a
  // quote follows the run.
  std::size_t backslashes = 0;
  for (char c : a) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n+1: 2n stand for the backslashes and one escapes the
    // quote. One backslash and a quote thus come out as three backslashes and a quote; before
    // another character the run is copied unchanged.
    out += std::string(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  // The closing quote follows the last run, so that run is doubled. A folder ending in one
  // backslash ends in two here; otherwise the closing quote would be taken as part of the
  // argument. An empty argument gives a pair of quotes and is not lost.
  return out + std::string(2 * backslashes, '\\') + "\"";
}

// The program and each argument are quoted separately, so blanks, quotes and empty strings arrive
// as one argument each. Most callers go through blockhost() with an empty folder; the Library
// tests name one to control where relative paths lead.
Result runIn(const std::string& folder, const std::string& program, const std::vector<std::string>& args) {
  std::string command = argument(program);
  for (const auto& a : args) command += " " + argument(a);
  const host::ProcessResult r = host::runProcess(command, 300'000, folder);
  return {r.started ? r.exitCode : 999, r.output, r.errors};
}

Result blockhost(const std::vector<std::string>& args) { return runIn("", g_blockhost, args); }

// Counts line feeds, so text after the last one is not counted: "a\nb" gives 1. A check for 1
// therefore also demands that a message be ended by its line break.
std::size_t lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::string dll(const std::string& name) { return g_dlls + "\\" + name + ".dll"; }
// broken("none") is the control among these: validate passes it, and other tests use it as a plain
// one-pin library that hands its input through.
std::string broken(const std::string& name) { return g_broken + "\\broken_" + name + ".dll"; }
std::string work(const std::string& name) { return g_work + "\\" + name; }

// A new empty folder in the work folder.
std::string folder(const std::string& name) {
  // Whatever an earlier case left is removed first, so a later listing() shows just what the test
  // and the program put there.
  const std::string path = work(name);
  std::filesystem::remove_all(host::toWide(path));
  std::filesystem::create_directories(host::toWide(path));
  return path;
}

const char* const kLibraries[] = {"DeviationHold", "LimitHold16", "LimitHold20",
                                  "LimitHold32",   "Digitizer20", "Digitizer32"};

// Status 2 stands for a command line or file that cannot be used; status 1, in the tests below,
// for a library that was taken on and then failed. The cases are no command, an unknown one, a
// missing library, an unknown option, a missing scenario and a count that is no number.
TEST(Usage, ErrorsExitWith2AndHelpWith0) {
  EXPECT_EQ(blockhost({}).code, 2u);
  EXPECT_EQ(blockhost({"frobnicate"}).code, 2u);
  EXPECT_EQ(blockhost({"info"}).code, 2u);
  EXPECT_EQ(blockhost({"info", dll("LimitHold16"), "--colour"}).code, 2u);
  EXPECT_EQ(blockhost({"run", dll("LimitHold16")}).code, 2u);
  EXPECT_EQ(blockhost({"bench", dll("LimitHold16"), "--cycles", "many"}).code, 2u);
  for (const char* command : {"info", "validate", "run", "bench"}) {
    const Result r = blockhost({command, "--help"});
    EXPECT_EQ(r.code, 0u) << command;
    EXPECT_NE(r.out.find(std::string("Usage: blockhost ") + command), std::string::npos) << r.out;
  }
}

TEST(Usage, VersionNamesTheCommit) {
  const Result r = blockhost({"--version"});
  EXPECT_EQ(r.code, 0u);
  // Searching backwards from position 0 can match only at position 0, so this is a test for a
  // prefix. BLOCKS_VERSION is joined to its neighbours by the preprocessor and must be a string
  // literal.
  EXPECT_EQ(r.out.rfind("blockhost " BLOCKS_VERSION " (commit ", 0), 0u) << r.out;
  const std::string commit = r.out.substr(r.out.find("commit ") + 7);
  // A real commit is 40 hex digits followed by ")" and a line feed, 42 characters in all; the
  // first character that is no lower-case hex digit must then be the bracket at index 40.
  EXPECT_TRUE(commit == "unknown)\n" ||
              (commit.size() == 42 && commit.find_first_not_of("0123456789abcdef") == 40))
      << commit;
}

TEST(Info, ShowsPinsExportsAndImports) {
  const Result r = blockhost({"info", dll("DeviationHold")});
  ASSERT_EQ(r.code, 0u) << r.err;
  EXPECT_NE(r.out.find("9 inputs, 9 outputs"), std::string::npos);
  // The literal is split after \xB1 because A and b are hex digits too and would be read as part
  // of the escape. The two bytes C2 B1 are the plus-minus sign in UTF-8.
  EXPECT_NE(r.out.find("8        \xC2\xB1"
                       "Abweich         Meldung"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("0        IN1              OUT1"), std::string::npos);
  EXPECT_NE(r.out.find("NumInputs    @5"), std::string::npos);
  EXPECT_NE(r.out.find("KERNEL32.dll"), std::string::npos);

  const Result j = blockhost({"info", dll("Digitizer20"), "--json"});
  ASSERT_EQ(j.code, 0u) << j.err;
  const auto json = nlohmann::json::parse(j.out);
  EXPECT_EQ(json["inputs"], 1);
  EXPECT_EQ(json["outputs"], 20);
  // The rows number the larger of the two pin counts, here 20 for 1 input and 20 outputs. Channel
  // 0 has both names; from channel 1 on there is no input, and the key is left out instead of
  // being empty. Whole objects are compared, so an additional key would fail as well.
  ASSERT_EQ(json["pins"].size(), 20u);
  EXPECT_EQ(json["pins"][0], nlohmann::json::parse(R"({"channel": 0, "input": "E", "output": "D0"})"));
  EXPECT_EQ(json["pins"][19], nlohmann::json::parse(R"({"channel": 19, "output": "D19"})"));
  EXPECT_EQ(json["exports"][6], nlohmann::json::parse(R"({"name": "SimStart", "ordinal": 7})"));
  EXPECT_EQ(json["imports"], nlohmann::json::parse(R"(["KERNEL32.dll", "msvcrt.dll"])"));
}

TEST(Info, NamesWhatAFileIsWhenItIsNoBlockLibrary) {
  spit(work("notes.txt"), "not a library\n");
  // The cases go from no executable at all, over no file and a program that is no DLL, to a DLL
  // short of one export. blockhost itself serves as the sound program file. info refuses the last
  // case with status 2, whereas validate reports the same library as a failed check with status 1.
  struct Case {
    std::string path, message;
  } cases[] = {
      {work("notes.txt"), "not a Windows executable"},
      {work("missing.dll"), "cannot be opened"},
      {g_blockhost, "a 32-bit Windows program, not a DLL"},
      {broken("missing_export"), "lacks the export(s) SimStop"},
  };
  for (const auto& c : cases) {
    const Result r = blockhost({"info", c.path});
    EXPECT_EQ(r.code, 2u) << c.path;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST(Validate, PassesOnEveryLibraryOfOurs) {
  std::vector<std::string> args = {"validate"};
  for (const char* name : kLibraries) args.push_back(dll(name));
  args.push_back(broken("none"));
  const Result r = blockhost(args);
  EXPECT_EQ(r.code, 0u) << r.out << r.err;
  // Six libraries and broken("none") make seven, at ten checks each: 70. A new check or a new
  // entry in kLibraries changes this number.
  EXPECT_NE(r.out.find("70 passed, 0 failed"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
  // The slot lists are fixed here so that a library which starts to use other user slots is
  // noticed.
  EXPECT_NE(r.out.find("DeviationHold.dll user-slots: touches user slots 0-7, 21-28, 80"), std::string::npos);
  EXPECT_NE(r.out.find("LimitHold32.dll user-slots: touches user slots 0-31"), std::string::npos);
}

TEST(Validate, FindsEachDeliberateFaultWithItsReason) {
  // library is the suffix that broken() takes; line is the check's name and the start of its
  // reason. Several reasons stop before the register values, which differ from run to run.
  struct Finding {
    const char* library;
    std::string line;
  } findings[] = {
      {"ebx", "convention: NumInputs: EBX changed from"},
      {"stack", "convention: NumOutputs: ESP changed from"},
      {"outputs", "outputs: Calculate wrote output slot(s) 1, past the last output 0"},
      {"esi", "convention: NumInputs: ESI changed from"},
      {"edi", "convention: NumInputs: EDI changed from"},
      {"ebp", "convention: NumInputs: EBP changed from"},
      {"align", "counts: counts changed with another stack alignment or control word: 2 inputs"},
      {"nan", "special-values: Calculate raised exception 0xC0000090 (floating-point invalid operation)"},
      {"missing_export", "exports: lacks SimStop"},
      {"base", "exports: NumInputs is at ordinal 15, not 5; NumOutputs is at ordinal 14, not 4;"},
      {"load", "loading: loading changed the x87 control word, status or tag word"},
  };
  for (const auto& f : findings) {
    const Result r = blockhost({"validate", "--only-failed", broken(f.library)});
    EXPECT_EQ(r.code, 1u) << f.library;
    // The path belongs to the text searched for, so the finding must be reported against the right
    // file and by the right check.
    EXPECT_NE(r.out.find("FAIL " + broken(f.library) + " " + f.line), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("ok "), std::string::npos) << "--only-failed shows ok lines: " << r.out;
  }
}

TEST(Validate, RefusesAFileThatIsNoDll) {
  // Written again although an Info test writes the same file, so this test also works when run on
  // its own.
  spit(work("notes.txt"), "not a library\n");
  const Result r = blockhost({"validate", work("notes.txt")});
  EXPECT_EQ(r.code, 2u);
  EXPECT_NE(r.err.find("not a Windows executable"), std::string::npos) << r.err;
}

// The standard scenario of each block, replayed through its DLL and
// compared with the outputs worked out by hand.
TEST(Run, ReferenceScenariosGiveTheExpectedOutputs) {
  // library picks both the DLL and its expected file, folder the place of the scenario. The two
  // Digitizers share one scenario but have separate expected outputs.
  struct Case {
    const char* library;
    const char* folder;
  } cases[] = {{"DeviationHold", "deviation_hold"},
               {"LimitHold32", "limit_hold"},
               {"Digitizer20", "digitizer"},
               {"Digitizer32", "digitizer"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    const std::string folder = g_blocks + "\\" + c.folder + "\\";
    // The result goes to the work folder, leaving the blocks folder as it was.
    const std::string out = work(std::string(c.library) + ".csv");
    const Result r = blockhost({"run", dll(c.library), folder + "scenario.csv", "-o", out});
    ASSERT_EQ(r.code, 0u) << r.err;
    const std::string expected = slurp(folder + c.library + ".expected.csv");
    EXPECT_EQ(slurp(out), expected);
    // The same scenario as a spreadsheet in a German locale saves it:
    // semicolons between fields and decimal commas, kept in the output.
    auto european = [](std::string text) {
      // Both characters are swapped in one pass: "1.5,2" becomes "1,5;2". Turning points into
      // commas first and commas into semicolons afterwards would give "1;5;2".
      for (char& ch : text) ch = ch == ',' ? ';' : ch == '.' ? ',' : ch;
      return text;
    };
    const std::string twin = work(std::string(c.library) + ".semicolon.csv");
    spit(twin, european(slurp(folder + "scenario.csv")));
    const Result t = blockhost({"run", dll(c.library), twin, "-o", out});
    ASSERT_EQ(t.code, 0u) << t.err;
    // out still held the first run's result, so this also shows that an earlier output file is
    // replaced.
    EXPECT_EQ(slurp(out), european(expected));
  }
}

TEST(Run, WritesToStandardOutputAndDrawsAPlot) {
  // The header names two of the 32 inputs; the others read as 0. In the second row 400 is over the
  // limit, so OUT1 stays at the 1 of the row before, OUT32 follows to 3 and the last column turns
  // to 1.
  spit(work("steps.csv"), "IN1,IN32\n1,2\n400,3\n");
  const std::string plot = work("steps.svg");
  const Result r = blockhost({"run", dll("LimitHold32"), work("steps.csv"), "--plot", plot});
  ASSERT_EQ(r.code, 0u) << r.err;
  EXPECT_EQ(r.out.substr(0, 10), "OUT1,OUT2,");
  EXPECT_NE(r.out.find("\n1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,3,1\n"),
            std::string::npos)
      << r.out;
  const std::string svg = slurp(plot);
  EXPECT_EQ(svg.rfind("<svg", 0), 0u);
  EXPECT_NE(svg.find("Meldung bits"), std::string::npos);
  EXPECT_NE(svg.find(">IN1<"), std::string::npos);

  // Without --bits the plot shows the bits of Meldung; the option picks another output by name.
  // The same plot file is written again, so it must be read afresh. An unknown name is a usage
  // error.
  const Result bits =
      blockhost({"run", dll("LimitHold32"), work("steps.csv"), "--plot", plot, "--bits", "OUT32"});
  ASSERT_EQ(bits.code, 0u) << bits.err;
  EXPECT_NE(slurp(plot).find("OUT32 bits"), std::string::npos);
  EXPECT_EQ(blockhost({"run", dll("LimitHold32"), work("steps.csv"), "--bits", "OUT99"}).code, 2u);
}

TEST(Run, BadScenariosAreNamedByFileLineAndColumnInOneLineAndLeaveNoOutput) {
  // With the x added below this is a field of 200,001 bytes. The message must quote just its
  // beginning and give the length, so that the error stays one readable line.
  const std::string longField(200'000, '9');
  // message holds file, line and column, counted from 1. In "3, abc" the blank after the comma is
  // skipped and the column is that of the a, 4. In the file with bare carriage returns it is the
  // first CR, the fourth byte. Faults of a whole line or file have no column.
  struct Case {
    // The text with a zero byte is given its length, 8, because a string built from the bare
    // literal would end at that byte. The message shows the byte as an escape.
    std::string name, text, message;
  } cases[] = {
      {"fields.csv", "IN1,IN2\n1,2\n3\n", "fields.csv:3:1: 1 fields, the header has 2"},
      {"cell.csv", "IN1,IN2\n1,2\n3, abc\n", "cell.csv:3:4: 'abc' is not a number"},
      {"pin.csv", "IN1,OUT1\n1,2\n", "pin.csv:1:5: unknown input pin 'OUT1'; "},
      {"twice.csv", "IN1,IN1\n1,2\n", "twice.csv:1:5: input pin 'IN1' named twice"},
      {"time.csv", "time,IN1\n2026-02-30T00:00:00.000,1\n",
       "time.csv:2:1: '2026-02-30T00:00:00.000' is not a local time"},
      {"empty.csv", "", "empty.csv: empty, no header"},
      {"huge.csv", "IN1,IN2\n1,1e99999\n",
       "huge.csv:2:3: '1e99999' lies outside the range of an 80-bit value"},
      {"tiny.csv", "IN1\n-1e-99999\n", "tiny.csv:2:1: '-1e-99999' lies outside the range of an 80-bit value"},
      {"zero.csv", std::string("IN1\n1\0x\n", 8), "zero.csv:2:1: '1\\x00x' is not a number"},
      {"field.csv", "IN1\n" + longField + "x\n",
       "field.csv:2:1: '9999999999999999999999999999999999999999'... (200001 bytes) is not a number"},
      {"line.csv", "IN1\n1\n" + std::string(host::kMaxLineBytes + 1, '1') + "\n",
       "line.csv:3: a line longer than 1048576 bytes"},
      {"cr.csv", "IN1\r1\r2\r",
       "cr.csv:1:4: a carriage return inside a line; if the file's lines end in CR alone"},
      {"quote.csv", "IN1\n\"1\n", "quote.csv:2:1: a quoted field without its closing quote"},
  };
  for (const auto& c : cases) {
    // A fresh folder per case: the listing below must hold the scenario alone, so a result file or
    // a temporary under whatever name would be found.
    const std::string dir = folder("bad");
    spit(dir + "\\" + c.name, c.text);
    const Result r = blockhost({"run", dll("LimitHold16"), dir + "\\" + c.name, "-o", dir + "\\result.csv"});
    EXPECT_EQ(r.code, 2u) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // One line even for fields with control characters or very long ones. The failure text is cut
    // to 400 characters to keep the test log readable.
    EXPECT_EQ(lines(r.err), 1u) << r.err.substr(0, 400);
    EXPECT_EQ(listing(dir), std::vector<std::string>{c.name}) << "an output was left behind";
  }
  spit(work("pin.csv"), "IN1,OUT1\n1,2\n");
  // The loop checked only the start of this message; here the rest of it must list the names that
  // would have been accepted.
  const Result pin = blockhost({"run", dll("LimitHold16"), work("pin.csv")});
  EXPECT_NE(pin.err.find(
                "has the inputs IN1, IN2, IN3, IN4, IN5, IN6, IN7, IN8, IN9, IN10, IN11, IN12, IN13, IN14, "
                "IN15, IN16"),
            std::string::npos)
      << pin.err;
}

TEST(Run, ALibraryThatReadsTheClockAnotherWayIsRefused) {
  // A time column means that the library is to see the scenario's time. That cannot be done for
  // one that asks GetTickCount, so the run is refused before an output file is made.
  spit(work("timed.csv"), "time,IN1\n2026-10-25T02:59:58.500,1\n");
  const Result r = blockhost({"run", broken("clock"), work("timed.csv"), "-o", work("timed.out.csv")});
  EXPECT_EQ(r.code, 2u);
  EXPECT_NE(r.err.find("reads the clock through GetTickCount"), std::string::npos) << r.err;
  EXPECT_FALSE(exists(work("timed.out.csv")));
  // Without the time column it runs on the real clock.
  spit(work("untimed.csv"), "IN1\n1\n");
  EXPECT_EQ(blockhost({"run", broken("clock"), work("untimed.csv")}).code, 0u);
}

// Every encoding survives the text form: the replay's output reads back to
// the ten bytes the library wrote.
TEST(Run, ValuesReadBackToTheSameTenBytes) {
  // The seed is fixed, so each run tests the same values and a failure can be repeated.
  std::mt19937_64 random(7);
  // The forms a decimal text could lose: negative zero, the smallest subnormal, a zero exponent
  // with the integer bit set, a NaN with a payload, and a nonzero exponent with the integer bit
  // clear.
  std::vector<frame::PinValue> values = {frame::makePinValue(true, 0, 0), frame::makePinValue(false, 0, 1),
                                         frame::makePinValue(false, 0, 0x8000000000000001u),
                                         frame::makePinValue(false, 0x7FFF, 0xC000000000ABCDEFu),
                                         frame::makePinValue(false, 0x4007, 0x2000000000000000u)};
  for (int i = 0; i < 3000; ++i) {
    // One draw supplies 16 bits: the top one is the sign, the other 15 the exponent. With a random
    // mantissa many of these are encodings that arithmetic never produces. The second value of
    // each round is an ordinary number of up to about 9.2e13 with five decimals.
    const auto se = static_cast<std::uint16_t>(random());
    values.push_back(frame::makePinValue(se & 0x8000, se & 0x7FFF, random()));
    values.push_back(
        frame::fromLongDouble(static_cast<long double>(static_cast<std::int64_t>(random())) / 1e5L));
  }
  for (const auto& v : values) {
    frame::PinValue back;
    const std::string text = host::formatPinValue(v);
    ASSERT_TRUE(host::parsePinValue(text, back)) << text;
    // Bytes are compared, not numbers: a NaN is unequal even to itself, and -0 equals 0.
    ASSERT_EQ(std::memcmp(back.bytes, v.bytes, 10), 0) << text;
  }
  EXPECT_EQ(host::formatPinValue(frame::fromLongDouble(21.5L)), "21.5");
  EXPECT_EQ(host::formatPinValue(frame::makePinValue(true, 0x7FFF, 0x8000000000000000u)), "-inf");
  EXPECT_EQ(host::formatPinValue(frame::makePinValue(false, 0x7FFF, 0xC000000000000000u)), "nan");
  // A NaN with a payload is written in hex, four digits for sign and exponent and sixteen for the
  // mantissa, because "nan" stands for the plain one above.
  EXPECT_EQ(host::formatPinValue(frame::makePinValue(false, 0x7FFF, 0xC000000000ABCDEFu)),
            "0x7fffc000000000abcdef");

  // Through a replay: values that pass a limit hold come out as they went in.
  // The last row has no line break; a decimal of 400 digits is read as its nearest value.
  spit(work("values.csv"), "IN1,IN2,IN3\n-0,1e-4940,0x0000800000000000000a\n0.1,-319.5,7\n0." +
                               std::string(400, '3') + ",1.79e308,-1e-4950\n8,9,10");
  const Result r = blockhost({"run", dll("LimitHold16"), work("values.csv")});
  ASSERT_EQ(r.code, 0u) << r.err;
  // The three named inputs are followed by the 0 of the fourth, which the scenario leaves out. The
  // hex field must come out as hex again.
  EXPECT_NE(r.out.find("\n-0,1e-4940,0x0000800000000000000a,0,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n0.1,-319.5,7,0,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n8,9,10,0,"), std::string::npos) << r.out;
  // 400 threes agree with one third far beyond the 64 bits of the mantissa, so correct rounding
  // must give the same value as the division 1/3.
  frame::PinValue third;
  ASSERT_TRUE(host::parsePinValue("0." + std::string(400, '3'), third));
  EXPECT_EQ(third, frame::fromLongDouble(1.0L / 3));
}

// The replay streams: twenty times the rows take no more memory.
TEST(Run, MemoryDoesNotGrowWithTheNumberOfRows) {
  // The values repeat with periods of 400, 7 and 331 rows, so the long file differs from the short
  // one in length and not in kind. IN1 runs up to 399.25 and so passes 320 in each period.
  auto scenario = [](const std::string& name, int rows) {
    std::string text = "IN1,IN2,IN32\n";
    for (int i = 0; i < rows; ++i)
      text += std::to_string(i % 400) + ".25," + std::to_string(i % 7) + "," + std::to_string(i % 331) + "\n";
    spit(work(name), text);
  };
  scenario("short.csv", 10'000);
  scenario("long.csv", 200'000);
  auto peakKiB = [](const char* name) {
    const Result r = blockhost({"run", dll("LimitHold32"), work(std::string(name) + ".csv"), "-o",
                                work(std::string(name) + ".out.csv"), "--plot",
                                work(std::string(name) + ".svg"), "--stats"});
    EXPECT_EQ(r.code, 0u) << r.err;
    std::size_t cycles = 0, kib = 0;
    // --stats writes its line to standard error; both numbers must be found, or the comparison
    // below would work with zeros.
    EXPECT_EQ(std::sscanf(r.err.c_str(), "%zu cycles, peak working set %zu KiB", &cycles, &kib), 2) << r.err;
    return std::make_pair(cycles, kib);
  };
  const auto [shortCycles, shortKiB] = peakKiB("short");
  const auto [longCycles, longKiB] = peakKiB("long");
  // One cycle per row: this shows that the rows were really replayed, without which a low memory
  // figure would mean nothing.
  EXPECT_EQ(shortCycles, 10'000u);
  EXPECT_EQ(longCycles, 200'000u);
  ASSERT_GT(shortKiB, 0u);
  std::printf("peak working set: %zu KiB for 10,000 rows, %zu KiB for 200,000 rows\n", shortKiB, longKiB);
  // The 2048 KiB allow for chance variation. Spread over 190,000 more rows they come to about 11
  // bytes a row, less than the 30 bytes of three ten-byte inputs, so keeping the rows in memory
  // would fail here.
  EXPECT_LT(longKiB, shortKiB + 2048);
}

// Through the program: the time column is the x axis, and a greater value is drawn higher.
TEST(Run, PlotsAgainstTheTimeColumnTheRightWayUp) {
  spit(work("timed_plot.csv"),
       "time,IN1\n2026-03-01T10:00:00.000,1\n2026-03-01T10:00:01.000,300\n2026-03-01T10:00:03.000,100\n");
  const std::string plot = work("timed_plot.svg");
  const Result r = blockhost(
      {"run", dll("LimitHold16"), work("timed_plot.csv"), "-o", work("timed_plot.out.csv"), "--plot", plot});
  ASSERT_EQ(r.code, 0u) << r.err;
  const std::string svg = slurp(plot);
  EXPECT_NE(svg.find(">local time on 2026-03-01<"), std::string::npos);
  EXPECT_NE(svg.find(">10:00:00.000<"), std::string::npos);
  // M, then a vertical edge and a hold per row.
  const auto in1 = svgtest::pathVertices(svg, 0);
  // Three rows give six corners: 0 to 1 holds the value 1, 2 to 3 holds 300 and 4 to 5 holds 100,
  // with upright edges between. Corners 0 and 1 are therefore one second apart, 2 and 3 two
  // seconds.
  ASSERT_EQ(in1.size(), 6u) << svg;
  // Two seconds between the last rows, one between the first: twice the width.
  EXPECT_NEAR(in1[3].first - in1[2].first, 2 * (in1[1].first - in1[0].first), 0.2);
  // In SVG y grows downwards, so the greater value has the smaller coordinate.
  EXPECT_LT(in1[2].second, in1[4].second);  // 300 above 100
  EXPECT_LT(in1[4].second, in1[0].second);  // 100 above 1
}

TEST(Run, OutputsNeverReplaceTheUsersOtherFiles) {
  const std::string dir = folder("outputs");
  const std::string scenario = "IN1\n1\n2\n";
  // A scenario whose name an output's temporary might have had, and a
  // file of the user's beside the output.
  spit(dir + "\\data.csv.partial", scenario);
  spit(dir + "\\out.csv.partial", "mine");
  // Writing data.csv must neither use up nor delete the scenario, although its name is the
  // output's with a suffix added.
  const Result ok = blockhost({"run", broken("none"), dir + "\\data.csv.partial", "-o", dir + "\\data.csv"});
  ASSERT_EQ(ok.code, 0u) << ok.err;
  EXPECT_EQ(slurp(dir + "\\data.csv"), "OUT1\n1\n2\n");
  EXPECT_EQ(slurp(dir + "\\data.csv.partial"), scenario);
  EXPECT_EQ(slurp(dir + "\\out.csv.partial"), "mine");

  const std::string same = dir + "\\same.csv";
  // The paths are spelled differently from the files they meet: through a folder "sub" that does
  // not exist and back, and in capitals. Comparing the strings as typed would miss both.
  struct Case {
    std::vector<std::string> outputs;
    const char* message;
  } cases[] = {
      {{"-o", same, "--plot", same}, "-o names the same file as --plot"},
      {{"-o", dir + "\\sub\\..\\data.csv.partial"}, "-o names the same file as the scenario"},
      {{"--plot", dir + "\\DATA.CSV.PARTIAL"}, "--plot names the same file as the scenario"},
      {{"--plot", broken("none")}, "--plot names the same file as the library"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"run", broken("none"), dir + "\\data.csv.partial"};
    args.insert(args.end(), c.outputs.begin(), c.outputs.end());
    const Result r = blockhost(args);
    EXPECT_EQ(r.code, 2u) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The refusal has to come before an output is opened, since opening it for writing would
    // already empty the scenario. The first case must not even create the file that both options
    // name.
    EXPECT_FALSE(exists(same));
    EXPECT_EQ(slurp(dir + "\\data.csv.partial"), scenario);
  }
  // An exact list: it also rules out temporaries left by the successful run or by one of the
  // refused ones.
  EXPECT_EQ(listing(dir), (std::vector<std::string>{"data.csv", "data.csv.partial", "out.csv.partial"}));
}

// The library named is the one loaded, whatever folder blockhost runs in
// and whatever sits beside blockhost.exe.
TEST(Library, TheFileNamedIsTheFileLoaded) {
  // The pin counts tell which file was loaded. The DLL beside the program has 9 inputs and the one
  // of the same name in the working folder 16, so a search that begins in the program's folder
  // would show up as 9.
  const std::string home = folder("home"), here = folder("here");
  copy(g_blockhost, home + "\\blockhost.exe");
  copy(dll("DeviationHold"), home + "\\DeviationHold.dll");
  copy(dll("LimitHold16"), here + "\\DeviationHold.dll");
  // Windows adds .dll to a library name without an extension. The neighbour noext.dll has 1 input
  // and 20 outputs, so loading it in place of noext would be seen.
  copy(dll("LimitHold16"), here + "\\noext");
  copy(dll("Digitizer20"), here + "\\noext.dll");
  for (const char* name : {"DeviationHold.dll", ".\\DeviationHold.dll", "noext"}) {
    const Result r = runIn(here, home + "\\blockhost.exe", {"info", name});
    EXPECT_EQ(r.code, 0u) << name << r.err;
    EXPECT_NE(r.out.find(": 16 inputs, 17 outputs"), std::string::npos) << name << r.out;
    EXPECT_NE(r.out.find("15       IN16             OUT16"), std::string::npos) << name << r.out;
  }
  const Result v = runIn(here, home + "\\blockhost.exe", {"validate", "DeviationHold.dll"});
  EXPECT_EQ(v.code, 0u) << v.out;
  // Slots 0-15 are those of LimitHold16; DeviationHold would show 0-7, 21-28 and 80. The line feed
  // makes sure that the list ends at 15.
  EXPECT_NE(v.out.find("DeviationHold.dll user-slots: touches user slots 0-15\n"), std::string::npos)
      << v.out;

  // A name Windows keeps for its own DLL cannot be loaded as the file.
  for (const char* system : {"msvcrt.dll", "version.dll"}) {
    copy(dll("LimitHold16"), here + "\\" + system);
    for (const char* command : {"info", "bench", "validate"}) {
      const Result r = runIn(here, home + "\\blockhost.exe", {command, system});
      // validate counts this as a failed check, status 1; the other two commands cannot go on and
      // give 2. The string is wrapped because two char pointers would be compared by address.
      EXPECT_EQ(command == std::string("validate") ? 1u : 2u, r.code) << system << " " << command;
      // validate reports on standard output and the others on standard error, so both are
      // searched.
      EXPECT_NE((r.err + r.out)
                    .find(std::string(system) +
                          ": cannot be loaded under its own name: Windows hands back its own " + system),
                std::string::npos)
          << r.err << r.out;
    }
  }
}

// The file offset of an RVA in a PE file's bytes.
std::size_t fileOffset(const std::string& pe, std::uint32_t rva) {
  // Copied out with memcpy because the offset need not be aligned. The bytes are taken as
  // little-endian, as PE files store them. Offsets are followed as read, so the function expects a
  // sound file.
  auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, pe.data() + at, 4);
    return v;
  };
  auto u16 = [&](std::size_t at) { return u32(at) & 0xFFFF; };
  // The word at 0x3C leads to the PE signature. The section table follows the 4-byte signature,
  // the 20-byte file header and the optional header, whose size stands at nt + 20.
  const std::size_t nt = u32(0x3C), sections = nt + 24 + u16(nt + 20);
  for (std::uint32_t i = 0; i < u16(nt + 6); ++i) {
    // A section header has 40 bytes, with the RVA at 12, the size in the file at 16 and the file
    // offset at 20. For a section at RVA 0x2000 stored at 0x600, RVA 0x2010 gives 0x610. The size
    // in the file is used because bytes that exist only in memory have no offset.
    const std::size_t s = sections + 40 * i;
    if (rva >= u32(s + 12) && rva < u32(s + 12) + u32(s + 16)) return u32(s + 20) + rva - u32(s + 12);
  }
  // No section holds the RVA; the caller checks for this before it writes at the offset.
  return std::string::npos;
}

TEST(Library, UnsoundFilesAreRefusedBeforeLoadingAndLoaderErrorsExplained) {
  const std::string dir = folder("unsound"), good = slurp(broken("none"));
  std::uint32_t importRva;
  // The optional header starts 24 bytes after the signature, and in a 32-bit file the RVA of the
  // import directory lies 104 bytes into it.
  std::memcpy(&importRva,
              good.data() + *reinterpret_cast<const std::uint32_t*>(good.data() + 0x3C) + 24 + 104, 4);
  const std::size_t descriptor = fileOffset(good, importRva);
  ASSERT_NE(descriptor, std::string::npos);
  // Three damaged copies of one good library, so that each differs from a loadable file by a
  // single fault. The first 1024 bytes keep the headers but lose section data that they promise.
  std::string lookup = good, truncated = good.substr(0, 1024), dependency = good;
  const std::uint32_t outside = 0x7FFFFFF0;
  // The first field of an import descriptor is the RVA of its lookup table; the new value points
  // far beyond the image.
  std::memcpy(&lookup[descriptor], &outside, 4);
  const std::size_t name = dependency.find("msvcrt.dll");
  ASSERT_NE(name, std::string::npos);
  // One letter is exchanged, giving mzvcrt.dll. The length stays the same, so no offset in the
  // file moves.
  dependency[name + 1] = 'z';
  spit(dir + "\\lookup.dll", lookup);
  spit(dir + "\\truncated.dll", truncated);
  spit(dir + "\\dependency.dll", dependency);
  spit(dir + "\\s.csv", "IN1\n1\n");
  struct Case {
    const char* file;
    const char* message;
  } cases[] = {
      {"lookup.dll", "lookup.dll: a PE file whose import lookup table lies outside the image"},
      {"truncated.dll", "truncated.dll: a PE file whose sections extend past the end of the file"},
      {"dependency.dll",
       "dependency.dll: cannot be loaded: it needs mzvcrt.dll, which is neither beside it nor in the system "
       "folders"},
  };
  for (const auto& c : cases) {
    const std::string path = dir + "\\" + c.file;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"info", path}, {"run", path, dir + "\\s.csv"}, {"bench", path}, {"validate", path}}) {
      const Result r = blockhost(args);
      // This copy is well formed, and its fault appears only when Windows looks for the DLL it
      // needs. The other two are already refused on reading the file, by validate as well.
      const bool loads = std::string(c.file) == "dependency.dll";
      if (args[0] == "validate" && loads) {
        // validate reads the file and takes it; its checks then fail on loading.
        EXPECT_EQ(r.code, 1u);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        continue;
      }
      EXPECT_EQ(r.code, 2u) << c.file << " " << args[0];
      EXPECT_NE(r.err.find(c.message), std::string::npos) << args[0] << ": " << r.err;
      EXPECT_EQ(lines(r.err), 1u) << r.err;
    }
  }
}

// Pin names that must be quoted, a character beyond ASCII and a control
// character; file names and a folder beyond ASCII.
TEST(Library, TextIsUtf8InEveryOutput) {
  // The name holds an a with dots and a euro sign, two and three bytes in UTF-8. The program is
  // copied there too, so its own path, the library's and the scenario's all go beyond ASCII.
  const std::string dir = folder("Ordner_\xC3\xA4_\xE2\x82\xAC");
  copy(g_blockhost, dir + "\\blockhost.exe");
  const std::string self = dir + "\\blockhost.exe", library = dir + "\\caf\xC3\xA9.dll";
  copy(broken("names"), library);
  const std::string output = "St\xC3\xB6rung, \"neu\"";
  // Quoted as CSV wants it, with inner quotes doubled: the field stands for Ein,"A" followed by
  // the control character 7.
  spit(dir + "\\szenario_\xC3\xA4.csv", "\"Ein,\"\"A\"\"\x07\"\n1\n2\n");

  const Result v = runIn("", self, {"validate", library});
  EXPECT_EQ(v.code, 0u) << v.out << v.err;
  EXPECT_NE(v.out.find("10 passed, 0 failed"), std::string::npos) << v.out;

  const Result j = runIn("", self, {"info", library, "--json"});
  ASSERT_EQ(j.code, 0u) << j.err;
  EXPECT_NE(j.out.find("\"Ein,\\\"A\\\"\\u0007\""), std::string::npos)
      << j.out;                                    // the control character escaped
  const auto json = nlohmann::json::parse(j.out);  // throws on text that is not UTF-8
  EXPECT_EQ(json["library"], library);
  EXPECT_EQ(json["pins"][0]["input"], "Ein,\"A\"\x07");
  EXPECT_EQ(json["pins"][0]["output"], output);

  const Result r = runIn("", self,
                         {"run", library, dir + "\\szenario_\xC3\xA4.csv", "-o", dir + "\\aus_\xC3\xA4.csv",
                          "--plot", dir + "\\bild_\xC3\xA4.svg", "--bits", output});
  ASSERT_EQ(r.code, 0u) << r.err;
  const std::string csv = slurp(dir + "\\aus_\xC3\xA4.csv");
  EXPECT_EQ(csv, "\"St\xC3\xB6rung, \"\"neu\"\"\"\n1\n2\n");
  // The header reads back to the pin's name.
  std::FILE* f = host::openFile(dir + "\\aus_\xC3\xA4.csv", "rb");
  ASSERT_NE(f, nullptr);
  // The host's own reader takes the header back, so the quoting on output is held to the rules
  // that a scenario is read by.
  host::CsvReader reader(f);
  std::vector<host::CsvField> header;
  ASSERT_TRUE(reader.next(header));
  std::fclose(f);
  ASSERT_EQ(header.size(), 1u);
  EXPECT_EQ(header[0].text, output);
  const std::string svg = slurp(dir + "\\bild_\xC3\xA4.svg");
  EXPECT_NE(svg.find(">caf\xC3\xA9.dll: szenario_\xC3\xA4.csv<"), std::string::npos) << svg;
  EXPECT_NE(svg.find("St\xC3\xB6rung, &quot;neu&quot; bits"), std::string::npos) << svg;
  // XML 1.0 has no way to write this control character, not even as a reference, so the plot must
  // leave it out; the label then ends at the quote.
  EXPECT_EQ(svg.find('\x07'), std::string::npos);
  EXPECT_NE(svg.find(">Ein,&quot;A&quot;<"), std::string::npos) << svg;
}

TEST(Faults, ACrashOrAHangIsOneLineAndStatus1InEveryCommand) {
  const std::string dir = folder("faults");
  spit(dir + "\\s.csv", "IN1\n1\n2\n");
  // Crash and hang are each tried through run and bench. The time limit appears in the message as
  // it was given, 1 s or 0.5 s.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"run", broken("crash"), dir + "\\s.csv", "-o", dir + "\\out.csv", "--plot", dir + "\\out.svg"},
       "broken_crash.dll: Calculate raised exception 0xC0000005 (access violation)"},
      {{"bench", broken("crash"), "--cycles", "10"},
       "broken_crash.dll: Calculate raised exception 0xC0000005"},
      {{"run", broken("hang"), dir + "\\s.csv", "-o", dir + "\\out.csv", "--timeout", "1"},
       "broken_hang.dll: Calculate did not return within 1 s"},
      {{"bench", broken("hang"), "--timeout", "0.5"},
       "broken_hang.dll: Calculate did not return within 0.5 s"},
  };
  for (const auto& c : cases) {
    const Result r = blockhost(c.args);
    EXPECT_EQ(r.code, 1u) << c.args[0] << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    // Neither a half-written CSV nor a plot may remain after a fault in the middle of a replay.
    EXPECT_EQ(listing(dir), std::vector<std::string>{"s.csv"});
  }
  const Result v = blockhost({"validate", "--timeout", "1", broken("hang")});
  EXPECT_EQ(v.code, 1u);
  EXPECT_NE(v.out.find("FAIL " + broken("hang") + " counts: Calculate did not return within 1 s\n"),
            std::string::npos)
      << v.out;
  // The ten checks still add up: a hang fails the check it happens in and does not end the report.
  EXPECT_NE(v.out.find("3 passed, 7 failed"), std::string::npos) << v.out;
  // A limit of zero is turned down as a usage error.
  EXPECT_EQ(blockhost({"validate", "--timeout", "0", broken("none")}).code, 2u);
}

std::string fuzzLibrary(const std::string& name) { return g_broken + "\\fuzz_" + name + ".dll"; }

// The field after `key` in a fuzz failure, up to the next ';' or ','.
std::string field(const std::string& line, const std::string& key) {
  const std::size_t at = line.find(key);
  if (at == std::string::npos) return "";
  const std::size_t begin = at + key.size();
  // With the key "inputs IN1=", the text "; inputs IN1=2.5, IN2=7" gives 2.5. When no separator
  // follows, the length becomes huge and substr stops at the end of the text. A missing key gave
  // an empty string above.
  return line.substr(begin, line.find_first_of(";,\n", begin) - begin);
}

// Each library misbehaves for some inputs only, which the fixed checks never
// send: validate passes their fixed checks and --fuzz finds the fault, with
// the seed, the cycle and inputs that replay it.
TEST(Fuzz, FindsFaultsThatShowForSomeInputsOnly) {
  struct Case {
    const char* library;
    const char* finding;
  } cases[] = {
      {"trap", "Calculate raised exception 0xC000008E (floating-point divide by zero)"},
      {"edi", "Calculate: EDI changed from"},
      {"x87", "Calculate: x87 tag word changed"},
      {"mxcsr", "Calculate: MXCSR changed from"},
      {"input", "Calculate wrote the input array"},
      {"past", "Calculate wrote output slot 1, past the last output"},
      {"slot", "Calculate wrote user slot 40, which it had not touched before"},
      {"state", "two instances fed the same cycles differ (hidden state)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    // Count and seed are fixed so that the fault is found in the same cycle each time.
    const Result r =
        blockhost({"validate", "--only-failed", "--fuzz", "20000", "--seed", "5", fuzzLibrary(c.library)});
    EXPECT_EQ(r.code, 1u) << r.out << r.err;
    // The ten fixed checks pass and the fuzz check is the eleventh. With --only-failed that leaves
    // two lines, the finding and the totals.
    EXPECT_NE(r.out.find("10 passed, 1 failed"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.rfind("FAIL " + fuzzLibrary(c.library) + " fuzz: ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(c.finding), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("seed 5, cycle "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("; inputs IN1="), std::string::npos) << r.out;
    EXPECT_EQ(lines(r.out), 2u) << r.out;
  }
  // The same seed finds the same cycle; the line replays with run.
  const Result first =
      blockhost({"validate", "--only-failed", "--fuzz", "20000", "--seed", "5", fuzzLibrary("trap")});
  const Result again =
      blockhost({"validate", "--only-failed", "--fuzz", "20000", "--seed", "5", fuzzLibrary("trap")});
  EXPECT_EQ(first.out, again.out);
  // Both values are taken from the printed line and passed on as text, so this also shows that the
  // line alone is enough for a replay.
  const std::string input = field(first.out, "inputs IN1="), controlWord = field(first.out, "control word ");
  ASSERT_FALSE(input.empty()) << first.out;
  spit(work("replay.csv"), "IN1\n" + input + "\n");
  // The control word is needed because the x87 raises a divide by zero as an exception only when
  // that exception is unmasked.
  const Result replay =
      blockhost({"run", fuzzLibrary("trap"), work("replay.csv"), "--control-word", controlWord});
  EXPECT_EQ(replay.code, 1u) << replay.err;
  EXPECT_NE(replay.err.find("Calculate raised exception 0xC000008E"), std::string::npos) << replay.err;
  // No seed is given here, so the default has to find the fault too. The replay gives no control
  // word: a changed EDI shows without one.
  const Result edi = blockhost({"validate", "--only-failed", "--fuzz", "20000", fuzzLibrary("edi")});
  spit(work("replay_edi.csv"), "IN1\n" + field(edi.out, "inputs IN1=") + "\n");
  const Result ediReplay = blockhost({"run", fuzzLibrary("edi"), work("replay_edi.csv")});
  EXPECT_EQ(ediReplay.code, 1u) << ediReplay.err;
  EXPECT_NE(ediReplay.err.find("Calculate: EDI changed from"), std::string::npos) << ediReplay.err;
}

TEST(Bench, RefusesCyclesThatDoNotFitAndRunsALibraryWithoutPins) {
  // Just below the range, negative, just above it, too large for 64 bits, and a number in exponent
  // form. Each gets the same message about the range.
  for (const char* cycles : {"0", "-5", "1000000001", "99999999999999999999", "1e3"}) {
    const Result r = blockhost({"bench", broken("none"), "--cycles", cycles});
    EXPECT_EQ(r.code, 2u) << cycles;
    EXPECT_NE(r.err.find("--cycles: Value "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" not in range 1 to 1000000000"), std::string::npos) << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
  }
  const Result r = blockhost({"bench", broken("no_pins"), "--cycles", "1000"});
  EXPECT_EQ(r.code, 0u) << r.err;
  // Without pins there is nothing to copy, and the comparison must cope with a size of zero.
  EXPECT_NE(r.out.find("copy of the 0 bytes it reads and writes"), std::string::npos) << r.out;
}

// The varied workload is what a host sends: mostly valid readings that
// wander, some of 320 or more, an occasional NaN, values over the 32-bit
// range with and without fractions; the same from the same seed.
TEST(Bench, VariedInputsAreARealisticMixtureFromTheirSeed) {
  const auto sets = host::variedInputs(32, 1);
  // 64 sets of 32 inputs make the 2048 values that the bounds below are measured against.
  ASSERT_EQ(sets.size(), 64u);
  EXPECT_EQ(sets, host::variedInputs(32, 1));
  EXPECT_NE(sets, host::variedInputs(32, 2));
  int nan = 0, limit = 0, below = 0, wide = 0, whole = 0, fraction = 0;
  for (const auto& set : sets)
    for (const auto& v : set) {
      // Comparisons with a NaN are false, so without this step it would be counted as below the
      // limit and as a fraction.
      if (!frame::isOrdered(v)) {
        ++nan;
        continue;
      }
      const long double x = frame::toLongDouble(v);
      x >= 320 ? ++limit : ++below;
      if (x > 2000 || x < -2000) ++wide;
      // The cast drops the fraction: 21 equals its truncation and 21.5 does not. The values must
      // lie within the range of long long for this to work.
      x == static_cast<long double>(static_cast<long long>(x)) ? ++whole : ++fraction;
    }
  // The groups overlap: each ordered value counts as limit or below, again as whole or fraction,
  // and perhaps as wide. Of 2048 values more than 1536 must lie below 320 and more than 1024 have
  // a fraction, while more than 64 reach the limit, over one per set on average.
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
  // The 32 inputs and 33 outputs at ten bytes make 650, so the 1290 take in more than the pins.
  EXPECT_NE(r.out.find("a copy of the 1290 bytes it reads and writes"), std::string::npos) << r.out;
  EXPECT_EQ(lines(r.out), 2u) << r.out;
  // A library that reads the clock: its own cost with the read redirected, and the read's.
  const Result d = blockhost({"bench", dll("DeviationHold"), "--cycles", "2000", "--inputs", "varied"});
  ASSERT_EQ(d.code, 0u) << d.err;
  EXPECT_NE(d.out.find("(its clock read redirected to a stub)"), std::string::npos) << d.out;
  EXPECT_NE(d.out.find(": GetLocalTime "), std::string::npos) << d.out;
  // Choosing one workload must leave out the line of the other.
  EXPECT_EQ(d.out.find("constant inputs: Calculate"), std::string::npos) << d.out;
}

}  // namespace

int main(int argc, char** argv) {
  // GoogleTest removes its own options from argc and argv, so this must come before the count: the
  // program name and five paths make 6.
  testing::InitGoogleTest(&argc, argv);
  if (argc != 6) {
    std::fprintf(stderr, "usage: blockhost_tests BLOCKHOST DLL_DIR BROKEN_DIR BLOCKS_DIR WORK_DIR\n");
    return 2;
  }
  g_blockhost = host::windowsPath(argv[1]);
  g_dlls = host::windowsPath(argv[2]);
  g_broken = host::windowsPath(argv[3]);
  g_blocks = host::windowsPath(argv[4]);
  // This folder is deleted with everything in it before the tests start, so the argument must name
  // one that holds nothing worth keeping.
  g_work = host::windowsPath(argv[5]);
  // A fresh folder for every run: nothing an earlier run left can decide a test.
  std::filesystem::remove_all(host::toWide(g_work));
  std::filesystem::create_directories(host::toWide(g_work));
  return RUN_ALL_TESTS();
}

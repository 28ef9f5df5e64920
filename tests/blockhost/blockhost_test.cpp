// blockhost as a user runs it: every command and error path, through the
// built program under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "frame/pin.h"
#include "host/block_library.h"
#include "host/pin_text.h"
#include "host/process.h"

namespace {

std::string g_blockhost, g_dlls, g_broken, g_blocks, g_work;

struct Result {
  DWORD code;
  std::string out, err;
};

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void spit(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

Result blockhost(const std::vector<std::string>& args) {
  std::string command = "\"" + g_blockhost + "\"";
  for (const auto& a : args) command += " \"" + a + "\"";
  const host::ProcessResult r = host::runProcess(command, 300'000);
  return {r.started ? r.exitCode : 999, r.output, r.errors};
}

std::string dll(const std::string& name) { return g_dlls + "\\" + name + ".dll"; }
std::string broken(const std::string& name) { return g_broken + "\\broken_" + name + ".dll"; }
std::string work(const std::string& name) { return g_work + "\\" + name; }

const char* const kLibraries[] = {"DeviationHold", "LimitHold16", "LimitHold20",
                                  "LimitHold32",   "Digitizer20", "Digitizer32"};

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
    EXPECT_NE(r.out.find(std::string("usage: blockhost ") + command), std::string::npos) << r.out;
  }
}

TEST(Info, ShowsPinsExportsAndImports) {
  const Result r = blockhost({"info", dll("DeviationHold")});
  ASSERT_EQ(r.code, 0u) << r.err;
  EXPECT_NE(r.out.find("9 inputs, 9 outputs"), std::string::npos);
  EXPECT_NE(r.out.find("8        \xC2\xB1"
                       "Abweich         Meldung"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("0        IN1              OUT1"), std::string::npos);
  EXPECT_NE(r.out.find("NumInputs    @5"), std::string::npos);
  EXPECT_NE(r.out.find("KERNEL32.dll"), std::string::npos);

  const Result j = blockhost({"info", dll("Digitizer20"), "--json"});
  ASSERT_EQ(j.code, 0u) << j.err;
  EXPECT_NE(j.out.find("\"inputs\": 1,"), std::string::npos);
  EXPECT_NE(j.out.find("{\"channel\": 0, \"input\": \"E\", \"output\": \"D0\"}"), std::string::npos);
  EXPECT_NE(j.out.find("{\"channel\": 19, \"output\": \"D19\"}"), std::string::npos);
  EXPECT_NE(j.out.find("{\"name\": \"SimStart\", \"ordinal\": 7}"), std::string::npos);
  EXPECT_NE(j.out.find("\"imports\": [\"KERNEL32.dll\", \"msvcrt.dll\"]"), std::string::npos) << j.out;
}

TEST(Info, NamesWhatAFileIsWhenItIsNoBlockLibrary) {
  spit(work("notes.txt"), "not a library\n");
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
  EXPECT_NE(r.out.find("70 passed, 0 failed"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("DeviationHold.dll user-slots: touches user slots 0-7, 21-28, 80"), std::string::npos);
  EXPECT_NE(r.out.find("LimitHold32.dll user-slots: touches user slots 0-31"), std::string::npos);
}

TEST(Validate, FindsEachDeliberateFaultWithItsReason) {
  struct Finding {
    const char* library;
    std::string line;
  } findings[] = {
      {"ebx", "convention: NumInputs: EBX changed from"},
      {"stack", "convention: NumOutputs: ESP changed from"},
      {"outputs", "outputs: Calculate wrote output slot(s) 1, past the last output 0"},
      {"nan", "special-values: crashed: exception 0xC0000090 (floating-point invalid operation)"},
      {"missing_export", "exports: lacks SimStop"},
      {"load", "loading: loading changed the x87 control word, status or tag word"},
  };
  for (const auto& f : findings) {
    const Result r = blockhost({"validate", "--only-failed", broken(f.library)});
    EXPECT_EQ(r.code, 1u) << f.library;
    EXPECT_NE(r.out.find("FAIL " + broken(f.library) + " " + f.line), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("ok "), std::string::npos) << "--only-failed shows ok lines: " << r.out;
  }
}

TEST(Validate, RefusesAFileThatIsNoDll) {
  spit(work("notes.txt"), "not a library\n");
  const Result r = blockhost({"validate", work("notes.txt")});
  EXPECT_EQ(r.code, 2u);
  EXPECT_NE(r.err.find("not a Windows executable"), std::string::npos) << r.err;
}

// The standard scenario of each block, replayed through its DLL and
// compared with the outputs worked out by hand.
TEST(Run, ReferenceScenariosGiveTheExpectedOutputs) {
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
    const std::string out = work(std::string(c.library) + ".csv");
    const Result r = blockhost({"run", dll(c.library), folder + "scenario.csv", "-o", out});
    ASSERT_EQ(r.code, 0u) << r.err;
    EXPECT_EQ(slurp(out), slurp(folder + c.library + ".expected.csv"));
  }
}

TEST(Run, WritesToStandardOutputAndDrawsAPlot) {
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

  const Result bits =
      blockhost({"run", dll("LimitHold32"), work("steps.csv"), "--plot", plot, "--bits", "OUT32"});
  ASSERT_EQ(bits.code, 0u) << bits.err;
  EXPECT_NE(slurp(plot).find("OUT32 bits"), std::string::npos);
  EXPECT_EQ(blockhost({"run", dll("LimitHold32"), work("steps.csv"), "--bits", "OUT99"}).code, 2u);
}

TEST(Run, BadScenariosAreNamedByFileLineAndColumnAndLeaveNoOutput) {
  struct Case {
    const char* name;
    const char* text;
    const char* message;
  } cases[] = {
      {"fields.csv", "IN1,IN2\n1,2\n3\n", "fields.csv:3:1: 1 fields, the header has 2"},
      {"cell.csv", "IN1,IN2\n1,2\n3, abc\n", "cell.csv:3:4: 'abc' is not a number"},
      {"pin.csv", "IN1,OUT1\n1,2\n", "pin.csv:1:5: unknown input pin 'OUT1'; "},
      {"twice.csv", "IN1,IN1\n1,2\n", "twice.csv:1:5: input pin 'IN1' named twice"},
      {"time.csv", "time,IN1\n2026-02-30T00:00:00.000,1\n",
       "time.csv:2:1: '2026-02-30T00:00:00.000' is not a local time"},
      {"empty.csv", "", "empty.csv: empty, no header"},
  };
  for (const auto& c : cases) {
    spit(work(c.name), c.text);
    const std::string out = work("result.csv");
    std::remove(out.c_str());
    const Result r = blockhost({"run", dll("LimitHold16"), work(c.name), "-o", out});
    EXPECT_EQ(r.code, 2u) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(exists(out)) << c.name;
    EXPECT_FALSE(exists(out + ".partial")) << c.name;
  }
  const Result r = blockhost({"run", dll("LimitHold16"), work("pin.csv")});
  EXPECT_NE(
      r.err.find("has the inputs IN1, IN2, IN3, IN4, IN5, IN6, IN7, IN8, IN9, IN10, IN11, IN12, IN13, IN14, "
                 "IN15, IN16"),
      std::string::npos)
      << r.err;
}

TEST(Run, ALibraryThatReadsTheClockAnotherWayIsRefused) {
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
  std::mt19937_64 random(7);
  std::vector<frame::PinValue> values = {frame::makePinValue(true, 0, 0), frame::makePinValue(false, 0, 1),
                                         frame::makePinValue(false, 0, 0x8000000000000001u),
                                         frame::makePinValue(false, 0x7FFF, 0xC000000000ABCDEFu),
                                         frame::makePinValue(false, 0x4007, 0x2000000000000000u)};
  for (int i = 0; i < 3000; ++i) {
    const auto se = static_cast<std::uint16_t>(random());
    values.push_back(frame::makePinValue(se & 0x8000, se & 0x7FFF, random()));
    values.push_back(
        frame::fromLongDouble(static_cast<long double>(static_cast<std::int64_t>(random())) / 1e5L));
  }
  for (const auto& v : values) {
    frame::PinValue back;
    const std::string text = host::formatPinValue(v);
    ASSERT_TRUE(host::parsePinValue(text, back)) << text;
    ASSERT_EQ(std::memcmp(back.bytes, v.bytes, 10), 0) << text;
  }
  EXPECT_EQ(host::formatPinValue(frame::fromLongDouble(21.5L)), "21.5");
  EXPECT_EQ(host::formatPinValue(frame::makePinValue(true, 0x7FFF, 0x8000000000000000u)), "-inf");
  EXPECT_EQ(host::formatPinValue(frame::makePinValue(false, 0x7FFF, 0xC000000000000000u)), "nan");
  EXPECT_EQ(host::formatPinValue(frame::makePinValue(false, 0x7FFF, 0xC000000000ABCDEFu)),
            "0x7fffc000000000abcdef");

  // Through a replay: values that pass a limit hold come out as they went in.
  spit(work("values.csv"), "IN1,IN2,IN3\n-0,1e-4940,0x0000800000000000000a\n0.1,-319.5,7\n");
  const Result r = blockhost({"run", dll("LimitHold16"), work("values.csv")});
  ASSERT_EQ(r.code, 0u) << r.err;
  EXPECT_NE(r.out.find("\n-0,1e-4940,0x0000800000000000000a,0,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n0.1,-319.5,7,0,"), std::string::npos) << r.out;
}

// The replay streams: twenty times the rows take no more memory.
TEST(Run, MemoryDoesNotGrowWithTheNumberOfRows) {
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
    EXPECT_EQ(std::sscanf(r.err.c_str(), "%zu cycles, peak working set %zu KiB", &cycles, &kib), 2) << r.err;
    return std::make_pair(cycles, kib);
  };
  const auto [shortCycles, shortKiB] = peakKiB("short");
  const auto [longCycles, longKiB] = peakKiB("long");
  EXPECT_EQ(shortCycles, 10'000u);
  EXPECT_EQ(longCycles, 200'000u);
  ASSERT_GT(shortKiB, 0u);
  std::printf("peak working set: %zu KiB for 10,000 rows, %zu KiB for 200,000 rows\n", shortKiB, longKiB);
  EXPECT_LT(longKiB, shortKiB + 2048);
}

TEST(Bench, ReportsNanosecondsPerCalculate) {
  const Result r = blockhost({"bench", dll("LimitHold32"), "--cycles", "2000"});
  ASSERT_EQ(r.code, 0u) << r.err;
  EXPECT_NE(r.out.find("Calculate "), std::string::npos);
  EXPECT_NE(r.out.find("copy of the 1290 bytes it reads and writes"), std::string::npos) << r.out;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 6) {
    std::fprintf(stderr, "usage: blockhost_tests BLOCKHOST DLL_DIR BROKEN_DIR BLOCKS_DIR WORK_DIR\n");
    return 2;
  }
  g_blockhost = host::windowsPath(argv[1]);
  g_dlls = host::windowsPath(argv[2]);
  g_broken = host::windowsPath(argv[3]);
  g_blocks = host::windowsPath(argv[4]);
  g_work = host::windowsPath(argv[5]);
  CreateDirectoryA(g_work.c_str(), nullptr);
  return RUN_ALL_TESTS();
}

// blockhost run: the reference scenarios, the output CSV and the plot, bad scenarios, values that
// read back to their bytes, streaming memory, and outputs that never replace a user's file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "frame/pin.h"
#include "host/replay/csv_reader.h"
#include "host/text/files.h"
#include "host/text/pin_text.h"
#include "host/text/utf.h"
#include "tests/host/commands/harness.h"
#include "tests/host/replay/svg_test_support.h"

namespace bhtest {
namespace {

// The reference scenario of every shipped block, replayed through its DLL
// and compared with the outputs worked out by hand.
TEST(Run, ReferenceScenariosGiveTheExpectedOutputs) {
  // Without this check an empty list would send the loop round zero times, and the test would pass
  // having replayed nothing.
  ASSERT_FALSE(blockLibraries().empty());
  for (const BlockLibrary& library : blockLibraries()) {
    // The trace adds the library's name to each failure inside this pass. An ASSERT in the loop
    // leaves the whole test, so the libraries after a failing one are not replayed in that run.
    SCOPED_TRACE(library.name);
    ASSERT_TRUE(exists(library.expected())) << "a shipped block has no " << library.expected();
    const std::string out = work(library.name + ".csv");
    const Result r = blockhost({"run", dll(library.name), library.scenario(), "-o", out});
    ASSERT_EQ(r.code, 0u) << r.err;
    // The two files are compared as whole texts, so column names, their order and the way each
    // number is written must match, not the values alone.
    const std::string expected = slurp(library.expected());
    EXPECT_EQ(slurp(out), expected);
    // The same scenario as a spreadsheet in a German locale saves it:
    // semicolons between fields and decimal commas, kept in the output.
    auto european = [](std::string text) {
      // Both exchanges happen in one pass because each depends on the other's character. "1.5,2"
      // becomes "1,5;2"; turning the points into commas first and the commas into semicolons
      // afterwards would give "1;5;2".
      for (char& ch : text) ch = ch == ',' ? ';' : ch == '.' ? ',' : ch;
      return text;
    };
    const std::string twin = work(library.name + ".semicolon.csv");
    spit(twin, european(slurp(library.scenario())));
    // This run writes over the output of the first. Were the file left as it was, it would still
    // hold commas between its fields and fail the comparison below, so no second name is needed.
    const Result t = blockhost({"run", dll(library.name), twin, "-o", out});
    ASSERT_EQ(t.code, 0u) << t.err;
    EXPECT_EQ(slurp(out), european(expected));
  }
}

// Without -o the CSV goes to standard output, and --plot writes its drawing to a file in the same
// run. The scenario feeds two of the inputs, so the columns checked here show both the fed values
// and the zeros of the rest.
TEST(Run, WritesToStandardOutputAndDrawsAPlot) {
  spit(work("steps.csv"), "IN1,IN32\n1,2\n400,3\n");
  const std::string plot = work("steps.svg");
  const Result r = blockhost({"run", dll("LimitHold32"), work("steps.csv"), "--plot", plot});
  ASSERT_EQ(r.code, 0u) << r.err;
  // The scenario has no time column, so the output starts straight with the first output's name.
  // The ten characters compared are "OUT1,OUT2,", including the second comma.
  EXPECT_EQ(r.out.substr(0, 10), "OUT1,OUT2,");
  // This is the second cycle. IN1 jumps from 1 to 400, yet OUT1 stays at 1, while IN32 passes
  // through as 3 and the last column reads 1. The line breaks at both ends of the pattern make it
  // match a whole row.
  EXPECT_NE(r.out.find("\n1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,3,1\n"),
            std::string::npos)
      << r.out;
  const std::string svg = slurp(plot);
  // Searching backwards from position 0 can match at the very start only, so this asks whether the
  // drawing begins with the tag and not whether it merely contains it.
  EXPECT_EQ(svg.rfind("<svg", 0), 0u);
  // No --bits was given, so this is the output whose bits are drawn by default. The run below
  // names another one and must then find that name in the drawing.
  EXPECT_NE(svg.find("Meldung bits"), std::string::npos);
  EXPECT_NE(svg.find(">IN1<"), std::string::npos);

  // The plot goes to the same path as before, so the search afterwards also proves that the second
  // run replaced the first drawing: the text "OUT32 bits" has to come from this run.
  const Result bits =
      blockhost({"run", dll("LimitHold32"), work("steps.csv"), "--plot", plot, "--bits", "OUT32"});
  ASSERT_EQ(bits.code, 0u) << bits.err;
  EXPECT_NE(slurp(plot).find("OUT32 bits"), std::string::npos);
  // OUT99 is no output of this library, which makes the option a usage error with status 2, as a
  // wrong column name in a scenario is.
  EXPECT_EQ(blockhost({"run", dll("LimitHold32"), work("steps.csv"), "--bits", "OUT99"}).code, 2u);
}

TEST(Run, BadScenariosAreNamedByFileLineAndColumnInOneLineAndLeaveNoOutput) {
  // With the x that its case appends this makes a field of 200001 bytes. The message must give
  // that length and quote only the beginning of the field, so that one bad cell cannot flood the
  // terminal.
  const std::string longField(200'000, '9');
  struct Case {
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
      {"line.csv", "IN1\n1\n" + std::string(host::replay::kMaxLineBytes + 1, '1') + "\n",
       "line.csv:3: a line longer than 1048576 bytes"},
      {"cr.csv", "IN1\r1\r2\r",
       "cr.csv:1:4: a carriage return inside a line; if the file's lines end in CR alone"},
      {"quote.csv", "IN1\n\"1\n", "quote.csv:2:1: a quoted field without its closing quote"},
  };
  // Positions count from 1 and point at the offending text. In cell.csv the third line is "3,
  // abc", and column 4 is the letter a, past the comma and the blank. The text of zero.csv is
  // built with an explicit length of 8, since a plain literal would end at its NUL and lose the
  // character the case is about.
  for (const auto& c : cases) {
    // Each case starts in a new empty folder, which is what lets the listing below expect exactly
    // one name. A shared folder would carry over the scenarios of earlier cases.
    const std::string dir = folder("bad");
    spit(dir + "\\" + c.name, c.text);
    const Result r = blockhost({"run", dll("LimitHold16"), dir + "\\" + c.name, "-o", dir + "\\result.csv"});
    EXPECT_EQ(r.code, 2u) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The count guards against messages broken by the scenario's own text, and the cut to 400
    // characters keeps a failing test from printing a whole oversized message.
    EXPECT_EQ(lines(r.err), 1u) << r.err.substr(0, 400);
    // Comparing the full listing, instead of asking for result.csv alone, also catches a temporary
    // file left under some other name.
    EXPECT_EQ(listing(dir), std::vector<std::string>{c.name}) << "an output was left behind";
  }
  spit(work("pin.csv"), "IN1,OUT1\n1,2\n");
  const Result pin = blockhost({"run", dll("LimitHold16"), work("pin.csv")});
  // The table's case for pin.csv stops at the semicolon, so the list of inputs is checked here.
  // Names that number on in a run are shown by their first and last, as IN1 to IN16, and not one
  // by one.
  EXPECT_NE(pin.err.find("has the inputs IN1 to IN16;"), std::string::npos) << pin.err;
}

TEST(Run, ALibraryThatReadsTheClockAnotherWayIsRefused) {
  spit(work("timed.csv"), "time,IN1\n2026-10-25T02:59:58.500,1\n");
  // The time column asks for a replay on the scenario's clock. A library that takes its time from
  // GetTickCount is refused for such a scenario with status 2, and no output file may appear, so
  // the name checked below must not be one that another step writes.
  const Result r = blockhost({"run", faulty("clock"), work("timed.csv"), "-o", work("timed.out.csv")});
  EXPECT_EQ(r.code, 2u);
  EXPECT_NE(r.err.find("reads the clock through GetTickCount"), std::string::npos) << r.err;
  EXPECT_FALSE(exists(work("timed.out.csv")));
  // Without the time column it runs on the real clock.
  spit(work("untimed.csv"), "IN1\n1\n");
  EXPECT_EQ(blockhost({"run", faulty("clock"), work("untimed.csv")}).code, 0u);
}

// Every encoding survives the text form: the replay's output reads back to
// the ten bytes the library wrote.
TEST(Run, ValuesReadBackToTheSameTenBytes) {
  // The seed is fixed and the standard defines this generator's sequence, so every run tries the
  // same values and a failure can be repeated. The first entries below are picked by hand for
  // encodings that random bits would hardly hit: negative zero, the smallest denormal, exponent 0
  // with the top mantissa bit set, a NaN with a payload, and a nonzero exponent with that top bit
  // clear.
  std::mt19937_64 random(7);
  std::vector<frame::PinValue> values = {frame::makePinValue(true, 0, 0), frame::makePinValue(false, 0, 1),
                                         frame::makePinValue(false, 0, 0x8000000000000001u),
                                         frame::makePinValue(false, 0x7FFF, 0xC000000000ABCDEFu),
                                         frame::makePinValue(false, 0x4007, 0x2000000000000000u)};
  // Each round adds two kinds of value. The first is an arbitrary bit pattern, which has the top
  // mantissa bit clear about half the time and so covers encodings that arithmetic does not
  // produce. The second is an ordinary decimal number.
  for (int i = 0; i < 3000; ++i) {
    // One 16-bit draw supplies both parts: bit 15 becomes the sign and the lower 15 bits the
    // exponent. The mantissa takes a separate draw of 64 bits.
    const auto se = static_cast<std::uint16_t>(random());
    values.push_back(frame::makePinValue(se & 0x8000, se & 0x7FFF, random()));
    // A signed 64-bit integer divided by 100000 gives magnitudes up to about 9.2e13 with a
    // fractional part, which needs many digits to read back exactly.
    values.push_back(
        frame::fromLongDouble(static_cast<long double>(static_cast<std::int64_t>(random())) / 1e5L));
  }
  for (const auto& v : values) {
    frame::PinValue back;
    const std::string text = host::text::formatPinValue(v);
    ASSERT_TRUE(host::text::parsePinValue(text, back)) << text;
    // The bytes are compared because a comparison of numbers would take -0 for 0 and would not
    // find a NaN equal to itself. Ten bytes are the whole 80-bit value.
    ASSERT_EQ(std::memcmp(back.bytes, v.bytes, 10), 0) << text;
  }
  // These pin down which form each kind of value takes. Ordinary numbers are written short,
  // infinities and the default NaN by name, and a NaN with another payload in hexadecimal: four
  // digits for sign and exponent, then sixteen for the mantissa.
  EXPECT_EQ(host::text::formatPinValue(frame::fromLongDouble(21.5L)), "21.5");
  EXPECT_EQ(host::text::formatPinValue(frame::makePinValue(true, 0x7FFF, 0x8000000000000000u)), "-inf");
  EXPECT_EQ(host::text::formatPinValue(frame::makePinValue(false, 0x7FFF, 0xC000000000000000u)), "nan");
  EXPECT_EQ(host::text::formatPinValue(frame::makePinValue(false, 0x7FFF, 0xC000000000ABCDEFu)),
            "0x7fffc000000000abcdef");

  // Through a replay: values that pass a limit hold come out as they went in.
  // The last row has no line break; a decimal of 400 digits is read as its nearest value.
  spit(work("values.csv"), "IN1,IN2,IN3\n-0,1e-4940,0x0000800000000000000a\n0.1,-319.5,7\n0." +
                               std::string(400, '3') + ",1.79e308,-1e-4950\n8,9,10");
  const Result r = blockhost({"run", dll("LimitHold16"), work("values.csv")});
  ASSERT_EQ(r.code, 0u) << r.err;
  // The value 1e-4940 lies far below the smallest double, so it survives only if the whole path
  // keeps 80 bits. The third value is given by its bytes, with exponent 0 and the top mantissa bit
  // set, and must come out in the same hexadecimal form. The zero after it is the first input
  // without a column.
  EXPECT_NE(r.out.find("\n-0,1e-4940,0x0000800000000000000a,0,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n0.1,-319.5,7,0,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n8,9,10,0,"), std::string::npos) << r.out;
  frame::PinValue third;
  ASSERT_TRUE(host::text::parsePinValue("0." + std::string(400, '3'), third));
  // Four hundred threes fall short of one third by about 3e-401, far less than half the last place
  // of an 80-bit value, so the nearest value is the one the division yields.
  EXPECT_EQ(third, frame::fromLongDouble(1.0L / 3));
}

// The replay streams: twenty times the rows take no more memory.
TEST(Run, MemoryDoesNotGrowWithTheNumberOfRows) {
  // Both scenarios are built by the same rule and have rows of much the same length, so the number
  // of rows is the difference between the two measurements. The remainders make the values change
  // from row to row while staying small.
  auto scenario = [](const std::string& name, int rows) {
    std::string text = "IN1,IN2,IN32\n";
    for (int i = 0; i < rows; ++i)
      text += std::to_string(i % 400) + ".25," + std::to_string(i % 7) + "," + std::to_string(i % 331) + "\n";
    spit(work(name), text);
  };
  scenario("short.csv", 10'000);
  scenario("long.csv", 200'000);
  // Each measured run writes a CSV and a plot as well, so a part that collected rows for either of
  // them would show up in the peak. The result is the pair of cycles and KiB that --stats reports.
  auto peakKiB = [](const char* name) {
    const Result r = blockhost({"run", dll("LimitHold32"), work(std::string(name) + ".csv"), "-o",
                                work(std::string(name) + ".out.csv"), "--plot",
                                work(std::string(name) + ".svg"), "--stats"});
    EXPECT_EQ(r.code, 0u) << r.err;
    std::size_t cycles = 0, kib = 0;
    // A return value of 2 means that both numbers were read. If the line has another form they
    // keep their zeros, and the checks after the two runs fail on them too.
    EXPECT_EQ(std::sscanf(r.err.c_str(), "%zu cycles, peak working set %zu KiB", &cycles, &kib), 2) << r.err;
    return std::make_pair(cycles, kib);
  };
  const auto [shortCycles, shortKiB] = peakKiB("short");
  const auto [longCycles, longKiB] = peakKiB("long");
  // The cycle counts show that each run went through all its rows. A replay that stopped early
  // would use little memory and would otherwise look like a success.
  EXPECT_EQ(shortCycles, 10'000u);
  EXPECT_EQ(longCycles, 200'000u);
  // Two unread figures of 0 would satisfy the comparison at the end, since 0 is less than 2048, so
  // the measurement itself is checked first.
  ASSERT_GT(shortKiB, 0u);
  std::printf("peak working set: %zu KiB for 10,000 rows, %zu KiB for 200,000 rows\n", shortKiB, longKiB);
  // The margin of 2048 KiB allows for noise between runs but not for stored rows. Keeping 320
  // bytes for each of the 190,000 additional rows, ten for each of 32 inputs, would already take
  // about 59,000 KiB.
  EXPECT_LT(longKiB, shortKiB + 2048);
}

// --timeout limits each call: a batch of thousands of calls, longer in all
// than the limit, is no hang where every call of it returns within it.
TEST(Run, ABatchMayOutlastTheTimeoutOfItsCalls) {
  std::string text = "IN1\n";
  for (int i = 0; i < 8192; ++i) text += std::to_string(i % 100) + "\n";
  spit(work("busy.csv"), text);
  // The limit is 0.2 seconds while the scenario has 8192 rows. A limit that measured the batch as
  // a whole would end this run with a failure status.
  const Result r = blockhost(
      {"run", "--timeout", "0.2", faulty("busy"), work("busy.csv"), "-o", work("busy.out.csv"), "--stats"});
  EXPECT_EQ(r.code, 0u) << r.err;
  // The check asks only for the beginning of the line, because the memory figure that follows
  // varies. It also shows that no warning came before the statistics.
  EXPECT_EQ(r.err.rfind("8192 cycles, ", 0), 0u) << r.err;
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
  // The date stands once in the label of the axis, and the marks along it carry the time of day
  // alone.
  EXPECT_NE(svg.find(">local time on 2026-03-01<"), std::string::npos);
  EXPECT_NE(svg.find(">10:00:00<"), std::string::npos);
  // M, then a vertical edge and a hold per row.
  const auto in1 = svgtest::pathVertices(svg, 0);
  // The three rows give six corners: the start at 1, along to the second row, up to 300, along to
  // the third row, down to 100, and along to the end. The indices below rest on this order, so the
  // size is asserted before they are used.
  ASSERT_EQ(in1.size(), 6u) << svg;
  // Two seconds between the last rows, one between the first: twice the width.
  EXPECT_NEAR(in1[3].first - in1[2].first, 2 * (in1[1].first - in1[0].first), 0.2);
  // The y axis of an SVG points down, so the greater value must have the smaller coordinate. A
  // drawing turned upside down would reverse both of these comparisons.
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
  // The output data.csv lies beside the scenario data.csv.partial. A program that wrote its output
  // to the target's name plus .partial would destroy the scenario it is reading, so the scenario's
  // text is compared again after the run.
  const Result ok = blockhost({"run", faulty("none"), dir + "\\data.csv.partial", "-o", dir + "\\data.csv"});
  ASSERT_EQ(ok.code, 0u) << ok.err;
  EXPECT_EQ(slurp(dir + "\\data.csv"), "OUT1\n1\n2\n");
  EXPECT_EQ(slurp(dir + "\\data.csv.partial"), scenario);
  EXPECT_EQ(slurp(dir + "\\out.csv.partial"), "mine");

  // The plot is an .svg: a scenario, a library and a reference of that name.
  const std::string same = dir + "\\same.svg", data = dir + "\\data.csv.partial", lib = faulty("none");
  spit(dir + "\\data.svg", scenario);
  copy(lib, dir + "\\lib.svg");
  spit(dir + "\\ref.csv", "OUT1\n1\n2\n");
  struct Case {
    std::string library, scenario;
    std::vector<std::string> outputs;
    const char* message;
  } cases[] = {
      {lib, data, {"-o", same, "--plot", same}, "-o names the same file as --plot"},
      {lib, data, {"-o", dir + "\\sub\\..\\data.csv.partial"}, "-o names the same file as the scenario"},
      {lib, dir + "\\data.svg", {"--plot", dir + "\\DATA.SVG"}, "--plot names the same file as the scenario"},
      {dir + "\\lib.svg", data, {"--plot", dir + "\\LIB.SVG"}, "--plot names the same file as the library"},
      {lib,
       data,
       {"-o", dir + "\\REF.CSV", "--expect", dir + "\\ref.csv"},
       "-o names the same file as --expect"},
  };
  // The table spells one file in two ways, through a folder that is stepped out of again or in
  // capitals, because Windows takes both for the same file. Comparing the arguments as text would
  // miss these, so the clash has to be found from the files the paths lead to.
  for (const auto& c : cases) {
    std::vector<std::string> args = {"run", c.library, c.scenario};
    args.insert(args.end(), c.outputs.begin(), c.outputs.end());
    const Result r = blockhost(args);
    EXPECT_EQ(r.code, 2u) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(exists(same));
    // After each refusal the inputs must still have their old contents. The cases share these
    // files, so one overwritten by an early case would also spoil the later ones.
    EXPECT_EQ(slurp(data), scenario);
    EXPECT_EQ(slurp(dir + "\\data.svg"), scenario);
    EXPECT_EQ(slurp(dir + "\\ref.csv"), "OUT1\n1\n2\n");
  }
  // The complete listing at the end shows that the refused runs created nothing: no same.svg, no
  // folder named sub and no leftover temporary.
  EXPECT_EQ(listing(dir), (std::vector<std::string>{"data.csv", "data.csv.partial", "data.svg", "lib.svg",
                                                    "out.csv.partial", "ref.csv"}));
}

// Outputs are committed together and only when the whole replay succeeded:
// an output that cannot be written is found before any work, and a library
// that fails leaves standard output as empty as every target.
TEST(Run, OutputsAreCommittedTogetherOnlyWhenTheReplaySucceeds) {
  const std::string dir = folder("commit");
  spit(dir + "\\s.csv", "IN1\n1\n2\n3\n4\n5\n");
  spit(dir + "\\keep.csv", "kept");
  // This makes a folder whose name looks like a plot file, so that the extension is accepted and
  // only the kind of the target stands in the way. The path goes through UTF-16 because on Windows
  // a path built from a narrow string is not read as UTF-8.
  std::filesystem::create_directories(std::filesystem::path(host::text::toWide(dir + "\\folder.svg")));
  struct Case {
    std::vector<std::string> outputs;
    const char* message;
  } cases[] = {
      {{"-o", dir + "\\keep.csv", "--plot", dir + "\\nodir\\x.svg"}, "nodir\\x.svg: cannot be written"},
      {{"-o", dir + "\\keep.csv", "--plot", dir + "\\folder.svg"},
       "folder.svg: cannot be written: it is a folder"},
      {{"-o", dir + "\\folder.svg"}, "folder.svg: cannot be written: it is a folder"},
  };
  for (const auto& c : cases) {
    // The library named here hangs when it is called and the limit is a generous 30 seconds. If
    // the outputs were checked only after the first call, the run would wait and then report the
    // library instead of the target.
    std::vector<std::string> args = {"run", faulty("hang"), dir + "\\s.csv", "--timeout", "30"};
    args.insert(args.end(), c.outputs.begin(), c.outputs.end());
    const Result r = blockhost(args);  // refused before the library is asked anything
    EXPECT_EQ(r.code, 2u) << c.message << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    // In the first two cases keep.csv is a target that could be written, and only the plot's is
    // not. It must keep its old text all the same, since one unusable output refuses them all.
    EXPECT_EQ(slurp(dir + "\\keep.csv"), "kept");
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"folder.svg", "keep.csv", "s.csv"}));
  }
  const Result out = blockhost({"run", faulty("exit_process"), dir + "\\s.csv"});
  // Status 1 stands for a library that failed during the replay, while a wrong argument or
  // scenario gives 2. The tests in this table of statuses rely on that difference to tell the two
  // apart.
  EXPECT_EQ(out.code, 1u) << out.err;
  EXPECT_EQ(out.out, "") << "rows of a failed replay reached standard output";
  // The same scenario with a library that completes gives all five rows. This shows that the empty
  // output above is due to the failure and not to the scenario.
  const Result ok = blockhost({"run", faulty("none"), dir + "\\s.csv"});
  EXPECT_EQ(ok.code, 0u) << ok.err;
  EXPECT_EQ(ok.out, "OUT1\n1\n2\n3\n4\n5\n");
}

// Every option is checked before any work: one line and exit status 2.
TEST(Run, OptionsAreCheckedBeforeAnyWork) {
  spit(work("opt.csv"), "IN1\n1\n");
  const std::string lib = faulty("none"), csv = work("opt.csv");
  // Several rows sit just past a limit: 18446744073709551616 is 2 to the 64th, one more than an
  // unsigned 64-bit seed can hold, 65536 is one more than a 16-bit control word, and 86400001 is
  // one millisecond more than a day. Others give an option without the one it depends on, such as
  // --start without --period or --tolerance without --expect.
  const std::vector<std::vector<std::string>> refused = {
      {"run", lib, csv, "--timeout", "nan"},
      {"run", lib, csv, "--timeout", "inf"},
      {"info", lib, "--timeout", "-1"},
      {"bench", lib, "--timeout", "0"},
      {"validate", lib, "--timeout", "86401"},
      {"validate", lib, "--fuzz", "10", "--seed", "-1"},
      {"validate", lib, "--fuzz", "10", "--seed", "18446744073709551616"},
      {"bench", lib, "--seed", "1e3"},
      {"bench", lib, "--seed", ""},
      {"run", lib, csv, "-o", ""},
      {"run", lib, csv, "--plot", ""},
      {"info", ""},
      {"run", lib, ""},
      {"run", lib, csv, "--control-word", "65536"},
      {"run", lib, csv, "--control-word", "0x12345"},
      {"run", lib, csv, "--control-word", "12ab"},
      {"run", lib, csv, "--control-word", "0X0848"},  // hex only with 0x
      {"run", lib, csv, "--period", "0"},
      {"run", lib, csv, "--period", "1.5"},
      {"run", lib, csv, "--period", "86400001"},
      {"run", lib, csv, "--period", "5", "--start", "2026-02-30 00:00"},
      {"run", lib, csv, "--start", "2026-01-01 00:00"},
      {"run", lib, csv, "--dialect", "space"},
      {"run", lib, csv, "--tolerance", "0.1"},
      {"run", lib, csv, "--expect", csv, "--tolerance", "-1"},
      {"run", lib, csv, "--expect", csv, "--rel", "inf"},
      {"run", lib, csv, "--expect", csv, "--rel", "nan"},
      {"run", lib, csv, "--expect", ""},
      {"run", lib, csv, "-o", work("opt.out.csv"), "--expect", work("opt.out.csv")},
      {"run", lib, csv, "--plot", work("opt.png")},
      // Output files before any work: a library that would hang in loading is never loaded.
      {"run", faulty("loading_hang"), csv, "--plot", folder("a folder")},
      {"run", faulty("loading_hang"), csv, "-o", work("no folder\\out.csv")},
  };
  // The wording of the messages is not compared, so a row that is refused for some other reason
  // passes as well. A new row should therefore be valid in everything except the one argument it
  // is about.
  for (const auto& args : refused) {
    std::string line;
    // Quoting each argument keeps an empty one visible in a failure message, where it appears as
    // two quotes with nothing between them.
    for (const auto& a : args) line += " '" + a + "'";
    const Result r = blockhost(args);
    EXPECT_EQ(r.code, 2u) << line << ": " << r.err;
    EXPECT_EQ(lines(r.err), 1u) << line << ": " << r.err;
    EXPECT_EQ(r.out, "") << line;
  }
  // The counterpart of the refused seed: 18446744073709551615 is the greatest value 64 bits hold
  // and must be accepted. The pattern "^counts$" narrows the checks by name.
  EXPECT_EQ(
      blockhost({"validate", "--include", "^counts$", "--fuzz", "10", "--seed", "18446744073709551615", lib})
          .code,
      0u);
  // A control word in decimal is decimal: 2120 is 0x0848, which unmasks the
  // zero-divide exception that faulty_fuzz_trap raises on -2.
  spit(work("trap.csv"), "IN1\n-2\n");
  // In the x87 control word bit 2 masks the zero-divide exception. 0x0848 has bits 3, 6 and 11 set
  // and bit 2 clear, so a division by zero traps. This pair cannot show that decimal is read as
  // decimal, since 0x2120 has bit 2 clear too; the 2623 that follows the loop does show it.
  for (const char* word : {"2120", "0x0848"}) {
    const Result r = blockhost({"run", faulty("fuzz_trap"), work("trap.csv"), "--control-word", word});
    EXPECT_EQ(r.code, 1u) << word << ": " << r.err;
    // 0xC000008E is the code Windows gives a floating-point division by zero, so the message
    // proves that the control word was in force during the call.
    EXPECT_NE(r.err.find("Calculate raised exception 0xC000008E"), std::string::npos) << r.err;
  }
  // 2623 is 0x0A3F, every exception masked; read as hex, 0x2623 would unmask zero-divide.
  EXPECT_EQ(blockhost({"run", faulty("fuzz_trap"), work("trap.csv"), "--control-word", "2623"}).code, 0u);
}

// What the files people have bring: a column to leave out, inputs without
// a column, no clock for a library that reads one; and what a user is told.
TEST(Run, WarnsOfWhatItGoesOnDespiteAndSimulatesAClock) {
  spit(work("notes.csv"), "IN1,Notes\n1,hello\n");
  const Result refused = blockhost({"run", faulty("none"), work("notes.csv")});
  EXPECT_EQ(refused.code, 2u);
  EXPECT_NE(refused.err.find(":1:5: unknown input pin 'Notes'; "), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("; --ignore 'Notes' leaves the column out\n"), std::string::npos) << refused.err;
  // Once ignored, the column is not read as pin values either, since "hello" would be refused as a
  // number. The empty error output shows that leaving a column out by request is not worth a
  // warning.
  const Result ignored = blockhost({"run", faulty("none"), work("notes.csv"), "--ignore", "Notes"});
  EXPECT_EQ(ignored.code, 0u) << ignored.err;
  EXPECT_EQ(ignored.out, "OUT1\n1\n");
  EXPECT_EQ(ignored.err, "");

  spit(work("few.csv"), "IN2,IN16\n1,2\n");
  const Result missing = blockhost({"run", dll("LimitHold16"), work("few.csv")});
  EXPECT_EQ(missing.code, 0u) << missing.err;
  // Sixteen inputs less IN2 and IN16 leave 14. IN1 stands alone, and the thirteen from IN3 to IN15
  // number on and are shown as one range.
  EXPECT_EQ(missing.err, "blockhost: warning: " + work("few.csv") +
                             ": no column for 14 inputs (IN1, IN3 to IN15): 0 on every cycle\n");

  spit(work("untimed.csv"), "IN1\n1\n1\n1\n");
  // The output of this run depends on the computer's clock, so only the status and the warning are
  // compared.
  const Result real = blockhost({"run", faulty("clock_lookup"), work("untimed.csv")});
  EXPECT_EQ(real.code, 0u);
  EXPECT_EQ(real.err, "blockhost: warning: " + faulty("clock_lookup") + " read the clock, and " +
                          work("untimed.csv") +
                          " has no time column: it ran on this computer's clock; --period MS gives it a "
                          "simulated one\n");
  // The start is given in the German form and comes out in the ISO form. Each of the three rows
  // advances the clock by 500 ms, so the last falls on midnight.
  const Result simulated = blockhost({"run", faulty("clock_lookup"), work("untimed.csv"), "--period", "500",
                                      "--start", "24.10.2026 23:59:59"});
  EXPECT_EQ(simulated.code, 0u) << simulated.err;
  EXPECT_EQ(simulated.err, "");
  // The library's output is the milliseconds since midnight: 23:59:59 is 86399 seconds, hence
  // 86399000. The third cycle is in the next day, where the date moves on and the count starts
  // again at 0.
  EXPECT_EQ(simulated.out,
            "time,OUT1\n2026-10-24T23:59:59.000,86399000\n2026-10-24T23:59:59.500,86399500\n"
            "2026-10-25T00:00:00.000,0\n");
  const Result fromDefault =
      blockhost({"run", faulty("clock_lookup"), work("untimed.csv"), "--period", "250"});
  // Without --start the simulated clock begins at midnight on 1 January 2026. Only the first two
  // rows are compared, which is enough to show the start and the step.
  EXPECT_EQ(fromDefault.out.rfind("time,OUT1\n2026-01-01T00:00:00.000,0\n2026-01-01T00:00:00.250,250\n", 0),
            0u)
      << fromDefault.out;
  spit(work("timed_period.csv"), "time,IN1\n2026-01-01 00:00,1\n");
  // A scenario with a time column already determines the time of each cycle, so giving a period as
  // well would leave two answers and is refused.
  const Result both = blockhost({"run", faulty("clock_lookup"), work("timed_period.csv"), "--period", "250"});
  EXPECT_EQ(both.code, 2u);
  EXPECT_NE(
      both.err.find("the time column sets the clock; --period and --start are for a scenario without one"),
      std::string::npos)
      << both.err;
}

// The scenario's clock reaches a library that looks GetLocalTime up at run
// time, and one that imports it from "kernel32.dll" in lower case.
TEST(Run, TheScenariosClockReachesEveryWayOfReadingTheLocalTime) {
  spit(work("lookup.csv"), "time,IN1\n2026-03-01T10:00:00.250,1\n2026-03-01T23:59:59.999,1\n");
  const Result lookup = blockhost({"run", faulty("clock_lookup"), work("lookup.csv")});
  ASSERT_EQ(lookup.code, 0u) << lookup.err;
  // Ten hours are 36000 seconds, and with the 250 ms of the first row that makes 36000250. The
  // second row is the last millisecond of the day, 86399999.
  EXPECT_EQ(lookup.out, "time,OUT1\n2026-03-01T10:00:00.250,36000250\n2026-03-01T23:59:59.999,86399999\n");
  const Result other = blockhost({"run", faulty("clock_lookup_other"), work("lookup.csv")});
  // A different clock function is refused even when it is looked up at run time, just as one that
  // the library imports is.
  EXPECT_EQ(other.code, 2u) << other.err;
  EXPECT_NE(other.err.find("reads the clock through GetSystemTime"), std::string::npos) << other.err;

  std::string lower = slurp(dll("DeviationHold"));
  const std::size_t name = lower.find("KERNEL32.dll");
  ASSERT_NE(name, std::string::npos);
  // The new name has the same 12 characters as the old one. A PE file refers to its parts by
  // position, so a replacement of another length would shift everything behind it and break the
  // file.
  lower.replace(name, 12, "kernel32.dll");
  const std::string lowerDll = work("LowerCase.dll");
  spit(lowerDll, lower);
  for (const BlockLibrary& library : blockLibraries())
    if (library.name == "DeviationHold") {
      const Result r = blockhost({"run", lowerDll, library.scenario()});
      ASSERT_EQ(r.code, 0u) << r.err;
      // The expected outputs belong to the times in the scenario. A library whose import was
      // passed over because of its lower case would see the real clock and give other values.
      EXPECT_EQ(r.out, slurp(library.expected())) << "the library kept the real clock";
    }
}

// Text edits of a CSV, line by line: the field `field` of line `line`
// (1-based, the header line 1) set to `text`.
std::string withField(const std::string& csv, std::size_t line, std::size_t field, const std::string& text,
                      char separator = ',') {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < csv.size();) {
    const std::size_t end = csv.find('\n', at);
    // For a last line without a line feed, end is npos and the length becomes huge; substr then
    // stops at the end of the text, so that line is taken whole.
    lines.push_back(csv.substr(at, end - at));
    at = end == std::string::npos ? csv.size() : end + 1;
  }
  // at() throws if the line does not exist, so a wrong number in a test shows itself at once.
  std::string& l = lines.at(line - 1);
  std::size_t begin = 0;
  // Fields count from 0, unlike lines, so in a CSV with a time column field 2 is OUT2. The line
  // must have at least that many separators, because npos + 1 wraps to 0 and the search would go
  // back to the start of the line. Quotes are not understood.
  for (std::size_t i = 0; i < field; ++i) begin = l.find(separator, begin) + 1;
  // The last field has no separator behind it, and npos as the length then replaces everything up
  // to the end of the line. A carriage return there would be lost, which is why callers edit the
  // text first and convert its line ends afterwards.
  l.replace(
      begin,
      l.find(separator, begin) == std::string::npos ? std::string::npos : l.find(separator, begin) - begin,
      text);
  std::string out;
  for (const auto& each : lines) out += each + "\n";
  return out;
}

// As a spreadsheet in a German locale saves it, with CR LF line ends.
std::string european(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    // As one choice per character, a point that has become a comma is not looked at again. Each
    // character maps to one character, so columns in the messages stay the same in both dialects.
    out += c == ',' ? ';' : c == '.' ? ',' : c;
  }
  return out;
}

// --expect: every output of every cycle against a reference, found by name
// in whatever form the reference has, exact to the ten bytes unless a
// tolerance says otherwise; one line per output that differs, a summary,
// and exit status 1; a reference that does not fit is a usage error.
TEST(Run, ExpectComparesEveryOutputOfEveryCycleWithAReference) {
  const std::string dir = folder("expect");
  const std::string timed = dir + "\\timed.csv", untimed = dir + "\\untimed.csv";
  spit(timed,
       "time,IN1,IN2\n2026-03-01T10:00:00.000,1,2\n2026-03-01T10:00:00.500,400,3\n"
       "2026-03-01T10:00:01.000,5,-0\n2026-03-01T10:00:01.500,0x7fffc000000000abcdef,7\n");
  spit(untimed, "IN1\n1\n0x7fffc000000000abcdef\n-0\n");
  // LimitHold16 supplies the cases with 17 outputs, and the other library those with a single
  // output that repeats its input. Within this test the name copy is this path and hides the
  // harness function of the same name.
  const std::string hold = dll("LimitHold16"), copy = faulty("none");
  // The references as the libraries write them.
  const Result holdRun = blockhost({"run", hold, timed});
  ASSERT_EQ(holdRun.code, 0u) << holdRun.err;
  const std::string base = holdRun.out;
  // The positions and values in the table below were worked out for exactly this output, so the
  // test stops here if it looks different.
  ASSERT_EQ(base.substr(0, 30), "time,OUT1,OUT2,OUT3,OUT4,OUT5,");
  ASSERT_NE(base.find("\n2026-03-01T10:00:01.000,5,-0,0,"), std::string::npos) << base;
  const std::string copied = "OUT1\n1\n0x7fffc000000000abcdef\n-0\n";
  ASSERT_EQ(blockhost({"run", copy, untimed}).out, copied);
  std::string reversed;  // the columns in another order
  {
    std::vector<std::string> rows;
    // The step to the next row relies on every row ending in a line feed. Without the last one,
    // find would return npos, the position would wrap to 0 and the loop would not end.
    for (std::size_t at = 0; at < base.size(); at = base.find('\n', at) + 1) {
      const std::string line = base.substr(at, base.find('\n', at) - at);
      std::vector<std::string> fields;
      // Letting f reach the length of the line keeps an empty last field; the loop ends when f is
      // set one beyond it.
      for (std::size_t f = 0; f <= line.size();
           f = line.find(',', f) == std::string::npos ? line.size() + 1 : line.find(',', f) + 1)
        fields.push_back(line.substr(f, line.find(',', f) - f));
      // The time column stays first and the outputs follow from last to first: time, Meldung,
      // OUT16 and so on down to OUT1.
      reversed += fields[0];
      for (std::size_t i = fields.size() - 1; i > 0; --i) reversed += "," + fields[i];
      reversed += "\n";
    }
  }
  const std::string outputs = "OUT1 to OUT16, Meldung";
  const std::string ref = dir + "\\ref.csv";
  // The standard output must equal out as a whole, whereas err is looked for behind the program's
  // name in the error output. An empty err means that no message about a file of this folder is
  // expected.
  struct Case {
    const char* what;
    std::string library, scenario, reference;
    std::vector<std::string> args;
    DWORD status;
    std::string out, err;
  } cases[] = {
      {"equal", hold, timed, base, {}, 0, "all 17 outputs as in " + ref + " in 4 cycles\n", ""},
      {"columns in another order",
       hold,
       timed,
       reversed,
       {},
       0,
       "all 17 outputs as in " + ref + " in 4 cycles\n",
       ""},
      {"another dialect and line ends",
       hold,
       timed,
       european(base),
       {},
       0,
       "all 17 outputs as in " + ref + " in 4 cycles\n",
       ""},
      {"one value off",
       hold,
       timed,
       withField(base, 3, 2, "3.5"),
       {},
       1,
       ref +
           ":3:27: 'OUT2' leaves the reference at cycle 1, 2026-03-01T10:00:00.500: 3 where the reference "
           "has "
           "3.5; 1 of 4 cycles differs, the largest difference 0.5\n1 of 17 outputs differs from " +
           ref + " in 1 of 4 cycles\n",
       ""},
      {"one value off in another dialect",
       hold,
       timed,
       european(withField(base, 3, 2, "3.5")),
       {},
       1,
       ref +
           ":3:27: 'OUT2' leaves the reference at cycle 1, 2026-03-01T10:00:00.500: 3 where the reference "
           "has "
           "3.5; 1 of 4 cycles differs, the largest difference 0.5\n1 of 17 outputs differs from " +
           ref + " in 1 of 4 cycles\n",
       ""},
      {"two outputs off, one twice",
       hold,
       timed,
       withField(withField(withField(base, 2, 1, "1.25"), 4, 1, "6"), 5, 17, "0"),
       {},
       1,
       ref +
           ":2:25: 'OUT1' leaves the reference at cycle 0, 2026-03-01T10:00:00.000: 1 where the reference "
           "has "
           "1.25; 2 of 4 cycles differ, the largest difference 1\n" +
           ref +
           ":5:57: 'Meldung' leaves the reference at cycle 3, 2026-03-01T10:00:01.500: 1 where the reference "
           "has 0; 1 of 4 cycles differs, the largest difference 1\n2 of 17 outputs differ from " +
           ref + " in 3 of 4 cycles\n",
       ""},
      {"off within the tolerance",
       hold,
       timed,
       withField(base, 3, 2, "3.5"),
       {"--tolerance", "0.5"},
       0,
       "all 17 outputs as in " + ref + " in 4 cycles, within 0.5 + 0 times the reference\n",
       ""},
      {"off within the tolerance and the relative one",
       hold,
       timed,
       withField(base, 3, 2, "3.5"),
       {"--tolerance", "0.25", "--rel", "0.1"},
       0,
       "all 17 outputs as in " + ref + " in 4 cycles, within 0.25 + 0.1 times the reference\n",
       ""},
      {"off beyond the tolerance",
       hold,
       timed,
       withField(base, 3, 2, "3.5"),
       {"--tolerance", "0.25"},
       1,
       ref +
           ":3:27: 'OUT2' leaves the reference at cycle 1, 2026-03-01T10:00:00.500: 3 where the reference "
           "has "
           "3.5; 1 of 4 cycles differs, the largest difference 0.5\n1 of 17 outputs differs from " +
           ref + " in 1 of 4 cycles, within 0.25 + 0 times the reference\n",
       ""},
      // The difference is worked out to the 64 bits of the values: at 53
      // it would read 3.
      {"a difference of all 64 bits",
       copy,
       untimed,
       withField(copied, 2, 0, "-2.0000000000000000002"),
       {},
       1,
       ref +
           ":2:1: 'OUT1' leaves the reference at cycle 0: 1 where the reference has -2.0000000000000000002; "
           "1 of 3 cycles differs, the largest difference 3.0000000000000000002\n1 of 1 output differs "
           "from " +
           ref + " in 1 of 3 cycles\n",
       ""},
      {"-0 against 0",
       copy,
       untimed,
       withField(copied, 4, 0, "0"),
       {},
       1,
       ref +
           ":4:1: 'OUT1' leaves the reference at cycle 2: -0 where the reference has 0; 1 of 3 cycles "
           "differs, "
           "the largest difference 0\n1 of 1 output differs from " +
           ref + " in 1 of 3 cycles\n",
       ""},
      {"-0 against 0, numbers compared",
       copy,
       untimed,
       withField(copied, 4, 0, "0"),
       {"--tolerance", "0"},
       0,
       "all 1 output as in " + ref + " in 3 cycles, within 0 + 0 times the reference\n",
       ""},
      {"a NaN payload",
       copy,
       untimed,
       withField(copied, 3, 0, "0x7fffc000000000abcdee"),
       {"--rel", "1"},
       1,
       ref +
           ":3:1: 'OUT1' leaves the reference at cycle 1: 0x7fffc000000000abcdef where the reference has "
           "0x7fffc000000000abcdee; 1 of 3 cycles differs, none of them between two numbers\n1 of 1 output "
           "differs from " +
           ref + " in 1 of 3 cycles, within 0 + 1 times the reference\n",
       ""},
      {"the default NaN",
       copy,
       untimed,
       withField(copied, 3, 0, "nan"),
       {},
       1,
       ref +
           ":3:1: 'OUT1' leaves the reference at cycle 1: 0x7fffc000000000abcdef where the reference has "
           "nan; 1 of 3 cycles differs, none of them between two numbers\n1 of 1 output differs from " +
           ref + " in 1 of 3 cycles\n",
       ""},
      {"a missing column",
       hold,
       timed,
       withField(base, 1, 2, "OUTX"),
       {},
       2,
       "",
       ref + ":1: the columns are not the outputs of " + hold +
           ": no column for OUT2; no output named OUTX (" + hold + " has the outputs " + outputs + ")"},
      {"fewer rows",
       hold,
       timed,
       base.substr(0, base.rfind('\n', base.size() - 2) + 1),
       {},
       2,
       "",
       ref + ": 3 rows, fewer than the cycles of the scenario: cycle 3 (line 5 of the scenario) has none"},
      {"more rows",
       copy,
       untimed,
       copied + "5\n",
       {},
       2,
       "",
       ref + ":5: a row beyond the scenario's 3 cycles"},
      {"another time",
       hold,
       timed,
       withField(base, 3, 0, "2026-03-01T10:00:00.600"),
       {},
       2,
       "",
       ref + ":3:1: the time '2026-03-01T10:00:00.600' is not that of cycle 1, '2026-03-01T10:00:00.500' "
             "(line 3 "
             "of the scenario): the reference is of another scenario"},
      {"a time column for cycles without one",
       copy,
       untimed,
       "time,OUT1\n2026-01-01 00:00,1\n",
       {},
       2,
       "",
       ref + ":1:1: a time column, but the scenario's cycles have no time"},
      {"a value that is not one",
       copy,
       untimed,
       withField(copied, 2, 0, "x"),
       {},
       2,
       "",
       ref + ":2:1: 'x' is not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    spit(ref, c.reference);
    std::vector<std::string> args = {"run", c.library, c.scenario, "--expect", ref};
    // The tolerance cases differ by 0.5 against a reference of 3.5. A bound of exactly 0.5 accepts
    // it, 0.25 does not, and 0.25 plus a tenth of the reference makes 0.6 and does.
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = blockhost(args);
    EXPECT_EQ(r.code, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    // The error output need not be empty: the scenario for LimitHold16 feeds two of its inputs,
    // and the warning about the others is still printed. That warning goes on with "warning:"
    // after the program's name, so only a message that begins with a path in this folder counts as
    // an error.
    if (c.err.empty())
      EXPECT_EQ(r.err.find("blockhost: " + dir), std::string::npos) << r.err;
    else
      EXPECT_NE(r.err.find("blockhost: " + c.err), std::string::npos) << r.err;
    EXPECT_EQ(slurp(ref), c.reference) << "the reference was changed";
  }
  // UTF-16 with its mark, as another program may save the reference.
  std::string wide = "\xFF\xFE";
  // Putting a zero byte after each character gives little-endian UTF-16, matching the mark FF FE.
  // This holds only for ASCII text, which these outputs are.
  for (char ch : european(base)) wide += ch, wide += '\0';
  spit(ref, wide);
  const Result utf16 = blockhost({"run", hold, timed, "--expect", ref});
  EXPECT_EQ(utf16.code, 0u) << utf16.err;
  EXPECT_EQ(utf16.out, "all 17 outputs as in " + ref + " in 4 cycles\n");
  // Two versions of a library: the old one's output is the new one's reference; -o still writes the CSV.
  const Result old = blockhost({"run", copy, untimed, "-o", dir + "\\old.csv"});
  ASSERT_EQ(old.code, 0u) << old.err;
  const Result now =
      blockhost({"run", copy, untimed, "-o", dir + "\\new.csv", "--expect", dir + "\\old.csv"});
  EXPECT_EQ(now.code, 0u) << now.err;
  // With --expect the verdict takes the place of the CSV on standard output, and -o sends the rows
  // to a file in the same run. Both have to be right here.
  EXPECT_EQ(now.out, "all 1 output as in " + dir + "\\old.csv in 3 cycles\n");
  EXPECT_EQ(slurp(dir + "\\new.csv"), copied);
}

// Hints that lead the right way: each what a user tried, and what they are told.
TEST(Run, HintsLeadTheRightWay) {
  const std::string dir = folder("hints");
  // An empty scenario means that the library's own path is passed in its place. The expected err
  // is part of a message, and an empty one matches anything.
  struct Case {
    const char* what;
    std::string scenario;
    std::vector<std::string> args;
    std::string library;
    DWORD status;
    std::string out, err;  // out "*": not looked at
  } cases[] = {
      {"tabs",
       "IN1\tIN2\n1.5\t2\n",
       {},
       dll("LimitHold16"),
       0,
       "OUT1\tOUT2\tOUT3\tOUT4\tOUT5\tOUT6\tOUT7\tOUT8\tOUT9\tOUT10\tOUT11\tOUT12\tOUT13\tOUT14\tOUT15\tOUT16"
       "\tMeldung\n"
       "1.5\t2\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\n",
       "IN3"},
      {"tabs with decimal commas",
       "IN1\n1\n2,5\n",
       {"--dialect", "tab"},
       faulty("none"),
       0,
       "OUT1\n1\n2,5\n",
       ""},
      {"tabs told, where a comma would split",
       "IN1\n1,5\n",
       {"--dialect", "tab"},
       faulty("none"),
       0,
       "OUT1\n1,5\n",
       ""},
      {"commas told, where a decimal comma would be guessed",
       "IN1\n1,5\n",
       {"--dialect", "comma"},
       faulty("none"),
       2,
       "",
       ":2:3: 2 fields, the header has 1\n"},
      {"a spreadsheet's trailing separator", "IN1;\n1,5;\n2;\n", {}, faulty("none"), 0, "OUT1\n1,5\n2\n", ""},
      {"a time column under another name",
       "Zeit;IN1\n24.10.2026 23:59:50,5;1\n",
       {},
       faulty("none"),
       2,
       "",
       ":1:1: unknown input pin 'Zeit'; its first value '24.10.2026 23:59:50,5' is a local time, and the "
       "time "
       "column's header is time: rename it so, or --ignore 'Zeit' leaves the column out (and the library "
       "then "
       "runs on this computer's clock, or --period's)\n"},
      {"a time column left out, for a library that reads the clock",
       "Zeit;IN1\n24.10.2026 23:59:50,5;1\n",
       {"--ignore", "Zeit"},
       faulty("clock_lookup"),
       0,
       "*",
       " has no time column (its first column 'Zeit', left out by --ignore, holds times; headed time, it "
       "would "
       "set the clock): it ran on this computer's clock; --period MS gives it a simulated one\n"},
      {"a library given as the scenario",
       "",
       {},
       faulty("none"),
       2,
       "",
       ": a Windows executable, not a CSV file; run takes the library first: blockhost run LIB SCENARIO\n"},
      {"a plot that is not an SVG",
       "IN1\n1\n",
       {"--plot", dir + "\\plot.png"},
       faulty("none"),
       2,
       "",
       "--plot takes the name of an SVG drawing, ending in .svg, not '"},
      {"a time axis without times",
       "IN1\n1\n",
       {"--plot", dir + "\\plot.svg", "--x", "time"},
       faulty("none"),
       2,
       "",
       "--x time: " + dir + "\\s.csv has no time column, and no --period gives its cycles a time\n"},
      {"a time axis on a simulated clock",
       "IN1\n1\n",
       {"--plot", dir + "\\plot.svg", "--x", "time", "--period", "5"},
       faulty("none"),
       0,
       "time,OUT1\n2026-01-01T00:00:00.000,1\n",
       ""},
      {"a start with milliseconds",
       "IN1\n1\n2\n",
       {"--period", "1000", "--start", "2026-01-01T00:00:00.250"},
       faulty("none"),
       0,
       "time,OUT1\n2026-01-01T00:00:00.250,1\n2026-01-01T00:00:01.250,2\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A drawing from an earlier case is removed so that each case starts without one. Where there
    // is none, remove simply returns false.
    std::filesystem::remove(std::filesystem::path(host::text::toWide(dir + "\\plot.svg")));
    const std::string scenario = c.scenario.empty() ? c.library : dir + "\\s.csv";
    // Writing is skipped when the scenario is the library itself, since spit would otherwise
    // overwrite the DLL that later cases load.
    if (!c.scenario.empty()) spit(scenario, c.scenario);
    std::vector<std::string> args = {"run", c.library, scenario};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = blockhost(args);
    EXPECT_EQ(r.code, c.status) << r.err;
    if (c.out != "*") {
      EXPECT_EQ(r.out, c.out);  // "*": a clock that is not the test's
    }
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // For the cases with an empty err this is the only check on the error output: the search above
    // succeeds at position 0 for an empty string, and at most one line may have been written.
    EXPECT_LE(lines(r.err), 1u) << r.err;
  }
}

}  // namespace
}  // namespace bhtest

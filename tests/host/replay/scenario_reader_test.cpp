// Scenarios as the reader sees them, and the output CSV the replay writes
// for them: in the scenario's own dialect, line ends, encoding and mark,
// each value from its own ten bytes.
#include "host/replay/scenario_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/replay/sinks/csv_sink.h"
#include "tests/harness.h"

namespace {

using namespace test;

// A file of the test's own: tests may run side by side in processes of their own.
std::string scenarioFile(const std::string& text) {
  // The path holds the running test's name, so this can only be called from inside a test; outside
  // one there is no current test to ask. Each call in the same test overwrites the file of the
  // call before, so a reader must be done with one scenario before the next is written.
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string path = testing::TempDir() + test->name() + "_echo.csv";
  // The stream is a temporary that closes at the end of this statement, so the bytes are in the
  // file before a reader opens it. Binary mode keeps CR LF, NUL and encoded bytes as the test
  // gives them.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// What a run of echo() needs besides the scenario. The two lists pair up by position, since the
// values read for the inputs are handed on unchanged as the outputs: IN1 comes out under OUT1.
// They must therefore be equally long.
struct Echo {
  std::vector<std::string> inputs = {"IN1", "IN2"}, outputs = {"OUT1", "OUT2"};
  host::replay::ScenarioOptions options;
  std::vector<std::string> missing;
};

// Replays the scenario's rows without a library: each output is the input
// on its channel. Returns what the CSV sink wrote, or the error.
std::string echo(const std::string& text, Echo e = {}) {
  // The reader opens first because the sink's begin() needs the layout that the reader has found.
  // Output and error come back through the same string, so a case that fails unexpectedly shows
  // its message in the comparison.
  host::replay::ScenarioReader reader;
  std::string error, written;
  if (!reader.open(scenarioFile(text), e.inputs, "echo.dll", e.options, error)) return error;
  // The comma expression appends the bytes and then yields true, which tells the sink that the
  // write succeeded. The lambda holds `written` by reference, so that string has to outlive the
  // sink.
  host::replay::CsvSink sink([&](const std::string& bytes) { return written += bytes, true; }, e.outputs,
                             host::text::writeError("echo.csv: cannot be written"));
  // One value per input pin, not per column. A pin without a column keeps its zero, which is why a
  // scenario with IN2 alone comes out with 0 under OUT1.
  std::vector<PinValue> in(e.inputs.size());
  host::replay::ScenarioCycle cycle;
  host::text::Failure failure;
  if (!sink.begin(reader.layout(), failure)) return failure.message;
  host::replay::ReadOutcome read;
  while ((read = reader.next(cycle, in, error)) == host::replay::ReadOutcome::Row)
    if (!sink.add(cycle, in, in, failure)) return failure.message;
  // The loop stops at the end and at an error alike, so the two are told apart here. On an error
  // the rows already written are dropped and only the message is returned.
  if (read == host::replay::ReadOutcome::Error) return error;
  if (!sink.end(failure)) return failure.message;
  return written;
}

// For instance, "time;IN2" has a semicolon in its header, so the decimal mark is a comma: 3,25 is
// read as one value and written as 3,25 again. The time goes out as the text it came in as, ",500"
// included, and its header is written "time" whatever its case in the scenario.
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
      // Tabs, with either decimal mark; a time's own marks are not the file's.
      {"IN1\tIN2\n1.5\t-2\n", "OUT1\tOUT2\n1.5\t-2\n"},
      {"time\tIN2\n24.10.2026 23:59:50,5\t3,25\n", "time\tOUT1\tOUT2\n24.10.2026 23:59:50,5\t0\t3,25\n"},
      // A spreadsheet's trailing separator: the empty last header is no column.
      {"IN1;IN2;\n1;2;\n3;4\n", "OUT1;OUT2\n1;2\n3;4\n"},
      {"IN1;;\n1;;\n", "OUT1;OUT2\n1;0\n"},
      // Line ends and the mark as the scenario has them.
      {"\xEF\xBB\xBFIN1,IN2\r\n1,2\r\n", "\xEF\xBB\xBFOUT1,OUT2\r\n1,2\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(echo(c.scenario), c.output) << c.scenario;
}

TEST(ScenarioReader, WritesTheOutputInTheEncodingItRead) {
  Echo names;
  // Pin names are UTF-8, whatever the file's encoding. The literal is split because A and b are
  // hex digits and would otherwise be taken into the \xB1 escape.
  names.inputs = {
      "\xC2\xB1"
      "Abweich",
      "IN2"};
  names.outputs = {"Meldung \xE2\x82\xAC", "OUT2"};  // the euro sign is 0x80 in code page 1252
  EXPECT_EQ(echo("\xB1"
                 "Abweich;IN2\r\n1,5;2\r\n",
                 names),
            "Meldung \x80;OUT2\r\n1,5;2\r\n");
  // ASCII as UTF-16 in both byte orders, with and without a mark: the
  // output has the scenario's order and mark in every row.
  auto utf16 = [](const std::string& ascii, bool little, bool mark) {
    // Good for ASCII only, as the high byte is fixed at zero: 'I' becomes 49 00 in little-endian
    // order and 00 49 in big-endian. The brace form builds a string of exactly two characters, so
    // the NUL is kept.
    std::string out = mark ? (little ? "\xFF\xFE" : "\xFE\xFF") : "";
    for (char c : ascii) out += little ? std::string{c, '\0'} : std::string{'\0', c};
    return out;
  };
  // Without a mark, the byte order has to be told from the text itself. Only IN2 has a column
  // here, so OUT1 is 0 in both rows.
  for (bool little : {true, false})
    for (bool mark : {true, false})
      EXPECT_EQ(echo(utf16("IN2\r\n3\r\n-4\r\n", little, mark)),
                utf16("OUT1,OUT2\r\n0,3\r\n0,-4\r\n", little, mark))
          << little << mark;
}

TEST(ScenarioReader, ColumnsLeftOutMissingPinsAndASimulatedClock) {
  // The fields of ignored columns are never read as numbers, or "hello" would be an error. "time
  // 2" is an ordinary name, not the time column.
  Echo ignoring;
  ignoring.options.ignore = {"Notes", "time 2"};
  EXPECT_EQ(echo("IN2,Notes,time 2\n5,hello,x\n", ignoring), "OUT1,OUT2\n0,5\n");

  // An input without a column does not make open() fail; the reader lists such pins in the order
  // of the library's inputs.
  host::replay::ScenarioReader reader;
  std::string error;
  ASSERT_TRUE(reader.open(scenarioFile("IN2\n1\n"), {"IN1", "IN2", "IN3"}, "echo.dll", error)) << error;
  EXPECT_EQ(reader.missingInputs(), (std::vector<std::string>{"IN1", "IN3"}));

  // The first cycle is at startMs and each later one a period after it: 1'767'225'599'500 + 500 is
  // 1'767'225'600'000, midnight of the new year. The output gets a time column although the
  // scenario has none.
  Echo clocked;
  clocked.options.periodMs = 500;
  clocked.options.startMs = 1'767'225'599'500;  // 2025-12-31T23:59:59.500
  EXPECT_EQ(echo("IN1\n1\n2\n3\n", clocked),
            "time,OUT1,OUT2\n2025-12-31T23:59:59.500,1,0\n2026-01-01T00:00:00.000,2,0\n"
            "2026-01-01T00:00:00.500,3,0\n");
  // The told separator brings the decimal comma with it, so "1,5" stays one field.
  Echo told;
  told.options.separator = ';';
  EXPECT_EQ(echo("IN1\n1,5\n", told), "OUT1;OUT2\n1,5;0\n");
}

TEST(ScenarioReader, NamesTheFileLineAndColumnOfWhatItCannotRead) {
  // Two cases need options: a period given beside a time column, and an ignored name that the
  // header does not have.
  Echo clocked;
  clocked.options.periodMs = 100;
  Echo ignoring;
  ignoring.options.ignore = {"Notes"};
  // Columns count from 1. With too many fields the error points at the first one beyond the
  // header, so the third field of "1,2,3" is at column 5; with too few it points at column 1. An
  // empty header is left out only at the end of the line; between two names it is an unknown pin
  // ''. The executable's bytes are passed with their length, 8, because a plain literal would end
  // at its first NUL, after three.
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
      {"IN1\tIN2\n1,5\t2\n3.5\t1\n",
       "_echo.csv:3:1: '3.5' has a decimal point, but this file separates fields with tabs and writes "
       "decimals "
       "with a comma",
       {}},
      {"IN1;IN2;\n1;2;\n1;2;5\n", "_echo.csv:3:5: '5' in a column without a header", {}},
      {"IN1;IN2;\n1\n", "_echo.csv:2:1: 1 fields, the header has 3", {}},
      {"IN1;;IN2\n1;;2\n", "_echo.csv:1:5: unknown input pin ''", {}},
      // A time column under another name: the hint says what the time column is called.
      {"Zeit;IN1\n24.10.2026 23:59:50,5;1\n",
       "_echo.csv:1:1: unknown input pin 'Zeit'; its first value '24.10.2026 23:59:50,5' is a local time, "
       "and "
       "the time column's header is time: rename it so, or --ignore 'Zeit' leaves the column out (and the "
       "library then runs on this computer's clock, or --period's)",
       {}},
      {"Notes,IN1\n1,1\n",
       "_echo.csv:1:1: unknown input pin 'Notes'; echo.dll has the inputs IN1, IN2; --ignore 'Notes' leaves "
       "the column out",
       {}},
      {std::string("MZ\x90\0\x03\0\0\0", 8),
       "_echo.csv: a Windows executable, not a CSV file; run takes the library first: blockhost run LIB "
       "SCENARIO",
       {}},
  };
  for (const auto& c : cases) {
    // The expected text is searched for rather than compared whole, because the message starts
    // with the path of the temporary directory and several expectations stop before its end.
    const std::string result = echo(c.scenario, c.options);
    EXPECT_NE(result.find(c.error), std::string::npos) << result;
  }
  // A file that cannot be opened is reported by open() itself, before any call to next().
  host::replay::ScenarioReader reader;
  std::string error;
  EXPECT_FALSE(reader.open(testing::TempDir() + "no such folder/s.csv", {"IN1"}, "echo.dll", error));
  EXPECT_NE(error.find("s.csv: cannot be opened: no such file or directory"), std::string::npos) << error;
}

// A first column of times left out by --ignore is told, so that a run can
// say the library did not get them as its clock.
TEST(ScenarioReader, TellsOfATimeColumnLeftOut) {
  // The first row decides. In the first case its value is a time, and the nonsense in the second
  // row does not take that back; in the second case "hello" comes first, and the time after it no
  // longer counts.
  struct Case {
    std::string scenario, ignore, ignored;
  } cases[] = {
      {"Zeit,IN1\n24.10.2026 23:59:50,1\n2026-10-24 nonsense,2\n", "Zeit", "Zeit"},
      {"Notes,IN1\nhello,1\n24.10.2026 23:59:50,1\n", "Notes", ""},
      {"IN1,Zeit\n1,24.10.2026 23:59:50\n", "Zeit", ""},  // not the first column
  };
  for (const auto& c : cases) {
    host::replay::ScenarioReader reader;
    host::replay::ScenarioOptions options;
    options.ignore = {c.ignore};
    std::string error;
    ASSERT_TRUE(reader.open(scenarioFile(c.scenario), {"IN1"}, "echo.dll", options, error)) << error;
    // Nothing is known right after open(), so a caller has to ask once rows have been read.
    EXPECT_EQ(reader.ignoredTimes(), "");
    std::vector<PinValue> in(1);
    host::replay::ScenarioCycle cycle;
    // The body is empty because only reading to the end matters. The loop also stops at an error,
    // hence the check of `error` after it.
    while (reader.next(cycle, in, error) == host::replay::ReadOutcome::Row) {
    }
    EXPECT_EQ(error, "") << c.scenario;
    EXPECT_EQ(reader.ignoredTimes(), c.ignored) << c.scenario;
  }
}

// The end and an error are told apart, and an error is told once and then
// again at every later call.
TEST(ScenarioReader, TellsARowTheEndAndAnErrorApart) {
  using host::replay::ReadOutcome;
  // open() succeeds in every case, since the faults lie in the rows. The good row "2" after the
  // bad "x" is never handed out: an error is final. The unclosed quote is reported only when its
  // own row is reached, after the good row before it.
  struct Case {
    std::string scenario;
    std::vector<ReadOutcome> reads;
  } cases[] = {
      {"IN1\n1\n2\n", {ReadOutcome::Row, ReadOutcome::Row, ReadOutcome::End, ReadOutcome::End}},
      {"IN1\n", {ReadOutcome::End}},
      {"IN1\n1\nx\n2\n", {ReadOutcome::Row, ReadOutcome::Error, ReadOutcome::Error}},
      {"IN1\n1\n\"2\n", {ReadOutcome::Row, ReadOutcome::Error, ReadOutcome::Error}},
      {"IN1,IN2\n1\n", {ReadOutcome::Error}},
  };
  for (const auto& c : cases) {
    host::replay::ScenarioReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(scenarioFile(c.scenario), {"IN1", "IN2"}, "echo.dll", error)) << error;
    std::vector<PinValue> in(2);
    host::replay::ScenarioCycle cycle;
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
      // The same string goes into every call, so this also shows that a repeated error fills it
      // again and that rows and the end leave it empty.
      EXPECT_EQ(reader.next(cycle, in, error), c.reads[i]) << c.scenario << " read " << i;
      EXPECT_EQ(error.empty(), c.reads[i] != ReadOutcome::Error)
          << c.scenario << " read " << i << ": " << error;
    }
  }
}

// Names as libraries may have them: ones that need quotes, that a
// spreadsheet would run as formulas, that would read back as the time
// column, or that look like the apostrophe that guards those.
const std::vector<std::string>& awkwardNames() {
  // The round trip below puts rules on this list. The names must differ, as column i is expected
  // to lead to pin i, and each must exist in code page 1252, one of the encodings written. The
  // names outside ASCII must stay: without them a file in that code page would have the same bytes
  // as one in UTF-8.
  static const std::vector<std::string> names = {"time",
                                                 "l\nf",
                                                 "crlf\r\nx",
                                                 "cr\rx",
                                                 "trail ",
                                                 "  ",
                                                 " lead",
                                                 "tab\t",
                                                 "\tlead",
                                                 "a,b",
                                                 "a;b",
                                                 "q\"q",
                                                 "\"",
                                                 "=cmd|' /C calc'!A0",
                                                 "=1+1",
                                                 "+OUT",
                                                 "-OUT",
                                                 "@OUT",
                                                 "'=x",
                                                 "''+y",
                                                 "'time",
                                                 "TIME",
                                                 "Time ",
                                                 "'",
                                                 "'x",
                                                 "x'",
                                                 "\r=1",
                                                 "\xE2\x82\xAC",
                                                 "\xC2\xB1"
                                                 "Abweich",
                                                 "OUT"};
  return names;
}

TEST(ScenarioReader, HeaderNamesReadBackAsThemselves) {
  for (const auto& name : awkwardNames()) {
    // A name that already looks guarded gets a second apostrophe: "'=x" is written as "''=x" and
    // reads back as "'=x". Read as it stands, "'=x" is the guarded form of "=x" and loses its
    // apostrophe, whereas "'x" keeps it, because "x" needs no guard.
    EXPECT_EQ(host::replay::pinName(host::replay::headerText(name)), name) << name;
    // A field that is not the guarded form of a name is the name itself.
    EXPECT_EQ(host::replay::pinName(name),
              name.size() > 1 && name[0] == '\'' && host::replay::headerText(name.substr(1)) == name
                  ? name.substr(1)
                  : name)
        << name;
  }
  // A tab or carriage return before the sign does not spare a name the guard, and "time" is
  // guarded in any mix of cases.
  for (const char* formula : {"=1+1", "+1", "-1", "@SUM(1)", "\t=1", "\r=1", "time", "TiMe", "'=1", "'time"})
    EXPECT_EQ(host::replay::headerText(formula), std::string("'") + formula) << formula;
  // A space before the sign does, as does a sign further in. An apostrophe alone, or before a
  // harmless name, is left as it is.
  for (const char* plain : {"OUT", "x=1", "times", "tim", "'", "'x", " =1", ""})
    EXPECT_EQ(host::replay::headerText(plain), plain) << plain;
}

// blockhost reads its own output CSV back to the same pins and values, in
// every dialect, encoding, mark and line end, with a time column and
// without.
TEST(ScenarioReader, ReadsItsOwnOutputBackToTheSamePins) {
  using host::text::Encoding;
  const std::vector<std::string>& names = awkwardNames();
  std::vector<PinValue> values;
  // The values differ from column to column, so swapped columns would show. Each ends in .5, so
  // the row has a decimal mark, without which a file separated by tabs could not tell its dialect.
  for (std::size_t i = 0; i < names.size(); ++i) values.push_back(pv(static_cast<long double>(i) - 2.5L));
  // Writing this as plain "nan" would lose the payload, so its bits have to survive the text.
  values[1] = frame::makePinValue(true, 0x7FFF, 0xC000000000ABCDEFu);  // a NaN with a payload
  values[2] = frame::makePinValue(true, 0, 0);                         // -0
  const host::replay::TextForm forms[] = {
      {Encoding::Utf8, false, false},    {Encoding::Utf8, true, true},    {Encoding::Cp1252, false, true},
      {Encoding::Utf16Le, true, false},  {Encoding::Utf16Be, true, true}, {Encoding::Utf16Le, false, true},
      {Encoding::Utf16Be, false, false},
  };
  // Comma goes with point and semicolon with comma, while tabs go with either mark. With 7 forms,
  // and with and without times, that makes 56 files.
  const host::replay::CsvDialect dialects[] = {{',', '.'}, {';', ','}, {'\t', '.'}, {'\t', ','}};
  for (const auto& form : forms)
    for (const auto& dialect : dialects)
      for (bool timed : {false, true}) {
        // The separator is shown as a number because a tab would be invisible in the message.
        SCOPED_TRACE(testing::Message()
                     << "encoding " << static_cast<int>(form.encoding) << ", mark " << form.byteOrderMark
                     << ", crlf " << form.crlf << ", separator " << static_cast<int>(dialect.separator)
                     << ", decimal " << dialect.decimal << ", timed " << timed);
        // The layout is filled in by hand, in place of one that a reader took from a scenario.
        host::replay::ScenarioLayout layout;
        layout.timed = layout.timeColumn = timed;
        layout.dialect = dialect;
        layout.form = form;
        std::string written;
        host::replay::CsvSink sink([&](const std::string& bytes) { return written += bytes, true; }, names,
                                   host::text::writeError("out.csv: cannot be written"));
        host::text::Failure failure;
        host::replay::ScenarioCycle cycle;
        cycle.timed = timed;
        // The fraction uses the dialect's own decimal mark, so the time never contains the
        // separator.
        cycle.timeText = dialect.decimal == ',' ? "24.10.2026 23:59:50,5" : "2026-10-24T23:59:50.500";
        ASSERT_TRUE(sink.begin(layout, failure));
        ASSERT_TRUE(sink.add(cycle, {}, values, failure));
        ASSERT_TRUE(sink.end(failure));

        host::replay::ScenarioReader reader;
        std::string error;
        // The output names now serve as the input pins. No dialect is told, so the reader has to
        // find it in a header whose names themselves hold commas, semicolons, tabs and line
        // breaks.
        ASSERT_TRUE(reader.open(scenarioFile(written), names, "echo.dll", error)) << error;
        // The first pin is called "time"; without its guard, an untimed file would seem to have a
        // time column.
        EXPECT_EQ(reader.layout().timeColumn, timed);
        EXPECT_EQ(reader.layout().form.encoding, form.encoding);
        EXPECT_EQ(reader.layout().form.byteOrderMark, form.byteOrderMark);
        EXPECT_EQ(reader.layout().form.crlf, form.crlf);
        EXPECT_EQ(reader.layout().dialect.separator, dialect.separator);
        EXPECT_EQ(reader.layout().dialect.decimal, dialect.decimal);
        // The time column has no channel, so the expected list is the same with and without one.
        std::vector<unsigned> inOrder(names.size());
        for (unsigned c = 0; c < inOrder.size(); ++c) inOrder[c] = c;
        EXPECT_EQ(reader.layout().channels, inOrder);
        std::vector<PinValue> back(names.size());
        host::replay::ScenarioCycle read;
        ASSERT_EQ(reader.next(read, back, error), host::replay::ReadOutcome::Row) << error;
        EXPECT_EQ(back, values);
        if (timed) {
          EXPECT_EQ(read.timeText, cycle.timeText);
        }
        EXPECT_EQ(reader.next(read, back, error), host::replay::ReadOutcome::End) << error;
      }
}

// What LibreOffice Calc makes of the header: text, never a formula.
TEST(ScenarioReader, NoNameRunsAsAFormulaInASpreadsheet) {
  if (std::system("command -v soffice > /dev/null 2>&1") != 0)
    GTEST_SKIP()
        << "LibreOffice Calc (soffice, Debian's libreoffice-calc-nogui) is not installed: the header "
           "is not tried in a spreadsheet";
  const std::vector<std::string> names = {
      "=cmd|' /C calc'!A0", "=1+1", "+2+2", "-3+3", "@SUM(4)", "'=5+5", "time", "a,b;c", "OUT"};
  // The process id keeps parallel runs apart, and the home folder gives soffice a profile of its
  // own.
  const std::string dir = testing::TempDir() + "calc_" + std::to_string(getpid());
  std::filesystem::create_directories(dir + "/home");
  for (const char separator : {',', ';', '\t'}) {
    SCOPED_TRACE(testing::Message() << "separator " << static_cast<int>(separator));
    host::replay::ScenarioLayout layout;
    layout.dialect = {separator, separator == ';' ? ',' : '.'};
    std::string written;
    host::replay::CsvSink sink([&](const std::string& bytes) { return written += bytes, true; }, names,
                               host::text::writeError("out.csv: cannot be written"));
    host::text::Failure failure;
    // No rows are added: begin() and end() alone give a file with just the header.
    ASSERT_TRUE(sink.begin(layout, failure));
    ASSERT_TRUE(sink.end(failure));
    const std::string csv = dir + "/header.csv", fods = dir + "/header.fods";
    std::ofstream(csv, std::ios::binary) << written;
    // Otherwise a conversion that wrote nothing would be judged by the sheet of the separator
    // before.
    std::filesystem::remove(fods);
    // The filter takes the separator as its character code, 44 for a comma and 9 for a tab.
    const std::string command =
        "HOME='" + dir +
        "/home' soffice --headless --infilter='CSV:" + std::to_string(static_cast<int>(separator)) +
        ",34,76,1,,1033' --convert-to fods --outdir '" + dir + "' '" + csv + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(fods, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string sheet((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty or unread file holds no formula either, so the check after this one would pass
    // without it.
    ASSERT_NE(sheet.find("<table:table-cell"), std::string::npos) << "Calc wrote no cells";
    EXPECT_EQ(sheet.find("table:formula="), std::string::npos) << sheet;
    // Each cell holds the name behind its apostrophe, as text, which the
    // reader undoes.
    std::vector<std::string> cells;
    // Starting at the spreadsheet element passes over paragraphs that belong to the styles before
    // it. The 8 added to `at` is the length of "<text:p>".
    for (std::size_t at = sheet.find("<office:spreadsheet>");
         (at = sheet.find("<text:p>", at)) != std::string::npos;) {
      at += 8;
      std::string cell = sheet.substr(at, sheet.find("</text:p>", at) - at);
      // "&amp;" is replaced last, so that "&amp;lt;" ends as "&lt;" and is not decoded a second
      // time to "<".
      for (const auto& [entity, c] : std::vector<std::pair<std::string, std::string>>{
               {"&apos;", "'"}, {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
        for (std::size_t e; (e = cell.find(entity)) != std::string::npos;) cell.replace(e, entity.size(), c);
      cells.push_back(std::string(host::replay::pinName(cell)));
    }
    // Order and number count too: "a,b;c" has to arrive as one cell under each separator, which
    // shows that its quotes were understood.
    EXPECT_EQ(cells, names);
  }
}

}  // namespace

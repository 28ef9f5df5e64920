// blockhost's command line: every fault of it one line in our own words with
// exit status 2, the hints about a library that is no library, the help
// (wrapped between words within 100 columns, in our labels) and the version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "tests/host/commands/harness.h"

namespace bhtest {
namespace {

std::string joined(const std::vector<std::string>& args) {
  std::string line;
  for (const auto& a : args) line += " '" + a + "'";
  return line;
}

struct Refusal {
  std::vector<std::string> args;
  std::string message;  // the one line on standard error, without "blockhost: " and the line end
};

void expectRefused(const std::vector<Refusal>& cases) {
  for (const Refusal& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const Result r = blockhost(c.args);
    EXPECT_EQ(r.code, 2u);
    EXPECT_EQ(r.err, "blockhost: " + c.message + "\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST(Usage, EveryFaultOfTheCommandLineIsOneLineInOurWords) {
  const std::string lib = faulty("none"), csv = work("s.csv");
  spit(csv, "IN1\n1\n");
  const std::string top = " (blockhost --help shows the usage)",
                    info = " (blockhost info --help shows the usage)",
                    validate = " (blockhost validate --help shows the usage)",
                    run = " (blockhost run --help shows the usage)",
                    bench = " (blockhost bench --help shows the usage)";
  expectRefused({
      // No command, a word that is none, and options before the command.
      {{}, "a command is needed: info, validate, run or bench" + top},
      {{"frobnicate"}, "no command 'frobnicate'; the commands are info, validate, run and bench" + top},
      {{"help", "frobnicate"},
       "no command 'frobnicate'; the commands are info, validate, run and bench" + top},
      {{"-o", "x.csv", "run", lib, csv},
       "-o comes before the command; it is an option of run and follows its name: "
       "blockhost run LIB SCENARIO -o PATH" +
           run},
      {{"--json", "info", lib},
       "--json comes before the command; it is an option of info and follows its name: "
       "blockhost info LIB --json" +
           info},
      {{"--timeout", "5"},
       "--timeout is an option of info, validate, run and bench, and follows the command's name" + top},
      {{"--colour"}, "blockhost has no option --colour; a command's options follow its name" + top},
      {{"--version=1"}, "--version takes no value, not '1'" + top},
      // Unknown options: another command's, a slip of a letter, neither.
      {{"info", lib, "--colour"}, "info has no option --colour" + info},
      {{"info", lib, "--jsn"}, "info has no option --jsn; did you mean --json?" + info},
      {{"info", lib, "-json"}, "info has no option -json; did you mean --json?" + info},
      {{"info", lib, "-o", "x.csv"}, "-o is an option of run, not of info" + info},
      {{"info", lib, "-ox.csv"}, "-o is an option of run, not of info" + info},
      {{"bench", lib, "--fuzz", "10"}, "--fuzz is an option of validate, not of bench" + bench},
      // Arguments missing and one too many.
      {{"info"}, "info needs LIB, the block library: blockhost info LIB" + info},
      {{"run", lib}, "run needs SCENARIO, the scenario CSV: blockhost run LIB SCENARIO" + run},
      {{"info", lib, "extra"}, "info takes LIB; 'extra' is one argument too many" + info},
      {{"run", lib, csv, "extra"}, "run takes LIB and SCENARIO; 'extra' is one argument too many" + run},
      {{"info", lib, "--json", "yes"},
       "info takes LIB; 'yes' is one argument too many (--json takes no value)" + info},
      {{"info", lib, "--json=yes"}, "--json takes no value, not 'yes'" + info},
      // A value missing, given twice, out of range or of the wrong kind.
      {{"validate", lib, "--fuzz"}, "--fuzz needs a value, N: a whole number from 1 to 100000000" + validate},
      {{"run", lib, csv, "-o", "--plot", "p.svg"}, "-o needs a value, PATH: a path to a file" + run},
      {{"run", lib, csv, "--plot", "-o", "out.csv"}, "--plot needs a value, PATH: a path to a file" + run},
      {{"info", lib, "--timeout"},
       "--timeout needs a value, SECONDS: a finite number of seconds from 0.001 to 86400" + info},
      {{"validate", lib, "--include"},
       "--include needs a value, RE: run the checks whose name this regular expression finds" + validate},
      {{"run", lib, csv, "-o", "a.csv", "-o", "b.csv"},
       "-o is given twice ('a.csv' and 'b.csv') and takes one value" + run},
      {{"run", "--timeout", "5", lib, csv, "--timeout=6"},
       "--timeout is given twice ('5' and '6') and takes one value" + run},
      {{"validate", lib, "--fuzz", "0"},
       "--fuzz takes a whole number from 1 to 100000000, not '0'" + validate},
      {{"validate", lib, "--fuzz", "1.5"},
       "--fuzz takes a whole number from 1 to 100000000, not '1.5'" + validate},
      {{"bench", lib, "--cycles", "many"},
       "--cycles takes a whole number from 1 to 1000000000, not 'many'" + bench},
      {{"bench", lib, "--repeats", "1001"},
       "--repeats takes a whole number from 1 to 1000, not '1001'" + bench},
      {{"bench", lib, "--seed", "-1"},
       "--seed takes a whole number from 0 to 18446744073709551615, not '-1'" + bench},
      {{"info", lib, "--timeout", "nan"},
       "--timeout takes a finite number of seconds from 0.001 to 86400, not 'nan'" + info},
      {{"validate", lib, "--timeout", "inf"},
       "--timeout takes a finite number of seconds from 0.001 to 86400, not 'inf'" + validate},
      {{"run", lib, csv, "--x", "row"}, "--x takes time or cycle, not 'row'" + run},
      {{"bench", lib, "--inputs", "all"}, "--inputs takes constant, varied or both, not 'all'" + bench},
      {{"bench", lib, "--input", "12,5"},
       "--input takes a decimal, nan, inf or 0x and 20 hex digits, not '12,5'" + bench},
      {{"run", lib, csv, "--period", "0"},
       "--period takes a whole number of milliseconds from 1 to 86400000, not '0'" + run},
      {{"run", lib, csv, "--start", "yesterday"},
       "--start takes a local time like 2026-01-01T00:00:00.000 or 01.01.2026 00:00, not 'yesterday'" + run},
      {{"run", lib, csv, "--control-word", "0x10000"},
       "--control-word takes a control word, hex with 0x (up to 0xFFFF) or decimal (up to 65535), not "
       "'0x10000'" +
           run},
      {{"run", lib, csv, "--plot="}, "--plot takes a path to a file, not an empty value" + run},
      {{"run", lib, ""}, "SCENARIO takes a path to a file, not an empty value" + run},
  });
}

// What CLI11 is handed keeps each value with its option: values that start
// with '-', a value written into its option, an empty one, and arguments
// after "--".
TEST(Usage, ValuesAndArgumentsReachTheCommandAsGiven) {
  spit(work("two.csv"), "IN1,drop\n1,x\n2,y\n");
  const std::string out = work("two.out.csv");
  const Result r =
      blockhost({"run", "--ignore=drop", "-o" + out, "--x=cycle", "--", faulty("none"), work("two.csv")});
  EXPECT_EQ(r.code, 0u) << r.err;
  EXPECT_EQ(slurp(out), "OUT1\n1\n2\n");
  spit(work("empty.csv"), ",IN1\nx,1\n");
  const Result empty = blockhost({"run", faulty("none"), work("empty.csv"), "--ignore", ""});
  EXPECT_EQ(empty.code, 0u) << empty.err;
  EXPECT_EQ(empty.out, "OUT1\n1\n");
  // A file whose name starts with '-', after "--".
  const std::string dir = folder("dashes");
  copy(faulty("none"), dir + "\\-none.dll");
  const Result dashed = runIn(dir, blockhostPath(), {"info", "--", "-none.dll"});
  EXPECT_EQ(dashed.code, 0u) << dashed.err;
  EXPECT_EQ(dashed.out.rfind("-none.dll: 1 input, 1 output\n", 0), 0u) << dashed.out;
  const Result negative = blockhost({"bench", dll("Digitizer32"), "--cycles", "100", "--repeats", "1",
                                     "--inputs", "constant", "--input", "-inf"});
  EXPECT_EQ(negative.code, 0u) << negative.err;
  EXPECT_NE(negative.out.find(": constant inputs: Calculate "), std::string::npos) << negative.out;
}

// A folder given as the library, a text file, and a scenario where run
// takes the library.
TEST(Usage, ALibraryThatIsNoFileOrIsTextIsNamedAsSuch) {
  const std::string dir = folder("blocks"), csv = work("s.csv"), notes = work("notes.txt"),
                    wide = work("wide.csv"), bare = work("bare.csv");
  spit(csv, "time,IN1\n2026-01-01T00:00:00.000,1\n");
  spit(notes, "not a library\n");
  // "IN1\n1\n" in UTF-16, with a byte order mark and without.
  const std::string utf16(
      "I\0N\0"
      "1\0\n\0"
      "1\0\n\0",
      12);
  spit(wide, "\xFF\xFE" + utf16);
  spit(bare, utf16);
  const std::string order = "; run takes LIB then SCENARIO";
  const std::string scenario = ": looks like a scenario (text, not a Windows executable)";
  expectRefused({
      {{"info", dir}, dir + ": a folder, not a block library"},
      {{"validate", dir}, dir + ": a folder, not a block library"},
      {{"run", dir, csv}, dir + ": a folder, not a block library"},
      {{"bench", dir}, dir + ": a folder, not a block library"},
      {{"run", csv, faulty("none")}, csv + scenario + order},
      {{"run", wide, faulty("none")}, wide + scenario + order},
      {{"run", bare, faulty("none")}, bare + scenario + order},
      {{"info", notes}, notes + ": text, not a Windows executable"},
      {{"bench", csv}, csv + ": text, not a Windows executable"},
  });
  // A file that is neither text nor an executable keeps what the reader says of it.
  spit(work("binary.dll"), "\x01\x02\x03\x04\x1B");
  const Result binary = blockhost({"info", work("binary.dll")});
  EXPECT_EQ(binary.err, "blockhost: " + work("binary.dll") + ": not a Windows executable (no MZ header)\n");
}

// The count of --input against the library's inputs, as the library gives them.
TEST(Usage, InputValuesAreCountedAgainstTheLibrarysInputs) {
  expectRefused({
      {{"bench", dll("LimitHold32"), "--input", "1", "--input", "2"},
       "--input: 2 values, and " + dll("LimitHold32") +
           " has 32 inputs; give one value for every input or 32, one per input"},
      {{"bench", dll("Digitizer20"), "--input", "1", "--input", "2", "--input", "3"},
       "--input: 3 values, and " + dll("Digitizer20") + " has 1 input; give one value"},
  });
}

// A word of CLI11's own (its labels and type names) standing alone in `text`, or "".
std::string cli11Word(const std::string& text) {
  for (const char* word :
       {"TEXT", "UINT", "INT", "FLOAT", "REQUIRED", "Positionals", "SUBCOMMAND", "Subcommands",
        "Print this help", "required", "Value", "Could not convert", "not expected"}) {
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
      const std::size_t end = at + std::string(word).size();
      if ((at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]))) &&
          (end == text.size() || !std::isalnum(static_cast<unsigned char>(text[end]))))
        return word;
    }
  }
  return "";
}

// The help of a command ("" for blockhost's own), one line each.
std::vector<std::string> helpLines(const std::string& command) {
  const Result r = command.empty() ? blockhost({"--help"}) : blockhost({command, "--help"});
  EXPECT_EQ(r.code, 0u) << command;
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(r.out.substr(at, end - at));
  return lines;
}

// Every option of every command as its help lists it: without its value,
// and a switch with one.
TEST(Usage, EveryOptionOfEveryCommandSaysWhatItTakes) {
  std::size_t options = 0;
  for (const char* command : {"info", "validate", "run", "bench"}) {
    for (const std::string& line : helpLines(command)) {
      if (line.rfind("  -", 0) != 0) continue;
      const std::string entry = line.substr(2, line.find("  ", 2) - 2);  // "--cycles N", "--json"
      const std::string names = entry.substr(0, entry.find(' '));
      const std::string name = names.substr(names.find(',') + 1);  // the long one of "-h,--help"
      if (name == "--help") continue;
      ++options;
      SCOPED_TRACE(std::string(command) + " " + entry);
      const bool takesValue = entry.find(' ') != std::string::npos;
      const Result r = blockhost({command, takesValue ? name : name + "=1"});
      EXPECT_EQ(r.code, 2u);
      const std::string expected = takesValue
                                       ? name + " needs a value, " + entry.substr(entry.find(' ') + 1) + ": "
                                       : name + " takes no value, not '1'";
      EXPECT_EQ(r.err.rfind("blockhost: " + expected, 0), 0u) << r.err;
      EXPECT_EQ(lines(r.err), 1u) << r.err;
      EXPECT_EQ(cli11Word(r.err), "") << r.err;
    }
  }
  EXPECT_GT(options, 0u) << "no option found in the help";
}

// The first word of a line, after its indentation.
std::string firstWord(const std::string& line) {
  const std::size_t at = line.find_first_not_of(' ');
  return line.substr(at, line.find(' ', at) - at);
}

std::size_t indentOf(const std::string& line) { return line.find_first_not_of(' '); }

TEST(Usage, HelpIsInOurWordsAndWrapsBetweenWordsWithin100Columns) {
  for (const char* command : {"", "info", "validate", "run", "bench"}) {
    SCOPED_TRACE(command);
    const std::vector<std::string> lines = helpLines(command);
    const std::string usage = std::string("Usage: blockhost") + (*command ? " " : "") + command;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.rfind(usage, 0) == 0; }));
    for (const std::string& line : lines) {
      EXPECT_LE(line.size(), 100u) << line;
      EXPECT_EQ(cli11Word(line), "") << line;
    }
    // A line is broken only where its next word would not fit: in a
    // paragraph, and in an option's description carried on to the next line.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      const std::string &a = lines[i], &b = lines[i + 1];
      if (a.empty() || b.empty() || b.rfind("Usage:", 0) == 0 || a.back() == ':') continue;
      const std::size_t indent = indentOf(b);
      const bool paragraph = indentOf(a) == 0 && indent == 0;
      const bool description = indent > 2 && a.size() > indent && a[indent - 1] == ' ' && a[indent] != ' ';
      if (paragraph || description) {
        EXPECT_GT(a.size() + 1 + firstWord(b).size(), 100u) << "broken early:\n" << a << "\n" << b;
      }
    }
  }
  // "help" is --help, and --help wins over whatever else is wrong.
  const Result help = blockhost({"help"});
  EXPECT_EQ(help.code, 0u) << help.err;
  for (const char* command : {"info", "validate", "run", "bench"})
    EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos) << help.out;
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"help", "run"},
                                             {"run", "--timeout", "0", "--colour", "--help"},
                                             {"run", "-h", "extra", "more", "args"}}) {
    const Result r = blockhost(args);
    EXPECT_EQ(r.code, 0u) << joined(args) << r.err;
    EXPECT_EQ(r.out.rfind("replay a scenario", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("Usage: blockhost run [OPTIONS] LIB SCENARIO\n"), std::string::npos) << r.out;
  }
  const Result options = blockhost({"bench", "--help"});
  EXPECT_NE(options.out.find("\n  --cycles N                  calls per repeat (default 200000)\n"),
            std::string::npos)
      << options.out;
  EXPECT_NE(options.out.find("\n  --inputs constant|varied|both\n"), std::string::npos) << options.out;
}

TEST(Usage, VersionNamesTheCommit) {
  const Result r = blockhost({"--version"});
  EXPECT_EQ(r.code, 0u);
  // The same after a command's name, whatever else the command needs.
  for (const char* command : {"info", "validate", "run", "bench"}) {
    const Result after = blockhost({command, "--version"});
    EXPECT_EQ(after.code, 0u) << command << after.err;
    EXPECT_EQ(after.out, r.out) << command;
  }
  EXPECT_EQ(r.out.rfind("blockhost " BLOCKS_VERSION " (commit ", 0), 0u) << r.out;
  // The commit, and whether the tree it was built from had changes of its own.
  const std::string commit = r.out.substr(r.out.find("commit ") + 7);
  const bool sha = commit.find_first_not_of("0123456789abcdef") == 40;
  EXPECT_TRUE(commit == "unknown)\n" ||
              (sha && (commit.substr(40) == ")\n" || commit.substr(40) == ", modified)\n")))
      << commit;
}

}  // namespace
}  // namespace bhtest

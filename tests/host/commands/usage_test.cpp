// blockhost's command line: usage errors, help and the version.
#include <gtest/gtest.h>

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

TEST(Usage, ErrorsExitWith2AndHelpWith0) {
  EXPECT_EQ(blockhost({}).code, 2u);
  // A word that is no command, and "help", name the commands.
  const Result bogus = blockhost({"frobnicate"});
  EXPECT_EQ(bogus.code, 2u);
  EXPECT_EQ(bogus.err,
            "blockhost: no command 'frobnicate'; the commands are info, validate, run, bench "
            "(blockhost --help shows the usage)\n");
  const Result help = blockhost({"help"});
  EXPECT_EQ(help.code, 0u) << help.err;
  for (const char* command : {"info", "validate", "run", "bench"})
    EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos) << help.out;
  const Result helpRun = blockhost({"help", "run"});
  EXPECT_EQ(helpRun.code, 0u);
  EXPECT_NE(helpRun.out.find("Usage: blockhost run"), std::string::npos) << helpRun.out;
  EXPECT_EQ(blockhost({"info"}).code, 2u);
  EXPECT_EQ(blockhost({"info", dll("LimitHold16"), "--colour"}).code, 2u);
  EXPECT_EQ(blockhost({"run", dll("LimitHold16")}).code, 2u);
  EXPECT_EQ(blockhost({"bench", dll("LimitHold16"), "--cycles", "many"}).code, 2u);
  // Every help fits 100 columns.
  for (const char* command : {"", "info", "validate", "run", "bench"}) {
    const Result r = *command ? blockhost({command, "--help"}) : blockhost({"--help"});
    EXPECT_EQ(r.code, 0u) << command;
    EXPECT_NE(r.out.find(std::string("Usage: blockhost") + (*command ? " " : "") + command),
              std::string::npos)
        << r.out;
    std::size_t at = 0;
    for (std::size_t end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
      EXPECT_LE(end - at, 100u) << command << ": " << r.out.substr(at, end - at);
  }
}

// A folder given as the library, a text file, and a scenario where run
// takes the library.
TEST(Usage, ALibraryThatIsNoFileOrIsTextIsNamedAsSuch) {
  const std::string dir = folder("blocks"), csv = work("s.csv"), notes = work("notes.txt"),
                    wide = work("wide.csv");
  spit(csv, "time,IN1\n2026-01-01T00:00:00.000,1\n");
  spit(notes, "not a library\n");
  spit(wide, std::string("\xFF\xFEI\0N\0"
                         "1\0\n\0"
                         "1\0\n\0",
                         14));
  const std::string order = "; run takes LIB then SCENARIO";
  const std::string scenario = ": looks like a scenario (text, not a Windows executable)";
  expectRefused({
      {{"info", dir}, dir + ": a folder, not a block library"},
      {{"validate", dir}, dir + ": a folder, not a block library"},
      {{"run", dir, csv}, dir + ": a folder, not a block library"},
      {{"bench", dir}, dir + ": a folder, not a block library"},
      {{"run", csv, faulty("none")}, csv + scenario + order},
      {{"run", wide, faulty("none")}, wide + scenario + order},
      {{"info", notes}, notes + ": text, not a Windows executable"},
      {{"bench", csv}, csv + ": text, not a Windows executable"},
  });
  // A file that is neither text nor an executable keeps what the reader says of it.
  spit(work("binary.dll"), std::string("\x01\x02\x03\x00\x7F", 5));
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

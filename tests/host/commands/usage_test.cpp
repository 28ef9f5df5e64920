// blockhost's command line: usage errors, help and the version.
#include <gtest/gtest.h>

#include "tests/host/commands/harness.h"

namespace bhtest {
namespace {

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

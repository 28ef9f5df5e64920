// blockhost's command line: usage errors, help and the version.
#include <gtest/gtest.h>

#include "tests/host/commands/harness.h"

namespace bhtest {
namespace {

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

// The files run writes, at the commit and before it: a target that cannot be
// replaced when the commit comes puts back every target, one that cannot be
// written is refused before any work, two paths of one file are found
// whether or not it exists yet, and a run ended before its commit leaves
// no temporary file, beside the targets or in the folder for temporary
// files. (Symbolic links are made by the system's own tools: output_links.sh.)
#include "host/text/files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "host/child/process.h"
#include "host/text/utf.h"
#include "tests/host/commands/harness.h"

namespace bhtest {
namespace {

using host::text::toWide;

// A file that another program holds open without letting it be deleted or
// replaced, as a spreadsheet holds the CSV it shows.
class HeldOpen {
 public:
  explicit HeldOpen(const std::string& path)
      : h_(CreateFileW(toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                       nullptr)) {
    EXPECT_NE(h_, INVALID_HANDLE_VALUE) << path;
  }
  ~HeldOpen() { CloseHandle(h_); }

 private:
  HANDLE h_;
};

// Either output's target held open: the commit fails at it, the one before
// it is put back, and no name of the commit's own stays (its links and
// files moved aside included).
TEST(Files, ATargetThatCannotBeReplacedAtTheCommitPutsBackEveryTarget) {
  for (const char* held : {"out.svg", "out.csv"}) {
    SCOPED_TRACE(held);
    const std::string dir = folder("held");
    spit(dir + "\\s.csv", "IN1\n1\n2\n");
    spit(dir + "\\out.csv", "old csv");
    spit(dir + "\\out.svg", "old svg");
    Result r;
    {
      HeldOpen hold(dir + "\\" + held);
      r = blockhost(
          {"run", faulty("none"), dir + "\\s.csv", "-o", dir + "\\out.csv", "--plot", dir + "\\out.svg"});
    }
    EXPECT_EQ(r.code, 2u) << r.err;
    EXPECT_EQ(r.err.rfind("blockhost: " + dir + "\\" + held + ": cannot be written: ", 0), 0u) << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(slurp(dir + "\\out.csv"), "old csv");
    EXPECT_EQ(slurp(dir + "\\out.svg"), "old svg");
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"out.csv", "out.svg", "s.csv"}));
  }
}

// Outputs that cannot be written, or that name one file, are refused
// before the library is loaded (one that would hang in loading).
TEST(Files, OutputsThatCannotBeWrittenOrNameOneFileAreRefusedBeforeAnyWork) {
  const std::string dir = folder("refused");
  spit(dir + "\\s.csv", "IN1\n1\n");
  spit(dir + "\\readonly.csv", "kept");
  ASSERT_TRUE(SetFileAttributesW(toWide(dir + "\\readonly.csv").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(
      CreateHardLinkW(toWide(dir + "\\second.csv").c_str(), toWide(dir + "\\s.csv").c_str(), nullptr));
  ASSERT_TRUE(
      CreateHardLinkW(toWide(dir + "\\second.svg").c_str(), toWide(dir + "\\s.csv").c_str(), nullptr));
  const std::string verbatim = "\\\\?\\" + host::text::fromWide(host::text::fullWidePath(dir));
  struct Case {
    std::vector<std::string> outputs;
    std::string message;
  } cases[] = {
      {{"-o", dir + "\\readonly.csv"}, dir + "\\readonly.csv: cannot be written: it is read-only"},
      // New files, not there yet: by another case, by the verbatim form.
      {{"-o", dir + "\\new.svg", "--plot", dir + "\\NEW.SVG"}, "-o names the same file as --plot: "},
      {{"-o", verbatim + "\\new.svg", "--plot", dir + "\\new.svg"}, "-o names the same file as --plot: "},
      {{"-o", dir + "\\sub\\..\\new.svg", "--plot", dir + "\\New.svg"}, "-o names the same file as --plot: "},
      // A second link of the scenario is the scenario.
      {{"-o", dir + "\\second.csv"}, "-o names the same file as the scenario: "},
      {{"--plot", verbatim + "\\SECOND.SVG"}, "--plot names the same file as the scenario: "},
  };
  const auto before = listing(dir);
  for (const auto& c : cases) {
    std::vector<std::string> args = {"run", faulty("loading_hang"), dir + "\\s.csv", "--timeout", "30"};
    args.insert(args.end(), c.outputs.begin(), c.outputs.end());
    const Result r = blockhost(args);
    EXPECT_EQ(r.code, 2u) << c.message << r.err;
    EXPECT_EQ(r.err.rfind("blockhost: " + c.message, 0), 0u) << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_EQ(listing(dir), before);
  }
  EXPECT_EQ(slurp(dir + "\\readonly.csv"), "kept");
  SetFileAttributesW(toWide(dir + "\\readonly.csv").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A run ended from outside while its library hangs, before the commit: the
// targets as they were, and its temporary files gone with it, beside the
// targets and (for the CSV meant for standard output) in the folder for
// temporary files.
TEST(Files, ARunEndedBeforeItsCommitLeavesNoTemporaryFile) {
  wchar_t tempFolder[MAX_PATH + 1];
  ASSERT_GT(GetTempPathW(MAX_PATH + 1, tempFolder), 0u);
  for (const bool toStandardOutput : {false, true}) {
    SCOPED_TRACE(toStandardOutput ? "standard output" : "-o");
    const std::string dir = folder("ended");
    spit(dir + "\\s.csv", "IN1\n1\n2\n");
    spit(dir + "\\out.csv", "old csv");
    spit(dir + "\\out.svg", "old svg");
    std::vector<std::string> args = {"run", faulty("hang"), dir + "\\s.csv",  "--timeout",
                                     "60",  "--plot",       dir + "\\out.svg"};
    if (!toStandardOutput) args.insert(args.end(), {"-o", dir + "\\out.csv"});
    std::wstring line = toWide(host::child::commandLine(blockhostPath(), args));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                               nullptr, &si, &pi));
    // Its outputs exist before the library is loaded; the library then hangs.
    auto temporaries = [&] {
      std::size_t n = 0;
      for (const auto& name : listing(dir)) n += name.find(".blockhost-") != std::string::npos;
      return n;
    };
    for (int i = 0; i < 400 && temporaries() < (toStandardOutput ? 1u : 2u); ++i) Sleep(50);
    EXPECT_EQ(temporaries(), toStandardOutput ? 1u : 2u);
    Sleep(500);
    ASSERT_TRUE(TerminateProcess(pi.hProcess, 9));
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    for (int i = 0; i < 100 && temporaries() > 0; ++i) Sleep(50);
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"out.csv", "out.svg", "s.csv"}));
    EXPECT_EQ(slurp(dir + "\\out.csv"), "old csv");
    EXPECT_EQ(slurp(dir + "\\out.svg"), "old svg");
    const std::string own = ".stdout." + std::to_string(pi.dwProcessId) + "-";
    for (const auto& name : listing(host::text::fromWide(tempFolder)))
      EXPECT_EQ(name.rfind(own, 0), std::string::npos) << name << " stays in the folder for temporary files";
  }
}

}  // namespace
}  // namespace bhtest

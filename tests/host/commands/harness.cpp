/*
 * Starts the program under test as a child process and gives the tests its exit code and output,
 * along with helpers for files, paths and expected results. The paths live in globals that main
 * fills from the command line before RUN_ALL_TESTS, so the path helpers are of use only inside
 * running tests. GoogleTest expands parameterized suites earlier, in InitGoogleTest, when the
 * library list is still empty; the table of faulty libraries needs none of these globals and can
 * be read then.
 */
#include "tests/host/commands/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/checks/registry.h"
#include "host/child/process.h"
#include "host/text/files.h"
#include "host/text/utf.h"

namespace bhtest {
namespace {

std::string g_blockhost, g_dlls, g_faulty, g_work;
std::vector<BlockLibrary> g_libraries;

using host::text::fromWide;
using host::text::toWide;

}  // namespace

#define E(status, message) \
  Expectation { status, message }
// Each FAULTY row of the included table becomes one initializer, its name turned into a string by
// #name; the exports column is dropped, as the tests have no use for it.
#define FAULTY(name, exports, does, validate, fuzz, info, run, bench) \
  FaultyRow{#name, does, validate, fuzz, info, run, bench},
const std::vector<FaultyRow>& faultyRows() {
  static const std::vector<FaultyRow> rows = {
#include "tests/host/faulty/faulty_libraries.h"
  };
  return rows;
}
#undef FAULTY
#undef E

const std::vector<BlockLibrary>& blockLibraries() { return g_libraries; }
const std::string& blockhostPath() { return g_blockhost; }

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an empty
// string, so use exists() to tell the two apart.
std::string slurp(const std::string& path) {
  std::ifstream f(std::filesystem::path(toWide(path)), std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void spit(const std::string& path, const std::string& text) {
  std::ofstream f(std::filesystem::path(toWide(path)), std::ios::binary);
  f << text;
}

bool exists(const std::string& path) {
  return GetFileAttributesW(toWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A failed ASSERT_TRUE returns from this helper only; the calling test is marked failed but goes
// on. An existing target is overwritten.
void copy(const std::string& from, const std::string& to) {
  ASSERT_TRUE(CopyFileW(toWide(from).c_str(), toWide(to).c_str(), FALSE)) << from << " to " << to;
}

std::vector<std::string> listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(toWide(folder)))
    names.push_back(fromWide(e.path().filename().wstring()));
  std::sort(names.begin(), names.end());
  return names;
}

Result runIn(const std::string& folder, const std::string& program, const std::vector<std::string>& args) {
  const host::child::ProcessResult r =
      host::child::runProcess(host::child::commandLine(program, args), 300'000, folder);
  // 999 marks a program that did not start, so it cannot pass for the exit code 0, 1 or 2.
  return {r.started ? r.exitCode : 999, r.output, r.errors};
}

Result blockhost(const std::vector<std::string>& args) { return runIn("", g_blockhost, args); }

std::size_t lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::size_t defaultChecks() { return host::checks::choose(nullptr, nullptr, false).size(); }

std::string totals(std::size_t passed, std::size_t failed) {
  return std::to_string(passed) + " passed, " + std::to_string(failed) + " failed";
}

std::string dll(const std::string& name) { return g_dlls + "\\" + name + ".dll"; }
std::string faulty(const std::string& name) { return g_faulty + "\\faulty_" + name + ".dll"; }
std::string work(const std::string& name) { return g_work + "\\" + name; }

// Empties the folder on each call, so a test that loops over one name starts every turn afresh and
// loses the files of the turn before.
std::string folder(const std::string& name) {
  const std::string path = work(name);
  std::filesystem::remove_all(toWide(path));
  std::filesystem::create_directories(toWide(path));
  return path;
}

}  // namespace bhtest

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no paths, so it comes before the argument check and leaves the work
  // folder alone.
  if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  if (argc < 5) {
    std::fprintf(
        stderr,
        "usage: blockhost_tests BLOCKHOST DLL_DIR FAULTY_DIR WORK_DIR [NAME=SCENARIO=EXPECTED ...]\n");
    return 2;
  }
  bhtest::g_blockhost = host::text::windowsPath(argv[1]);
  bhtest::g_dlls = host::text::windowsPath(argv[2]);
  bhtest::g_faulty = host::text::windowsPath(argv[3]);
  // A folder of this process's own tests (CTest runs them side by side).
  std::string tests = testing::GTEST_FLAG(filter);
  // Makes the filter usable as a folder name: Bench.* becomes Bench__. The cast matters because
  // isalnum is undefined for negative char values.
  for (char& c : tests)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  bhtest::g_work = host::text::windowsPath(argv[4]) + "\\" + tests;
  for (int i = 5; i < argc; ++i) {
    const std::string row = argv[i];
    // For A=s.csv=e.csv, eq is 1 and second is 7, so the scenario is the 5 characters from 2 and
    // the expected file starts at 8.
    const std::size_t eq = row.find('='), second = row.find('=', eq + 1);
    bhtest::g_libraries.push_back({row.substr(0, eq),
                                   host::text::windowsPath(row.substr(eq + 1, second - eq - 1)),
                                   host::text::windowsPath(row.substr(second + 1))});
  }
  // A fresh folder for every run: nothing an earlier run left can decide a test.
  std::filesystem::remove_all(host::text::toWide(bhtest::g_work));
  std::filesystem::create_directories(host::text::toWide(bhtest::g_work));
  return RUN_ALL_TESTS();
}

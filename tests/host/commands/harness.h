// blockhost as a user runs it, through the built program under Wine: the
// program, the folders of the DLLs, the faulty libraries and the work, the
// block libraries the build made, and helpers for files and runs.
#pragma once

#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

namespace bhtest {

struct Result {
  DWORD code;
  std::string out, err;
};

// A shipped block library, as the build lists it: its name, its reference
// scenario and the outputs expected of it.
struct BlockLibrary {
  std::string name, scenarioPath, expectedPath;
  const std::string& scenario() const { return scenarioPath; }
  const std::string& expected() const { return expectedPath; }
};

// The faulty libraries' table, one row each (tests/host/faulty/faulty_libraries.h).
struct Expectation {
  DWORD status;
  const char* message;
};
struct FaultyRow {
  const char* name;
  const char* does;
  const char* validate;
  const char* fuzz;
  Expectation info, run, bench;
};
const std::vector<FaultyRow>& faultyRows();
inline void PrintTo(const FaultyRow& row, std::ostream* os) { *os << row.name; }

const std::vector<BlockLibrary>& blockLibraries();
const std::string& blockhostPath();

std::string slurp(const std::string& path);
void spit(const std::string& path, const std::string& text);
bool exists(const std::string& path);
void copy(const std::string& from, const std::string& to);
// The names in a folder, sorted.
std::vector<std::string> listing(const std::string& folder);

Result runIn(const std::string& folder, const std::string& program, const std::vector<std::string>& args);
Result blockhost(const std::vector<std::string>& args);

std::size_t lines(const std::string& text);

// The number of checks validate runs without --include or --fuzz, and "N
// passed, M failed" of them.
std::size_t defaultChecks();
std::string totals(std::size_t passed, std::size_t failed);

std::string dll(const std::string& name);     // a shipped DLL
std::string faulty(const std::string& name);  // a faulty library of the table
std::string work(const std::string& name);    // a file in the work folder
// A new empty folder in the work folder.
std::string folder(const std::string& name);

}  // namespace bhtest

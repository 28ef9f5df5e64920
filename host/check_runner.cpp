/*
 * Runs one check in a child process and turns what the child leaves behind into a CheckRun. The
 * parent side starts this same executable with `validate ... --child`; the child side,
 * runCheckHere, runs the check and prints a result line. The verdict rests on that line and the
 * exit status, so what the child prints and what runChild parses must change together.
 */
#include "host/check_runner.h"

#include <cstdio>

#include "host/fuzz.h"
#include "host/process.h"
#include "host/text.h"
#include "host/validate.h"
#include "host/watchdog.h"

namespace host {
namespace {

// Uses the "FAIL " prefix that runChild looks for, so the text after it becomes the detail of the
// CheckRun.
void reportAsFailure(const std::string& what) { std::printf("FAIL %s\n", what.c_str()); }

CheckRun runChild(const std::string& library, const std::string& check, double seconds,
                  const std::string& more = "") {
  const std::string limit = secondsText(seconds);
  // The child ends itself after `seconds`; this is the limit if it cannot.
  const ProcessResult r =
      runProcess("\"" + ownPath() + "\" validate \"" + library + "\" --child " + check + " " + limit + more,
                 static_cast<DWORD>(seconds * 1000) + 10'000);
  if (!r.started) return {false, false, r.startError};
  if (r.timedOut) return {true, false, "did not return within " + limit + " s"};
  std::string output = r.output;
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  // Only the last line is judged, so anything printed before it is ignored; the trailing line ends
  // had to go first, or this line would be empty.
  const std::size_t last = output.rfind('\n');
  const std::string result = last == std::string::npos ? output : output.substr(last + 1);
  // An "ok" counts only with exit status 0: a child that prints it and then dies while exiting is
  // reported as crashed. "FAIL " below is accepted with any status.
  if (r.exitCode == 0 && result.rfind("ok", 0) == 0)
    return {true, true, result.size() > 3 ? result.substr(3) : ""};
  if (result.rfind("FAIL ", 0) == 0) return {true, false, result.substr(5)};
  return {true, false, "crashed: exit status " + describeException(r.exitCode)};
}

}  // namespace

CheckRun runCheckInChild(const std::string& check, const std::string& library, double seconds) {
  return runChild(library, check, seconds);
}

CheckRun runFuzzInChild(const std::string& library, std::uint64_t cycles, std::uint64_t seed,
                        double seconds) {
  return runChild(library, "fuzz", seconds,
                  " --fuzz " + std::to_string(cycles) + " --seed " + std::to_string(seed));
}

int runCheckHere(const std::string& check, const std::string& library, double seconds, std::uint64_t cycles,
                 std::uint64_t seed) {
  watchLibraryCalls(reportAsFailure, seconds, false);
  const ConformanceCheck* fixed = nullptr;
  for (const auto& c : conformanceChecks())
    if (check == c.name) fixed = &c;
  if (!fixed && check != "fuzz") {
    std::printf("FAIL no check named %s\n", check.c_str());
    return 2;
  }
  const CheckOutcome r = fixed ? fixed->run(library) : fuzzCheck(library, cycles, seed);
  std::printf("%s %s\n", r.ok ? "ok" : "FAIL", r.detail.c_str());
  return r.ok ? 0 : 1;
}

}  // namespace host

// blockhost validate: the checks of the registry on each library, each in a
// supervised child of its own (or in this process, for a debugger), one
// line per check and the totals, or the same as JSON.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "host/checks/registry.h"
#include "host/checks/runner.h"
#include "host/commands/command.h"
#include "host/commands/options.h"
#include "host/commands/output.h"
#include "host/text/messages.h"

namespace host::commands {
namespace {

struct Options {
  std::vector<std::string> libraries;
  bool onlyFailed = false, list = false, inProcess = false, json = false;
  double timeout = kCheckSeconds;
  std::uint64_t fuzz = 0, seed = 1;
  std::string include, exclude;
} g_options;

void setUp(CLI::App& app) {
  Options& o = g_options;
  app.add_option("LIB", o.libraries, "the block libraries")->check(nonEmptyPath());
  app.add_flag("--list", o.list, "list the checks, one a line: its name, then what it finds");
  app.add_option("--include", o.include, "run the checks whose name this regular expression finds")
      ->type_name("RE");
  app.add_option("--exclude", o.exclude, "leave out the checks whose name this regular expression finds")
      ->type_name("RE");
  app.add_flag("--only-failed", o.onlyFailed, "print the failures alone");
  app.add_flag("--json", o.json, "write the results as JSON: one object per check, and the totals");
  app.add_flag("--in-process", o.inProcess,
               "run the checks in blockhost's own process, for a debugger (a crash ends blockhost)");
  timeoutOption(
      app, o.timeout,
      "seconds a call may take before it fails as a hang (a check may take ten times that, and what its "
      "cycles need)");
  app.add_option("--fuzz", o.fuzz, "also run N random cycles on each library")
      ->type_name("N")
      ->check(wholeNumberIn(1, 100'000'000));
  seedOption(app, o.seed, "the seed of the random cycles");
  app.footer(
      "--fuzz N runs N cycles of random inputs (ordinary numbers of every magnitude, now and then the "
      "special encodings), each with a random control word, preset flags and stack alignment, and checks "
      "after every call: no trap, registers, x87 state and MXCSR kept, the input array unchanged, nothing "
      "written past the outputs, no user slot written that the fixed checks did not see touched, and that "
      "two instances, and a second run after SimStart, give the same bytes. A failure names the seed, the "
      "cycle and the inputs.\n\n"
      "--include and --exclude take ECMAScript regular expressions, found anywhere in a check's name.\n\n"
      "Exit status 1 when any check fails; 2 when the options choose no check.");
}

text::ExitStatus listChecks() {
  std::string out;
  for (const checks::Check& c : checks::registry()) {
    out += std::string(c.name) + std::string(16 - std::string(c.name).size(), ' ') + c.summary;
    if (*c.parameters) out += std::string(" (") + c.parameters + ")";
    out += "\n";
  }
  return printed(out);
}

bool compiled(const std::string& pattern, const char* option, std::regex& re, text::Failure& failure) {
  try {
    re = std::regex(pattern, std::regex::ECMAScript);
    return true;
  } catch (const std::regex_error& e) {
    failure = text::usageError(std::string(option) + ": " + text::quoteField(pattern) +
                               " is not a regular expression: " + e.what());
    return false;
  }
}

text::ExitStatus run() {
  const Options& o = g_options;
  if (o.list) return listChecks();
  text::Failure failure;
  std::regex include, exclude;
  if (!o.include.empty() && !compiled(o.include, "--include", include, failure)) return report(failure);
  if (!o.exclude.empty() && !compiled(o.exclude, "--exclude", exclude, failure)) return report(failure);
  const std::vector<const checks::Check*> chosen = checks::choose(
      o.include.empty() ? nullptr : &include, o.exclude.empty() ? nullptr : &exclude, o.fuzz > 0);
  if (chosen.empty())
    return report(
        text::usageError("--include and --exclude leave no check to run (validate --list shows them)"));
  if (o.libraries.empty())
    return report(text::usageError("validate: LIB is required (blockhost validate --help)"));
  for (const auto& p : o.libraries)
    if (!libraryFile(p, false, nullptr, failure)) return report(failure);
  checks::Parameters parameters;
  if (o.fuzz > 0) parameters.cycles = o.fuzz;
  parameters.seed = o.seed;
  // Every check of every library, run a few at a time (each in a child
  // of its own), reported in order.
  struct Job {
    const std::string* library;
    const checks::Check* check;
    checks::CheckRun run;
    bool done = false;
  };
  std::vector<Job> jobs;
  for (const auto& library : o.libraries)
    for (const checks::Check* check : chosen) jobs.push_back({&library, check, {}, false});
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next++) < jobs.size();) {
      Job& j = jobs[i];
      checks::CheckRun r = o.inProcess ? checks::runHere(*j.check, *j.library, parameters)
                                       : checks::runInChild(*j.check, *j.library, parameters, o.timeout);
      std::lock_guard lock(mutex);
      j.run = std::move(r);
      j.done = true;
      finished.notify_all();
    }
  };
  std::vector<std::thread> workers;
  const unsigned parallel = o.inProcess ? 0 : std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
  for (unsigned w = 0; w < parallel; ++w) workers.emplace_back(work);
  if (o.inProcess) work();
  struct Join {
    std::vector<std::thread>& threads;
    std::atomic<std::size_t>& next;
    std::size_t end;
    ~Join() {
      next = end;  // no more jobs are started once this command ends
      for (std::thread& t : threads) t.join();
    }
  } join{workers, next, jobs.size()};

  int failed = 0, passed = 0;
  nlohmann::ordered_json results = nlohmann::ordered_json::array();
  for (Job& job : jobs) {
    {
      std::unique_lock lock(mutex);
      finished.wait(lock, [&] { return job.done; });
    }
    const checks::CheckRun& r = job.run;
    const std::string& library = *job.library;
    const checks::Check* check = job.check;
    if (!r.started)
      return report(text::usageError("cannot start a child process for the check " +
                                     std::string(check->name) + ": " + r.detail));
    r.ok ? ++passed : ++failed;
    if (r.ok && o.onlyFailed) continue;
    if (o.json) {
      results.push_back({{"library", library},
                         {"check", check->name},
                         {"status", r.ok ? "ok" : "fail"},
                         {"finding", r.detail}});
      continue;
    }
    if (!print(std::string(r.ok ? "ok  " : "FAIL") + " " + library + " " + check->name + ": " + r.detail +
               "\n") ||
        std::fflush(stdout) != 0)
      return outputFailed();
  }
  if (o.json) {
    const nlohmann::ordered_json doc = {{"results", results}, {"passed", passed}, {"failed", failed}};
    if (!print(doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n"))
      return outputFailed();
  } else if (!print(std::to_string(passed) + " passed, " + std::to_string(failed) + " failed\n")) {
    return outputFailed();
  }
  return failed ? text::ExitStatus::LibraryFailed : text::ExitStatus::Ok;
}

}  // namespace

const Command kValidate = {
    "validate", "conformance checks of the interface, each in its own process so that a crash is a finding",
    setUp, run};

}  // namespace host::commands

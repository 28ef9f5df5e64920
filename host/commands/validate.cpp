// blockhost validate: the checks of the registry on each library, each in a
// supervised child of its own that the parent drives, one line per check
// and the totals, or the same as JSON.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>

#include "host/checks/registry.h"
#include "host/checks/runner.h"
#include "host/child/protection.h"
#include "host/commands/command.h"
#include "host/commands/options.h"
#include "host/commands/output.h"
#include "host/library/exports.h"
#include "host/text/messages.h"

namespace host::commands {
namespace {

// Runs a chosen set of checks against each given library and reports passes and failures as text
// or JSON. setUp fills g_options; run then chooses the checks, turns away files that are no block
// library, and lays out one Job for each pair of library and check. runPool works through the jobs
// on a few threads and hands the results back in job order to a callback on the calling thread,
// which counts and prints. That callback ends the run early, by returning false, when a check
// could not be run or a line not printed.
struct Options {
  std::vector<std::string> libraries;
  bool onlyFailed = false, list = false, json = false;
  double timeout = kCheckSeconds;
  std::uint64_t fuzz = 0, seed = 1;
  std::string include, exclude;
} g_options;

void setUp(CLI::App& app) {
  Options& o = g_options;
  // Not marked required, because --list works without a library; blockLibraries refuses an empty
  // list for the other uses.
  app.add_option("LIB", o.libraries, "the block libraries")->check(nonEmptyPath());
  app.add_flag("--list", o.list, "list the checks, one a line: its name, then what it finds");
  app.add_option("--include", o.include, "run the checks whose name this regular expression finds")
      ->type_name("RE");
  app.add_option("--exclude", o.exclude, "leave out the checks whose name this regular expression finds")
      ->type_name("RE");
  app.add_flag("--only-failed", o.onlyFailed, "print the failures alone");
  app.add_flag("--json", o.json, "write the results as JSON: one object per check, and the totals");
  timeoutOption(app, o.timeout, "seconds a call into the library may take before it fails as a hang");
  app.add_option("--fuzz", o.fuzz, "also run N random cycles on each library")
      ->type_name("N")
      ->check(wholeNumberIn(1, 100'000'000));
  seedOption(app, o.seed, "the seed of the random cycles");
  app.footer(
      "validate --list names the checks and what each finds. Every check runs in a child process of its "
      "own, and blockhost makes every call into the library itself: a verdict rests on what blockhost saw, "
      "never on what the library's process reports.\n\n"
      "--fuzz N adds N cycles of random inputs (ordinary numbers of every magnitude, now and then the "
      "special "
      "encodings), each with a random control word, preset flags and stack alignment, two instances side by "
      "side and a second run alone; blockhost watches a sample of the cycles drawn from the seed itself, and "
      "any cycle the child names. A failure names the seed, the cycle and the inputs.\n\n"
      "--include and --exclude take ECMAScript regular expressions, found anywhere in a check's name.\n\n"
      "Exit status 1 when any check fails; 2 when the options choose no check or a file is no block library; "
      "3 when blockhost cannot run a check.");
}

text::ExitStatus listChecks() {
  std::size_t width = 0;
  // A first pass finds the longest name, so width + 2 - name.size() below cannot go under zero:
  // with names of 5 and 9 characters the short one gets 6 spaces and the long one 2.
  for (const checks::Check& c : checks::registry()) width = std::max(width, std::string(c.name).size());
  std::string out;
  for (const checks::Check& c : checks::registry()) {
    const std::string name = c.name;
    out += name + std::string(width + 2 - name.size(), ' ') + c.summary;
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

// The checks the options choose; none is a usage error.
bool chooseChecks(const Options& o, std::vector<const checks::Check*>& chosen, text::Failure& failure) {
  std::regex include, exclude;
  if (!o.include.empty() && !compiled(o.include, "--include", include, failure)) return false;
  if (!o.exclude.empty() && !compiled(o.exclude, "--exclude", exclude, failure)) return false;
  chosen = checks::choose(o.include.empty() ? nullptr : &include, o.exclude.empty() ? nullptr : &exclude,
                          o.fuzz > 0);
  if (chosen.empty())
    failure = text::usageError("--include and --exclude leave no check to run (validate --list shows them)");
  return !chosen.empty();
}

// A file that is no block library at all (it exports none of the seven)
// is refused in one line; one that lacks some is what the checks find.
bool blockLibraries(const Options& o, text::Failure& failure) {
  if (o.libraries.empty()) {
    failure = text::usageError("validate: LIB is required (blockhost validate --help)");
    return false;
  }
  for (const auto& path : o.libraries) {
    library::PeImage image;
    if (!libraryFile(path, false, &image, failure)) return false;
    // A file that lacks all of them is refused, with the second libraryFile call supplying the
    // result and the message; one that lacks three of seven passes here.
    if (library::missingExports(image).size() == library::kExports.size())
      return libraryFile(path, true, nullptr, failure);
  }
  return true;
}

// library and check point at objects owned elsewhere, which must stay in place while the pool
// runs. run and done are written by a worker under the pool's mutex, and no worker touches a job
// again once done is set, so the callback reads it without the lock.
struct Job {
  const std::string* library;
  const checks::Check* check;
  checks::CheckRun run;
  bool done = false;
};

// Runs every job, a few at a time (each in a child of its own), and hands
// each to `report` in order as soon as it and those before it are done;
// stops at the first `report` that returns false.
template <class Report>
bool runPool(std::vector<Job>& jobs, const checks::Parameters& parameters, Report&& report) {
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // next++ is atomic, so each index goes to one worker; a value at or past jobs.size() ends the
    // loop.
    for (std::size_t i; (i = next++) < jobs.size();) {
      // The check itself runs outside the lock; holding it here would make the jobs run one at a
      // time.
      checks::CheckRun r = checks::runCheck(*jobs[i].check, *jobs[i].library, parameters);
      std::lock_guard lock(mutex);
      jobs[i].run = std::move(r);
      jobs[i].done = true;
      finished.notify_all();
    }
  };
  // Declared after the mutex, the condition and the counter, so the threads are destroyed before
  // what they use.
  std::vector<child::ProtectedThread> workers;
  // hardware_concurrency may return 0 when it cannot tell, hence the lower bound: 0 gives 1
  // thread, 2 gives 2 and 16 gives 4.
  const unsigned parallel = std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
  for (unsigned w = 0; w < parallel; ++w) workers.emplace_back(work);
  bool ok = true;
  for (Job& job : jobs) {
    {
      std::unique_lock lock(mutex);
      // Waiting for one job at a time keeps the order: if the second job finishes first, its
      // result stays in its Job until the first has been reported. The predicate also covers a job
      // that was done before the wait began.
      finished.wait(lock, [&] { return job.done; });
    }
    if (!report(job)) {
      ok = false;
      break;
    }
  }
  next = jobs.size();  // no more jobs are started once this command ends
  return ok;
}

text::ExitStatus run() {
  const Options& o = g_options;
  if (o.list) return listChecks();
  text::Failure failure;
  std::vector<const checks::Check*> chosen;
  if (!chooseChecks(o, chosen, failure) || !blockLibraries(o, failure)) return report(failure);
  checks::Parameters parameters;
  parameters.cycles = checks::fuzzCycles(o.fuzz);
  parameters.seed = o.seed;
  parameters.callSeconds = o.timeout;
  std::vector<Job> jobs;
  // Two libraries and three checks give six jobs, the first library's three ahead of the second's,
  // and the results come out in that order.
  for (const auto& library : o.libraries)
    for (const checks::Check* check : chosen) jobs.push_back({&library, check, {}, false});

  int failed = 0, passed = 0;
  std::optional<text::ExitStatus> ended;
  // Starts as an array so that a run with nothing to list writes [] and not null.
  nlohmann::ordered_json results = nlohmann::ordered_json::array();
  runPool(jobs, parameters, [&](const Job& job) {
    const checks::CheckRun& r = job.run;
    if (r.status == checks::CheckRun::Status::NotRun) {
      ended = commands::report(text::internalError("cannot run the check " + std::string(job.check->name) +
                                                   " of " + *job.library + ": " + r.text));
      return false;
    }
    const bool ok = r.status == checks::CheckRun::Status::Passed;
    ok ? ++passed : ++failed;
    // Passes are counted before they are hidden, so --only-failed leaves the totals unchanged in
    // both formats.
    if (ok && o.onlyFailed) return true;
    if (o.json) {
      results.push_back({{"library", *job.library},
                         {"check", job.check->name},
                         {"status", ok ? "ok" : "fail"},
                         {"finding", r.text}});
      return true;
    }
    // Flushed line by line, so each result shows as soon as its turn comes, and a write error that
    // the buffer would hide stops the run here.
    if (!print(std::string(ok ? "ok  " : "FAIL") + " " + *job.library + " " + job.check->name + ": " +
               text::oneLine(r.text) + "\n") ||
        std::fflush(stdout) != 0) {
      ended = outputFailed();
      return false;
    }
    return true;
  });
  if (ended) return *ended;
  if (o.json) {
    const nlohmann::ordered_json doc = {{"results", results}, {"passed", passed}, {"failed", failed}};
    // The replace handler substitutes bytes that are not UTF-8, where the default one would throw.
    if (!print(doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n"))
      return outputFailed();
  } else if (!print(std::to_string(passed) + " passed, " + std::to_string(failed) + " failed\n")) {
    return outputFailed();
  }
  return failed ? text::ExitStatus::LibraryFailed : text::ExitStatus::Ok;
}

}  // namespace

extern const Command kValidate = {
    "validate", "conformance checks of the interface, each in its own process so that a crash is a finding",
    setUp, run};

}  // namespace host::commands

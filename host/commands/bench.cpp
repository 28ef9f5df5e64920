// blockhost bench: nanoseconds per Calculate through the host's own call,
// next to the floor, measured in a supervised child.
#include <cstdio>

#include "host/bench/measure.h"
#include "host/child/ask.h"
#include "host/commands/command.h"
#include "host/commands/options.h"
#include "host/commands/output.h"

namespace host::commands {
namespace {

struct Options {
  std::string library, inputs = "both";
  bench::BenchSettings settings;
  double timeout = kCallSeconds;
} g_options;

std::string timing(const bench::Timing& t) {
  char text[80];
  std::snprintf(text, sizeof text, "%.1f ns min, %.1f ns median", t.minNs, t.medianNs);
  return text;
}

std::string ratio(const bench::Timing& a, const bench::Timing& b) {
  char text[80];
  std::snprintf(text, sizeof text, "%.2f min, %.2f median", b.minNs > 0 ? a.minNs / b.minNs : 0.0,
                b.medianNs > 0 ? a.medianNs / b.medianNs : 0.0);
  return text;
}

std::string reportText(const std::string& library, const bench::BenchReport& report) {
  std::string out;
  for (const auto& r : report.results)
    out += library + ": " + r.workload + ": Calculate " + timing(r.calculate) +
           (report.readsClock ? " (its clock read redirected to a stub)" : "") + "; floor " +
           timing(r.floor) + " (a copy of the " + std::to_string(r.bytes) +
           " bytes it reads and writes); ratio " + ratio(r.calculate, r.floor) + "\n";
  if (report.readsClock)
    out += library + ": GetLocalTime " + timing(report.clock) + "; Calculate with it, constant inputs, " +
           timing(report.calculateWithClock) + "\n";
  return out;
}

void setUp(CLI::App& app) {
  Options& o = g_options;
  app.add_option("LIB", o.library, "the block library")->required()->check(nonEmptyPath());
  app.add_option("--cycles", o.settings.cycles, "calls per repeat")
      ->check(CLI::Range(1LL, 1'000'000'000LL))
      ->capture_default_str();
  app.add_option("--repeats", o.settings.repeats, "repeats, of which the minimum and median count")
      ->check(CLI::Range(1, 1000))
      ->capture_default_str();
  app.add_option("--inputs", o.inputs,
                 "the workload: the same inputs every call, 64 varied ones in turn, or both")
      ->check(CLI::IsMember({"constant", "varied", "both"}))
      ->capture_default_str();
  seedOption(app, o.settings.seed, "the seed of the varied inputs");
  timeoutOption(app, o.timeout, "seconds a Calculate may take");
  app.footer(
      "The floor is a copy of the bytes one Calculate reads and writes, measured in the same run on the "
      "same\n"
      "inputs. The varied inputs wander near a level per pin and now and then jump: to 320 or more, "
      "anywhere\n"
      "in the 32-bit range, or to a NaN. A library that reads the local clock is measured with the read\n"
      "redirected to a stub, and once with the real clock, whose own cost is shown too.");
}

text::ExitStatus run() {
  Options& o = g_options;
  text::Failure failure;
  if (!libraryFile(o.library, true, nullptr, failure)) return report(failure);
  o.settings.constant = o.inputs != "varied";
  o.settings.varied = o.inputs != "constant";
  child::Supervisor child;
  child::Limits limits;
  limits.callSeconds = o.timeout;
  nlohmann::json reply;
  if (!child::ask(child, {{"role", "bench"}, {"library", o.library}, {"settings", bench::toJson(o.settings)}},
                  limits, o.library, reply, failure) ||
      !child::end(child, o.library, failure))
    return report(failure);
  bench::BenchReport r;
  if (!bench::reportFrom(reply, r)) return report(child::unreadable(o.library));
  return printed(reportText(o.library, r));
}

}  // namespace

const Command kBench = {"bench", "nanoseconds per Calculate, next to the floor", setUp, run};

}  // namespace host::commands

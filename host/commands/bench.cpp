// blockhost bench: nanoseconds per Calculate through the host's own call,
// next to the floor, measured in a supervised child.
#include <cstdio>

#include "host/bench/measure.h"
#include "host/child/child_library.h"
#include "host/commands/command.h"
#include "host/commands/options.h"
#include "host/commands/output.h"
#include "host/text/messages.h"
#include "host/text/pin_text.h"

namespace host::commands {
namespace {

// The area bench's child shares: its arrays and the runs of varied inputs.
constexpr std::size_t kBenchSharedBytes = 4u << 20;

// Filled by the option parser and read by run. It outlives setUp because the parser keeps
// references to these fields and writes them only when it parses the command line.
struct Options {
  std::string library, inputs = "both";
  std::vector<std::string> values;  // --input
  bench::BenchSettings settings;
  double timeout = kCallSeconds;
} g_options;

std::string timing(const bench::Timing& t) {
  char text[80];
  std::snprintf(text, sizeof text, "%.1f ns min, %.1f ns median", t.minNs, t.medianNs);
  return text;
}

// Divides minimum by minimum and median by median: 30 ns against a floor of 10 ns gives 3.00.
// Where b's time is zero it gives 0.00, which avoids a division by zero.
std::string ratio(const bench::Timing& a, const bench::Timing& b) {
  char text[80];
  std::snprintf(text, sizeof text, "%.2f min, %.2f median", b.minNs > 0 ? a.minNs / b.minNs : 0.0,
                b.medianNs > 0 ? a.medianNs / b.medianNs : 0.0);
  return text;
}

std::string reportText(const std::string& library, const bench::BenchReport& report) {
  std::string out;
  // One line per workload, with the floor and the ratio taken from the same result.
  for (const auto& r : report.results)
    out += library + ": " + r.workload + ": Calculate " + timing(r.calculate) +
           (report.readsClock ? " (its clock read redirected to a stub)" : "") + "; floor " +
           timing(r.floor) + " (one copy of the " + std::to_string(r.bytes) +
           " bytes it reads and writes); ratio " + ratio(r.calculate, r.floor) + "\n";
  // The real clock gets a line of its own, since the Calculate times above were taken with the
  // stub in its place.
  if (report.readsClock)
    out += library + ": GetLocalTime " + timing(report.clock) + "; Calculate with it, constant inputs, " +
           timing(report.calculateWithClock) + "; the stub counted " +
           text::counted(static_cast<std::size_t>(report.stubReads), "read") + " in " +
           text::counted(static_cast<std::size_t>(report.measuredCalls), "measured call") + "\n";
  return out;
}

// --input's values where they are neither one for every input nor one per
// input of the library.
std::string inputCountMismatch(const std::string& library, std::size_t values, std::size_t inputs) {
  // For a library of 5 inputs the advice ends "give one value for every input or 5, one per
  // input"; with one input or none it stops at "give one value".
  return "--input: " + text::counted(values, "value") + ", and " + library + " has " +
         text::counted(inputs, "input") + "; give one value" +
         (inputs > 1 ? " for every input or " + std::to_string(inputs) + ", one per input" : "");
}

// The values the fields hold on entry become the defaults shown in help, because each is captured
// as its option is added.
void setUp(CLI::App& app) {
  Options& o = g_options;
  app.add_option("LIB", o.library, "the block library")->required()->check(nonEmptyPath());
  app.add_option("--cycles", o.settings.cycles, "calls per repeat")
      ->type_name("N")
      ->check(wholeNumberIn(1, 1'000'000'000))
      ->capture_default_str();
  app.add_option("--repeats", o.settings.repeats, "repeats, of which the minimum and median count")
      ->type_name("N")
      ->check(wholeNumberIn(1, 1000))
      ->capture_default_str();
  oneOf(app.add_option("--inputs", o.inputs,
                       "the workload: the same inputs every call, 64 varied ones in turn, or both"),
        {"constant", "varied", "both"})
      ->capture_default_str();
  // Each --input takes a single value, so a LIB that follows it is not swallowed as a second one.
  app.add_option("--input", o.values,
                 "the constant workload's inputs: one VALUE for every input, or one per input (repeat "
                 "--input); a decimal, nan, inf or 0x and 20 hex digits")
      ->type_name("VALUE")
      ->allow_extra_args(false)
      ->check(valueCheck("a decimal, nan, inf or 0x and 20 hex digits", [](const std::string& v) {
        // Parsed here only to accept or refuse the text; the value is dropped and run parses it
        // again.
        frame::PinValue p;
        return text::parsePinValue(v, p);
      }));
  seedOption(app, o.settings.seed, "the seed of the varied inputs");
  timeoutOption(app, o.timeout, "seconds a Calculate may take");
  app.footer(
      "The floor is one copy of the bytes one Calculate reads and writes, each counted once: 10 bytes for "
      "each input, output and user slot the library touches, copied from the array the call reads (the same "
      "one for constant inputs, one of 64 in turn for varied ones) into a buffer that starts at a cache "
      "line, measured in the same run.\n\n"
      "The constant inputs are typical readings, none 0 or an integer: 10.125 + 3.25 c for pin c, or "
      "699050.5 for a library of one input; --input sets others. The varied inputs wander near a level per "
      "pin and now and then jump: to 320 or more, anywhere in the 32-bit range, or to a NaN; the 64 sets "
      "lie side by side in memory. Each workload starts with SimStart on its first inputs. A library that "
      "reads the local clock is measured with the read redirected to a stub (the time stays at midnight), "
      "and once with the real clock, whose own cost is shown too.");
}

// Checks the file, opens it in a child, measures, closes and only then prints. A failure at any
// step is reported in place of the timings.
text::ExitStatus run() {
  Options& o = g_options;
  text::Failure failure;
  if (!libraryFile(o.library, true, nullptr, failure)) return report(failure);
  // Each flag is off only when the other workload is named alone: "both" matches neither word and
  // turns both on, while "constant" leaves varied off.
  o.settings.constant = o.inputs != "varied";
  o.settings.varied = o.inputs != "constant";
  // Emptied first, so the list holds just the values of this command line, in the order given.
  o.settings.inputs.clear();
  for (const std::string& v : o.values) {
    frame::PinValue p;
    text::parsePinValue(v, p);  // checked with the options
    o.settings.inputs.push_back(p);
  }
  child::ChildLibrary c;
  if (auto f = c.open(o.library, o.timeout, kBenchSharedBytes)) return report(*f);
  bench::BenchReport r;
  if (auto f = bench::benchmark(c, o.settings, r)) return report(*f);
  // The library's input count is known only once it is loaded, so a wrong number of --input values
  // shows up here and not in the option checks. It is reported as a usage error.
  if (r.libraryInputs)
    return report(text::usageError(inputCountMismatch(o.library, o.values.size(), *r.libraryInputs)));
  // Closing comes before printing, so a library that fails while it is being closed yields that
  // failure and no figures.
  if (auto f = c.close()) return report(*f);
  return printed(reportText(o.library, r));
}

}  // namespace

// The extern is needed because a const object at namespace scope is otherwise local to its file,
// and the command table refers to this one from another.
extern const Command kBench = {"bench", "nanoseconds per Calculate, next to the floor", setUp, run};

}  // namespace host::commands

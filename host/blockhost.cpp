// blockhost: a host of our own for block libraries. Loads any library with
// the seven exports and calls it exactly as the host program does.
//
// This file is the command layer: the command table (CLI11) and, for each
// command, the wiring of the parts that do the work: the PE reader and the
// library loader, the conformance checks and their child processes, the
// scenario reader, the replay and its sinks, the benchmark.
//
// Exit status: 0 on success, 1 when a library fails (a validate check, or a
// crash or hang in any command), 2 for usage, input and output errors.
// Arguments, file names and every output are UTF-8.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// after windows.h
#include <psapi.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/bench.h"
#include "host/block_library.h"
#include "host/check_runner.h"
#include "host/csv_sink.h"
#include "host/info_report.h"
#include "host/output_file.h"
#include "host/pe_image.h"
#include "host/pin_text.h"
#include "host/plot_sink.h"
#include "host/replay.h"
#include "host/scenario_reader.h"
#include "host/text.h"
#include "host/validate.h"
#include "host/watchdog.h"

namespace {

using host::BlockLibrary;

constexpr int kOk = 0, kFound = 1, kUsage = 2;
// The default limits: the first for a single call in info, run and bench, the second for a whole
// check in validate.
constexpr double kCallSeconds = 10, kCheckSeconds = 5;

// Returns the exit status, so that a command can report and leave in one statement.
int inputError(const std::string& message) {
  std::fprintf(stderr, "blockhost: %s\n", message.c_str());
  return kUsage;
}

// Set once the failure has been reported. A command and the last flush in wmain can both meet the
// same broken output, and the message should appear once.
bool g_outputFailed = false;

int outputError() {
  if (!g_outputFailed) std::fprintf(stderr, "blockhost: standard output: cannot be written\n");
  g_outputFailed = true;
  return kUsage;
}

// False when the text could not be written; the commands turn that into outputError().
bool print(const std::string& text) { return host::writeStdout(text.data(), text.size()); }

// The library a command works on, for the report of a crash or a hang.
std::string g_library;

// Handed to the watchdog, which knows what happened but not to which file; the name comes from
// g_library, so that has to be set before the watch starts.
void reportToStderr(const std::string& what) {
  std::fprintf(stderr, "blockhost: %s: %s\n", g_library.c_str(), what.c_str());
}

// Loads a library for a command that uses it, with its calls watched; an
// error names what the file is.
bool openLibrary(const std::string& path, BlockLibrary& lib, std::string& error, double callSeconds,
                 host::PeImage* image = nullptr) {
  // The file is examined before Windows loads it; an empty text means it is fit. A caller that
  // passes `image` gets the parsed headers from the same pass.
  error = host::describeUnfitLibrary(path, true, image);
  if (!error.empty()) return false;
  // The name and the watch come before load(), because LoadLibrary already runs the library's
  // entry point, which can crash or hang like any other call.
  g_library = path;
  host::watchLibraryCalls(reportToStderr, callSeconds, true);
  return lib.load(path, error);
}

// One library call per pin, in channel order, so that an index into the result is the channel
// number.
std::vector<std::string> pinNames(BlockLibrary& lib, bool input, unsigned count) {
  std::vector<std::string> names;
  for (unsigned c = 0; c < count; ++c) names.push_back(lib.pinName(input, c));
  return names;
}

// ---- the commands

struct InfoOptions {
  std::string library;
  bool json = false;
  double timeout = kCallSeconds;
};

// Combines two sources: the counts and names come from calling the library, the exports and
// imports from its PE headers.
int info(const InfoOptions& o) {
  BlockLibrary lib;
  std::string error;
  host::PeImage image;
  if (!openLibrary(o.library, lib, error, o.timeout, &image)) return inputError(error);
  host::LibraryInfo report;
  report.path = o.library;
  report.inputs = lib.numInputs();
  report.outputs = lib.numOutputs();
  report.inputNames = pinNames(lib, true, report.inputs);
  report.outputNames = pinNames(lib, false, report.outputs);
  // Both name lists are padded to the longer one, so that each row has an entry on either side:
  // with 2 inputs and 5 outputs, three input names are empty.
  const std::size_t rows = std::max(report.inputs, report.outputs);
  report.inputNames.resize(rows);
  report.outputNames.resize(rows);
  report.exports = image.exports;
  std::sort(report.exports.begin(), report.exports.end(),
            [](const auto& a, const auto& b) { return a.ordinal < b.ordinal; });
  for (const auto& i : image.imports) report.imports.push_back(i.dll);
  return print(o.json ? host::infoJson(report) : host::infoText(report)) ? kOk : outputError();
}

struct ValidateOptions {
  std::vector<std::string> libraries;
  bool onlyFailed = false;
  double timeout = kCheckSeconds;
  std::uint64_t fuzz = 0, seed = 1;
  std::vector<std::string> child;  // CHECK SECONDS: this process is one check's child
};

// Works in two roles. Without --child it is the parent, which starts a process for each check on
// each library and counts the results; with --child it is one such process and runs a single check
// itself.
int validate(const ValidateOptions& o) {
  if (!o.child.empty()) {
    double seconds = kCheckSeconds;
    // The option table demands exactly two values for --child, so child[1] exists whenever child
    // is not empty.
    if (o.libraries.size() != 1 || !CLI::detail::lexical_cast(o.child[1], seconds))
      return inputError("--child takes a check, seconds and one library");
    // The status goes straight back as the process's exit status; the summary is the parent's
    // work.
    return host::runCheckHere(o.child[0], o.libraries[0], seconds, o.fuzz, o.seed);
  }
  // All files are examined before the first check runs: one unfit file among several ends the
  // command with status 2 and no results.
  for (const auto& p : o.libraries)
    if (const std::string why = host::describeUnfitLibrary(p, false); !why.empty()) return inputError(why);
  int failed = 0, passed = 0;
  // The randomised check may take its time limit and half a millisecond a cycle.
  const double fuzzSeconds = o.timeout + static_cast<double>(o.fuzz) * 5e-4;
  for (const auto& p : o.libraries) {
    // Built anew for each library: the fixed checks in their own order, then "fuzz" last when
    // cycles were asked for.
    std::vector<const char*> checks;
    for (const auto& c : host::conformanceChecks()) checks.push_back(c.name);
    if (o.fuzz > 0) checks.push_back("fuzz");
    for (const char* check : checks) {
      const bool fuzz = std::string(check) == "fuzz";
      // With the default 5 seconds and --fuzz 100000, the fuzz child gets 5 + 100000 * 0.0005 = 55
      // seconds; the fixed checks get the plain limit.
      const host::CheckRun r = fuzz ? host::runFuzzInChild(p, o.fuzz, o.seed, fuzzSeconds)
                                    : host::runCheckInChild(check, p, o.timeout);
      // A child that cannot be started says nothing about the library, so this ends the command as
      // an error instead of counting as a failed check.
      if (!r.started)
        return inputError("cannot start a child process for the check " + std::string(check) + ": " +
                          r.detail);
      r.ok ? ++passed : ++failed;
      // Comes after the counting, so the summary still includes the passes that --only-failed
      // hides.
      if (r.ok && o.onlyFailed) continue;
      // Flushed line by line: each result is visible while the next check runs, and an output that
      // breaks ends the command early.
      if (!print(std::string(r.ok ? "ok  " : "FAIL") + " " + p + " " + check + ": " + r.detail + "\n") ||
          std::fflush(stdout) != 0)
        return outputError();
    }
  }
  if (!print(std::to_string(passed) + " passed, " + std::to_string(failed) + " failed\n"))
    return outputError();
  return failed ? kFound : kOk;
}

// Empty strings and lists carry meaning here: no `output` is standard output, no `plot` draws
// none, and no `bits` selects the default lanes.
struct RunOptions {
  std::string library, scenario, output, plot, xAxis = "time";
  std::vector<std::string> bits;
  bool stats = false;
  std::uint16_t controlWord = 0x037F;
  double timeout = kCallSeconds;
};

// The outputs drawn as lanes of bits: those named by --bits, or by
// default the outputs named Meldung.
bool laneOutputs(const RunOptions& o, const std::vector<std::string>& outputNames,
                 std::vector<unsigned>& lanes, std::string& error) {
  // The default takes every output of that name and is content with none, whereas a pin named by
  // --bits must exist.
  if (o.bits.empty()) {
    for (unsigned c = 0; c < outputNames.size(); ++c)
      if (outputNames[c] == "Meldung") lanes.push_back(c);
    return true;
  }
  for (const auto& pin : o.bits) {
    const auto found = std::find(outputNames.begin(), outputNames.end(), pin);
    if (found == outputNames.end()) {
      error = "--bits: " + o.library + " has no output pin " + host::quoteField(pin);
      return false;
    }
    // Lanes keep the order of the --bits options, and a pin given twice gets two lanes. Where
    // outputs share a name, the first is taken.
    lanes.push_back(static_cast<unsigned>(found - outputNames.begin()));
  }
  return true;
}

// Takes either kind of slash. Without one, find_last_of gives npos, and npos + 1 wraps to 0, so
// the whole path is returned.
std::string baseName(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

// Replays a scenario through the library into the sinks. The order matters: whatever can be
// refused is refused before the replay, and the output files replace their targets only after it
// has succeeded.
int run(const RunOptions& o) {
  // Before any work: an output must not replace an input or the other output.
  const std::pair<const char*, const std::string*> files[] = {
      {"-o", &o.output}, {"--plot", &o.plot}, {"the scenario", &o.scenario}, {"the library", &o.library}};
  // Compares -o with the three others and --plot with the scenario and the library. The scenario
  // and the library are only read, so they are not compared with each other.
  for (std::size_t i = 0; i < 2; ++i)
    for (std::size_t j = i + 1; j < 4; ++j)
      if (!files[i].second->empty() && host::sameFile(*files[i].second, *files[j].second))
        return inputError(std::string(files[i].first) + " names the same file as " + files[j].first + ": " +
                          *files[i].second);

  BlockLibrary lib;
  std::string error;
  if (!openLibrary(o.library, lib, error, o.timeout)) return inputError(error);
  // The names come before the scenario, as its header is matched against the input pins, and
  // before the lanes, which are looked up among the outputs.
  const std::vector<std::string> inputNames = pinNames(lib, true, lib.numInputs());
  const std::vector<std::string> outputNames = pinNames(lib, false, lib.numOutputs());
  host::ScenarioReader scenario;
  if (!scenario.open(o.scenario, inputNames, o.library, error)) return inputError(error);
  std::vector<unsigned> lanes;
  if (!laneOutputs(o, outputNames, lanes, error)) return inputError(error);

  // The sinks: the output CSV (to a file or to standard output), the plot, the progress.
  host::OutputFile outFile;
  // Opened before the replay, so that a target that cannot be written is reported at once and not
  // after a long run.
  if (!o.output.empty() && !outFile.open(o.output, error)) return inputError(error);
  // The sink produces lines and this callback decides where they go; it returns true only if the
  // whole line was taken. It holds references to `o` and `outFile`, which must outlive the sink.
  host::CsvSink csv(
      [&](const std::string& line) {
        return o.output.empty() ? host::writeStdout(line.data(), line.size())
                                : std::fwrite(line.data(), 1, line.size(), outFile.file()) == line.size();
      },
      outputNames, scenario);
  const std::string& csvName = o.output;
  std::optional<host::PlotSink> plot;
  // The time axis needs both the option and a time column. As "time" is the default, a scenario
  // without that column is quietly drawn over cycles.
  if (!o.plot.empty())
    plot.emplace(inputNames, outputNames, lanes, scenario, scenario.timed() && o.xAxis == "time");
  host::ProgressSink progress;
  // Plain pointers to locals of this function: the sinks have to stay alive until replay()
  // returns.
  std::vector<host::ReplaySink*> sinks = {&csv, &progress};
  if (plot) sinks.push_back(&*plot);
  // Set only now, so the calls that read the pin counts and names ran with the library's initial
  // settings and only the replay sees --control-word.
  lib.settings.controlWord = o.controlWord;
  lib.breaches.clear();  // the calls that named the pins are not the replay's
  host::ReplayOutcome outcome = host::replay(lib, scenario, sinks, o.library);
  // Status 1, as the library is at fault. Returning here leaves the output file uncommitted and
  // the plot undrawn.
  if (outcome.libraryFailed) {
    std::fprintf(stderr, "blockhost: %s\n", outcome.error.c_str());
    return kFound;
  }
  // Finishing can fail too and then fills outcome.error, which is why the checks of that text
  // follow and do not come first.
  if (outcome.error.empty()) csv.finish(outcome.error);
  // This exact text marks a failed write of the CSV and gets the file's name or the standard
  // output message. If its wording changes where it is set, this comparison has to change with it.
  if (outcome.error == "cannot be written")
    return o.output.empty() ? outputError() : inputError(csvName + ": " + outcome.error);
  if (!outcome.error.empty()) return inputError(outcome.error);
  // Goes to standard error, so that a CSV on standard output stays intact. The peak is taken
  // before the plot is rendered and does not include that memory.
  if (o.stats) {
    PROCESS_MEMORY_COUNTERS memory{};
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    std::fprintf(stderr, "%zu cycles, peak working set %zu KiB\n", outcome.cycles,
                 static_cast<std::size_t>(memory.PeakWorkingSetSize / 1024));
  }
  // The CSV is committed before the plot is begun: if the plot then fails, the command returns 2
  // but the new CSV stays in place.
  if (!o.output.empty() && !outFile.commit(error)) return inputError(error);
  // Rows may still sit in the buffer, so a full disk or closed pipe may only show at this flush.
  if (o.output.empty() && std::fflush(stdout) != 0) return outputError();
  if (plot) {
    host::OutputFile svg;
    if (!svg.open(o.plot, error)) return inputError(error);
    const std::string drawn = plot->render(baseName(o.library) + ": " + baseName(o.scenario));
    std::fwrite(drawn.data(), 1, drawn.size(), svg.file());
    if (!svg.commit(error)) return inputError(error);
  }
  return kOk;
}

// `inputs` keeps the word given on the command line; bench() translates it into the two workload
// flags of `settings`. The other options are written into `settings` directly.
struct BenchOptions {
  std::string library, inputs = "both";
  host::BenchSettings settings;
};

std::string timing(const host::Timing& t) {
  char text[80];
  std::snprintf(text, sizeof text, "%.1f ns min, %.1f ns median", t.minNs, t.medianNs);
  return text;
}

// Divides minimum by minimum and median by median: 30 ns against a floor of 12 ns prints 2.50. A
// floor of 0, too short for the clock to see, prints 0.00 in place of a division by zero.
std::string ratio(const host::Timing& a, const host::Timing& b) {
  char text[80];
  std::snprintf(text, sizeof text, "%.2f min, %.2f median", b.minNs > 0 ? a.minNs / b.minNs : 0.0,
                b.medianNs > 0 ? a.medianNs / b.medianNs : 0.0);
  return text;
}

// Takes its options by value, because it fills in the workload flags before passing the settings
// on.
int bench(BenchOptions o) {
  BlockLibrary lib;
  std::string error;
  if (!openLibrary(o.library, lib, error, o.settings.callSeconds)) return inputError(error);
  // Each flag is cleared only by the other workload's name, so "both" leaves the two of them set.
  o.settings.constant = o.inputs != "varied";
  o.settings.varied = o.inputs != "constant";
  const host::BenchReport report = host::benchmark(lib, o.settings);
  std::string out;
  // The text is collected and printed in one piece after all measuring is done.
  for (const auto& r : report.results)
    out += o.library + ": " + r.workload + ": Calculate " + timing(r.calculate) +
           (report.readsClock ? " (its clock read redirected to a stub)" : "") + "; floor " +
           timing(r.floor) + " (a copy of the " + std::to_string(r.bytes) +
           " bytes it reads and writes); ratio " + ratio(r.calculate, r.floor) + "\n";
  // A separate line, since these figures were taken with the real clock and would not compare with
  // the workloads above.
  if (report.readsClock)
    out += o.library + ": GetLocalTime " + timing(report.clock) + "; Calculate with it, constant inputs, " +
           timing(report.calculateWithClock) + "\n";
  return print(out) ? kOk : outputError();
}

// ---- the command table

CLI::Option* timeoutOption(CLI::App* command, double& seconds, const char* what) {
  // The default shown in the help is read from `seconds` at this moment, so the variable must
  // already hold it. CLI11 also keeps a reference, so it has to live until parsing is over. The
  // range runs from a millisecond to a day.
  return command->add_option("--timeout", seconds, what)
      ->check(CLI::Range(0.001, 86400.0))
      ->capture_default_str();
}

// Declares the table, parses, then starts the chosen command. The options are bound by reference
// to the structs below, so parsing fills them in place and the command receives them complete.
int dispatch(const std::vector<std::string>& args) {
  CLI::App app{
      "A host of our own for block libraries: loads any library with the seven exports and calls it "
      "exactly as the host program does.",
      "blockhost"};
  // No command at all is allowed here, so that --version works alone; its absence is reported
  // further down, after the version check.
  app.require_subcommand(0, 1);
  bool version = false;
  app.add_flag("--version", version, "print the version and the commit it was built from");
  app.allow_windows_style_options(false);  // "/path" is a Unix path under Wine, not an option
  app.footer(
      "Exit status: 0 success, 1 the library failed (a check, a crash or a hang), 2 a usage, input or output "
      "error.\nEach command takes --help.");

  InfoOptions infoOptions;
  CLI::App* infoCommand = app.add_subcommand("info", "pins, exports and imports of a block library");
  infoCommand->add_option("LIB", infoOptions.library, "the block library")->required();
  infoCommand->add_flag("--json", infoOptions.json, "the same as JSON");
  timeoutOption(infoCommand, infoOptions.timeout, "seconds a call into the library may take");

  ValidateOptions validateOptions;
  CLI::App* validateCommand = app.add_subcommand(
      "validate",
      "conformance checks of the interface, each in its own process so that a crash is a finding");
  validateCommand->add_option("LIB", validateOptions.libraries, "the block libraries")->required();
  validateCommand->add_flag("--only-failed", validateOptions.onlyFailed, "print the failures alone");
  timeoutOption(validateCommand, validateOptions.timeout,
                "seconds a check may take before it fails as a hang");
  // The range starts at 1 because 0 is the struct's own value for "no fuzz check".
  validateCommand->add_option("--fuzz", validateOptions.fuzz, "also run N random cycles on each library")
      ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{100'000'000}));
  validateCommand->add_option("--seed", validateOptions.seed, "the seed of the random cycles")
      ->capture_default_str();
  // The empty group keeps this option out of the help, as it is meant for the processes validate
  // starts and not for users.
  validateCommand->add_option("--child", validateOptions.child)->expected(2)->group("");
  validateCommand->footer(
      "--fuzz N runs N cycles of random inputs (ordinary numbers of every magnitude, now and then the "
      "special\n"
      "encodings), each with a random control word, preset flags and stack alignment, and checks after "
      "every\n"
      "call: no trap, registers, x87 state and MXCSR kept, the input array unchanged, nothing written past "
      "the\n"
      "outputs, no user slot written that the fixed checks did not see touched, and that two instances, and "
      "a\n"
      "second run after SimStart, give the same bytes. A failure names the seed, the cycle and the inputs.\n"
      "Exit status 1 when any check fails.");

  RunOptions runOptions;
  CLI::App* runCommand = app.add_subcommand("run", "replay a scenario, one row per cycle");
  runCommand->add_option("LIB", runOptions.library, "the block library")->required();
  runCommand->add_option("SCENARIO", runOptions.scenario, "the scenario CSV")->required();
  runCommand->add_option("-o", runOptions.output, "the output CSV (default: standard output)");
  runCommand->add_option("--plot", runOptions.plot, "draw an SVG plot into this file");
  runCommand->add_option("--x", runOptions.xAxis, "the plot's x axis: the time column, or the cycle")
      ->check(CLI::IsMember({"time", "cycle"}))
      ->capture_default_str();
  // Each --bits takes a single value, so that a library or scenario after it is not swallowed as
  // another pin. Several lanes need the option repeated.
  runCommand->add_option("--bits", runOptions.bits, "draw this output's bits as lanes (default: Meldung)")
      ->allow_extra_args(false);
  runCommand->add_flag("--stats", runOptions.stats,
                       "report the cycles and the peak memory on standard error");
  // The check runs before the callback, so std::stoul only meets text that is valid hex, and four
  // digits at most always fit into 16 bits.
  runCommand
      ->add_option_function<std::string>(
          "--control-word",
          [&](const std::string& text) {
            runOptions.controlWord = static_cast<std::uint16_t>(std::stoul(text, nullptr, 16));
          },
          "the x87 control word the calls run with, in hex such as 0x1332 (default 0x037F), to replay a fuzz "
          "failure")
      ->check([](const std::string& text) {
        // The index of the first digit: 2 after a "0x" or "0X" prefix, otherwise 0, so "1332" and
        // "0x1332" mean the same.
        const std::size_t digits = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 ? 2 : 0;
        // For "0x1332" the length 6 is within 2 + 4. A bare "0x" fails the first comparison, as no
        // digit follows the prefix.
        const bool hex = text.size() > digits && text.size() <= digits + 4 &&
                         text.find_first_not_of("0123456789abcdefABCDEF", digits) == std::string::npos;
        return hex ? std::string() : "a control word is up to four hex digits, such as 0x1332";
      });
  timeoutOption(runCommand, runOptions.timeout, "seconds a call into the library may take");
  runCommand->footer(
      "The header names input pins (as info prints them); each row is one cycle. An optional first column\n"
      "'time' holds the local date and time of each cycle (2026-10-25T02:59:58.500); the library's\n"
      "GetLocalTime is then redirected to it. Inputs missing from the header are 0. SimStart is called with\n"
      "the first row's inputs, then Calculate once per row. Fields are separated by commas with a decimal\n"
      "point, or (recognised from the header) by semicolons with a decimal comma; the output keeps the\n"
      "scenario's way. Values read back to the same ten bytes (nan, inf, and 0x + 20 hex digits for other\n"
      "encodings). A line may be up to 1 MiB long. Outputs are written under a temporary name beside them\n"
      "and replace the target only when complete; -o and --plot must name other files than each other,\n"
      "the scenario and the library.");

  BenchOptions benchOptions;
  CLI::App* benchCommand = app.add_subcommand("bench", "nanoseconds per Calculate, next to the floor");
  benchCommand->add_option("LIB", benchOptions.library, "the block library")->required();
  // At least one call, because the result is a time per call.
  benchCommand->add_option("--cycles", benchOptions.settings.cycles, "calls per repeat")
      ->check(CLI::Range(1LL, 1'000'000'000LL))
      ->capture_default_str();
  benchCommand
      ->add_option("--repeats", benchOptions.settings.repeats,
                   "repeats, of which the minimum and median count")
      ->check(CLI::Range(1, 1000))
      ->capture_default_str();
  benchCommand
      ->add_option("--inputs", benchOptions.inputs,
                   "the workload: the same inputs every call, 64 varied ones in turn, or both")
      ->check(CLI::IsMember({"constant", "varied", "both"}))
      ->capture_default_str();
  benchCommand->add_option("--seed", benchOptions.settings.seed, "the seed of the varied inputs")
      ->capture_default_str();
  timeoutOption(benchCommand, benchOptions.settings.callSeconds, "seconds a Calculate may take");
  benchCommand->footer(
      "The floor is a copy of the bytes one Calculate reads and writes, measured in the same run on the "
      "same\n"
      "inputs. The varied inputs wander near a level per pin and now and then jump: to 320 or more, "
      "anywhere\n"
      "in the 32-bit range, or to a NaN. A library that reads the local clock is measured with the read\n"
      "redirected to a stub, and once with the real clock, whose own cost is shown too.");

  try {
    // CLI11 takes this vector in reverse, as it consumes arguments from the back; passed in the
    // given order they would be read backwards.
    app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
  } catch (const CLI::CallForHelp&) {
    // A request for help is a ParseError too, so its handler has to stand before the general one.
    // If a command was named, help() gives that command's page.
    return print(app.help()) ? kOk : outputError();
  } catch (const CLI::ParseError& e) {
    std::string command;
    // At most one command can have been recognised, so the hint reads "blockhost run --help" after
    // an error within run and "blockhost --help" otherwise.
    for (const CLI::App* c : app.get_subcommands()) command = " " + c->get_name();
    return inputError(std::string(e.what()) + " (blockhost" + command + " --help shows the usage)");
  }
  // Answered before any command is looked at, so --version wins when both are given.
  if (version)
    return print("blockhost " BLOCKS_VERSION " (commit " BLOCKS_COMMIT ")\n") ? kOk : outputError();
  if (app.get_subcommands().empty())
    return inputError("a command is required (blockhost --help shows the usage)");
  if (infoCommand->parsed()) return info(infoOptions);
  if (validateCommand->parsed()) return validate(validateOptions);
  if (runCommand->parsed()) return run(runOptions);
  // Only bench is left at this point. A new command needs a line of its own above, or it would end
  // up here.
  return bench(benchOptions);
}

}  // namespace

// The wide entry point receives the arguments as UTF-16, so file names outside the system's code
// page survive the conversion to UTF-8. The program's own name is skipped.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(host::fromWide(argv[i]));
  // UTF-8 on a console as in a file or pipe; the same bytes everywhere.
  if (_isatty(_fileno(stdout)) || _isatty(_fileno(stderr))) SetConsoleOutputCP(CP_UTF8);
  // In text mode the C runtime would write each "\n" as "\r\n", and the output would no longer be
  // the same bytes everywhere.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  const int status = dispatch(args);
  // Buffered output may fail only here. The command's own status is then replaced by 2, since its
  // result did not reach the reader.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return outputError();
  return status;
}

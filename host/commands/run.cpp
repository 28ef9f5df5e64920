// blockhost run: a scenario replayed through a library, one row per cycle,
// into the output CSV (a file or standard output) and a plot.
#include <windows.h>
// after windows.h
#include <psapi.h>

#include <cmath>
#include <cstdio>
#include <optional>

#include "host/commands/command.h"
#include "host/commands/options.h"
#include "host/commands/output.h"
#include "host/library/call_settings.h"
#include "host/replay/reference_reader.h"
#include "host/replay/replay.h"
#include "host/replay/scenario_reader.h"
#include "host/replay/sinks/csv_sink.h"
#include "host/replay/sinks/expect_sink.h"
#include "host/replay/sinks/plot_sink.h"
#include "host/replay/sinks/progress_sink.h"
#include "host/text/local_time.h"
#include "host/text/messages.h"
#include "host/text/output_files.h"
#include "host/text/pin_text.h"

namespace host::commands {
namespace {

// Replays a scenario CSV through a block library and writes, compares or draws what comes out.
// setUp ties the command line to g_options, and run reads it from there once parsing is done. run
// opens its sources in the order they depend on each other: the library gives the pin names, the
// scenario is matched with its inputs and the reference with its outputs. The replay then feeds a
// list of sinks (CSV, progress, comparison, plot), and the output files are committed together
// once it has succeeded. Warnings and the comparison's verdict come after that commit, so neither
// holds the files back.
struct Options {
  // An empty string means that the option was not given: output and expect together decide where
  // the CSV goes, and an empty dialect becomes a separator of 0.
  std::string library, scenario, output, plot, xAxis, dialect, expect;
  std::vector<std::string> bits, ignore;
  replay::Tolerance tolerance;
  bool stats = false;
  std::uint16_t controlWord = library::kDefaultControlWord;
  double timeout = kCallSeconds;
  std::uint64_t periodMs = 0;
  std::string start;
} g_options;

// A tolerance: a finite number of 0 or more, as a pin value is written.
bool toleranceFrom(const std::string& text, long double& value) {
  // isfinite is tested after the conversion, so an infinity is refused however it was written.
  // value is assigned before that last test, so on false it may hold the refused number and
  // callers must go by the result.
  frame::PinValue v;
  if (!text::parsePinValue(text, v) || !frame::isOrdered(v)) return false;
  value = frame::toLongDouble(v);
  return std::isfinite(value) && value >= 0;
}

// The callback keeps value by reference, so it must outlive the parsing; both callers pass fields
// of g_options. The check supplies the message and the callback parses the text again to store it.
CLI::Option* toleranceOption(CLI::App& app, const char* name, long double& value, const char* what) {
  return app
      .add_option_function<std::string>(
          name,
          [&value](const std::string& text) {
            toleranceFrom(text, value);
            // Set by --tolerance and --rel alike, even for a value of 0, so that refusedBeforeWork
            // can tell a given 0 from no option at all.
            g_options.tolerance.given = true;
          },
          what)
      ->check([](const std::string& text) {
        long double v;
        return toleranceFrom(text, v) ? std::string() : "a tolerance is a finite number of 0 or more";
      });
}

// The simulated clock's first cycle where --start does not say.
constexpr const char* kDefaultStart = "2026-01-01T00:00:00.000";

// A control word: hex with 0x, else decimal; at most 0xFFFF.
bool controlWordFrom(const std::string& text, std::uint16_t& word) {
  std::uint64_t v = 0;
  if (text.size() > 2 && text.rfind("0x", 0) == 0) {
    // Six characters are the prefix and four digits, so v stays within 0xFFFF and the cast at the
    // end loses nothing. Leading zeros count too: 0x0037F is refused.
    if (text.size() > 6) return false;
    for (std::size_t i = 2; i < text.size(); ++i) {
      const char c = text[i];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) return false;
      // Each digit moves the earlier ones up by four bits: 0x37F goes 3, then 3 * 16 + 7 = 55,
      // then 55 * 16 + 15 = 895.
      v = v * 16 + static_cast<unsigned>(d);
    }
  } else if (!wholeNumber(text, 0xFFFF, v)) {
    return false;
  }
  word = static_cast<std::uint16_t>(v);
  return true;
}

// CLI11 runs an option's checks before its callback. The checks attached here therefore turn bad
// text away first, which is what lets the callbacks and scenarioOptions ignore the results of
// their own parsing.
void setUp(CLI::App& app) {
  Options& o = g_options;
  app.add_option("LIB", o.library, "the block library")->required()->check(nonEmptyPath());
  app.add_option("SCENARIO", o.scenario, "the scenario CSV")->required()->check(nonEmptyPath());
  pathOption(app, "-o", o.output, "the output CSV (default: standard output)");
  pathOption(app, "--plot", o.plot, "draw an SVG plot into this file (NAME.svg)")
      ->check(valueCheck("the name of an SVG drawing, ending in .svg", [](const std::string& path) {
        // The last dot, slash or backslash decides, and just a dot starts an extension:
        // out/plot.SVG gives .SVG, while for a.svg/plot the search ends at the slash and the name
        // is refused.
        const std::size_t dot = path.find_last_of("./\\");
        std::string extension = dot == std::string::npos || path[dot] != '.' ? "" : path.substr(dot);
        for (char& c : extension) c = static_cast<char>(c | 0x20);
        return extension == ".svg";
      }));
  oneOf(app.add_option("--x", o.xAxis,
                       "the plot's x axis: time (the default, where the cycles have a time) or cycle"),
        {"time", "cycle"});
  pathOption(app, "--expect", o.expect,
             "compare every output of every cycle with this CSV (an earlier run's -o); exit status 1 where "
             "they differ");
  toleranceOption(app, "--tolerance", o.tolerance.absolute,
                  "with --expect: finite values within ABS of the reference agree")
      ->type_name("ABS");
  toleranceOption(app, "--rel", o.tolerance.relative,
                  "with --expect: finite values within REL times the reference's magnitude agree (added to "
                  "--tolerance)")
      ->type_name("REL");
  // Without allow_extra_args(false) an option bound to a vector would also take the words after
  // its value, and --bits A LIB SCENARIO would lose its positional arguments. A further name needs
  // a further --bits.
  app.add_option("--bits", o.bits, "draw the bits of this alarm word output as lanes (default: Meldung)")
      ->allow_extra_args(false)
      ->type_name("NAME");
  app.add_flag("--stats", o.stats, "report the cycles and the peak memory on standard error");
  app.add_option("--ignore", o.ignore, "leave out the scenario's column of this header (repeat for more)")
      ->allow_extra_args(false)
      ->type_name("NAME");
  oneOf(app.add_option("--dialect", o.dialect,
                       "the scenario's separator, where its header cannot tell (one column) or tells wrong"),
        {"comma", "semicolon", "tab"});
  // The upper limit, 24 hours in milliseconds, stands both here and in the check; the two must
  // stay equal, since the callback drops wholeNumber's result.
  app.add_option_function<std::string>(
         "--period", [&o](const std::string& text) { wholeNumber(text, 86'400'000, o.periodMs); },
         "a simulated clock for a scenario without a time column: MS milliseconds a cycle")
      ->type_name("MS")
      ->check(wholeNumberIn(1, 86'400'000, "milliseconds"));
  app.add_option("--start", o.start,
                 std::string("the simulated clock's first cycle (default ") + kDefaultStart + ")")
      ->type_name("TIME")
      ->check(valueCheck("a local time like 2026-01-01T00:00:00.000 or 01.01.2026 00:00",
                         [](const std::string& text) {
                           text::LocalTime t;
                           return text::parseLocalTime(text, t);
                         }));
  app.add_option_function<std::string>(
         "--control-word", [&o](const std::string& text) { controlWordFrom(text, o.controlWord); },
         "the x87 control word the calls run with: hex with 0x (0x1332) or decimal (4914); default 0x037F. "
         "To replay a fuzz failure")
      ->type_name("CW")
      ->check(valueCheck("a control word, hex with 0x (up to 0xFFFF) or decimal (up to 65535)",
                         [](const std::string& text) {
                           std::uint16_t w;
                           return controlWordFrom(text, w);
                         }));
  timeoutOption(app, o.timeout, "seconds a call into the library may take");
  app.footer(
      "The header names input pins (as info prints them); each row is one cycle. An optional first column "
      "'time' (or Time, TIME) holds the local time of each cycle: 2026-10-25T02:59:58.500, 2026-10-25 "
      "02:59, 25.10.2026 02:59:58,5 (any number of decimals); the library's GetLocalTime shows it. Without "
      "one, --period MS sets a simulated clock from --start (default 2026-01-01T00:00:00.000); without "
      "either, a library reads this computer's clock. Inputs missing from the header are 0. SimStart is "
      "called with the first row's inputs, then Calculate once per row.\n\n"
      "Fields are separated by commas with a decimal point, by semicolons with a decimal comma, or by tabs "
      "with either (told by the header, else --dialect). The file may be UTF-8, UTF-16 or code page 1252; "
      "the output keeps its dialect, encoding, line ends and byte order mark. Values: decimals, nan, inf, "
      "infinity in any case, 0x + 20 hex digits for any encoding; outputs are written as the shortest "
      "decimal "
      "that reads back to their ten bytes. A row may be up to 1 MiB long, quoted line breaks included.\n\n"
      "--expect REF compares the outputs with REF, an earlier run's -o: to the ten bytes, or where "
      "--tolerance and --rel say for finite values; without -o no CSV is written.\n\n"
      "Outputs are written under a temporary name beside them and replace the targets, and the CSV reaches "
      "standard output, only when the whole replay succeeded; -o and --plot must name other files than each "
      "other, the scenario, the library and the reference.");
}

// The outputs drawn as lanes of bits: those named by --bits, or by
// default the outputs named Meldung.
bool laneOutputs(const Options& o, const std::vector<std::string>& outputNames, std::vector<unsigned>& lanes,
                 text::Failure& failure) {
  if (o.bits.empty()) {
    for (unsigned c = 0; c < outputNames.size(); ++c)
      if (outputNames[c] == "Meldung") lanes.push_back(c);
    return true;
  }
  for (const auto& pin : o.bits) {
    // Lanes follow the order of the --bits options, and a name given twice is added twice. The
    // match is exact, case included. Names are looked up even when no plot was asked for, so an
    // unknown one stops the run either way.
    const auto found = std::find(outputNames.begin(), outputNames.end(), pin);
    if (found == outputNames.end()) {
      failure = text::usageError("--bits: " + o.library + " has no output pin " + text::quoteField(pin));
      return false;
    }
    lanes.push_back(static_cast<unsigned>(found - outputNames.begin()));
  }
  return true;
}

// Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
// name; out/a.dll gives a.dll.
std::string baseName(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

// One line on standard error that the run goes on despite.
void warn(const std::string& text) { std::fprintf(stderr, "blockhost: warning: %s\n", text.c_str()); }

replay::ScenarioOptions scenarioOptions(const Options& o) {
  replay::ScenarioOptions s;
  s.ignore = o.ignore;
  s.separator = o.dialect == "semicolon" ? ';' : o.dialect == "comma" ? ',' : o.dialect == "tab" ? '\t' : 0;
  if (o.periodMs > 0) {
    text::LocalTime start;
    text::parseLocalTime(o.start.empty() ? kDefaultStart : o.start, start);
    s.periodMs = static_cast<long long>(o.periodMs);
    // Rounded, not truncated: the product in floating point may lie a hair under the intended
    // millisecond, and truncation would then start the clock one millisecond early.
    s.startMs = static_cast<long long>(std::llround(text::wallClockSeconds(start) * 1000));
  }
  return s;
}

// What run refuses before any work: an output that would replace an input
// or the other output, --start without --period, a tolerance without a
// reference.
std::optional<text::Failure> refusedBeforeWork(const Options& o) {
  // The two outputs must stand first, because the outer loop takes just these as its starting
  // points: -o is compared with the four entries after it and --plot with the three after it. Two
  // inputs are not compared with each other, since neither gets written.
  const std::pair<const char*, const std::string*> files[] = {{"-o", &o.output},
                                                              {"--plot", &o.plot},
                                                              {"the scenario", &o.scenario},
                                                              {"the library", &o.library},
                                                              {"--expect", &o.expect}};
  for (std::size_t i = 0; i < 2; ++i)
    for (std::size_t j = i + 1; j < std::size(files); ++j)
      if (!files[i].second->empty() && !files[j].second->empty() &&
          text::sameFile(*files[i].second, *files[j].second))
        return text::usageError(std::string(files[i].first) + " names the same file as " + files[j].first +
                                ": " + *files[i].second);
  if (!o.start.empty() && o.periodMs == 0) return text::usageError("--start: needs --period");
  if (o.tolerance.given && o.expect.empty())
    return text::usageError("--tolerance and --rel: need --expect, the reference they loosen");
  return std::nullopt;
}

// What the replay went on despite, once its outputs are in place.
void warnAfterwards(const Options& o, const replay::ScenarioReader& scenario, const replay::Replay& replay) {
  if (const auto& missing = scenario.missingInputs(); !missing.empty())
    warn(o.scenario + ": no column for " + text::counted(missing.size(), "input") + " (" +
         text::pinList(missing) + "): 0 on every cycle");
  // Either sign of a clock read is enough, a counted read or a non-empty otherClock(); where the
  // cycles have times of their own, neither gives a warning.
  if (!scenario.layout().timed && (replay.clockReads() > 0 || !replay.otherClock().empty()))
    warn(o.library + " read the clock, and " + o.scenario + " has no time column" +
         (scenario.ignoredTimes().empty()
              ? ""
              : " (its first column " + text::quoteField(scenario.ignoredTimes()) +
                    ", left out by --ignore, holds times; headed time, it would set the clock)") +
         ": it ran on this computer's clock; --period MS gives it a simulated one");
}

// --expect's lines on standard output, and its verdict.
text::ExitStatus expectOutcome(const replay::ExpectSink& expect) {
  // The lines go out in one call, and a failure to print them outranks the verdict: the exit
  // status then tells of the lost output, not of a difference.
  std::string lines;
  for (const auto& line : expect.report()) lines += line + "\n";
  if (const text::ExitStatus printedStatus = printed(lines); printedStatus != text::ExitStatus::Ok)
    return printedStatus;
  return expect.same() ? text::ExitStatus::Ok : text::ExitStatus::LibraryFailed;
}

text::ExitStatus run() {
  const Options& o = g_options;
  if (auto refused = refusedBeforeWork(o)) return report(*refused);
  text::Failure failure;
  // The outputs, all created before any work and committed together after
  // it; the CSV meant for standard output goes there only then.
  text::OutputSet outputs;
  std::FILE* svgFile = nullptr;
  // With --expect, the CSV is written where -o asks for it alone.
  const bool writeCsv = !o.output.empty() || o.expect.empty();
  // Three cases: --expect without -o gives no CSV and a null csvFile, neither option gives
  // standard output, and -o gives the named file. Null is thus a failure just when writeCsv is
  // true.
  std::FILE* csvFile = !writeCsv          ? nullptr
                       : o.output.empty() ? outputs.addStandardOutput(failure)
                                          : outputs.add(o.output, failure);
  if (writeCsv && !csvFile) return report(failure);
  // svgFile stays null without --plot, and the code below takes a non-null svgFile as the sign
  // that a plot is wanted.
  if (!o.plot.empty() && !(svgFile = outputs.add(o.plot, failure))) return report(failure);
  if (!libraryFile(o.library, true, nullptr, failure, "run takes LIB then SCENARIO")) return report(failure);
  replay::Replay replay;
  if (!replay.open({o.library, o.controlWord, o.timeout}, failure)) return report(failure);
  replay::ScenarioReader scenario;
  std::string error;
  if (!scenario.open(o.scenario, replay.inputNames(), o.library, scenarioOptions(o), error))
    return report(text::inputError(error));
  // Only an explicit --x time is refused here. With no --x the replay goes on without times,
  // although the plot sink is still told that the axis is not cycle.
  if (o.xAxis == "time" && !scenario.layout().timed)
    return report(text::usageError("--x time: " + o.scenario +
                                   " has no time column, and no --period gives its cycles a time"));
  replay::ReferenceReader reference;
  if (!o.expect.empty() &&
      !reference.open(o.expect, replay.outputNames(), o.library, scenario.layout().timed, error))
    return report(text::inputError(error));
  std::vector<unsigned> lanes;
  if (!laneOutputs(o, replay.outputNames(), lanes, failure)) return report(failure);

  const std::string csvTarget = o.output.empty() ? std::string("standard output") : o.output;
  // Built in every case but added to the sinks just when there is a csvFile, so the replay does
  // not reach this writer with a null one. A short fwrite counts as a failed write.
  replay::CsvSink csv(
      [&](const std::string& bytes) {
        return std::fwrite(bytes.data(), 1, bytes.size(), csvFile) == bytes.size();
      },
      replay.outputNames(), text::writeError(csvTarget + ": cannot be written"));
  std::optional<replay::ExpectSink> expect;
  if (!o.expect.empty()) expect.emplace(reference, replay.outputNames(), o.tolerance);
  std::optional<replay::PlotSink> plot;
  if (svgFile) plot.emplace(replay.inputNames(), replay.outputNames(), lanes, o.xAxis != "cycle");
  // The plot draws the reference beside each output that leaves it.
  if (plot && expect)
    expect->setCycleListener(
        [&plot](replay::PinValues row, const std::vector<bool>& differs) { plot->reference(row, differs); });
  replay::ProgressSink progress;
  std::vector<replay::Sink*> sinks;
  if (csvFile) sinks.push_back(&csv);
  sinks.push_back(&progress);
  if (expect) sinks.push_back(&*expect);  // before the plot, which may draw what it finds
  if (plot) sinks.push_back(&*plot);
  if (!replay.run(scenario, sinks, failure)) return report(failure);
  if (o.stats) {
    // Zeroed first, so a failed query prints 0 KiB instead of stray memory. The peak is taken
    // before the plot is rendered and so leaves the rendering out.
    PROCESS_MEMORY_COUNTERS memory{};
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    std::fprintf(stderr, "%zu cycles, peak working set %zu KiB\n", replay.cycles(),
                 static_cast<std::size_t>(memory.PeakWorkingSetSize / 1024));
  }
  // The drawing needs all the cycles, so it is rendered after the replay, and it must be written
  // before the commit below: a short write returns with nothing committed.
  if (plot) {
    const std::string drawn = plot->render(baseName(o.library) + ": " + baseName(o.scenario));
    if (std::fwrite(drawn.data(), 1, drawn.size(), svgFile) != drawn.size())
      return report(text::writeError(o.plot + ": cannot be written"));
  }
  // Every failure above returns before this line, so a failed replay commits neither the CSV nor
  // the plot.
  if (!outputs.commit(failure)) return report(failure);
  warnAfterwards(o, scenario, replay);
  return expect ? expectOutcome(*expect) : text::ExitStatus::Ok;
}

}  // namespace

// extern gives the constant external linkage, which a const at namespace scope lacks by default.
// Other files reach setUp and run through it, as the unnamed namespace hides both.
extern const Command kRun = {"run", "replay a scenario, one row per cycle", setUp, run};

}  // namespace host::commands

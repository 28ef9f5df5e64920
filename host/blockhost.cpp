// blockhost: a host of our own for block libraries. Loads any library with
// the seven exports and calls it exactly as the host program does.
//
//   blockhost info LIB [--json] [--timeout S]
//   blockhost validate LIB... [--only-failed] [--timeout S]
//   blockhost run LIB SCENARIO.csv [-o OUT.csv] [--plot OUT.svg] [--bits PIN]... [--timeout S]
//   blockhost bench LIB [--cycles N] [--timeout S]
//
// Exit status: 0 on success, 1 when a library fails (a validate check, or a
// crash or hang in any command), 2 for usage, input and output errors.
// Arguments, file names and every output are UTF-8.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// after windows.h
#include <psapi.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "frame/pin.h"
#include "host/block_library.h"
#include "host/clock_probe.h"
#include "host/output_file.h"
#include "host/pe_image.h"
#include "host/pin_text.h"
#include "host/process.h"
#include "host/scenario.h"
#include "host/sim_clock.h"
#include "host/svg_plot.h"
#include "host/text.h"
#include "host/validate.h"
#include "host/watchdog.h"

namespace {

using frame::PinValue;
using host::BlockLibrary;

constexpr int kOk = 0, kFound = 1, kUsage = 2;
constexpr double kCallSeconds = 10, kCheckSeconds = 5;

const char* const kUsageText =
    "usage: blockhost COMMAND ...\n"
    "  info LIB [--json]                 pins, exports and imports of a block library\n"
    "  validate LIB... [--only-failed]   conformance checks, each in its own process\n"
    "  run LIB SCENARIO.csv [-o OUT.csv] [--plot OUT.svg] [--x time|cycle] [--bits PIN]... [--stats]\n"
    "                                    replay a scenario, one row per cycle\n"
    "  bench LIB [--cycles N]            nanoseconds per Calculate\n"
    "Every command takes --timeout S and --help. Exit status: 0 success, 1 the\n"
    "library failed (a check, a crash or a hang), 2 usage, input or output error.\n";

const std::map<std::string, const char*> kHelp = {
    {"info",
     "usage: blockhost info LIB [--json] [--timeout S]\n"
     "Shows the pin counts, a table of pins (channel, input name, output name), the\n"
     "exports with their ordinals and the imported DLLs. --json prints the same as JSON.\n"
     "A call into the library that does not return within S seconds (default 10)\n"
     "ends the command with exit status 1, as a crash does.\n"},
    {"validate",
     "usage: blockhost validate LIB... [--only-failed] [--timeout S]\n"
     "Runs the conformance checks of the block library interface on each library,\n"
     "each check in a child process so that a crash is a finding. One line per check:\n"
     "ok, or FAIL with the reason. --only-failed prints the failures alone. A check\n"
     "that takes longer than S seconds (default 5) fails as a hang.\n"
     "Exit status 1 when any check fails.\n"},
    {"run",
     "usage: blockhost run LIB SCENARIO.csv [-o OUT.csv] [--plot OUT.svg] [--x time|cycle] [--bits PIN]...\n"
     "                     [--stats] [--timeout S]\n"
     "Replays a scenario: the header names input pins (as info prints them), each\n"
     "row is one cycle. An optional first column 'time' holds the local date and\n"
     "time of each cycle (2026-10-25T02:59:58.500); the library's GetLocalTime is\n"
     "then redirected to it. Inputs missing from the header are 0. SimStart is\n"
     "called with the first row's inputs, then Calculate once per row.\n"
     "The output has the time column, if any, and every output pin by name; values\n"
     "read back to the same ten bytes (nan, inf, and 0x + 20 hex digits for other\n"
     "encodings). Without -o the output goes to standard output. --plot draws an\n"
     "SVG against time (with a time column) or cycle (--x cycle); --bits PIN draws\n"
     "that output's bits as lanes (by default the outputs named Meldung). --stats\n"
     "reports the number of cycles and the peak memory on standard error.\n"
     "A line may be up to 1 MiB long. Output files are written under a temporary\n"
     "name beside them and replace the target only when complete; -o and --plot\n"
     "must name other files than each other, the scenario and the library.\n"
     "A call into the library that does not return within S seconds (default 10)\n"
     "ends the run with exit status 1, as a crash does.\n"},
    {"bench",
     "usage: blockhost bench LIB [--cycles N] [--timeout S]\n"
     "Nanoseconds per Calculate (median of 7 repeats of N cycles, default 200000,\n"
     "at most 1000000000), next to the cost of copying the bytes one call reads and\n"
     "writes and of one GetLocalTime call. A Calculate that does not return within\n"
     "S seconds (default 10) ends the command with exit status 1.\n"},
};

int usageError(const std::string& message) {
  std::fprintf(stderr, "blockhost: %s\n%s", message.c_str(), kUsageText);
  return kUsage;
}

int inputError(const std::string& message) {
  std::fprintf(stderr, "blockhost: %s\n", message.c_str());
  return kUsage;
}

bool wantsHelp(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), "--help") != args.end();
}

// A whole number or a number of seconds within [least, most]; false when
// the text is anything else.
bool parseWhole(const std::string& text, long long least, long long most, long long& value) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = std::stoll(text);
  return value >= least && value <= most;
}

bool parseSeconds(const std::string& text, double& value) {
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return *end == 0 && value > 0 && value <= 86400;
}

// The option --timeout S, taken out of `args`; false after a usage error.
bool takeTimeout(std::vector<std::string>& args, double& seconds, int& status) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--timeout") continue;
    if (i + 1 >= args.size() || !parseSeconds(args[i + 1], seconds)) {
      status = usageError("--timeout takes a number of seconds above 0, at most 86400");
      return false;
    }
    args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    --i;
  }
  return true;
}

// The library a command works on, for the report of a crash or a hang.
std::string g_library;

void reportToStderr(const std::string& what) {
  std::fprintf(stderr, "blockhost: %s: %s\n", g_library.c_str(), what.c_str());
}

// Loads a library for a command that uses it, with its calls watched; an
// error names what the file is.
bool openLibrary(const std::string& path, BlockLibrary& lib, std::string& error, double callSeconds,
                 host::PeImage* image = nullptr) {
  error = host::describeUnfitLibrary(path, true, image);
  if (!error.empty()) return false;
  g_library = path;
  host::watchLibraryCalls(reportToStderr, callSeconds, true);
  return lib.load(path, error);
}

// A pin's name as the library writes it, decoded to UTF-8; nullopt when the
// library leaves the buffer as it was.
std::optional<std::string> pinName(BlockLibrary& lib, bool input, std::uint32_t channel) {
  std::uint8_t buffer[256];
  std::memset(buffer, 0xCC, sizeof buffer);
  input ? lib.inputName(channel, buffer) : lib.outputName(channel, buffer);
  bool untouched = true;
  for (std::uint8_t b : buffer) untouched &= b == 0xCC;
  if (untouched) return std::nullopt;
  return host::cp1252ToUtf8(std::string(reinterpret_cast<const char*>(buffer + 1), buffer[0]));
}

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool print(const std::string& text) { return host::writeStdout(text.data(), text.size()); }

bool g_outputFailed = false;

int outputError() {
  if (!g_outputFailed) std::fprintf(stderr, "blockhost: standard output: cannot be written\n");
  g_outputFailed = true;
  return kUsage;
}

int info(std::vector<std::string> args) {
  bool json = false;
  double callSeconds = kCallSeconds;
  int status = kOk;
  if (!takeTimeout(args, callSeconds, status)) return status;
  std::string path;
  for (const auto& a : args) {
    if (a == "--json")
      json = true;
    else if (a.rfind("--", 0) == 0)
      return usageError("info: unknown option " + a);
    else if (path.empty())
      path = a;
    else
      return usageError("info takes one library");
  }
  if (path.empty()) return usageError("info needs a library");
  BlockLibrary lib;
  std::string error;
  host::PeImage image;
  if (!openLibrary(path, lib, error, callSeconds, &image)) return inputError(error);

  const unsigned inputs = lib.numInputs(), outputs = lib.numOutputs();
  const unsigned rows = std::max(inputs, outputs);
  std::vector<std::pair<std::string, std::string>> pins;
  for (unsigned c = 0; c < rows; ++c)
    pins.emplace_back(c < inputs ? pinName(lib, true, c).value_or("") : "",
                      c < outputs ? pinName(lib, false, c).value_or("") : "");
  std::vector<host::PeExport> exports = image.exports;
  std::sort(exports.begin(), exports.end(), [](auto& a, auto& b) { return a.ordinal < b.ordinal; });
  // Names in the file are bytes; shown as code page 1252, as pin names are.
  for (auto& e : exports) e.name = host::cp1252ToUtf8(e.name);
  for (auto& i : image.imports) i.dll = host::cp1252ToUtf8(i.dll);

  std::string out;
  if (json) {
    out = "{\n  \"library\": " + jsonString(path) + ",\n  \"inputs\": " + std::to_string(inputs) +
          ",\n  \"outputs\": " + std::to_string(outputs) + ",\n  \"pins\": [";
    for (unsigned c = 0; c < rows; ++c) {
      out += std::string(c ? "," : "") + "\n    {\"channel\": " + std::to_string(c);
      if (c < inputs) out += ", \"input\": " + jsonString(pins[c].first);
      if (c < outputs) out += ", \"output\": " + jsonString(pins[c].second);
      out += "}";
    }
    out += "\n  ],\n  \"exports\": [";
    for (std::size_t i = 0; i < exports.size(); ++i)
      out += std::string(i ? "," : "") + "\n    {\"name\": " + jsonString(exports[i].name) +
             ", \"ordinal\": " + std::to_string(exports[i].ordinal) + "}";
    out += "\n  ],\n  \"imports\": [";
    for (std::size_t i = 0; i < image.imports.size(); ++i)
      out += std::string(i ? ", " : "") + jsonString(image.imports[i].dll);
    out += "]\n}\n";
    return print(out) ? kOk : outputError();
  }
  char text[600];
  std::snprintf(text, sizeof text, "%u inputs, %u outputs\n\n%-8s %-16s %s\n", inputs, outputs, "channel",
                "input", "output");
  out = path + ": " + text;
  for (unsigned c = 0; c < rows; ++c) {
    // Pad by characters, not bytes, so that names like ±Abweich line up.
    auto padded = [](const std::string& s) {
      std::size_t chars = 0;
      for (unsigned char ch : s) chars += (ch & 0xC0) != 0x80;
      return s + std::string(chars < 16 ? 16 - chars : 0, ' ');
    };
    std::snprintf(text, sizeof text, "%-8u ", c);
    out += text + padded(pins[c].first) + " " + pins[c].second + "\n";
  }
  out += "\nexports:\n";
  for (const auto& e : exports) {
    std::snprintf(text, sizeof text, "  %-12s @%u\n", e.name.c_str(), e.ordinal);
    out += text;
  }
  out += "imports:\n";
  for (const auto& i : image.imports) out += "  " + i.dll + "\n";
  return print(out) ? kOk : outputError();
}

// ---- validate

void reportAsFailure(const std::string& what) { std::printf("FAIL %s\n", what.c_str()); }

int validateChild(const std::string& check, const std::string& seconds, const std::string& path) {
  double limit = kCheckSeconds;
  if (!parseSeconds(seconds, limit)) return usageError("--child: no time limit");
  host::watchLibraryCalls(reportAsFailure, limit, false);
  for (const auto& c : host::conformanceChecks()) {
    if (check != c.name) continue;
    const host::CheckOutcome r = c.run(path);
    std::printf("%s %s\n", r.ok ? "ok" : "FAIL", r.detail.c_str());
    return r.ok ? kOk : kFound;
  }
  return usageError("no check named " + check);
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

std::string secondsText(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", s);
  return text;
}

struct ChildOutcome {
  bool started, ok;
  std::string detail;  // the reason of a failure, what an ok check found, or why no child started
};

// Runs one check in a child process.
ChildOutcome runChild(const std::string& check, const std::string& path, double seconds) {
  const std::string limit = secondsText(seconds);
  // The child ends itself after `seconds`; this is the limit if it cannot.
  const host::ProcessResult r = host::runProcess(
      quoted(host::ownPath()) + " validate --child " + check + " " + limit + " " + quoted(path),
      static_cast<DWORD>(seconds * 1000) + 10'000);
  if (!r.started) return {false, false, r.startError};
  if (r.timedOut) return {true, false, "did not return within " + limit + " s"};
  std::string output = r.output;
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  const std::size_t last = output.rfind('\n');
  const std::string result = last == std::string::npos ? output : output.substr(last + 1);
  if (r.exitCode == 0 && result.rfind("ok", 0) == 0)
    return {true, true, result.size() > 3 ? result.substr(3) : ""};
  if (result.rfind("FAIL ", 0) == 0) return {true, false, result.substr(5)};
  return {true, false, "crashed: exit status " + host::describeException(r.exitCode)};
}

int validate(std::vector<std::string> args) {
  if (args.size() == 4 && args[0] == "--child") return validateChild(args[1], args[2], args[3]);
  double seconds = kCheckSeconds;
  int status = kOk;
  if (!takeTimeout(args, seconds, status)) return status;
  bool onlyFailed = false;
  std::vector<std::string> paths;
  for (const auto& a : args) {
    if (a == "--only-failed")
      onlyFailed = true;
    else if (a.rfind("--", 0) == 0)
      return usageError("validate: unknown option " + a);
    else
      paths.push_back(a);
  }
  if (paths.empty()) return usageError("validate needs at least one library");
  for (const auto& p : paths)
    if (const std::string why = host::describeUnfitLibrary(p, false); !why.empty()) return inputError(why);
  int failed = 0, passed = 0;
  for (const auto& p : paths)
    for (const auto& c : host::conformanceChecks()) {
      const ChildOutcome r = runChild(c.name, p, seconds);
      if (!r.started)
        return inputError("cannot start a child process for the check " + std::string(c.name) + ": " +
                          r.detail);
      r.ok ? ++passed : ++failed;
      if (r.ok && onlyFailed) continue;
      if (!print(std::string(r.ok ? "ok  " : "FAIL") + " " + p + " " + c.name + ": " + r.detail + "\n") ||
          std::fflush(stdout) != 0)
        return outputError();
    }
  if (!print(std::to_string(passed) + " passed, " + std::to_string(failed) + " failed\n"))
    return outputError();
  return failed ? kFound : kOk;
}

// ---- run

// Values as text, reusing the text a value came in with, so that a value
// passed through reads as it was written.
class ValueText {
 public:
  void remember(const PinValue& v, const std::string& text) {
    if (cache_.size() > 4096) cache_.clear();
    cache_.emplace(v, text);
  }
  const std::string& operator()(const PinValue& v) {
    static const std::string zero = "0";
    if (v == PinValue{}) return zero;
    const auto found = cache_.find(v);
    if (found != cache_.end()) return found->second;
    return cache_.emplace(v, host::formatPinValue(v)).first->second;
  }

 private:
  struct Hash {
    std::size_t operator()(const PinValue& v) const {
      std::uint64_t h = 1469598103934665603u;  // FNV-1a over the ten bytes
      for (std::uint8_t b : v.bytes) h = (h ^ b) * 1099511628211u;
      return static_cast<std::size_t>(h);
    }
  };
  std::unordered_map<PinValue, std::string, Hash> cache_;
};

// A value as the plot draws it: NaN (left out) for what is not a number or
// lies beyond the range of a double.
double plotValue(const PinValue& v) {
  if (!frame::isOrdered(v)) return NAN;
  const long double x = frame::toLongDouble(v);
  return std::fabs(x) <= DBL_MAX ? static_cast<double>(x) : NAN;
}

int run(std::vector<std::string> args) {
  double callSeconds = kCallSeconds;
  int status = kOk;
  if (!takeTimeout(args, callSeconds, status)) return status;
  std::string libPath, scenarioPath, outPath, plotPath, xAxis;
  std::vector<std::string> bitPins;
  bool stats = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return !into.empty();
    };
    if (a == "-o") {
      if (!value(outPath)) return usageError("-o needs a file");
    } else if (a == "--plot") {
      if (!value(plotPath)) return usageError("--plot needs a file");
    } else if (a == "--stats") {
      stats = true;
    } else if (a == "--x") {
      if (!value(xAxis) || (xAxis != "time" && xAxis != "cycle"))
        return usageError("--x takes time or cycle");
    } else if (a == "--bits") {
      std::string pin;
      if (!value(pin)) return usageError("--bits needs an output pin");
      bitPins.push_back(pin);
    } else if (a.rfind("-", 0) == 0 && a.size() > 1) {
      return usageError("run: unknown option " + a);
    } else if (libPath.empty()) {
      libPath = a;
    } else if (scenarioPath.empty()) {
      scenarioPath = a;
    } else {
      return usageError("run takes one library and one scenario");
    }
  }
  if (scenarioPath.empty()) return usageError("run needs a library and a scenario");
  // Before any work: an output must not replace an input or the other output.
  const std::pair<const char*, const std::string*> files[] = {
      {"-o", &outPath}, {"--plot", &plotPath}, {"the scenario", &scenarioPath}, {"the library", &libPath}};
  for (std::size_t i = 0; i < 2; ++i)
    for (std::size_t j = i + 1; j < 4; ++j)
      if (!files[i].second->empty() && host::sameFile(*files[i].second, *files[j].second))
        return usageError(std::string(files[i].first) + " names the same file as " + files[j].first + ": " +
                          *files[i].second);

  BlockLibrary lib;
  std::string error;
  if (!openLibrary(libPath, lib, error, callSeconds)) return inputError(error);
  std::FILE* in = host::openFile(scenarioPath, "rb");
  if (!in) return inputError(scenarioPath + ": cannot be opened");
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{in};

  const unsigned inputs = lib.numInputs(), outputs = lib.numOutputs();
  std::vector<std::string> inputNames, outputNames;
  for (unsigned c = 0; c < inputs; ++c) inputNames.push_back(pinName(lib, true, c).value_or(""));
  for (unsigned c = 0; c < outputs; ++c) outputNames.push_back(pinName(lib, false, c).value_or(""));
  auto where = [&](int line, int column) {
    return scenarioPath + ":" + std::to_string(line) + (column > 0 ? ":" + std::to_string(column) : "") +
           ": ";
  };

  host::CsvReader csv(in);
  std::vector<host::CsvField> header, row;
  auto readError = [&] { return inputError(where(csv.line(), csv.errorColumn()) + csv.error()); };
  if (!csv.next(header))
    return csv.error().empty() ? inputError(scenarioPath + ": empty, no header") : readError();
  const bool timed = header.front().text == "time";
  std::vector<int> pinOfColumn;  // input channel of each column after the time
  for (std::size_t i = timed ? 1 : 0; i < header.size(); ++i) {
    const auto found = std::find(inputNames.begin(), inputNames.end(), header[i].text);
    if (found == inputNames.end() || header[i].text.empty()) {
      std::string known;
      for (const auto& n : inputNames) known += (known.empty() ? "" : ", ") + n;
      return inputError(where(csv.line(), header[i].column) + "unknown input pin " +
                        host::quoteField(header[i].text) + "; " + libPath + " has the inputs " + known);
    }
    const int channel = static_cast<int>(found - inputNames.begin());
    if (std::find(pinOfColumn.begin(), pinOfColumn.end(), channel) != pinOfColumn.end())
      return inputError(where(csv.line(), header[i].column) + "input pin " +
                        host::quoteField(header[i].text) + " named twice");
    pinOfColumn.push_back(channel);
  }

  std::vector<std::uint32_t> laneOutputs;
  if (bitPins.empty()) {
    for (unsigned c = 0; c < outputs; ++c)
      if (outputNames[c] == "Meldung") laneOutputs.push_back(c);
  } else {
    for (const auto& pin : bitPins) {
      const auto found = std::find(outputNames.begin(), outputNames.end(), pin);
      if (found == outputNames.end())
        return inputError("--bits: " + libPath + " has no output pin " + host::quoteField(pin));
      laneOutputs.push_back(static_cast<std::uint32_t>(found - outputNames.begin()));
    }
  }

  host::SimulatedClock clock;
  if (timed) {
    // The library's local clock follows the time column; any other clock
    // it reads is noticed after the first cycle.
    clock.install(lib.module());
    host::installClockProbe(lib.module());
  }

  host::OutputFile outFile;
  if (!outPath.empty() && !outFile.open(outPath, error)) return inputError(error);
  // One write of a row: to the output file (checked when it is committed)
  // or to standard output (checked at once).
  auto write = [&](const std::string& text) {
    if (!outPath.empty()) return std::fwrite(text.data(), 1, text.size(), outFile.file()) == text.size();
    return host::writeStdout(text.data(), text.size());
  };
  auto writeError = [&] {
    return outPath.empty() ? outputError() : inputError(outPath + ": cannot be written");
  };
  std::vector<std::string> seriesNames;
  std::vector<unsigned> seriesInputs, seriesOutputs;
  for (int channel : pinOfColumn) {
    seriesNames.push_back(inputNames[static_cast<unsigned>(channel)]);
    seriesInputs.push_back(static_cast<unsigned>(channel));
  }
  for (unsigned c = 0; c < outputs; ++c)
    if (std::find(laneOutputs.begin(), laneOutputs.end(), c) == laneOutputs.end()) {
      seriesNames.push_back(outputNames[c]);
      seriesOutputs.push_back(c);
    }
  std::vector<std::string> laneNames;
  for (auto c : laneOutputs) laneNames.push_back(outputNames[c]);
  const bool byTime = timed && xAxis != "cycle";
  host::SvgPlot plot(seriesNames, seriesInputs.size(), laneNames,
                     byTime ? "seconds from the first row" : "cycle");

  // The header of the output.
  std::string line = timed ? "time" : "";
  for (unsigned c = 0; c < outputs; ++c) line += (line.empty() ? "" : ",") + host::csvField(outputNames[c]);
  line += "\n";
  if (!write(line)) return writeError();

  std::vector<PinValue> pinsIn(std::max(1u, inputs)), pinsOut(std::max(1u, outputs)), user(4096);
  ValueText text;
  const bool progress = _isatty(_fileno(stderr)) != 0;
  std::size_t cycle = 0;
  double firstSeconds = 0;
  std::vector<double> values(seriesNames.size());
  std::vector<std::uint32_t> words(laneNames.size());
  while (csv.next(row)) {
    if (row.size() != header.size())
      return inputError(where(csv.line(), row.back().column) + std::to_string(row.size()) +
                        " fields, the header has " + std::to_string(header.size()));
    double seconds = static_cast<double>(cycle);
    if (timed) {
      host::LocalTime t;
      if (!host::parseLocalTime(row[0].text, t))
        return inputError(where(csv.line(), row[0].column) + host::quoteField(row[0].text) +
                          " is not a local time like 2026-10-25T02:59:58.500");
      SYSTEMTIME st{static_cast<WORD>(t.year),
                    static_cast<WORD>(t.month),
                    static_cast<WORD>(t.dayOfWeekFromSunday),
                    static_cast<WORD>(t.day),
                    static_cast<WORD>(t.hour),
                    static_cast<WORD>(t.minute),
                    static_cast<WORD>(t.second),
                    static_cast<WORD>(t.millisecond)};
      clock.set(st);
      FILETIME ft;
      SystemTimeToFileTime(&st, &ft);
      seconds =
          static_cast<double>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) / 1e7;
      if (cycle == 0) firstSeconds = seconds;
      seconds -= firstSeconds;
    }
    for (std::size_t i = 0; i < pinOfColumn.size(); ++i) {
      const host::CsvField& f = row[i + (timed ? 1 : 0)];
      PinValue v;
      const char* problem = nullptr;
      if (!host::parsePinValue(f.text, v, &problem))
        return inputError(where(csv.line(), f.column) + host::quoteField(f.text) + " " + problem);
      pinsIn[static_cast<unsigned>(pinOfColumn[i])] = v;
      text.remember(v, f.text);
    }
    if (cycle == 0) lib.simStart(pinsIn.data(), pinsOut.data(), user.data());
    lib.calculate(pinsIn.data(), pinsOut.data(), user.data());
    if (timed && cycle == 0 && host::otherClockRead())
      return inputError(libPath + " reads the clock through " + host::otherClockRead() +
                        ", which run cannot set; replay the scenario without the time column");
    line.clear();
    if (timed) line = row[0].text;
    for (unsigned c = 0; c < outputs; ++c) {
      if (c != 0 || timed) line += ',';
      line += text(pinsOut[c]);
    }
    line += '\n';
    if (!write(line)) return writeError();
    if (!plotPath.empty()) {
      for (std::size_t i = 0; i < seriesInputs.size(); ++i) values[i] = plotValue(pinsIn[seriesInputs[i]]);
      for (std::size_t i = 0; i < seriesOutputs.size(); ++i)
        values[seriesInputs.size() + i] = plotValue(pinsOut[seriesOutputs[i]]);
      for (std::size_t i = 0; i < laneOutputs.size(); ++i) {
        const PinValue& v = pinsOut[laneOutputs[i]];
        const long double x = frame::isOrdered(v) ? frame::toLongDouble(v) : 0;
        words[i] = x >= -2147483648.0L && x <= 4294967295.0L
                       ? static_cast<std::uint32_t>(static_cast<std::int64_t>(x))
                       : 0;
      }
      plot.add(byTime ? seconds : static_cast<double>(cycle), values, words);
    }
    ++cycle;
    if (progress && cycle % 65536 == 0) std::fprintf(stderr, "\r%zu cycles", cycle);
  }
  if (!csv.error().empty()) return readError();
  if (progress && cycle >= 65536) std::fprintf(stderr, "\r%zu cycles\n", cycle);
  if (stats) {
    PROCESS_MEMORY_COUNTERS memory{};
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    std::fprintf(stderr, "%zu cycles, peak working set %zu KiB\n", cycle,
                 static_cast<std::size_t>(memory.PeakWorkingSetSize / 1024));
  }
  lib.simStop();
  if (!outPath.empty() && !outFile.commit(error)) return inputError(error);
  if (outPath.empty() && std::fflush(stdout) != 0) return outputError();
  if (!plotPath.empty()) {
    host::OutputFile svg;
    if (!svg.open(plotPath, error)) return inputError(error);
    const std::string title = libPath.substr(libPath.find_last_of("/\\") + 1) + ": " +
                              scenarioPath.substr(scenarioPath.find_last_of("/\\") + 1);
    std::fputs(plot.render(title).c_str(), svg.file());
    if (!svg.commit(error)) return inputError(error);
  }
  return kOk;
}

// ---- bench

double seconds() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / frequency;
}

template <class F>
double medianNs(long long cycles, F&& body) {
  std::vector<double> repeats;
  for (int r = 0; r < 7; ++r) {
    const double begin = seconds();
    for (long long i = 0; i < cycles; ++i) body(i);
    repeats.push_back((seconds() - begin) * 1e9 / static_cast<double>(cycles));
  }
  std::sort(repeats.begin(), repeats.end());
  return repeats[repeats.size() / 2];
}

volatile unsigned char g_sink;

int bench(std::vector<std::string> args) {
  double callSeconds = kCallSeconds;
  int status = kOk;
  if (!takeTimeout(args, callSeconds, status)) return status;
  std::string path;
  long long cycles = 200000;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--cycles") {
      if (i + 1 >= args.size() || !parseWhole(args[i + 1], 1, 1'000'000'000, cycles))
        return usageError("--cycles takes a whole number from 1 to 1000000000");
      ++i;
    } else if (args[i].rfind("--", 0) == 0) {
      return usageError("bench: unknown option " + args[i]);
    } else if (path.empty()) {
      path = args[i];
    } else {
      return usageError("bench takes one library");
    }
  }
  if (path.empty()) return usageError("bench needs a library");
  BlockLibrary lib;
  std::string error;
  if (!openLibrary(path, lib, error, callSeconds)) return inputError(error);
  const unsigned inputs = lib.numInputs(), outputs = lib.numOutputs();
  // The user slots a run touches: those SimStart and a cycle change.
  std::vector<PinValue> in(std::max(1u, inputs)), out(std::max(1u, outputs)), user(4096);
  for (unsigned i = 0; i < inputs; ++i) in[i] = frame::fromInt32(static_cast<std::int32_t>(i * 37 % 400));
  for (auto& v : user) v = frame::makePinValue(false, 0x3FFF, 0xABCD000000000000u);
  const std::vector<PinValue> marked = user;
  lib.simStart(in.data(), out.data(), user.data());
  lib.calculate(in.data(), out.data(), user.data());
  std::size_t userSlots = 0;
  for (std::size_t i = 0; i < user.size(); ++i) userSlots += user[i] != marked[i];
  // A warm-up through the watched calls; it also bounds how long a repeat may take.
  const double warmBegin = seconds();
  for (int i = 0; i < 100; ++i) lib.calculate(in.data(), out.data(), user.data());
  const double perCall = (seconds() - warmBegin) / 100;

  // The host's own call: the register convention through the compiler.
  using CalculateFn = void(__attribute__((regparm(3)))*)(const void*, void*, void*);
  auto calculate = reinterpret_cast<CalculateFn>(const_cast<void*>(lib.address(host::Export::Calculate)));
  double calculateNs;
  {
    host::CallScope scope("Calculate", callSeconds + 100 * perCall * static_cast<double>(cycles));
    calculateNs = medianNs(cycles, [&](long long) { calculate(in.data(), out.data(), user.data()); });
  }
  const std::size_t bytes = 10 * (inputs + outputs + 2 * userSlots);
  std::vector<unsigned char> from(std::max<std::size_t>(bytes, 1), 1), to(from.size());
  const double copyNs = medianNs(cycles, [&](long long i) {
    from[0] = static_cast<unsigned char>(i);
    std::memcpy(to.data(), from.data(), bytes);
    g_sink = to[0];
  });
  SYSTEMTIME t;
  const double clockNs = medianNs(cycles, [&](long long) { GetLocalTime(&t); });
  char text[400];
  std::snprintf(text, sizeof text,
                ": Calculate %.1f ns; copy of the %zu bytes it reads and writes %.1f ns (ratio %.2f); "
                "GetLocalTime %.1f ns\n",
                calculateNs, bytes, copyNs, copyNs > 0 ? calculateNs / copyNs : 0.0, clockNs);
  return print(path + text) ? kOk : outputError();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(host::fromWide(argv[i]));
  // UTF-8 on a console as in a file or pipe; the same bytes everywhere.
  if (_isatty(_fileno(stdout)) || _isatty(_fileno(stderr))) SetConsoleOutputCP(CP_UTF8);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  if (args.empty()) return usageError("no command");
  const std::string command = args.front();
  args.erase(args.begin());
  int status;
  if (command == "--help" || command == "help") {
    status = print(kUsageText) ? kOk : kUsage;
  } else if (const auto help = kHelp.find(command); help == kHelp.end()) {
    return usageError("unknown command " + host::quoteField(command));
  } else if (wantsHelp(args)) {
    status = print(help->second) ? kOk : kUsage;
  } else if (command == "info") {
    status = info(args);
  } else if (command == "validate") {
    status = validate(args);
  } else if (command == "run") {
    status = run(args);
  } else {
    status = bench(args);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return outputError();
  return status;
}

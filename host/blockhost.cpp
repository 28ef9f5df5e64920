// blockhost: a host of our own for block libraries. Loads any library with
// the seven exports and calls it exactly as the host program does.
//
//   blockhost info LIB [--json]
//   blockhost validate LIB... [--only-failed]
//   blockhost run LIB SCENARIO.csv [-o OUT.csv] [--plot OUT.svg] [--bits PIN]...
//   blockhost bench LIB [--cycles N]
//
// Exit status: 0 on success, 1 when validate finds a failure, 2 for usage
// and input errors.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// after windows.h
#include <psapi.h>

#include <algorithm>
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
#include "host/pe_image.h"
#include "host/pin_text.h"
#include "host/process.h"
#include "host/scenario.h"
#include "host/sim_clock.h"
#include "host/svg_plot.h"
#include "host/validate.h"

namespace {

using frame::PinValue;
using host::BlockLibrary;

constexpr int kOk = 0, kFound = 1, kUsage = 2;

const char* const kUsageText =
    "usage: blockhost COMMAND ...\n"
    "  info LIB [--json]                 pins, exports and imports of a block library\n"
    "  validate LIB... [--only-failed]   conformance checks, each in its own process\n"
    "  run LIB SCENARIO.csv [-o OUT.csv] [--plot OUT.svg] [--x time|cycle] [--bits PIN]... [--stats]\n"
    "                                    replay a scenario, one row per cycle\n"
    "  bench LIB [--cycles N]            nanoseconds per Calculate\n"
    "Each command takes --help.\n";

const std::map<std::string, const char*> kHelp = {
    {"info",
     "usage: blockhost info LIB [--json]\n"
     "Shows the pin counts, a table of pins (channel, input name, output name), the\n"
     "exports with their ordinals and the imported DLLs. --json prints the same as JSON.\n"},
    {"validate",
     "usage: blockhost validate LIB... [--only-failed]\n"
     "Runs the conformance checks of the block library interface on each library,\n"
     "each check in a child process so that a crash is a finding. One line per check:\n"
     "ok, or FAIL with the reason. --only-failed prints the failures alone.\n"
     "Exit status 1 when any check fails.\n"},
    {"run",
     "usage: blockhost run LIB SCENARIO.csv [-o OUT.csv] [--plot OUT.svg] [--x time|cycle] [--bits PIN]...\n"
     "                     [--stats]\n"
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
     "reports the number of cycles and the peak memory on standard error.\n"},
    {"bench",
     "usage: blockhost bench LIB [--cycles N]\n"
     "Nanoseconds per Calculate (median of 7 repeats of N cycles, default 200000),\n"
     "next to the cost of copying the bytes one call reads and writes and of one\n"
     "GetLocalTime call.\n"},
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

// Loads a library for a command that uses it; an error names what the file is.
bool openLibrary(const std::string& path, BlockLibrary& lib, std::string& error,
                 host::PeImage* image = nullptr) {
  error = host::describeUnfitLibrary(path, true, image);
  if (!error.empty()) return false;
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
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

int info(const std::vector<std::string>& args) {
  bool json = false;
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
  if (!openLibrary(path, lib, error, &image)) return inputError(error);

  const unsigned inputs = lib.numInputs(), outputs = lib.numOutputs();
  const unsigned rows = std::max(inputs, outputs);
  std::vector<std::pair<std::string, std::string>> pins;
  for (unsigned c = 0; c < rows; ++c)
    pins.emplace_back(c < inputs ? pinName(lib, true, c).value_or("") : "",
                      c < outputs ? pinName(lib, false, c).value_or("") : "");
  std::vector<host::PeExport> exports = image.exports;
  std::sort(exports.begin(), exports.end(), [](auto& a, auto& b) { return a.ordinal < b.ordinal; });

  if (json) {
    std::string out = "{\n  \"library\": " + jsonString(path) + ",\n  \"inputs\": " + std::to_string(inputs) +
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
    std::fputs(out.c_str(), stdout);
    return kOk;
  }
  std::printf("%s: %u inputs, %u outputs\n\n", path.c_str(), inputs, outputs);
  std::printf("%-8s %-16s %s\n", "channel", "input", "output");
  for (unsigned c = 0; c < rows; ++c) {
    // Pad by characters, not bytes, so that names like ±Abweich line up.
    auto padded = [](const std::string& s) {
      std::size_t chars = 0;
      for (unsigned char ch : s) chars += (ch & 0xC0) != 0x80;
      return s + std::string(chars < 16 ? 16 - chars : 0, ' ');
    };
    std::printf("%-8u %s %s\n", c, padded(pins[c].first).c_str(), pins[c].second.c_str());
  }
  std::printf("\nexports:\n");
  for (const auto& e : exports) std::printf("  %-12s @%u\n", e.name.c_str(), e.ordinal);
  std::printf("imports:\n");
  for (const auto& i : image.imports) std::printf("  %s\n", i.dll.c_str());
  return kOk;
}

// ---- validate

LONG WINAPI childCrashed(EXCEPTION_POINTERS* e) {
  const DWORD code = e->ExceptionRecord->ExceptionCode;
  const char* what = code == EXCEPTION_FLT_INVALID_OPERATION ? " (floating-point invalid operation)"
                     : code == EXCEPTION_FLT_DIVIDE_BY_ZERO  ? " (floating-point divide by zero)"
                     : code == EXCEPTION_FLT_OVERFLOW        ? " (floating-point overflow)"
                     : code == EXCEPTION_FLT_STACK_CHECK     ? " (x87 stack fault)"
                     : code == EXCEPTION_ACCESS_VIOLATION    ? " (access violation)"
                     : code == EXCEPTION_STACK_OVERFLOW      ? " (stack overflow)"
                     : code == EXCEPTION_ILLEGAL_INSTRUCTION ? " (illegal instruction)"
                                                             : "";
  std::printf("FAIL crashed: exception 0x%08lX%s\n", code, what);
  std::fflush(stdout);
  ExitProcess(3);
}

int validateChild(const std::string& check, const std::string& path) {
  SetUnhandledExceptionFilter(childCrashed);
  for (const auto& c : host::conformanceChecks()) {
    if (check != c.name) continue;
    const host::CheckOutcome r = c.run(path);
    std::printf("%s %s\n", r.ok ? "ok" : "FAIL", r.detail.c_str());
    return r.ok ? kOk : kFound;
  }
  return usageError("no check named " + check);
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Runs one check in a child process; returns whether it passed and its detail.
std::pair<bool, std::string> runChild(const std::string& check, const std::string& path) {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, sizeof self);
  const host::ProcessResult r =
      host::runProcess(quoted(self) + " validate --child " + check + " " + quoted(path), 60'000);
  if (!r.started) return {false, "cannot start a child process"};
  std::string output = r.output;
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  const std::size_t last = output.rfind('\n');
  const std::string result = last == std::string::npos ? output : output.substr(last + 1);
  if (r.exitCode == 0 && result.rfind("ok", 0) == 0) return {true, result.size() > 3 ? result.substr(3) : ""};
  if (result.rfind("FAIL ", 0) == 0) return {false, result.substr(5)};
  char text[64];
  std::snprintf(text, sizeof text, "crashed: exit status 0x%08lX", r.exitCode);
  return {false, text};
}

int validate(const std::vector<std::string>& args) {
  if (args.size() == 3 && args[0] == "--child") return validateChild(args[1], args[2]);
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
      const auto [ok, detail] = runChild(c.name, p);
      ok ? ++passed : ++failed;
      if (ok && onlyFailed) continue;
      std::printf("%-4s %s %s: %s\n", ok ? "ok" : "FAIL", p.c_str(), c.name, detail.c_str());
      std::fflush(stdout);
    }
  std::printf("%d passed, %d failed\n", passed, failed);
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

struct OutputFile {
  std::string path, temporary;
  std::FILE* file = nullptr;
  bool open(const std::string& target, std::string& error) {
    path = target;
    temporary = target + ".partial";
    file = std::fopen(temporary.c_str(), "wb");
    if (!file) error = target + ": cannot be written";
    return file != nullptr;
  }
  bool commit(std::string& error) {
    const bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
    std::fclose(file);
    file = nullptr;
    if (!written || !MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      std::remove(temporary.c_str());
      error = path + ": cannot be written";
      return false;
    }
    return true;
  }
  ~OutputFile() {
    if (file) {
      std::fclose(file);
      std::remove(temporary.c_str());
    }
  }
};

int run(const std::vector<std::string>& args) {
  std::string libPath, scenarioPath, outPath, plotPath, xAxis;
  std::vector<std::string> bitPins;
  bool stats = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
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

  BlockLibrary lib;
  std::string error;
  if (!openLibrary(libPath, lib, error)) return inputError(error);
  std::FILE* in = std::fopen(scenarioPath.c_str(), "rb");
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
    return scenarioPath + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ";
  };

  host::CsvReader csv(in);
  std::vector<host::CsvField> header, row;
  if (!csv.next(header)) return inputError(scenarioPath + ": empty, no header");
  const bool timed = header.front().text == "time";
  std::vector<int> pinOfColumn;  // input channel of each column after the time
  for (std::size_t i = timed ? 1 : 0; i < header.size(); ++i) {
    const auto found = std::find(inputNames.begin(), inputNames.end(), header[i].text);
    if (found == inputNames.end() || header[i].text.empty()) {
      std::string known;
      for (const auto& n : inputNames) known += (known.empty() ? "" : ", ") + n;
      return inputError(where(csv.line(), header[i].column) + "unknown input pin '" + header[i].text + "'; " +
                        libPath + " has the inputs " + known);
    }
    const int channel = static_cast<int>(found - inputNames.begin());
    if (std::find(pinOfColumn.begin(), pinOfColumn.end(), channel) != pinOfColumn.end())
      return inputError(where(csv.line(), header[i].column) + "input pin '" + header[i].text +
                        "' named twice");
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
        return inputError("--bits: " + libPath + " has no output pin '" + pin + "'");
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

  OutputFile outFile;
  std::FILE* out = stdout;
  _setmode(_fileno(stdout), _O_BINARY);  // the same CSV bytes as in a file
  if (!outPath.empty()) {
    if (!outFile.open(outPath, error)) return inputError(error);
    out = outFile.file;
  }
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
  for (unsigned c = 0; c < outputs; ++c) line += (line.empty() ? "" : ",") + outputNames[c];
  line += "\n";
  std::fputs(line.c_str(), out);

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
        return inputError(where(csv.line(), row[0].column) + "'" + row[0].text +
                          "' is not a local time like 2026-10-25T02:59:58.500");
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
      if (!host::parsePinValue(f.text, v))
        return inputError(where(csv.line(), f.column) + "'" + f.text + "' is not a number");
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
    std::fwrite(line.data(), 1, line.size(), out);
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
  if (progress && cycle >= 65536) std::fprintf(stderr, "\r%zu cycles\n", cycle);
  if (stats) {
    PROCESS_MEMORY_COUNTERS memory{};
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    std::fprintf(stderr, "%zu cycles, peak working set %zu KiB\n", cycle,
                 static_cast<std::size_t>(memory.PeakWorkingSetSize / 1024));
  }
  lib.simStop();
  if (!outPath.empty() && !outFile.commit(error)) return inputError(error);
  if (!plotPath.empty()) {
    OutputFile svg;
    if (!svg.open(plotPath, error)) return inputError(error);
    const std::string title = libPath.substr(libPath.find_last_of("/\\") + 1) + ": " +
                              scenarioPath.substr(scenarioPath.find_last_of("/\\") + 1);
    std::fputs(plot.render(title).c_str(), svg.file);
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
double medianNs(long cycles, F&& body) {
  std::vector<double> repeats;
  for (int r = 0; r < 7; ++r) {
    const double begin = seconds();
    for (long i = 0; i < cycles; ++i) body(i);
    repeats.push_back((seconds() - begin) * 1e9 / static_cast<double>(cycles));
  }
  std::sort(repeats.begin(), repeats.end());
  return repeats[repeats.size() / 2];
}

volatile unsigned char g_sink;

int bench(const std::vector<std::string>& args) {
  std::string path;
  long cycles = 200000;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--cycles") {
      char* end = nullptr;
      cycles = i + 1 < args.size() ? std::strtol(args[i + 1].c_str(), &end, 10) : 0;
      if (cycles <= 0 || *end != 0) return usageError("--cycles needs a positive number");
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
  if (!openLibrary(path, lib, error)) return inputError(error);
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

  // The host's own call: the register convention through the compiler.
  using CalculateFn = void(__attribute__((regparm(3)))*)(const void*, void*, void*);
  auto calculate = reinterpret_cast<CalculateFn>(const_cast<void*>(lib.address(host::Export::Calculate)));
  const double calculateNs = medianNs(cycles, [&](long) { calculate(in.data(), out.data(), user.data()); });
  const std::size_t bytes = 10 * (inputs + outputs + 2 * userSlots);
  std::vector<unsigned char> from(bytes, 1), to(bytes);
  const double copyNs = medianNs(cycles, [&](long i) {
    from[0] = static_cast<unsigned char>(i);
    std::memcpy(to.data(), from.data(), bytes);
    g_sink = to[bytes - 1];
  });
  SYSTEMTIME t;
  const double clockNs = medianNs(cycles, [&](long) { GetLocalTime(&t); });
  std::printf(
      "%s: Calculate %.1f ns; copy of the %zu bytes it reads and writes %.1f ns (ratio %.2f); "
      "GetLocalTime %.1f ns\n",
      path.c_str(), calculateNs, bytes, copyNs, copyNs > 0 ? calculateNs / copyNs : 0.0, clockNs);
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usageError("no command");
  const std::string command = args.front();
  args.erase(args.begin());
  if (command == "--help" || command == "help") {
    std::fputs(kUsageText, stdout);
    return kOk;
  }
  const auto help = kHelp.find(command);
  if (help == kHelp.end()) return usageError("unknown command '" + command + "'");
  if (wantsHelp(args)) {
    std::fputs(help->second, stdout);
    return kOk;
  }
  if (command == "info") return info(args);
  if (command == "validate") return validate(args);
  if (command == "run") return run(args);
  return bench(args);
}

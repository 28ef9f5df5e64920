// blockhost info: the pins, exports and imports of a library, as text for
// people and as JSON for programs. The PE tables are read here; the pins
// come from the library itself, in a supervised child.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "host/child/child_library.h"
#include "host/commands/command.h"
#include "host/commands/options.h"
#include "host/commands/output.h"
#include "host/text/messages.h"
#include "host/text/utf.h"

namespace host::commands {
namespace {

// The area info's child shares: a few name buffers.
constexpr std::size_t kInfoSharedBytes = 1u << 20;

struct Options {
  std::string library;
  bool json = false;
  double timeout = kCallSeconds;
} g_options;

struct LibraryInfo {
  std::string path;
  unsigned inputs = 0, outputs = 0;
  // Per channel up to the larger count: the input and output pin names
  // (UTF-8), empty beyond a side's count.
  std::vector<std::string> inputNames, outputNames;
  std::vector<library::PeExport> exports;  // by ordinal; names as in the file
  std::vector<std::string> imports;
};

// Names in the file are bytes; shown as code page 1252, as pin names are.
std::string fileName(const std::string& bytes) { return text::cp1252ToUtf8(bytes); }

// Padded by characters, not bytes, so that names like ±Abweich line up.
std::string padded(const std::string& s, std::size_t width) {
  const std::size_t chars = text::codePoints(s);
  return s + std::string(chars < width ? width - chars : 0, ' ');
}

// Every name the library chose is shown, never obeyed: one line each,
// whatever it holds. A side's channel beyond its count stays blank.
std::string infoText(const LibraryInfo& info) {
  std::string out = info.path + ": " + text::pinCounts(info.inputs, info.outputs) + "\n\n" +
                    padded("channel", 8) + " " + padded("input", 16) + " output\n";
  for (std::size_t c = 0; c < info.inputNames.size(); ++c) {
    const std::string input = c < info.inputs ? text::shownName(info.inputNames[c]) : "";
    const std::string output = c < info.outputs ? text::shownName(info.outputNames[c]) : "";
    out += padded(std::to_string(c), 8) + " " + padded(input, 16) + " " + output + "\n";
  }
  out += "\nexports:\n";
  for (const auto& e : info.exports)
    out += "  " + padded(text::shownName(fileName(e.name)), 12) + " @" + std::to_string(e.ordinal) + "\n";
  out += "imports:\n";
  for (const auto& i : info.imports) out += "  " + text::shownName(fileName(i)) + "\n";
  return out;
}

std::string infoJson(const LibraryInfo& info) {
  using nlohmann::ordered_json;
  ordered_json pins = ordered_json::array();
  for (std::size_t c = 0; c < info.inputNames.size(); ++c) {
    ordered_json pin = {{"channel", c}};
    if (c < info.inputs) pin["input"] = info.inputNames[c];
    if (c < info.outputs) pin["output"] = info.outputNames[c];
    pins.push_back(pin);
  }
  ordered_json exports = ordered_json::array(), imports = ordered_json::array();
  for (const auto& e : info.exports) exports.push_back({{"name", fileName(e.name)}, {"ordinal", e.ordinal}});
  for (const auto& i : info.imports) imports.push_back(fileName(i));
  const ordered_json doc = {{"library", info.path}, {"inputs", info.inputs}, {"outputs", info.outputs},
                            {"pins", pins},         {"exports", exports},    {"imports", imports}};
  // Every text is UTF-8 already; a byte that is not is replaced rather than fatal.
  return doc.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

void setUp(CLI::App& app) {
  app.add_option("LIB", g_options.library, "the block library")->required()->check(nonEmptyPath());
  app.add_flag("--json", g_options.json, "the same as JSON");
  timeoutOption(app, g_options.timeout, "seconds a call into the library may take");
}

// The library's pins, read in a child of its own; the failure where it
// cannot be read.
std::optional<text::Failure> readPins(const std::string& path, double seconds, child::PinNames& pins) {
  child::ChildLibrary c;
  if (auto failure = c.open(path, seconds, kInfoSharedBytes)) return failure;
  try {
    pins = c.pins();
  } catch (const child::LibraryFault& fault) {
    return c.failure(fault);
  }
  if (auto breach = c.breach()) return breach;
  return c.close();
}

text::ExitStatus run() {
  const Options& o = g_options;
  text::Failure failure;
  library::PeImage image;
  if (!libraryFile(o.library, true, &image, failure)) return report(failure);
  child::PinNames pins;
  if (auto f = readPins(o.library, o.timeout, pins)) return report(*f);
  LibraryInfo info;
  info.path = o.library;
  info.inputs = static_cast<unsigned>(pins.inputs.size());
  info.outputs = static_cast<unsigned>(pins.outputs.size());
  info.inputNames = pins.inputs;
  info.outputNames = pins.outputs;
  const std::size_t rows = std::max(info.inputs, info.outputs);
  info.inputNames.resize(rows);
  info.outputNames.resize(rows);
  info.exports = image.exports;
  std::sort(info.exports.begin(), info.exports.end(),
            [](const auto& a, const auto& b) { return a.ordinal < b.ordinal; });
  for (const auto& i : image.imports) info.imports.push_back(i.dll);
  return printed(o.json ? infoJson(info) : infoText(info));
}

}  // namespace

extern const Command kInfo = {"info", "pins, exports and imports of a block library", setUp, run};

}  // namespace host::commands

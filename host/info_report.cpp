#include "host/info_report.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "host/pin_text.h"

namespace host {
namespace {

// Names in the file are bytes; shown as code page 1252, as pin names are.
std::string fileName(const std::string& bytes) { return cp1252ToUtf8(bytes); }

// Padded by characters, not bytes, so that names like ±Abweich line up.
std::string padded(const std::string& s, std::size_t width) {
  std::size_t chars = 0;
  for (unsigned char ch : s) chars += (ch & 0xC0) != 0x80;
  return s + std::string(chars < width ? width - chars : 0, ' ');
}

}  // namespace

std::string infoText(const LibraryInfo& info) {
  std::string out = info.path + ": " + std::to_string(info.inputs) + " inputs, " +
                    std::to_string(info.outputs) + " outputs\n\n" + padded("channel", 8) + " " +
                    padded("input", 16) + " output\n";
  for (std::size_t c = 0; c < info.inputNames.size(); ++c)
    out += padded(std::to_string(c), 8) + " " + padded(info.inputNames[c], 16) + " " + info.outputNames[c] +
           "\n";
  out += "\nexports:\n";
  for (const auto& e : info.exports)
    out += "  " + padded(fileName(e.name), 12) + " @" + std::to_string(e.ordinal) + "\n";
  out += "imports:\n";
  for (const auto& i : info.imports) out += "  " + fileName(i) + "\n";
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

}  // namespace host

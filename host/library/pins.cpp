#include "host/library/pins.h"

#include "host/library/block_library.h"

namespace host::library {
namespace {

bool names(const nlohmann::json& j, const char* key, std::vector<std::string>& out) {
  if (!j.contains(key) || !j[key].is_array() || j[key].size() > 255) return false;
  out.clear();
  for (const auto& n : j[key]) {
    // A failure here leaves the earlier names in out, so its content means nothing after false.
    if (!n.is_string()) return false;
    out.push_back(n.get<std::string>());
  }
  return true;
}

}  // namespace

PinNames readPins(BlockLibrary& lib) {
  PinNames p;
  const unsigned inputs = lib.numInputs(), outputs = lib.numOutputs();
  for (unsigned c = 0; c < inputs; ++c) p.inputNames.push_back(lib.pinName(true, c));
  for (unsigned c = 0; c < outputs; ++c) p.outputNames.push_back(lib.pinName(false, c));
  return p;
}

nlohmann::json toJson(const PinNames& pins) {
  return {{"inputNames", pins.inputNames}, {"outputNames", pins.outputNames}};
}

bool pinsFrom(const nlohmann::json& json, PinNames& pins) {
  return json.is_object() && names(json, "inputNames", pins.inputNames) &&
         names(json, "outputNames", pins.outputNames);
}

}  // namespace host::library

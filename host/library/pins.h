// A library's pins as it reports them: its counts and the name of every
// pin, read through the checking call, and the same as JSON for a child's
// reply. Windows only (the JSON half is portable).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace host::library {

class BlockLibrary;

struct PinNames {
  std::vector<std::string> inputNames, outputNames;  // UTF-8, one per pin
};

PinNames readPins(BlockLibrary& lib);

nlohmann::json toJson(const PinNames& pins);
// False when the JSON holds no such pins (a child's reply is not trusted).
bool pinsFrom(const nlohmann::json& json, PinNames& pins);

}  // namespace host::library

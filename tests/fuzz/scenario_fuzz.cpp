// The scenario reader on any file: no fault, no undefined behaviour, and a
// file it refuses gets one line that names the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/replay/scenario_reader.h"

namespace {

// The input pins of the libraries the seed scenarios are for.
std::vector<std::string> inputNames() {
  std::vector<std::string> names;
  for (int i = 1; i <= 32; ++i) names.push_back("IN" + std::to_string(i));
  names.push_back(
      "\xC2\xB1"
      "Abweich");
  names.push_back("E");
  // Names that the output CSV quotes, or writes behind an apostrophe.
  names.push_back("l\tf");
  names.push_back("=x");
  return names;
}

// Where each input is written: a file of this process's own, as fuzzing
// jobs may run side by side.
const std::string& scenarioPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/scenario_fuzz_" + std::to_string(getpid()) + ".csv";
  }();
  return path;
}

bool oneLineNamingTheFile(const std::string& error) {
  return error.rfind(scenarioPath() + ":", 0) == 0 && error.find('\n') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::string> names = inputNames();
  std::FILE* f = std::fopen(scenarioPath().c_str(), "wb");
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();
  host::replay::ScenarioReader reader;
  std::string error;
  if (!reader.open(scenarioPath(), names, "fuzz.dll", error)) {
    if (!oneLineNamingTheFile(error)) std::abort();
    return 0;
  }
  std::vector<frame::PinValue> inputs(names.size());
  host::replay::ScenarioCycle cycle;
  host::replay::ReadOutcome read;
  while ((read = reader.next(cycle, inputs, error)) == host::replay::ReadOutcome::Row) {
  }
  // An error says so in one line; the end is no error.
  if ((read == host::replay::ReadOutcome::Error) != !error.empty()) std::abort();
  if (!error.empty() && !oneLineNamingTheFile(error)) std::abort();
  return 0;
}

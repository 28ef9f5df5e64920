// The output CSV of a replay: the time column, if the scenario has one, and
// every output pin by name, in the dialect of the scenario. Values read
// back to the same ten bytes; a value that passes through unchanged is
// written as it was read. Portable.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/replay/sinks/sink.h"

namespace host::replay {

class CsvSink : public Sink {
 public:
  // `write` takes each line; false from it is a failed write, which
  // `unwritable` says.
  CsvSink(std::function<bool(const std::string&)> write, std::vector<std::string> outputNames,
          text::Failure unwritable);
  bool begin(const ScenarioLayout& layout, text::Failure& failure) override;
  bool add(const ScenarioCycle& cycle, Pins inputs, Pins outputs, text::Failure& failure) override;

 private:
  const std::string& textOf(const frame::PinValue& v);

  struct Hash {
    std::size_t operator()(const frame::PinValue& v) const;
  };
  std::function<bool(const std::string&)> write_;
  std::vector<std::string> outputNames_;
  text::Failure unwritable_;
  ScenarioLayout layout_;
  std::unordered_map<frame::PinValue, std::string, Hash> texts_;
  std::string line_;
};

}  // namespace host::replay

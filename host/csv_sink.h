// The output CSV of a replay: the time column, if the scenario has one, and
// every output pin by name, in the dialect of the scenario. Values read
// back to the same ten bytes; a value that passes through unchanged is
// written as it was read. Portable.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/replay_sink.h"

namespace host {

class CsvSink : public ReplaySink {
 public:
  // `write` takes each line; false from it is a failed write.
  CsvSink(std::function<bool(const std::string&)> write, std::vector<std::string> outputNames,
          const ScenarioReader& scenario);
  bool add(const ScenarioCycle& cycle, const std::vector<frame::PinValue>& inputs,
           const std::vector<frame::PinValue>& outputs, std::string& error) override;
  // Writes the header if no row did (the dialect is the scenario's by the first row).
  bool finish(std::string& error);

 private:
  bool header(std::string& error);
  const std::string& textOf(const frame::PinValue& v);

  struct Hash {
    std::size_t operator()(const frame::PinValue& v) const;
  };
  std::function<bool(const std::string&)> write_;
  std::vector<std::string> outputNames_;
  const ScenarioReader& scenario_;
  bool headerWritten_ = false;
  CsvDialect dialect_;
  std::unordered_map<frame::PinValue, std::string, Hash> texts_;
  std::string line_;
};

}  // namespace host

// The scenario reader: a scenario CSV turned into cycles, each with its
// local time (where the file has a time column) and the values of the
// input pins its header names. Portable, so that the native tests read
// scenarios with the same code as blockhost.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "frame/pin.h"
#include "host/replay/csv_reader.h"
#include "host/replay/scenario.h"

namespace host::replay {

class ScenarioReader {
 public:
  ScenarioReader() = default;
  ScenarioReader(const ScenarioReader&) = delete;
  ScenarioReader& operator=(const ScenarioReader&) = delete;
  ~ScenarioReader();

  // Opens the scenario and matches its header with the library's input
  // pins. False with a one-line message naming the file, line and column.
  bool open(const std::string& path, const std::vector<std::string>& inputNames, const std::string& library,
            std::string& error);

  // The columns, and the dialect: known from the header, or for a file of
  // one column from its first row with a decimal mark.
  const ScenarioLayout& layout() const { return layout_; }

  // Reads the next row: its values go to `inputs` by channel, the inputs no
  // column names keep theirs. False at the end, and on an error, which
  // `error` then describes.
  bool next(ScenarioCycle& cycle, std::vector<frame::PinValue>& inputs, std::string& error);

 private:
  std::string where(int line, int column) const;

  std::string path_;
  std::FILE* file_ = nullptr;
  std::unique_ptr<CsvReader> csv_;
  std::vector<CsvField> row_;
  std::size_t headerFields_ = 0, cycles_ = 0;
  ScenarioLayout layout_;
};

}  // namespace host::replay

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
#include "host/scenario.h"

namespace host {

// How a scenario writes its fields, which the outputs of its replay keep:
// commas and a decimal point, or (as spreadsheets in German and other
// European locales save CSV) semicolons and a decimal comma.
struct CsvDialect {
  char separator = ',';
  char decimal = '.';
};

struct ScenarioCycle {
  std::size_t index = 0;
  int line = 0;
  bool timed = false;
  LocalTime time{};
  std::string timeText;  // as the file has it
  double seconds = 0;    // the local time in seconds since 1970-01-01 00:00 local time
  // The text of each value column, with a decimal point, for outputs that
  // pass a value through unchanged.
  std::vector<std::string> texts;
};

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

  bool timed() const { return timed_; }
  // Known from the header, or for a file of one column from its first row
  // with a decimal mark.
  CsvDialect dialect() const { return dialect_; }
  // The input channel of each value column.
  const std::vector<unsigned>& channels() const { return channels_; }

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
  bool timed_ = false;
  CsvDialect dialect_;
  std::vector<unsigned> channels_;
};

}  // namespace host

// The scenario reader: a scenario CSV turned into cycles, each with its
// local time (where the file has a time column, or a simulated clock is
// asked for) and the values of the input pins its header names. Portable,
// so that the native tests read scenarios with the same code as blockhost.
#pragma once

#include <string>
#include <vector>

#include "frame/pin.h"
#include "host/replay/pin_table.h"
#include "host/replay/scenario.h"

namespace host::replay {

// What the user tells the reader beyond the file.
struct ScenarioOptions {
  std::vector<std::string> ignore;  // columns left out, by header name
  char separator = 0;               // ',', ';' or '\t', or 0 to tell from the file
  // A simulated clock for a scenario without a time column: the first
  // cycle at `startMs` (milliseconds since 1970-01-01 00:00 local time),
  // each next one `periodMs` later; 0 for none.
  long long periodMs = 0;
  long long startMs = 0;
};

class ScenarioReader {
 public:
  // Opens the scenario and matches its header with the library's input
  // pins. False with a one-line message naming the file, line and column.
  bool open(const std::string& path, const std::vector<std::string>& inputNames, const std::string& library,
            const ScenarioOptions& options, std::string& error);
  bool open(const std::string& path, const std::vector<std::string>& inputNames, const std::string& library,
            std::string& error) {
    return open(path, inputNames, library, ScenarioOptions{}, error);
  }

  // The columns, the dialect and the text form, known from the header.
  const ScenarioLayout& layout() const { return layout_; }

  // The inputs the header names no column for.
  const std::vector<std::string>& missingInputs() const { return missing_; }

  // The header of a first column left out by --ignore whose first value
  // is a local time, once the first row is read; "" for none.
  const std::string& ignoredTimes() const { return ignoredTimes_; }

  // Reads the next row: its values go to `inputs` by channel, the inputs no
  // column names keep theirs. At the end, ReadOutcome::End; on an error,
  // ReadOutcome::Error with `error` saying what and where, then the same
  // at every later call.
  ReadOutcome next(ScenarioCycle& cycle, std::vector<frame::PinValue>& inputs, std::string& error);

 private:
  ReadOutcome row(ScenarioCycle& cycle, std::vector<frame::PinValue>& inputs, std::string& error);
  bool unknownColumn(std::size_t column, const std::vector<std::string>& inputNames,
                     const std::string& library, std::string& error);

  PinTable table_;
  // Per header field: the input channel it sets, or kTime, or kIgnored.
  static constexpr int kTime = -1, kIgnored = -2;
  std::vector<int> columns_;
  std::size_t cycles_ = 0;
  ScenarioOptions options_;
  ScenarioLayout layout_;
  std::vector<std::string> missing_;
  std::string ignoredTimes_, failed_;
};

}  // namespace host::replay

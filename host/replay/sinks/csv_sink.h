// The output CSV of a replay: the time column, where the cycles have a
// local time, and every output pin by name, in the scenario's dialect, line
// ends, encoding and byte order mark. A name is written so that no
// spreadsheet runs it and the scenario reader reads it back as itself
// (pin_table.h). Each value is written as its own ten bytes give it
// (pin_text.h), whatever the text of any input was. Portable.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/replay/sinks/sink.h"
#include "host/text/pin_text.h"

namespace host::replay {

class CsvSink : public Sink {
 public:
  // `write` takes the file's bytes, a block of lines at a time; false from
  // it is a failed write, which `unwritable` says.
  CsvSink(std::function<bool(const std::string&)> write, std::vector<std::string> outputNames,
          text::Failure unwritable);
  bool begin(const ScenarioLayout& layout, text::Failure& failure) override;
  bool add(const ScenarioCycle& cycle, PinValues inputs, PinValues outputs, text::Failure& failure) override;
  bool end(text::Failure& failure) override;

 private:
  bool flush(text::Failure& failure);
  void append(const frame::PinValue& v);

  // The texts of recent values: a value's text depends on its ten bytes
  // alone, so any value met before is written as it was then.
  struct Entry {
    frame::PinValue key;
    bool used = false;
    std::uint8_t length = 0;
    char text[text::kMaxPinText];
  };
  static constexpr std::size_t kEntries = 4096;

  std::function<bool(const std::string&)> write_;
  std::vector<std::string> outputNames_;
  text::Failure unwritable_;
  ScenarioLayout layout_;
  std::vector<Entry> texts_;
  std::string lines_;
  const char* lineEnd_ = "\n";
};

}  // namespace host::replay

// A reference for a replay: an output CSV as an earlier replay wrote it
// (in any dialect and encoding a scenario may have), its columns matched
// with the library's outputs by name. Portable.
#pragma once

#include <string>
#include <vector>

#include "frame/pin.h"
#include "host/replay/pin_table.h"

namespace host::replay {

class ReferenceReader {
 public:
  // Opens the reference and matches its header with the library's outputs:
  // a column for every output, and no other but a first time column, which
  // only a replay whose cycles have a local time may have (`timed`). False
  // with a one-line message naming the file, and the columns at fault.
  bool open(const std::string& path, const std::vector<std::string>& outputNames, const std::string& library,
            bool timed, std::string& error);

  bool timeColumn() const { return table_.timeColumn(); }
  const std::string& path() const { return table_.path(); }

  // The next row: its values by output channel, and its time where the
  // reference has a time column. ReadOutcome::End after the last row;
  // ReadOutcome::Error with the message.
  ReadOutcome next(std::vector<frame::PinValue>& outputs, std::string& error);
  const text::LocalTime& time() const { return time_; }
  const std::string& timeText() const { return timeText_; }
  // Of the row last read: its line, the rows read so far, and "PATH:LINE:COLUMN: "
  // of an output's field or of its time.
  int line() const { return table_.line(); }
  std::size_t rows() const { return rows_; }
  std::string whereOutput(std::size_t output) const;
  std::string whereTime() const;

 private:
  PinTable table_;
  std::vector<std::size_t> fieldOf_;  // per output channel, its field in a row
  text::LocalTime time_{};
  std::string timeText_;
  std::size_t rows_ = 0;
};

}  // namespace host::replay

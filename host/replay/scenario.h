// A scenario as the replay and its sinks see it: what its columns are and
// how it writes its fields, and one cycle at a time. Portable.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/text/local_time.h"

namespace host::replay {

// How a scenario writes its fields, which the outputs of its replay keep:
// commas and a decimal point, or (as spreadsheets in German and other
// European locales save CSV) semicolons and a decimal comma.
struct CsvDialect {
  char separator = ',';
  char decimal = '.';
};

// What a scenario holds: a time column or none, and the input channel of
// each value column.
struct ScenarioLayout {
  bool timed = false;
  std::vector<unsigned> channels;
  CsvDialect dialect;
};

struct ScenarioCycle {
  std::size_t index = 0;
  int line = 0;
  bool timed = false;
  text::LocalTime time{};
  std::string timeText;  // as the file has it
  double seconds = 0;    // the local time in seconds since 1970-01-01 00:00 local time
  // The text of each value column, with a decimal point.
  std::vector<std::string> texts;
};

}  // namespace host::replay

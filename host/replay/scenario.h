// A scenario as the replay and its sinks see it: what its columns are, how
// it writes its fields and its text, and one cycle at a time. Portable.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "host/replay/csv_reader.h"
#include "host/text/local_time.h"
#include "host/text/pin_text.h"

namespace host::replay {

// What a scenario holds: whether its cycles have a local time (from a time
// column, or from a simulated clock), the input channel of each value
// column read, and how the file writes its fields and its text.
struct ScenarioLayout {
  bool timed = false;
  bool timeColumn = false;
  std::vector<unsigned> channels;
  CsvDialect dialect;
  TextForm form;
};

struct ScenarioCycle {
  std::size_t index = 0;
  int line = 0;
  bool timed = false;
  text::LocalTime time{};
  std::string timeText;  // as the file has it, or as the simulated clock shows it
  double seconds = 0;    // the local time in seconds since 1970-01-01 00:00 local time
  // Room the caller gives for the first texts.size() input channels, all
  // of count 0 to begin with: for each channel it reads, the reader puts
  // there the shortest decimal of the value read, where it finds it from
  // the digits, and count 0 otherwise. A channel without a column keeps
  // count 0. (Laid out as text by the sink that uses it.)
  std::span<text::PinDigits> texts;
};

}  // namespace host::replay

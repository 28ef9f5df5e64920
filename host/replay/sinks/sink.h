// What a replay's cycles flow into: the output CSV, the plot, a progress
// display. A sink sees what the scenario holds and each cycle with its
// inputs and outputs, never the reader. Portable.
#pragma once

#include <span>

#include "frame/pin.h"
#include "host/replay/scenario.h"
#include "host/text/failure.h"

namespace host::replay {

// The values of one cycle's inputs or outputs.
using PinValues = std::span<const frame::PinValue>;

class Sink {
 public:
  virtual ~Sink() = default;
  // Before the first cycle (or at the end of a scenario without any).
  virtual bool begin(const ScenarioLayout& layout, text::Failure& failure) = 0;
  // One cycle, after its Calculate. False with `failure` stops the replay.
  virtual bool add(const ScenarioCycle& cycle, PinValues inputs, PinValues outputs,
                   text::Failure& failure) = 0;
  // After the last cycle.
  virtual bool end(text::Failure&) { return true; }
};

}  // namespace host::replay

// What a replay's cycles flow into: the output CSV, the plot, a progress
// display. Portable.
#pragma once

#include <string>
#include <vector>

#include "frame/pin.h"
#include "host/scenario_reader.h"

namespace host {

class ReplaySink {
 public:
  virtual ~ReplaySink() = default;
  // One cycle, after its Calculate. False with `error` stops the replay.
  virtual bool add(const ScenarioCycle& cycle, const std::vector<frame::PinValue>& inputs,
                   const std::vector<frame::PinValue>& outputs, std::string& error) = 0;
};

}  // namespace host

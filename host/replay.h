// The replay: a scenario's cycles through a loaded block library, as the
// host program runs a block. Windows only.
#pragma once

#include <string>
#include <vector>

#include "host/block_library.h"
#include "host/replay_sink.h"
#include "host/scenario_reader.h"

namespace host {

struct ReplayOutcome {
  std::size_t cycles = 0;
  std::string error;           // "" when the whole scenario was replayed
  bool libraryFailed = false;  // the error is the library's: it broke the calling convention
};

// The library's local clock follows the scenario's time column, where it
// has one; SimStart gets the first row's inputs, Calculate runs once per
// row and every sink sees its outputs; SimStop ends the run. A call that
// breaks the calling convention ends the replay.
ReplayOutcome replay(BlockLibrary& lib, ScenarioReader& scenario, const std::vector<ReplaySink*>& sinks,
                     const std::string& library);

// Shows the number of cycles replayed on standard error, where that is a terminal.
class ProgressSink : public ReplaySink {
 public:
  ProgressSink();
  ~ProgressSink() override;
  bool add(const ScenarioCycle& cycle, const std::vector<frame::PinValue>&,
           const std::vector<frame::PinValue>&, std::string&) override;

 private:
  bool terminal_;
  std::size_t cycles_ = 0;
};

}  // namespace host

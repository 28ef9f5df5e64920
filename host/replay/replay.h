// The replay: a scenario's cycles through a block library, as the host
// program runs a block. The library runs in a supervised child; this side
// reads the scenario and hands the child the cycles in batches with their
// clock, in two halves of the shared memory: while the child runs one
// batch, this side reads the next, and a thread of its own passes the
// last one's outputs to the sinks. Windows only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/child/session.h"
#include "host/child/supervisor.h"
#include "host/replay/scenario_reader.h"
#include "host/replay/sinks/sink.h"
#include "host/text/failure.h"

namespace host::replay {

struct ReplaySettings {
  std::string library;
  std::uint16_t controlWord = 0x037F;
  double callSeconds = 10;
};

class Replay {
 public:
  // Starts the child, which loads the library and reads its pins. False
  // with the failure: the library's, or a file that cannot be loaded.
  bool open(const ReplaySettings& settings, text::Failure& failure);

  const std::vector<std::string>& inputNames() const { return inputNames_; }
  const std::vector<std::string>& outputNames() const { return outputNames_; }

  // Replays the scenario into the sinks: SimStart with the first row's
  // inputs, then Calculate once per row, and SimStop. The library's local
  // clock follows the cycles' times where they have them, and is this
  // computer's where they do not. False with the failure of the library,
  // the scenario or a sink.
  bool run(ScenarioReader& scenario, const std::vector<Sink*>& sinks, text::Failure& failure);

  std::size_t cycles() const { return cycles_; }
  // After a replay: how often the library read the local time, and the
  // other clock function it called first ("" for none).
  int clockReads() const { return clockReads_; }
  const std::string& otherClock() const { return otherClock_; }

 private:
  struct Batch;
  class SinkThread;
  bool pass(const Batch& b, const std::vector<Sink*>& sinks, text::Failure& failure);

  ReplaySettings settings_;
  std::unique_ptr<child::Supervisor> child_;
  std::vector<std::string> inputNames_, outputNames_;
  std::size_t cycles_ = 0, record_ = 0, capacity_ = 0;
  bool timed_ = false;
  int clockReads_ = 0;
  std::string otherClock_;
};

// The child's role "replay".
void serveReplay(child::Session& session);

}  // namespace host::replay

// The replay: a scenario's cycles through a block library, as the host
// program runs a block. The library is loaded in a supervised child; the
// parent calls SimStart and SimStop itself, and hands the child the cycles
// in batches with their clock, in two halves of the memory they share:
// while the child runs one batch, the parent reads the next, and a thread
// of its own passes the last one's outputs to the sinks. Windows only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/child/child_library.h"
#include "host/library/call_settings.h"
#include "host/replay/replay_batch.h"
#include "host/replay/scenario_reader.h"
#include "host/replay/sinks/sink.h"
#include "host/text/failure.h"

namespace host::replay {

struct ReplaySettings {
  std::string library;
  std::uint16_t controlWord = library::kDefaultControlWord;
  double callSeconds = 10;
};

class Replay {
 public:
  Replay();
  ~Replay();

  // Starts the child, loads the library and reads its pins. False with the
  // failure: the library's, a file that cannot be loaded, or blockhost's.
  bool open(const ReplaySettings& settings, text::Failure& failure);

  const std::vector<std::string>& inputNames() const { return pins_.inputs; }
  const std::vector<std::string>& outputNames() const { return pins_.outputs; }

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
  class Pipeline;
  bool prepare(text::Failure& failure);
  Batch& allocate(Batch& b) const;  // room for a batch of capacity_ cycles
  const char* otherClock();         // a clock read the last batch made that run cannot set, or null
  bool pass(const Batch& b, const std::vector<Sink*>& sinks, text::Failure& failure);
  bool finish(bool started, text::Failure& failure);

  ReplaySettings settings_;
  child::ChildLibrary child_;
  child::PinNames pins_;
  std::optional<child::RemoteInstance> instance_;
  child::Piece parameters_, halves_[2];
  BatchLayout layout_;
  std::size_t cycles_ = 0, capacity_ = 0;
  int clockReads_ = 0;
  std::string otherClock_;
};

}  // namespace host::replay

// Shows the number of cycles replayed on standard error, where that is a
// terminal. Windows only.
#pragma once

#include "host/replay/sinks/sink.h"

namespace host::replay {

class ProgressSink : public Sink {
 public:
  ProgressSink();
  ~ProgressSink() override;
  bool begin(const ScenarioLayout&, text::Failure&) override { return true; }
  bool add(const ScenarioCycle& cycle, PinValues inputs, PinValues outputs, text::Failure& failure) override;

 private:
  bool terminal_;
  std::size_t cycles_ = 0;
};

}  // namespace host::replay

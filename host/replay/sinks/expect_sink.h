// The comparison of a replay with a reference: every output of every cycle
// against the reference's row for that cycle, its time included where the
// reference has one. Exact to the ten bytes by default (so NaN payloads
// and signed zeros count); a tolerance loosens it for pairs of finite
// values. Portable.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/replay/reference_reader.h"
#include "host/replay/sinks/sink.h"

namespace host::replay {

// Two finite values agree where |value - reference| <= absolute +
// relative * |reference|. Without `given`, only the same ten bytes agree.
struct Tolerance {
  bool given = false;
  long double absolute = 0, relative = 0;
};

class ExpectSink : public Sink {
 public:
  // Called for each cycle with the reference's outputs and which outputs
  // differ from them, before the sinks after this one see the cycle.
  using CycleListener = std::function<void(PinValues reference, const std::vector<bool>& differs)>;

  ExpectSink(ReferenceReader& reference, std::vector<std::string> outputNames, Tolerance tolerance);
  void setCycleListener(CycleListener listener) { listener_ = std::move(listener); }

  bool begin(const ScenarioLayout& layout, text::Failure& failure) override;
  // A reference that ends before the cycles do, or whose time differs from
  // the cycle's, is the input's failure.
  bool add(const ScenarioCycle& cycle, PinValues inputs, PinValues outputs, text::Failure& failure) override;
  // A reference with rows beyond the last cycle is the input's failure.
  bool end(text::Failure& failure) override;

  // After the replay: whether every output agreed in every cycle, and the
  // lines that say so: one for each output that differs (where it first
  // left the reference, both values, the cycles that differ and the
  // largest difference), then a summary.
  bool same() const;
  std::vector<std::string> report() const;

 private:
  struct Output {
    std::size_t differing = 0;
    // The first cycle that differs: where, when, and the two values.
    std::string where, time;
    std::size_t cycle = 0;
    frame::PinValue value, expected;
    bool anyNumbers = false;  // a differing pair of two numbers was met
    long double largest = 0;  // the largest difference between such numbers
  };
  bool agree(const frame::PinValue& value, const frame::PinValue& expected) const;

  ReferenceReader& reference_;
  std::vector<std::string> outputNames_;
  Tolerance tolerance_;
  CycleListener listener_;
  std::vector<frame::PinValue> row_;
  std::vector<bool> differs_;
  std::vector<Output> outputs_;
  std::size_t cycles_ = 0, differingCycles_ = 0;
};

}  // namespace host::replay

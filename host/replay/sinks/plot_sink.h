// The plot of a replay: the inputs the scenario sets and the outputs as
// lines, bitmask outputs as lanes of bits, and where the replay is checked
// against a reference, the reference beside each output that leaves it.
// Portable.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/replay/plot/svg_plot.h"
#include "host/replay/sinks/sink.h"

namespace host::replay {

class PlotSink : public Sink {
 public:
  // `laneOutputs`: the outputs drawn as lanes of bits; the other outputs
  // are lines. Bit i of a lane's word stands for channel i, and its lane
  // carries that channel's input pin name (its output pin's where it has no
  // input) and colour. `timeOfDay`: x is the local time rather than the
  // cycle, where the scenario has a time column.
  PlotSink(std::vector<std::string> inputNames, std::vector<std::string> outputNames,
           std::vector<unsigned> laneOutputs, bool timeOfDay);
  bool begin(const ScenarioLayout& layout, text::Failure& failure) override;

  // The reference of a cycle, for a replay checked against one: called
  // after begin(), once per cycle and before add() of the same cycle, with
  // the reference row (a value per output, in the outputs' order) and, per
  // output, whether it differs from the reference in that cycle. The plot
  // then draws the reference dashed in the output's colour beside each
  // output that differs in any cycle (legend "OUT3 expected"; for a lane,
  // a pale row of the reference's bits under each of its bits), and marks
  // the cycles in which any output differs.
  void reference(PinValues referenceOutputs, const std::vector<bool>& differs);

  bool add(const ScenarioCycle& cycle, PinValues inputs, PinValues outputs, text::Failure& failure) override;
  std::string render(const std::string& title) const;

 private:
  std::vector<std::string> inputNames_, outputNames_;
  std::vector<unsigned> inputs_, outputs_, lanes_;
  bool timeOfDay_;
  std::unique_ptr<SvgPlot> plot_;
  std::vector<PlotValue> values_, expected_;
  std::vector<std::uint32_t> words_;
  std::vector<bool> outputsDiffer_, lanesDiffer_;
};

// A value as the plot draws it: NaN for any encoding that is not a number,
// and a finite value beyond the range of a double as the infinity of its
// sign, marked as beyond.
PlotValue plotValue(const frame::PinValue& v);

// An alarm word: the whole part of the value an output holds, as 32 bits
// (a negative one in two's complement); 0 for a value outside -2^31 to
// 2^32 - 1 or that is not a number.
std::uint32_t alarmWord(const frame::PinValue& v);

}  // namespace host::replay

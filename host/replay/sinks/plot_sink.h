// The plot of a replay: the inputs the scenario sets and the outputs as
// lines, bitmask outputs as lanes of bits. Portable.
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
  // are lines. `timeOfDay`: x is the local time rather than the cycle,
  // where the scenario has a time column.
  PlotSink(std::vector<std::string> inputNames, std::vector<std::string> outputNames,
           std::vector<unsigned> laneOutputs, bool timeOfDay);
  bool begin(const ScenarioLayout& layout, text::Failure& failure) override;
  bool add(const ScenarioCycle& cycle, PinValues inputs, PinValues outputs, text::Failure& failure) override;
  std::string render(const std::string& title) const;

 private:
  std::vector<std::string> inputNames_, outputNames_;
  std::vector<unsigned> inputs_, outputs_, lanes_;
  bool timeOfDay_;
  std::unique_ptr<SvgPlot> plot_;
  std::vector<double> values_;
  std::vector<std::uint32_t> words_;
};

// A value as the plot draws it: NaN (left out) for what is not a number or
// lies beyond the range of a double.
double plotValue(const frame::PinValue& v);

}  // namespace host::replay

// The plot of a replay: the inputs the scenario sets and the outputs as
// lines, bitmask outputs as lanes of bits. Portable.
#pragma once

#include <string>
#include <vector>

#include "host/replay_sink.h"
#include "host/svg_plot.h"

namespace host {

class PlotSink : public ReplaySink {
 public:
  // `laneOutputs`: the outputs drawn as lanes of bits; the other outputs
  // are lines. `timeOfDay`: x is the local time rather than the cycle.
  PlotSink(const std::vector<std::string>& inputNames, const std::vector<std::string>& outputNames,
           const std::vector<unsigned>& laneOutputs, const ScenarioReader& scenario, bool timeOfDay);
  bool add(const ScenarioCycle& cycle, const std::vector<frame::PinValue>& inputs,
           const std::vector<frame::PinValue>& outputs, std::string& error) override;
  std::string render(const std::string& title) const { return plot_.render(title); }

 private:
  std::vector<unsigned> inputs_, outputs_, lanes_;
  bool timeOfDay_;
  SvgPlot plot_;
  std::vector<double> values_;
  std::vector<std::uint32_t> words_;
};

// A value as the plot draws it: NaN (left out) for what is not a number or
// lies beyond the range of a double.
double plotValue(const frame::PinValue& v);

}  // namespace host

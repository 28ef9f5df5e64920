/*
 * Turns each cycle of a replay into the numbers an SvgPlot draws. The constructor splits the
 * outputs into lines and lanes; begin() takes the drawn inputs from the layout and builds the
 * plot, so it must run before add(), which uses the plot unchecked. For each cycle, reference()
 * passes on the expected values and add() the actual ones, both through plotValue() for lines and
 * alarmWord() for lanes. Names, colour groups and values all follow the same order, the inputs and
 * then the line outputs, and must keep doing so to match up.
 */
#include "host/replay/sinks/plot_sink.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace host::replay {
namespace {

std::vector<std::string> namesOf(const std::vector<std::string>& names, const std::vector<unsigned>& pins) {
  std::vector<std::string> out;
  for (unsigned p : pins) out.push_back(names[p]);
  return out;
}

// The outputs that are not lanes.
std::vector<unsigned> lineOutputs(std::size_t outputs, const std::vector<unsigned>& lanes) {
  std::vector<unsigned> out;
  for (unsigned c = 0; c < outputs; ++c)
    if (std::find(lanes.begin(), lanes.end(), c) == lanes.end()) out.push_back(c);
  return out;
}

std::vector<std::string> seriesNames(const std::vector<std::string>& inputNames,
                                     const std::vector<std::string>& outputNames,
                                     const std::vector<unsigned>& inputs,
                                     const std::vector<unsigned>& outputs) {
  std::vector<std::string> names = namesOf(inputNames, inputs);
  for (const auto& n : namesOf(outputNames, outputs)) names.push_back(n);
  return names;
}

// The colour group of channel c's output: the input's on its channel where
// that is drawn, else one of its own.
std::size_t outputGroup(const std::vector<unsigned>& inputs, unsigned c) {
  // The offset keeps an output without a drawn input apart from the input channels: with inputs 0
  // and 2 drawn, output 2 gets group 2 and output 1 gets group 1001.
  return std::find(inputs.begin(), inputs.end(), c) != inputs.end() ? c : 1000u + c;
}

// An output shares the colour of the input on its channel, if that is drawn.
std::vector<std::size_t> colourGroups(const std::vector<unsigned>& inputs,
                                      const std::vector<unsigned>& outputs) {
  std::vector<std::size_t> groups(inputs.begin(), inputs.end());
  for (unsigned c : outputs) groups.push_back(outputGroup(inputs, c));
  return groups;
}

}  // namespace

PlotValue plotValue(const frame::PinValue& v) {
  if (!frame::isOrdered(v)) return NAN;
  const long double x = frame::toLongDouble(v);
  if (std::fabs(x) <= DBL_MAX) return static_cast<double>(x);
  // The flag is true only for a finite value that a double cannot hold, such as 1e400; a real
  // infinity gets false.
  return {std::signbit(x) ? -HUGE_VAL : HUGE_VAL, !std::isinf(x)};
}

std::uint32_t alarmWord(const frame::PinValue& v) {
  const long double x = frame::isOrdered(v) ? frame::toLongDouble(v) : 0;
  // The cast goes through a signed 64-bit integer because converting a negative floating value
  // straight to unsigned is undefined. The fraction is dropped towards zero, so -1.5 becomes -1
  // and then 0xFFFFFFFF.
  return x >= -2147483648.0L && x <= 4294967295.0L ? static_cast<std::uint32_t>(static_cast<std::int64_t>(x))
                                                   : 0;
}

// Members are initialised in the order the class declares them, so outputs_ reads laneOutputs
// before lanes_ takes it over, and words_ is sized from lanes_ once that is filled.
PlotSink::PlotSink(std::vector<std::string> inputNames, std::vector<std::string> outputNames,
                   std::vector<unsigned> laneOutputs, bool timeOfDay)
    : inputNames_(std::move(inputNames)),
      outputNames_(std::move(outputNames)),
      outputs_(lineOutputs(outputNames_.size(), laneOutputs)),
      lanes_(std::move(laneOutputs)),
      timeOfDay_(timeOfDay),
      words_(lanes_.size()) {}

bool PlotSink::begin(const ScenarioLayout& layout, text::Failure&) {
  inputs_ = layout.channels;
  // Without a time column, x falls back to the cycle's index in add().
  timeOfDay_ = timeOfDay_ && layout.timed;
  plot_ =
      std::make_unique<SvgPlot>(seriesNames(inputNames_, outputNames_, inputs_, outputs_), inputs_.size(),
                                namesOf(outputNames_, lanes_), timeOfDay_, colourGroups(inputs_, outputs_));
  // Bit i of an alarm word stands for channel i.
  std::vector<std::string> bitNames;
  std::vector<std::size_t> bitGroups;
  for (unsigned c = 0; c < 32; ++c) {
    bitNames.push_back(c < inputNames_.size()    ? inputNames_[c]
                       : c < outputNames_.size() ? outputNames_[c]
                                                 : "");
    bitGroups.push_back(outputGroup(inputs_, c));
  }
  plot_->nameBits(std::move(bitNames), std::move(bitGroups));
  values_.assign(inputs_.size() + outputs_.size(), 0.0);
  return true;
}

std::string PlotSink::render(const std::string& title) const { return plot_ ? plot_->render(title) : ""; }

void PlotSink::reference(PinValues referenceOutputs, const std::vector<bool>& differs) {
  if (!plot_) return;
  expected_.resize(outputs_.size());
  outputsDiffer_.resize(outputs_.size());
  lanesDiffer_.resize(lanes_.size());
  std::vector<std::uint32_t> words(lanes_.size());
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    expected_[i] = plotValue(referenceOutputs[outputs_[i]]);
    // Outputs beyond the end of a short differs count as agreeing, whereas referenceOutputs is
    // read unchecked and needs a value for every output.
    outputsDiffer_[i] = outputs_[i] < differs.size() && differs[outputs_[i]];
  }
  for (std::size_t i = 0; i < lanes_.size(); ++i) {
    words[i] = alarmWord(referenceOutputs[lanes_[i]]);
    lanesDiffer_[i] = lanes_[i] < differs.size() && differs[lanes_[i]];
  }
  plot_->expect(expected_, words, outputsDiffer_, lanesDiffer_);
}

bool PlotSink::add(const ScenarioCycle& cycle, PinValues inputs, PinValues outputs, text::Failure&) {
  for (std::size_t i = 0; i < inputs_.size(); ++i) values_[i] = plotValue(inputs[inputs_[i]]);
  for (std::size_t i = 0; i < outputs_.size(); ++i)
    values_[inputs_.size() + i] = plotValue(outputs[outputs_[i]]);
  for (std::size_t i = 0; i < lanes_.size(); ++i) words_[i] = alarmWord(outputs[lanes_[i]]);
  plot_->add(timeOfDay_ ? cycle.seconds : static_cast<double>(cycle.index), values_, words_);
  return true;
}

}  // namespace host::replay

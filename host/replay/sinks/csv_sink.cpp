#include "host/replay/sinks/csv_sink.h"

#include <algorithm>

#include "host/text/messages.h"
#include "host/text/pin_text.h"

namespace host::replay {

std::size_t CsvSink::Hash::operator()(const frame::PinValue& v) const {
  return static_cast<std::size_t>(text::hashPins(&v, 1));
}

CsvSink::CsvSink(std::function<bool(const std::string&)> write, std::vector<std::string> outputNames,
                 text::Failure unwritable)
    : write_(std::move(write)), outputNames_(std::move(outputNames)), unwritable_(std::move(unwritable)) {}

bool CsvSink::begin(const ScenarioLayout& layout, text::Failure& failure) {
  layout_ = layout;
  const char separator = layout_.dialect.separator;
  line_ = layout_.timed ? "time" : "";
  for (std::size_t c = 0; c < outputNames_.size(); ++c)
    line_ +=
        (c || layout_.timed ? std::string(1, separator) : "") + text::csvField(outputNames_[c], separator);
  line_ += '\n';
  if (write_(line_)) return true;
  failure = unwritable_;
  return false;
}

const std::string& CsvSink::textOf(const frame::PinValue& v) {
  static const std::string zero = "0";
  if (v == frame::PinValue{}) return zero;
  const auto found = texts_.find(v);
  if (found != texts_.end()) return found->second;
  if (texts_.size() > 4096) texts_.clear();
  return texts_.emplace(v, text::formatPinValue(v)).first->second;
}

bool CsvSink::add(const ScenarioCycle& cycle, Pins inputs, Pins outputs, text::Failure& failure) {
  // Values as text, reusing the text a value came in with, so that a value
  // passed through reads as it was written.
  const std::vector<unsigned>& channels = layout_.channels;
  for (std::size_t i = 0; i < channels.size(); ++i) {
    if (texts_.size() > 4096) texts_.clear();
    texts_.try_emplace(inputs[channels[i]], cycle.texts[i]);
  }
  line_.clear();
  if (cycle.timed) line_ = cycle.timeText;
  for (std::size_t c = 0; c < outputNames_.size(); ++c) {
    if (c != 0 || cycle.timed) line_ += layout_.dialect.separator;
    const std::size_t at = line_.size();
    line_ += textOf(outputs[c]);
    if (layout_.dialect.decimal != '.')
      std::replace(line_.begin() + static_cast<long>(at), line_.end(), '.', layout_.dialect.decimal);
  }
  line_ += '\n';
  if (write_(line_)) return true;
  failure = unwritable_;
  return false;
}

}  // namespace host::replay

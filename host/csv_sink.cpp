/*
 * Turns the cycles of a replay into CSV lines and hands each to the write callback. The header
 * waits for the first add, or for finish when no cycle came, because the dialect is taken from the
 * scenario at that moment. A cache from value to text is seeded with the scenario's own spellings,
 * which lets an unchanged value come out as it went in.
 */
#include "host/csv_sink.h"

#include <algorithm>

#include "host/pin_text.h"
#include "host/text.h"

namespace host {

std::size_t CsvSink::Hash::operator()(const frame::PinValue& v) const {
  return static_cast<std::size_t>(hashPins(&v, 1));
}

CsvSink::CsvSink(std::function<bool(const std::string&)> write, std::vector<std::string> outputNames,
                 const ScenarioReader& scenario)
    : write_(std::move(write)), outputNames_(std::move(outputNames)), scenario_(scenario) {}

bool CsvSink::finish(std::string& error) { return headerWritten_ || header(error); }

bool CsvSink::header(std::string& error) {
  headerWritten_ = true;
  dialect_ = scenario_.dialect();
  const bool timed = scenario_.timed();
  line_ = timed ? "time" : "";
  for (std::size_t c = 0; c < outputNames_.size(); ++c)
    line_ += (c || timed ? std::string(1, dialect_.separator) : "") +
             csvField(outputNames_[c], dialect_.separator);
  line_ += '\n';
  if (!write_(line_)) error = "cannot be written";
  return error.empty();
}

const std::string& CsvSink::textOf(const frame::PinValue& v) {
  static const std::string zero = "0";
  // The default value prints as 0 even if the scenario spelled it 0.0.
  if (v == frame::PinValue{}) return zero;
  const auto found = texts_.find(v);
  if (found != texts_.end()) return found->second;
  // Bounds the memory. The returned reference lasts until the next clear, so the caller copies it
  // at once.
  if (texts_.size() > 4096) texts_.clear();
  return texts_.emplace(v, formatPinValue(v)).first->second;
}

bool CsvSink::add(const ScenarioCycle& cycle, const std::vector<frame::PinValue>& inputs,
                  const std::vector<frame::PinValue>& outputs, std::string& error) {
  // Values as text, reusing the text a value came in with, so that a value
  // passed through reads as it was written.
  if (!headerWritten_ && !header(error)) return false;
  const std::vector<unsigned>& channels = scenario_.channels();
  for (std::size_t i = 0; i < channels.size(); ++i) {
    if (texts_.size() > 4096) texts_.clear();
    // The first spelling wins: after 1.50, a later 1.5 also prints as 1.50.
    texts_.try_emplace(inputs[channels[i]], cycle.texts[i]);
  }
  line_.clear();
  if (cycle.timed) line_ = cycle.timeText;
  for (std::size_t c = 0; c < outputNames_.size(); ++c) {
    if (c != 0 || cycle.timed) line_ += dialect_.separator;
    // Limits the change of decimal sign to this field, leaving the time text alone.
    const std::size_t at = line_.size();
    line_ += textOf(outputs[c]);
    if (dialect_.decimal != '.')
      std::replace(line_.begin() + static_cast<long>(at), line_.end(), '.', dialect_.decimal);
  }
  line_ += '\n';
  if (!write_(line_)) error = "cannot be written";
  return error.empty();
}

}  // namespace host

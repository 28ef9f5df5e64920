/*
 * Reads a reference table whose columns may stand in any order and delivers each row in the order
 * of the library's outputs. open() matches the header by name and records each output's field in
 * fieldOf_. next() then picks the fields through that map, and whereOutput() uses it to locate a
 * value in the row last read, so both depend on open() having succeeded.
 */
#include "host/replay/reference_reader.h"

#include <algorithm>

#include "host/library/exports.h"
#include "host/text/messages.h"

namespace host::replay {
bool ReferenceReader::open(const std::string& path, const std::vector<std::string>& outputNames,
                           const std::string& library, bool timed, std::string& error) {
  if (!table_.open(path, 0, error)) return false;
  const auto& header = table_.header();
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  fieldOf_.assign(outputNames.size(), kNone);
  std::vector<std::string> others;
  for (std::size_t i = 0; i < header.size(); ++i) {
    // The time column keeps its place in the field count: for outputs A, B and the header time, B,
    // A, fieldOf_ becomes 2, 1.
    if (i == 0 && table_.timeColumn()) {
      if (!timed) {
        error =
            table_.where(header[i]) +
            "a time column, but the scenario's cycles have no time (it has no time column, and no --period "
            "is given)";
        return false;
      }
      continue;
    }
    const std::string name(pinName(header[i].text));
    const auto found = std::find(outputNames.begin(), outputNames.end(), name);
    if (found == outputNames.end()) {
      others.push_back(name);
      continue;
    }
    const auto channel = static_cast<std::size_t>(found - outputNames.begin());
    // A slot already filled means an earlier column had this name.
    if (fieldOf_[channel] != kNone) {
      error = table_.where(header[i]) + "output " + text::quoteField(name) + " named twice";
      return false;
    }
    fieldOf_[channel] = i;
  }
  std::vector<std::string> missing;
  for (std::size_t c = 0; c < outputNames.size(); ++c)
    if (fieldOf_[c] == kNone) missing.push_back(outputNames[c]);
  // Both lists are gathered first so that one message names every mismatch. Past this check no
  // entry of fieldOf_ is kNone, which next() relies on when it indexes the row.
  if (!missing.empty() || !others.empty()) {
    error = table_.whereHeader() + "the columns are not the outputs of " + library + ": ";
    if (!missing.empty()) error += "no column for " + text::pinList(missing);
    if (!others.empty())
      error += std::string(missing.empty() ? "" : "; ") + "no output named " + text::pinList(others);
    error += " (" + library + " has the outputs " + text::pinList(outputNames) + ")";
    return false;
  }
  return true;
}

// The caller provides outputs with room for every channel. On an error in a field the channels
// before it are already overwritten and the row is already counted.
ReadOutcome ReferenceReader::next(std::vector<frame::PinValue>& outputs, std::string& error) {
  if (const ReadOutcome read = table_.next(error); read != ReadOutcome::Row) return read;
  ++rows_;
  const auto& row = table_.row();
  if (table_.timeColumn()) {
    if (!table_.time(row.front(), time_, error)) return ReadOutcome::Error;
    timeText_ = row.front().text;
  }
  for (std::size_t c = 0; c < fieldOf_.size(); ++c)
    if (!table_.value(row[fieldOf_[c]], outputs[c], nullptr, error)) return ReadOutcome::Error;
  return ReadOutcome::Row;
}

std::string ReferenceReader::whereOutput(std::size_t output) const {
  return table_.where(table_.row()[fieldOf_[output]].offset);
}

// Meaningful only with a time column, as the first field is otherwise an output's.
std::string ReferenceReader::whereTime() const { return table_.where(table_.row().front().offset); }

}  // namespace host::replay

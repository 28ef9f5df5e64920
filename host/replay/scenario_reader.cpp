/*
 * Matches a scenario's header with the library's input pins once, then turns each row into a
 * cycle. open fills columns_ with one entry per header field, either a channel number or a
 * negative marker, and next walks each row by that list, so open must succeed first. A cycle's
 * time is read from the time column or computed from its index and the period. An error met while
 * reading rows is kept in failed_ and ends the reading for good.
 */
#include "host/replay/scenario_reader.h"

#include <algorithm>

#include "host/library/exports.h"
#include "host/text/messages.h"

namespace host::replay {
namespace {

using text::quoteField;

// Added where the rows of a file of one column do not match its header.
constexpr std::string_view kOneColumnHint =
    "; where the file's decimal mark is a comma, --dialect semicolon says so";

}  // namespace

// Returns false on both paths, so open can return its result directly. It may consume the table's
// first row to word the message, which is acceptable only because open fails whenever it gets
// here.
bool ScenarioReader::unknownColumn(std::size_t column, const std::vector<std::string>& inputNames,
                                   const std::string& library, std::string& error) {
  const PinTable::HeaderField& field = table_.header()[column];
  const std::string at = table_.where(field), name(pinName(field.text));
  error = at + "unknown input pin " + quoteField(name) + "; ";
  // A time column under another name, as a spreadsheet in another
  // language heads it: its first value tells.
  std::string rowError;
  text::LocalTime t;
  // Only the first column is tried as a time column. A failure to read the row is dropped in
  // rowError, because the unknown pin is the error to report.
  if (column == 0 && table_.next(rowError) == ReadOutcome::Row && !table_.row().empty() &&
      text::parseLocalTime(table_.row().front().text, t)) {
    error += "its first value " + quoteField(table_.row().front().text) +
             " is a local time, and the time column's header is " + std::string(kTimeHeader) +
             ": rename it so, or --ignore " + quoteField(field.text) +
             " leaves the column out (and the library then runs on this computer's clock, or --period's)";
    return false;
  }
  error += library +
           (inputNames.empty() ? " has no inputs" : " has the inputs " + text::pinList(inputNames)) +
           "; --ignore " + quoteField(field.text) + " leaves the column out";
  return false;
}

bool ScenarioReader::open(const std::string& path, const std::vector<std::string>& inputNames,
                          const std::string& library, const ScenarioOptions& options, std::string& error) {
  options_ = options;
  if (!table_.open(path, options.separator, error)) {
    if (table_.executable()) error += "; run takes the library first: blockhost run LIB SCENARIO";
    return false;
  }
  const auto& header = table_.header();
  layout_.timeColumn = table_.timeColumn();
  std::vector<bool> ignoreUsed(options.ignore.size());
  for (std::size_t i = 0; i < header.size(); ++i) {
    const std::string_view raw = header[i].text, name = pinName(raw);
    if (i == 0 && layout_.timeColumn) {
      columns_.push_back(kTime);
      continue;
    }
    // Ignoring is decided before the pin lookup, so a column that names a real input can be left
    // out too; that input then ends up in missing_. Either the raw header text or the pin name in
    // it matches.
    if (const auto skip = std::find_if(options.ignore.begin(), options.ignore.end(),
                                       [&](const std::string& n) { return n == raw || n == name; });
        skip != options.ignore.end()) {
      ignoreUsed[static_cast<std::size_t>(skip - options.ignore.begin())] = true;
      columns_.push_back(kIgnored);
      continue;
    }
    const auto found = std::find(inputNames.begin(), inputNames.end(), name);
    if (found == inputNames.end() || name.empty()) return unknownColumn(i, inputNames, library, error);
    // The channel is the pin's position in inputNames, not the column's position in the file. With
    // inputs A, B, C and a header of time, C, A, columns_ becomes -1, 2, 0 and the channels are 2,
    // 0.
    const auto channel = static_cast<unsigned>(found - inputNames.begin());
    if (std::find(layout_.channels.begin(), layout_.channels.end(), channel) != layout_.channels.end()) {
      error = table_.where(header[i]) + "input pin " + quoteField(name) + " named twice";
      return false;
    }
    layout_.channels.push_back(channel);
    columns_.push_back(static_cast<int>(channel));
  }
  for (std::size_t i = 0; i < options.ignore.size(); ++i)
    if (!ignoreUsed[i]) {
      error = table_.whereHeader() + "--ignore " + quoteField(options.ignore[i]) +
              ": the header has no such column";
      return false;
    }
  if (layout_.timeColumn && options.periodMs > 0) {
    error = table_.whereHeader() +
            "the time column sets the clock; --period and --start are for a scenario without one";
    return false;
  }
  for (unsigned c = 0; c < inputNames.size(); ++c)
    if (std::find(layout_.channels.begin(), layout_.channels.end(), c) == layout_.channels.end())
      missing_.push_back(inputNames[c]);
  layout_.timed = layout_.timeColumn || options.periodMs > 0;
  layout_.form = table_.form();
  layout_.dialect = table_.dialect();
  return true;
}

ReadOutcome ScenarioReader::next(ScenarioCycle& cycle, std::vector<frame::PinValue>& inputs,
                                 std::string& error) {
  const ReadOutcome read = row(cycle, inputs, error);
  if (read == ReadOutcome::Error) failed_ = error;  // and at every later call
  return read;
}

ReadOutcome ScenarioReader::row(ScenarioCycle& cycle, std::vector<frame::PinValue>& inputs,
                                std::string& error) {
  // Checked before the table is touched, so after an error no further row is read and cycles_
  // stays where it was.
  if (!failed_.empty()) {
    error = failed_;
    return ReadOutcome::Error;
  }
  if (const ReadOutcome read = table_.next(error, kOneColumnHint); read != ReadOutcome::Row) return read;
  const auto& row = table_.row();
  text::LocalTime t;
  // Must come before cycles_ is incremented below, as the test for the first row relies on it
  // still being 0. A first column that was ignored but holds a local time is remembered by its
  // header.
  if (cycles_ == 0 && columns_.front() == kIgnored && text::parseLocalTime(row.front().text, t))
    ignoredTimes_ = table_.header().front().text;
  cycle.index = cycles_++;
  cycle.line = table_.line();
  cycle.timed = layout_.timed;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const int column = columns_[i];
    if (column == kIgnored) continue;
    const CsvField& f = row[i];
    if (column == kTime) {
      if (!table_.time(f, cycle.time, error)) return ReadOutcome::Error;
      cycle.timeText = f.text;
      cycle.seconds = text::wallClockSeconds(cycle.time);
      continue;
    }
    const auto channel = static_cast<std::size_t>(column);
    // The caller may give room for fewer channels than the file has, or for none; a channel beyond
    // it gets a null pointer and only its value is stored.
    text::PinDigits* shortest = channel < cycle.texts.size() ? &cycle.texts[channel] : nullptr;
    // An error here can leave inputs partly overwritten by the earlier columns, and the cycle is
    // already counted, so neither belongs to a complete row.
    if (!table_.value(f, inputs[channel], shortest, error)) return ReadOutcome::Error;
  }
  if (!layout_.timeColumn && options_.periodMs > 0) {
    // Computed from the index rather than added up from cycle to cycle. With startMs 1000 and
    // periodMs 250, the cycle of index 3 is at 1000 + 3 * 250 = 1750 ms, which gives 1.75 seconds.
    const auto ms = options_.startMs + static_cast<long long>(cycle.index) * options_.periodMs;
    cycle.time = text::localTimeAt(ms);
    cycle.timeText = text::localTimeText(cycle.time);
    cycle.seconds = static_cast<double>(ms) / 1000;
  }
  return ReadOutcome::Row;
}

}  // namespace host::replay

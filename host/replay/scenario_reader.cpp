#include "host/replay/scenario_reader.h"

#include <algorithm>

#include "host/text/files.h"
#include "host/text/messages.h"
#include "host/text/pin_text.h"

namespace host::replay {
namespace {

using text::quoteField;

// The header of the time column, in any case.
bool timeHeader(std::string_view name) {
  if (name.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if ((name[i] | 0x20) != "time"[i]) return false;
  return true;
}

}  // namespace

ScenarioReader::~ScenarioReader() {
  if (file_) std::fclose(file_);
}

std::string ScenarioReader::where(int line, std::size_t offset) const {
  return path_ + ":" + std::to_string(line) + ":" + std::to_string(csv_->columnOf(offset)) + ": ";
}

bool ScenarioReader::open(const std::string& path, const std::vector<std::string>& inputNames,
                          const std::string& library, const ScenarioOptions& options, std::string& error) {
  path_ = path;
  options_ = options;
  file_ = text::openFile(path, "rb");
  if (!file_) {
    error = text::cannotOpen(path);
    return false;
  }
  csv_ = std::make_unique<CsvReader>(file_, options.separator);
  std::vector<CsvField> header;
  if (!csv_->next(header)) {
    error = !csv_->error().empty()
                ? path + ":" + std::to_string(csv_->line()) +
                      (csv_->errorColumn() ? ":" + std::to_string(csv_->errorColumn()) : "") + ": " +
                      csv_->error()
                : path + ": empty, no header";
    return false;
  }
  const int line = csv_->line();
  layout_.timeColumn = timeHeader(header.front().text);
  std::vector<bool> ignoreUsed(options.ignore.size());
  for (std::size_t i = 0; i < header.size(); ++i) {
    const std::string name(header[i].text);
    if (i == 0 && layout_.timeColumn) {
      columns_.push_back(kTime);
      continue;
    }
    if (const auto skip = std::find(options.ignore.begin(), options.ignore.end(), name);
        skip != options.ignore.end()) {
      ignoreUsed[static_cast<std::size_t>(skip - options.ignore.begin())] = true;
      columns_.push_back(kIgnored);
      continue;
    }
    const auto found = std::find(inputNames.begin(), inputNames.end(), name);
    if (found == inputNames.end() || name.empty()) {
      error = where(line, header[i].offset) + "unknown input pin " + quoteField(name) + "; " + library +
              (inputNames.empty() ? " has no inputs" : " has the inputs " + text::pinList(inputNames)) +
              "; --ignore " + quoteField(name) + " leaves the column out";
      return false;
    }
    const auto channel = static_cast<unsigned>(found - inputNames.begin());
    if (std::find(layout_.channels.begin(), layout_.channels.end(), channel) != layout_.channels.end()) {
      error = where(line, header[i].offset) + "input pin " + quoteField(name) + " named twice";
      return false;
    }
    layout_.channels.push_back(channel);
    columns_.push_back(static_cast<int>(channel));
  }
  for (std::size_t i = 0; i < options.ignore.size(); ++i)
    if (!ignoreUsed[i]) {
      error = path + ":" + std::to_string(line) + ": --ignore " + quoteField(options.ignore[i]) +
              ": the header has no such column";
      return false;
    }
  if (layout_.timeColumn && options.periodMs > 0) {
    error = path + ":" + std::to_string(line) +
            ": the time column sets the clock; --period and --start are for a scenario without one";
    return false;
  }
  for (unsigned c = 0; c < inputNames.size(); ++c)
    if (std::find(layout_.channels.begin(), layout_.channels.end(), c) == layout_.channels.end())
      missing_.push_back(inputNames[c]);
  layout_.timed = layout_.timeColumn || options.periodMs > 0;
  layout_.form = csv_->form();
  if (csv_->separator() == ';') layout_.dialect = CsvDialect{';', ','};
  return true;
}

bool ScenarioReader::next(ScenarioCycle& cycle, std::vector<frame::PinValue>& inputs, std::string& error) {
  error.clear();
  if (!csv_->next(row_)) {
    if (!csv_->error().empty())
      error = path_ + ":" + std::to_string(csv_->line()) +
              (csv_->errorColumn() ? ":" + std::to_string(csv_->errorColumn()) : "") + ": " + csv_->error();
    return false;
  }
  const int line = csv_->line();
  if (row_.size() != columns_.size()) {
    error = where(line, row_.back().offset) + std::to_string(row_.size()) + " fields, the header has " +
            std::to_string(columns_.size());
    if (columns_.size() == 1 && options_.separator == 0)
      error += "; where the file's decimal mark is a comma, --dialect semicolon says so";
    return false;
  }
  cycle.index = cycles_++;
  cycle.line = line;
  cycle.timed = layout_.timed;
  const bool comma = layout_.dialect.decimal == ',';
  for (std::size_t i = 0; i < row_.size(); ++i) {
    const int column = columns_[i];
    if (column == kIgnored) continue;
    const CsvField& f = row_[i];
    if (column == kTime) {
      if (!text::parseLocalTime(f.text, cycle.time)) {
        error =
            where(line, f.offset) + quoteField(f.text) +
            " is not a local time like 2026-10-25T02:59:58.500, 2026-10-25 02:59 or 25.10.2026 02:59:58,5";
        return false;
      }
      cycle.timeText = f.text;
      cycle.seconds = text::wallClockSeconds(cycle.time);
      continue;
    }
    std::string_view text = f.text;
    if (comma) {
      // "1.5" in a file of decimal commas may be meant as 15 (a thousands
      // separator): refused rather than guessed.
      if (f.text.find('.') != std::string_view::npos) {
        error =
            where(line, f.offset) + quoteField(f.text) +
            " has a decimal point, but this file separates fields with ';' and writes decimals with a comma";
        return false;
      }
      text_ = f.text;
      std::replace(text_.begin(), text_.end(), ',', '.');
      text = text_;
    }
    const char* problem = nullptr;
    const auto channel = static_cast<std::size_t>(column);
    text::PinDigits* shortest = channel < cycle.texts.size() ? &cycle.texts[channel] : nullptr;
    if (!text::parsePinValue(text, inputs[channel], &problem, shortest)) {
      error = where(line, f.offset) + quoteField(f.text) + " " + problem;
      return false;
    }
  }
  if (!layout_.timeColumn && options_.periodMs > 0) {
    const auto ms = options_.startMs + static_cast<long long>(cycle.index) * options_.periodMs;
    cycle.time = text::localTimeAt(ms);
    cycle.timeText = text::localTimeText(cycle.time);
    cycle.seconds = static_cast<double>(ms) / 1000;
  }
  return true;
}

}  // namespace host::replay

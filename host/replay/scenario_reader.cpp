#include "host/replay/scenario_reader.h"

#include <algorithm>

#include "host/text/files.h"
#include "host/text/messages.h"
#include "host/text/pin_text.h"

namespace host::replay {

using text::quoteField;

ScenarioReader::~ScenarioReader() {
  if (file_) std::fclose(file_);
}

std::string ScenarioReader::where(int line, int column) const {
  return path_ + ":" + std::to_string(line) + (column > 0 ? ":" + std::to_string(column) : "") + ": ";
}

bool ScenarioReader::open(const std::string& path, const std::vector<std::string>& inputNames,
                          const std::string& library, std::string& error) {
  path_ = path;
  file_ = text::openFile(path, "rb");
  if (!file_) {
    error = path + ": cannot be opened";
    return false;
  }
  csv_ = std::make_unique<CsvReader>(file_);
  std::vector<CsvField> header;
  if (!csv_->next(header)) {
    error = csv_->error().empty() ? path + ": empty, no header"
                                  : where(csv_->line(), csv_->errorColumn()) + csv_->error();
    return false;
  }
  headerFields_ = header.size();
  layout_.timed = header.front().text == "time";
  for (std::size_t i = layout_.timed ? 1 : 0; i < header.size(); ++i) {
    const auto found = std::find(inputNames.begin(), inputNames.end(), header[i].text);
    if (found == inputNames.end() || header[i].text.empty()) {
      std::string known;
      for (const auto& n : inputNames) known += (known.empty() ? "" : ", ") + n;
      error = where(csv_->line(), header[i].column) + "unknown input pin " + quoteField(header[i].text) +
              "; " + library + " has the inputs " + known;
      return false;
    }
    const auto channel = static_cast<unsigned>(found - inputNames.begin());
    if (std::find(layout_.channels.begin(), layout_.channels.end(), channel) != layout_.channels.end()) {
      error =
          where(csv_->line(), header[i].column) + "input pin " + quoteField(header[i].text) + " named twice";
      return false;
    }
    layout_.channels.push_back(channel);
  }
  return true;
}

bool ScenarioReader::next(ScenarioCycle& cycle, std::vector<frame::PinValue>& inputs, std::string& error) {
  error.clear();
  if (!csv_->next(row_)) {
    if (!csv_->error().empty()) error = where(csv_->line(), csv_->errorColumn()) + csv_->error();
    return false;
  }
  const int line = csv_->line();
  if (csv_->separator() == ';') layout_.dialect = CsvDialect{';', ','};
  if (row_.size() != headerFields_) {
    error = where(line, row_.back().column) + std::to_string(row_.size()) + " fields, the header has " +
            std::to_string(headerFields_);
    return false;
  }
  cycle.index = cycles_++;
  cycle.line = line;
  cycle.timed = layout_.timed;
  if (layout_.timed) {
    std::string text = row_[0].text;
    // A decimal comma before the milliseconds, as such a spreadsheet writes it.
    if (layout_.dialect.decimal == ',' && text.size() == 23 && text[19] == ',') text[19] = '.';
    if (!text::parseLocalTime(text, cycle.time)) {
      error = where(line, row_[0].column) + quoteField(row_[0].text) +
              " is not a local time like 2026-10-25T02:59:58.500";
      return false;
    }
    cycle.timeText = row_[0].text;
    cycle.seconds = text::wallClockSeconds(cycle.time);
  }
  cycle.texts.resize(layout_.channels.size());
  for (std::size_t i = 0; i < layout_.channels.size(); ++i) {
    const CsvField& f = row_[i + (layout_.timed ? 1 : 0)];
    std::string text = f.text;
    if (layout_.dialect.decimal == ',') {
      // "1.5" in a file of decimal commas may be meant as 15 (a thousands
      // separator): refused rather than guessed.
      if (text.find('.') != std::string::npos) {
        error =
            where(line, f.column) + quoteField(f.text) +
            " has a decimal point, but this file separates fields with ';' and writes decimals with a comma";
        return false;
      }
      std::replace(text.begin(), text.end(), ',', '.');
    }
    frame::PinValue v;
    const char* problem = nullptr;
    if (!text::parsePinValue(text, v, &problem)) {
      error = where(line, f.column) + quoteField(f.text) + " " + problem;
      return false;
    }
    inputs[layout_.channels[i]] = v;
    cycle.texts[i] = std::move(text);
  }
  return true;
}

}  // namespace host::replay

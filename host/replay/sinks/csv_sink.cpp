/*
 * Turns a replay's outputs into CSV text, collected in lines_ and handed to the write callback in
 * blocks. begin must come first: it stores the layout that the later calls format by, and writes
 * the header. add appends one line per cycle, and end writes what is left. Number texts are reused
 * from a table of recent values or from the digits the reader supplied.
 */
#include "host/replay/sinks/csv_sink.h"

#include <algorithm>
#include <cstring>

#include "host/replay/pin_table.h"
#include "host/text/messages.h"
#include "host/text/utf.h"

namespace host::replay {
namespace {

constexpr std::size_t kFlushBytes = 1u << 16;

// Mixes all ten bytes into a table index. The shift leaves 24 bits and the mask keeps the low 12
// of them for 4096 entries, so entries must be a power of two. Different values may share a slot;
// append compares the whole key.
std::size_t slotOf(const frame::PinValue& v, std::size_t entries) {
  std::uint64_t m;
  std::uint16_t se;
  std::memcpy(&m, v.bytes, 8);
  std::memcpy(&se, v.bytes + 8, 2);
  return static_cast<std::size_t>(((m ^ se) * 0x9E3779B97F4A7C15u) >> 40) & (entries - 1);
}

// The dialect's decimal mark in place of the point of a number's text.
void useDecimalMark(char* begin, char* end, char decimal) {
  if (decimal != '.') std::replace(begin, end, '.', decimal);
}

}  // namespace

CsvSink::CsvSink(std::function<bool(const std::string&)> write, std::vector<std::string> outputNames,
                 text::Failure unwritable)
    : write_(std::move(write)),
      outputNames_(std::move(outputNames)),
      unwritable_(std::move(unwritable)),
      texts_(kEntries) {}

bool CsvSink::begin(const ScenarioLayout& layout, text::Failure& failure) {
  layout_ = layout;
  lineEnd_ = layout.form.crlf ? "\r\n" : "\n";
  const char separator = layout_.dialect.separator;
  std::string header = layout_.timed ? std::string(kTimeHeader) : "";
  for (std::size_t c = 0; c < outputNames_.size(); ++c)
    header += (c || layout_.timed ? std::string(1, separator) : "") + headerField(outputNames_[c], separator);
  header += lineEnd_;
  // The header is the one line with text beyond ASCII; in UTF-16 every
  // line goes through the encoder.
  const text::Encoding encoding = layout.form.encoding;
  lines_ = layout.form.byteOrderMark ? std::string(text::byteOrderMark(encoding)) : "";
  lines_ += text::encode(header, encoding);
  return flush(failure);
}

void CsvSink::append(const frame::PinValue& v) {
  Entry& e = texts_[slotOf(v, kEntries)];
  // A miss overwrites whatever value held the slot. The stored text already has the dialect's
  // decimal mark, so it is valid only for the dialect it was formatted under.
  if (!e.used || e.key != v) {
    e.key = v;
    e.used = true;
    e.length = static_cast<std::uint8_t>(text::formatPinValue(v, e.text));
    useDecimalMark(e.text, e.text + e.length, layout_.dialect.decimal);
  }
  lines_.append(e.text, e.length);
}

bool CsvSink::add(const ScenarioCycle& cycle, PinValues inputs, PinValues outputs, text::Failure& failure) {
  const std::size_t start = lines_.size();
  if (cycle.timed) lines_ += cycle.timeText;
  for (std::size_t c = 0; c < outputNames_.size(); ++c) {
    if (c != 0 || cycle.timed) lines_ += layout_.dialect.separator;
    // An output that holds the value read on its channel: that value's
    // text is known already (the same as formatting it would give).
    if (c < inputs.size() && c < cycle.texts.size() && cycle.texts[c].count && outputs[c] == inputs[c]) {
      char t[text::kMaxPinText];
      const std::size_t n = text::formatDigits(cycle.texts[c], t);
      useDecimalMark(t, t + n, layout_.dialect.decimal);
      lines_.append(t, n);
      continue;
    }
    append(outputs[c]);
  }
  lines_ += lineEnd_;
  const text::Encoding encoding = layout_.form.encoding;
  // Only the line just added is encoded, from start on; what lies before it in lines_ is encoded
  // already and would be garbled by a second pass.
  if (encoding == text::Encoding::Utf16Le || encoding == text::Encoding::Utf16Be) {
    const std::string line = lines_.substr(start);
    lines_.resize(start);
    lines_ += text::encode(line, encoding);
  }
  // The size is tested after a whole line, so a block never splits one and may exceed 65536 bytes.
  return lines_.size() < kFlushBytes || flush(failure);
}

bool CsvSink::flush(text::Failure& failure) {
  // An empty buffer succeeds without calling write_. After a failed write the lines stay in the
  // buffer.
  if (lines_.empty() || write_(lines_)) {
    lines_.clear();
    return true;
  }
  failure = unwritable_;
  return false;
}

bool CsvSink::end(text::Failure& failure) { return flush(failure); }

}  // namespace host::replay

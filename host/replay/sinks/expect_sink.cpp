/*
 * Compares a replay's outputs with a reference file, row against cycle. add reads one reference
 * row per cycle and records, per output, the first difference, the number of differing cycles and
 * the largest gap. Differing values do not stop the replay; a reference that ends early, cannot be
 * read or has other times does. end then checks that the reference has no rows left, and same and
 * report draw on the totals.
 */
#include "host/replay/sinks/expect_sink.h"

#include <cmath>

#include "host/text/messages.h"
#include "host/text/pin_text.h"

namespace host::replay {
namespace {

bool finite(const frame::PinValue& v) {
  const frame::PinClass c = frame::classify(v);
  return c == frame::PinClass::Zero || c == frame::PinClass::Denormal || c == frame::PinClass::Normal;
}

bool sameLocalTime(const text::LocalTime& a, const text::LocalTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second && a.millisecond == b.millisecond;
}

std::string valueText(long double x) { return text::formatPinValue(frame::fromLongDouble(x)); }

}  // namespace

// The sizes are taken from the member outputNames_, since the parameter has been moved from by
// then. This needs outputNames_ to be declared ahead of row_, differs_ and outputs_, as members
// are initialized in order of declaration.
ExpectSink::ExpectSink(ReferenceReader& reference, std::vector<std::string> outputNames, Tolerance tolerance)
    : reference_(reference),
      outputNames_(std::move(outputNames)),
      tolerance_(tolerance),
      row_(outputNames_.size()),
      differs_(outputNames_.size()),
      outputs_(outputNames_.size()) {}

bool ExpectSink::begin(const ScenarioLayout&, text::Failure&) { return true; }

// Values that compare equal agree whatever their class; the tolerance applies only between finite
// numbers. The relative part scales with the expected value, so swapping the arguments can change
// the answer. With absolute 0.5, relative 0.25 and 8 expected, the margin is 0.5 + 0.25 * 8 = 2.5:
// 10.5 agrees and 11 does not.
bool ExpectSink::agree(const frame::PinValue& value, const frame::PinValue& expected) const {
  if (value == expected) return true;
  if (!tolerance_.given || !finite(value) || !finite(expected)) return false;
  const long double a = frame::toLongDouble(value), b = frame::toLongDouble(expected);
  return std::fabs(a - b) <= tolerance_.absolute + tolerance_.relative * std::fabs(b);
}

bool ExpectSink::add(const ScenarioCycle& cycle, PinValues, PinValues outputs, text::Failure& failure) {
  std::string error;
  switch (reference_.next(row_, error)) {
    case ReadOutcome::Row:
      break;
    case ReadOutcome::End:
      failure =
          text::inputError(reference_.path() + ": " + text::counted(reference_.rows(), "row") +
                           ", fewer than the cycles of the scenario: cycle " + std::to_string(cycle.index) +
                           " (line " + std::to_string(cycle.line) + " of the scenario) has none");
      return false;
    case ReadOutcome::Error:
      failure = text::inputError(error);
      return false;
  }
  // Times must match exactly, to the millisecond, and the tolerance plays no part. A mismatch
  // returns before any output of this cycle is counted.
  if (reference_.timeColumn() && !sameLocalTime(reference_.time(), cycle.time)) {
    failure = text::inputError(
        reference_.whereTime() + "the time " + text::quoteField(reference_.timeText()) +
        " is not that of cycle " + std::to_string(cycle.index) + ", " + text::quoteField(cycle.timeText) +
        " (line " + std::to_string(cycle.line) + " of the scenario): the reference is of another scenario");
    return false;
  }
  bool any = false;
  for (std::size_t c = 0; c < outputs_.size(); ++c) {
    const frame::PinValue &value = outputs[c], &expected = row_[c];
    // Set for every output in each cycle, so the listener sees the differences of this cycle alone
    // and not those of earlier ones.
    differs_[c] = !agree(value, expected);
    if (!differs_[c]) continue;
    any = true;
    Output& o = outputs_[c];
    // The count is tested before it is incremented, so the place, time and both values are kept
    // from the output's first difference and later ones only add to the count.
    if (o.differing++ == 0) {
      o.where = reference_.whereOutput(c);
      o.time = cycle.timed ? cycle.timeText : "";
      o.cycle = cycle.index;
      o.value = value;
      o.expected = expected;
    }
    // Pairs that cannot be ordered count as differing but give no distance. anyNumbers lets the
    // first distance in whatever largest holds, and tells report whether there is one to show.
    if (frame::isOrdered(value) && frame::isOrdered(expected)) {
      const long double d = std::fabs(frame::toLongDouble(value) - frame::toLongDouble(expected));
      if (!o.anyNumbers || d > o.largest) o.largest = d;
      o.anyNumbers = true;
    }
  }
  // Adds at most one per cycle, however many outputs differ in it: three outputs differing in the
  // same cycle count as one differing cycle here, but as one each in their own totals.
  differingCycles_ += any;
  ++cycles_;
  if (listener_) listener_(PinValues(row_), differs_);
  return true;
}

// Reads once more after the last cycle, and only the end of the reference is a success. A surplus
// row is an error even where all the cycles compared agreed.
bool ExpectSink::end(text::Failure& failure) {
  std::string error;
  switch (reference_.next(row_, error)) {
    case ReadOutcome::End:
      return true;
    case ReadOutcome::Row:
      failure = text::inputError(reference_.path() + ":" + std::to_string(reference_.line()) +
                                 ": a row beyond the scenario's " + text::counted(cycles_, "cycle"));
      return false;
    case ReadOutcome::Error:
      failure = text::inputError(error);
      return false;
  }
  return true;
}

// Also true before any cycle has been compared, and it does not reflect a failure returned by add
// or end.
bool ExpectSink::same() const { return differingCycles_ == 0; }

// Gives one line for each output that differed, in output order, then a closing summary line that
// is present even when nothing differed.
std::vector<std::string> ExpectSink::report() const {
  std::vector<std::string> lines;
  std::size_t differing = 0;
  for (std::size_t c = 0; c < outputs_.size(); ++c) {
    const Output& o = outputs_[c];
    if (o.differing == 0) continue;
    ++differing;
    lines.push_back(o.where + text::quoteField(outputNames_[c]) + " leaves the reference at cycle " +
                    std::to_string(o.cycle) + (o.time.empty() ? "" : ", " + o.time) + ": " +
                    text::formatPinValue(o.value) + " where the reference has " +
                    text::formatPinValue(o.expected) + "; " + std::to_string(o.differing) + " of " +
                    text::counted(cycles_, "cycle") + (o.differing == 1 ? " differs" : " differ") +
                    (o.anyNumbers ? ", the largest difference " + valueText(o.largest)
                                  : ", none of them between two numbers"));
  }
  std::string within;
  if (tolerance_.given)
    within = ", within " + valueText(tolerance_.absolute) + " + " + valueText(tolerance_.relative) +
             " times the reference";
  if (differing)
    lines.push_back(std::to_string(differing) + " of " + text::counted(outputs_.size(), "output") +
                    (differing == 1 ? " differs" : " differ") + " from " + reference_.path() + " in " +
                    std::to_string(differingCycles_) + " of " + text::counted(cycles_, "cycle") + within);
  else
    lines.push_back("all " + text::counted(outputs_.size(), "output") + " as in " + reference_.path() +
                    " in " + text::counted(cycles_, "cycle") + within);
  return lines;
}

}  // namespace host::replay

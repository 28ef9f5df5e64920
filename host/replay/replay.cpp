#include "host/replay/replay.h"

#include <windows.h>

#include <cstring>

#include "host/child/ask.h"
#include "host/library/pins.h"

namespace host::replay {
namespace {

// A cycle as it travels to the child: its local time, then its inputs; the
// outputs of a batch follow its cycles.
constexpr std::size_t kClockBytes = sizeof(SYSTEMTIME);
constexpr std::size_t kDataBytes = 8u << 20;

SYSTEMTIME systemTime(const text::LocalTime& t) {
  return SYSTEMTIME{
      static_cast<WORD>(t.year),   static_cast<WORD>(t.month),      static_cast<WORD>(t.dayOfWeekFromSunday),
      static_cast<WORD>(t.day),    static_cast<WORD>(t.hour),       static_cast<WORD>(t.minute),
      static_cast<WORD>(t.second), static_cast<WORD>(t.millisecond)};
}

}  // namespace

// The rows of one half of the shared memory.
struct Replay::Batch {
  unsigned half = 0;
  std::size_t n = 0;
  std::vector<ScenarioCycle> cycles;
  std::vector<frame::PinValue> inputs;  // n rows of all inputs, for the sinks
  unsigned char* data = nullptr;
};

bool Replay::open(const ReplaySettings& settings, text::Failure& failure) {
  settings_ = settings;
  child_ = std::make_unique<child::Supervisor>(kDataBytes);
  child::Limits limits;
  limits.callSeconds = settings.callSeconds;
  nlohmann::json reply;
  if (!child::ask(*child_,
                  {{"role", "replay"}, {"library", settings.library}, {"controlWord", settings.controlWord}},
                  limits, settings.library, reply, failure))
    return false;
  library::Pins pins;
  if (!library::pinsFrom(reply, pins)) {
    failure = child::unreadable(settings.library);
    return false;
  }
  inputNames_ = pins.inputNames;
  outputNames_ = pins.outputNames;
  return true;
}

bool Replay::pass(const Batch& b, std::size_t done, const std::vector<Sink*>& sinks, text::Failure& failure) {
  const std::size_t inputs = inputNames_.size(), outputs = outputNames_.size();
  const auto* out = reinterpret_cast<const frame::PinValue*>(b.data + b.n * record_);
  for (std::size_t i = 0; i < done; ++i) {
    ++cycles_;
    const Pins cycleIn(b.inputs.data() + i * inputs, inputs), cycleOut(out + i * outputs, outputs);
    for (Sink* s : sinks)
      if (!s->add(b.cycles[i], cycleIn, cycleOut, failure)) return false;
  }
  return true;
}

bool Replay::run(ScenarioReader& scenario, const std::vector<Sink*>& sinks, text::Failure& failure) {
  const std::size_t inputs = inputNames_.size(), outputs = outputNames_.size();
  timed_ = scenario.layout().timed;
  record_ = kClockBytes + 10 * inputs;
  const std::size_t half = child_->dataBytes() / 2;
  capacity_ = half / (record_ + 10 * outputs);
  Batch batches[2];
  for (unsigned h = 0; h < 2; ++h) {
    batches[h].half = h;
    batches[h].cycles.resize(capacity_);
    batches[h].inputs.resize(capacity_ * inputs);
    batches[h].data = child_->data() + h * half;
  }
  for (Sink* s : sinks)
    if (!s->begin(scenario.layout(), failure)) return false;

  // Reads a batch into its half.
  std::vector<frame::PinValue> carried(inputs);  // the inputs of the last row read
  std::string error;
  bool more = true;
  auto load = [&](Batch& b) {
    b.n = 0;
    while (more && b.n < capacity_) {
      ScenarioCycle& c = b.cycles[b.n];
      if (!scenario.next(c, carried, error)) {
        more = false;
        break;
      }
      const SYSTEMTIME t = systemTime(c.time);
      unsigned char* at = b.data + b.n * record_;
      std::memcpy(at, &t, kClockBytes);
      if (inputs) {
        std::memcpy(at + kClockBytes, carried.data(), 10 * inputs);
        std::memcpy(b.inputs.data() + b.n * inputs, carried.data(), 10 * inputs);
      }
      ++b.n;
    }
  };
  auto send = [&](const Batch& b) { child_->send({{"batch", b.n}, {"half", b.half}, {"timed", timed_}}); };

  Batch* current = &batches[0];
  Batch* next = &batches[1];
  load(*current);
  if (current->n) send(*current);
  while (current->n > 0) {
    load(*next);  // while the child runs the current batch
    nlohmann::json reply;
    if (!child::answer(*child_, settings_.library, reply, failure)) return false;
    const std::size_t done = reply.value("done", std::size_t{0});
    if (done > current->n) {
      failure = child::unreadable(settings_.library);
      return false;
    }
    const bool stopped = reply.contains("callBreach") || reply.contains("otherClock");
    // The child runs the next batch while this one goes to the sinks.
    if (!stopped && next->n) send(*next);
    if (!pass(*current, done, sinks, failure)) return false;
    if (reply.contains("callBreach")) {
      const ScenarioCycle& c = current->cycles[done];
      failure = text::libraryError(settings_.library + ": " + reply.value("callBreach", "") + " (cycle " +
                                   std::to_string(c.index) + ", line " + std::to_string(c.line) + ")");
      return false;
    }
    if (reply.contains("otherClock")) {
      failure =
          text::inputError(settings_.library + " reads the clock through " + reply.value("otherClock", "") +
                           ", which run cannot set; replay the scenario without a time column or --period");
      return false;
    }
    std::swap(current, next);
  }
  if (!error.empty()) {
    failure = text::inputError(error);
    return false;
  }
  for (Sink* s : sinks)
    if (!s->end(failure)) return false;
  nlohmann::json reply;
  child_->send({{"end", true}});
  if (!child::answer(*child_, settings_.library, reply, failure)) return false;
  clockReads_ = reply.value("clockReads", 0);
  otherClock_ = reply.value("otherClock", "");
  return child::end(*child_, settings_.library, failure);
}

}  // namespace host::replay

#include "host/replay/replay.h"

#include <windows.h>

#include <cstring>

#include "host/child/ask.h"
#include "host/library/pins.h"

namespace host::replay {
namespace {

// A cycle as it travels to the child: its local time, then its inputs.
constexpr std::size_t kClockBytes = sizeof(SYSTEMTIME);
constexpr std::size_t kDataBytes = 4u << 20;

SYSTEMTIME systemTime(const text::LocalTime& t) {
  return SYSTEMTIME{
      static_cast<WORD>(t.year),   static_cast<WORD>(t.month),      static_cast<WORD>(t.dayOfWeekFromSunday),
      static_cast<WORD>(t.day),    static_cast<WORD>(t.hour),       static_cast<WORD>(t.minute),
      static_cast<WORD>(t.second), static_cast<WORD>(t.millisecond)};
}

}  // namespace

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

bool Replay::run(ScenarioReader& scenario, const std::vector<Sink*>& sinks, text::Failure& failure) {
  const std::size_t inputs = inputNames_.size(), outputs = outputNames_.size();
  const std::size_t record = kClockBytes + 10 * inputs;
  const std::size_t batch = child_->dataBytes() / (record + 10 * outputs);
  std::vector<ScenarioCycle> cycles(batch);
  std::vector<frame::PinValue> in(std::max<std::size_t>(1, inputs)), kept(batch * inputs),
      out(std::max<std::size_t>(1, batch * outputs));
  bool begun = false, more = true;
  const bool timed = scenario.layout().timed;
  auto begin = [&]() {
    begun = true;
    for (Sink* s : sinks)
      if (!s->begin(scenario.layout(), failure)) return false;
    return true;
  };
  while (more) {
    // A batch of rows, each with its clock and inputs.
    std::size_t n = 0;
    unsigned char* data = child_->data();
    std::string error;
    for (; n < batch; ++n) {
      if (!scenario.next(cycles[n], in, error)) {
        more = false;
        break;
      }
      SYSTEMTIME t = systemTime(cycles[n].time);
      std::memcpy(data + n * record, &t, kClockBytes);
      if (inputs) std::memcpy(data + n * record + kClockBytes, in.data(), 10 * inputs);
      if (inputs) std::memcpy(kept.data() + n * inputs, in.data(), 10 * inputs);
    }
    if (n > 0) {
      if (!begun && !begin()) return false;
      nlohmann::json reply;
      child_->send({{"batch", n}, {"timed", timed}});
      if (!child::answer(*child_, settings_.library, reply, failure)) return false;
      const std::size_t done = reply.value("done", std::size_t{0});
      if (done > n) {
        failure = child::unreadable(settings_.library);
        return false;
      }
      if (outputs) std::memcpy(out.data(), data + n * record, 10 * outputs * done);
      for (std::size_t i = 0; i < done; ++i) {
        ++cycles_;
        const Pins cycleIn(kept.data() + i * inputs, inputs), cycleOut(out.data() + i * outputs, outputs);
        for (Sink* s : sinks)
          if (!s->add(cycles[i], cycleIn, cycleOut, failure)) return false;
      }
      if (reply.contains("callBreach")) {
        const ScenarioCycle& c = cycles[done];
        failure = text::libraryError(settings_.library + ": " + reply.value("callBreach", "") + " (cycle " +
                                     std::to_string(c.index) + ", line " + std::to_string(c.line) + ")");
        return false;
      }
      if (reply.contains("otherClock")) {
        failure =
            text::inputError(settings_.library + " reads the clock through " + reply.value("otherClock", "") +
                             ", which run cannot set; replay the scenario without the time column");
        return false;
      }
    }
    if (!error.empty()) {
      failure = text::inputError(error);
      return false;
    }
  }
  if (!begun && !begin()) return false;
  nlohmann::json reply;
  child_->send({{"end", true}});
  return child::answer(*child_, settings_.library, reply, failure) &&
         child::end(*child_, settings_.library, failure);
}

}  // namespace host::replay

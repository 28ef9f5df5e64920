#include "host/replay/replay.h"

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "host/child/ask.h"
#include "host/library/pins.h"

namespace host::replay {
namespace {

// A cycle as it travels to the child: its local time, then its inputs; the
// outputs of a batch follow its cycles.
constexpr std::size_t kClockBytes = sizeof(SYSTEMTIME);
constexpr std::size_t kDataBytes = 8u << 20;
// At most so many cycles in a batch, which keeps the texts of a batch's
// inputs small; a round trip to the child per batch costs a few
// microseconds.
constexpr std::size_t kMaxBatchCycles = 1024;

SYSTEMTIME systemTime(const text::LocalTime& t) {
  return SYSTEMTIME{
      static_cast<WORD>(t.year),   static_cast<WORD>(t.month),      static_cast<WORD>(t.dayOfWeekFromSunday),
      static_cast<WORD>(t.day),    static_cast<WORD>(t.hour),       static_cast<WORD>(t.minute),
      static_cast<WORD>(t.second), static_cast<WORD>(t.millisecond)};
}

}  // namespace

// The rows of a batch, on this side: read into a half of the shared
// memory, then with the outputs the child wrote there.
struct Replay::Batch {
  unsigned half = 0;
  std::size_t n = 0, done = 0;
  std::vector<ScenarioCycle> cycles;
  std::vector<frame::PinValue> inputs;   // n rows of all inputs
  std::vector<frame::PinValue> outputs;  // done rows of all outputs
  std::vector<text::PinDigits> texts;    // the cycles' room for input texts
  unsigned char* data = nullptr;         // its half
};

// The sinks on a thread of their own, so that writing the outputs of one
// batch overlaps reading the next: batches are handed over in order and
// come back free once the sinks have them. The sinks are called from that
// thread alone.
class Replay::SinkThread {
 public:
  SinkThread(Replay& replay, const std::vector<Sink*>& sinks, std::vector<Batch*> free)
      : replay_(replay), sinks_(sinks), free_(std::move(free)), thread_([this] { work(); }) {}
  ~SinkThread() { finish(); }

  // A free batch, once the sinks are done with one; nullptr once they failed.
  Batch* take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !free_.empty() || failed_; });
    if (failed_) return nullptr;
    Batch* b = free_.back();
    free_.pop_back();
    return b;
  }
  void giveBack(Batch* b) {
    const std::lock_guard lock(mutex_);
    free_.push_back(b);
    changed_.notify_all();
  }
  void hand(Batch* b) {
    const std::lock_guard lock(mutex_);
    queue_.push_back(b);
    changed_.notify_all();
  }
  // Waits until every batch handed over has gone to the sinks; false with
  // the failure of a sink.
  bool finish(text::Failure& failure) {
    finish();
    if (!failed_) return true;
    failure = failure_;
    return false;
  }

 private:
  void finish() {
    {
      const std::lock_guard lock(mutex_);
      closing_ = true;
      changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }
  void work() {
    for (;;) {
      Batch* b = nullptr;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !queue_.empty() || closing_; });
        if (queue_.empty()) return;
        b = queue_.front();
        queue_.pop_front();
      }
      text::Failure failure;
      const bool ok = failed_ || replay_.pass(*b, sinks_, failure);
      const std::lock_guard lock(mutex_);
      if (!ok && !failed_) failed_ = true, failure_ = failure;
      free_.push_back(b);
      changed_.notify_all();
    }
  }

  Replay& replay_;
  const std::vector<Sink*>& sinks_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Batch*> free_;
  std::deque<Batch*> queue_;
  bool closing_ = false, failed_ = false;
  text::Failure failure_;
  std::thread thread_;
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
  library::PinNames pins;
  if (!library::pinsFrom(reply, pins)) {
    failure = child::unreadable(settings.library);
    return false;
  }
  inputNames_ = pins.inputNames;
  outputNames_ = pins.outputNames;
  return true;
}

bool Replay::pass(const Batch& b, const std::vector<Sink*>& sinks, text::Failure& failure) {
  const std::size_t inputs = inputNames_.size(), outputs = outputNames_.size();
  for (std::size_t i = 0; i < b.done; ++i) {
    ++cycles_;
    const PinValues cycleIn(b.inputs.data() + i * inputs, inputs),
        cycleOut(b.outputs.data() + i * outputs, outputs);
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
  capacity_ = std::min(kMaxBatchCycles, half / (record_ + 10 * outputs));
  // Texts are of use where an output may hold its own channel's input.
  const std::size_t texts = std::min(inputs, outputs);
  // Three: one the child runs, one read meanwhile, one with the sinks.
  Batch batches[3];
  std::vector<Batch*> free;
  for (Batch& b : batches) {
    b.cycles.resize(capacity_);
    b.inputs.resize(capacity_ * inputs);
    b.outputs.resize(capacity_ * outputs);
    b.texts.resize(capacity_ * texts);
    for (std::size_t i = 0; i < capacity_; ++i)
      b.cycles[i].texts = std::span<text::PinDigits>(b.texts.data() + i * texts, texts);
    free.push_back(&b);
  }
  for (Sink* s : sinks)
    if (!s->begin(scenario.layout(), failure)) return false;

  // Reads a batch into a half.
  std::vector<frame::PinValue> carried(inputs);  // the inputs of the last row read
  std::string error;
  bool more = true;
  auto load = [&](Batch& b, unsigned h) {
    b.half = h;
    b.data = child_->data() + h * half;
    b.n = b.done = 0;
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

  SinkThread sinkThread(*this, sinks, free);
  Batch* current = sinkThread.take();
  load(*current, 0);
  if (current->n) send(*current);
  while (current->n > 0) {
    Batch* next = sinkThread.take();  // waits while the sinks are behind
    if (!next) return sinkThread.finish(failure);
    load(*next, current->half ^ 1);  // while the child runs the current batch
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
    current->done = done;
    if (outputs)
      std::memcpy(current->outputs.data(), current->data + current->n * record_, done * outputs * 10);
    if (reply.contains("callBreach")) {
      const ScenarioCycle& c = current->cycles[done];
      const text::Failure breach =
          text::libraryError(settings_.library + ": " + reply.value("callBreach", "") + " (cycle " +
                             std::to_string(c.index) + ", line " + std::to_string(c.line) + ")");
      sinkThread.hand(current);
      if (!sinkThread.finish(failure)) return false;
      failure = breach;
      return false;
    }
    sinkThread.hand(current);
    if (reply.contains("otherClock")) {
      if (!sinkThread.finish(failure)) return false;
      failure =
          text::inputError(settings_.library + " reads the clock through " + reply.value("otherClock", "") +
                           ", which run cannot set; replay the scenario without a time column or --period");
      return false;
    }
    current = next;
  }
  sinkThread.giveBack(current);
  if (!sinkThread.finish(failure)) return false;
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

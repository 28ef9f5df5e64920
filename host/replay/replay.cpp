#include "host/replay/replay.h"

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "host/child/child_main.h"
#include "host/child/protection.h"
#include "host/library/clock.h"
#include "host/library/register_call.h"
#include "host/text/messages.h"

namespace host::replay {
namespace {

// Two halves for the batches, and room for the instance and the parameters.
constexpr std::size_t kHalfBytes = 8u << 20;
constexpr std::size_t kSharedBytes = 2 * kHalfBytes + (4u << 20);
// At most so many cycles in a batch: a batch's round trip to the child
// costs about half a millisecond of the parent's (the debugger's events
// and the thread's context), which at 4096 cycles is a few per cent of
// reading them; three batches of 32 inputs and their texts take about
// 18 MB.
constexpr std::size_t kMaxBatchCycles = 4096;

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
    thread_.join();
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
  child::ProtectedThread thread_;
};

Replay::Replay() = default;
Replay::~Replay() = default;

bool Replay::open(const ReplaySettings& settings, text::Failure& failure) {
  settings_ = settings;
  if (auto f = child_.open(settings.library, settings.callSeconds, kSharedBytes)) {
    failure = *f;
    return false;
  }
  try {
    pins_ = child_.pins();
  } catch (const child::LibraryFault& fault) {
    failure = child_.failure(fault);
    return false;
  }
  if (auto breach = child_.breach()) {
    failure = *breach;
    return false;
  }
  return true;
}

// The child's clock for the library, the instance's arrays (all zero, as
// a host hands them), the parameters and the two halves.
bool Replay::prepare(text::Failure& failure) {
  child::Debuggee& child = child_.child;
  child::Call simulate;
  simulate.function = child.ownAddress(reinterpret_cast<const void*>(&blockhostSimulateClock));
  simulate.eax = child_.lib->module();
  simulate.seconds = settings_.callSeconds;
  child::Returned r;
  if (auto f = child.call(simulate, r)) {
    failure = child_.failure({*f});
    return false;
  }
  child.watch(child::Watch::OtherClock, true);
  instance_.emplace(*child_.memory, pins_.inputs.size(), pins_.outputs.size(), 0, child::Layout::Fenced,
                    false);
  std::fill(instance_->out.data(), instance_->out.data() + instance_->out.size(), frame::PinValue{});
  std::fill(instance_->user.data(), instance_->user.data() + instance_->user.size(), frame::PinValue{});
  parameters_ = child_.memory->take(sizeof(ReplayBatch), 0, false, child::RegionRole::User, 0);
  for (child::Piece& half : halves_)
    half = child_.memory->take(kHalfBytes, 0, false, child::RegionRole::User, 0);
  layout_ = {pins_.inputs.size(), pins_.outputs.size()};
  capacity_ = std::min(kMaxBatchCycles, layout_.capacity(kHalfBytes));
  return true;
}

bool Replay::pass(const Batch& b, const std::vector<Sink*>& sinks, text::Failure& failure) {
  const std::size_t inputs = pins_.inputs.size(), outputs = pins_.outputs.size();
  for (std::size_t i = 0; i < b.done; ++i) {
    ++cycles_;
    const PinValues cycleIn(b.inputs.data() + i * inputs, inputs),
        cycleOut(b.outputs.data() + i * outputs, outputs);
    for (Sink* s : sinks)
      if (!s->add(b.cycles[i], cycleIn, cycleOut, failure)) return false;
  }
  return true;
}

// The replay's steps: reading a batch of rows into a half, handing it to
// the child, and taking its outputs back, checked.
class Replay::Pipeline {
 public:
  Pipeline(Replay& r, ScenarioReader& scenario)
      : r_(r), scenario_(scenario), carried_(r.pins_.inputs.size()) {}

  // Reads rows into the batch's half until it is full or the scenario ends.
  void load(Batch& b, unsigned half) {
    b.half = half;
    b.n = b.done = 0;
    unsigned char* rows = r_.halves_[half].data;
    while (more_ && b.n < r_.capacity_) {
      ScenarioCycle& c = b.cycles[b.n];
      if (scenario_.next(c, carried_, error_) != ReadOutcome::Row) {
        more_ = false;
        break;
      }
      const library::ClockReading t = library::readingOf(c.time);
      std::memcpy(rows + r_.layout_.rowAt(b.n), &t, sizeof t);
      if (!carried_.empty()) {
        std::memcpy(rows + r_.layout_.inputsAt(b.n), carried_.data(), 10 * carried_.size());
        std::memcpy(b.inputs.data() + b.n * carried_.size(), carried_.data(), 10 * carried_.size());
      }
      ++b.n;
    }
  }

  // The first row's inputs, and SimStart with them (made by the parent).
  bool start(const Batch& first, text::Failure& failure) {
    std::copy(first.inputs.begin(), first.inputs.begin() + static_cast<std::ptrdiff_t>(carried_.size()),
              r_.instance_->in.data());
    try {
      r_.child_.lib->settings.controlWord = r_.settings_.controlWord;
      r_.child_.lib->simStart(*r_.instance_);
    } catch (const child::LibraryFault& fault) {
      failure = r_.child_.failure(fault);
      return false;
    }
    if (auto breach = r_.child_.breach()) {
      failure = *breach;
      return false;
    }
    return true;
  }

  bool send(const Batch& b, bool timed, text::Failure& failure) {
    auto& p = *reinterpret_cast<ReplayBatch*>(r_.parameters_.data);
    child::RemoteInstance& x = *r_.instance_;
    p = {};
    p.calculate = r_.child_.lib->address(library::Export::Calculate);
    p.in = x.in.remote(), p.out = x.out.remote(), p.user = x.user.remote();
    p.rows = r_.halves_[b.half].remote;
    p.inputs = static_cast<std::uint32_t>(r_.layout_.inputs);
    p.outputs = static_cast<std::uint32_t>(r_.layout_.outputs);
    p.cycles = static_cast<std::uint32_t>(b.n);
    p.timed = timed ? 1 : 0;
    p.controlWord = r_.settings_.controlWord;
    child::Call call;
    call.function = r_.child_.child.ownAddress(reinterpret_cast<const void*>(&blockhostReplayBatch));
    call.eax = r_.parameters_.remote;
    call.phase = library::phaseOf(library::Export::Calculate);
    call.seconds = r_.settings_.callSeconds;
    call.innerReturn =
        r_.child_.child.ownAddress(reinterpret_cast<const void*>(&library::blockhostCallReturned));
    call.innerCalls = p.cycles;
    if (auto f = r_.child_.child.begin(call)) {
      failure = r_.child_.failure({*f});
      return false;
    }
    return true;
  }

  // The child's answer to the batch, checked: every cycle, or as many as
  // ran before a call that broke the convention, which it names.
  bool receive(Batch& b, text::Failure& failure) {
    child::Returned r;
    if (auto f = r_.child_.child.end(r)) {
      failure = r_.child_.failure({*f});
      return false;
    }
    const auto& p = *reinterpret_cast<const ReplayBatch*>(r_.parameters_.data);
    const std::string breach = p.done < b.n ? library::conventionBreach(p.breach) : "";
    if (r.eax != p.done || p.done > b.n || (p.done < b.n && breach.empty())) {
      failure = text::libraryError(r_.settings_.library + ": blockhost's child answered a batch of " +
                                   text::counted(b.n, "cycle") +
                                   " out of turn: the library wrote blockhost's memory");
      return false;
    }
    b.done = p.done;
    const unsigned char* rows = r_.halves_[b.half].data;
    const std::size_t outputs = r_.layout_.outputs;
    for (std::size_t i = 0; i < b.done && outputs; ++i)
      std::memcpy(b.outputs.data() + i * outputs, rows + r_.layout_.outputsAt(b.n, i), 10 * outputs);
    if (b.done < b.n) {
      const ScenarioCycle& c = b.cycles[b.done];
      failure = text::libraryError(r_.settings_.library + ": Calculate: " + breach + " (cycle " +
                                   std::to_string(c.index) + ", line " + std::to_string(c.line) + ")");
      return false;
    }
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  Replay& r_;
  ScenarioReader& scenario_;
  std::vector<frame::PinValue> carried_;  // the inputs of the last row read
  std::string error_;
  bool more_ = true;
};

bool Replay::run(ScenarioReader& scenario, const std::vector<Sink*>& sinks, text::Failure& failure) {
  if (!prepare(failure)) return false;
  const bool timed = scenario.layout().timed;
  // Three: one the child runs, one read meanwhile, one with the sinks.
  Batch batches[3];
  std::vector<Batch*> free;
  for (Batch& b : batches) free.push_back(&allocate(b));
  for (Sink* s : sinks)
    if (!s->begin(scenario.layout(), failure)) return false;

  Pipeline pipeline(*this, scenario);
  SinkThread sinkThread(*this, sinks, free);
  Batch* current = sinkThread.take();
  pipeline.load(*current, 0);
  const bool started = current->n > 0;
  if (started && (!pipeline.start(*current, failure) || !pipeline.send(*current, timed, failure)))
    return false;
  bool firstBatch = true;
  while (current->n > 0) {
    Batch* next = sinkThread.take();  // waits while the sinks are behind
    if (!next) return sinkThread.finish(failure);
    pipeline.load(*next, current->half ^ 1);  // while the child runs the current batch
    if (!pipeline.receive(*current, failure)) {
      if (current->done > 0) sinkThread.hand(current);
      text::Failure sunk;
      if (!sinkThread.finish(sunk)) failure = sunk;
      return false;
    }
    if (const char* other = otherClock(); other && firstBatch && timed) {
      if (!sinkThread.finish(failure)) return false;
      failure =
          text::inputError(settings_.library + " reads the clock through " + other +
                           ", which run cannot set; replay the scenario without a time column or --period");
      return false;
    }
    firstBatch = false;
    // The child runs the next batch while this one goes to the sinks.
    if (next->n && !pipeline.send(*next, timed, failure)) return false;
    sinkThread.hand(current);
    current = next;
  }
  sinkThread.giveBack(current);
  if (!sinkThread.finish(failure)) return false;
  if (!pipeline.error().empty()) {
    failure = text::inputError(pipeline.error());
    return false;
  }
  for (Sink* s : sinks)
    if (!s->end(failure)) return false;
  return finish(started, failure);
}

Replay::Batch& Replay::allocate(Batch& b) const {
  const std::size_t inputs = pins_.inputs.size(), outputs = pins_.outputs.size();
  // Texts are of use where an output may hold its own channel's input.
  const std::size_t texts = std::min(inputs, outputs);
  b.cycles.resize(capacity_);
  b.inputs.resize(capacity_ * inputs);
  b.outputs.resize(capacity_ * outputs);
  b.texts.resize(capacity_ * texts);
  for (std::size_t i = 0; i < capacity_; ++i)
    b.cycles[i].texts = std::span<text::PinDigits>(b.texts.data() + i * texts, texts);
  return b;
}

const char* Replay::otherClock() {
  // Another clock than the local time, which run cannot set: noted, and
  // once seen it need not be watched again.
  const char* other =
      child_.child.called(child::Watch::OtherClock, library::phaseOf(library::Export::Calculate));
  if (other) {
    otherClock_ = other;
    child_.child.watch(child::Watch::OtherClock, false);
  }
  return other;
}

// SimStop where SimStart ran, the clock reads the stub counted, and the
// library unloaded.
bool Replay::finish(bool started, text::Failure& failure) {
  try {
    if (started) child_.lib->simStop();
  } catch (const child::LibraryFault& fault) {
    failure = child_.failure(fault);
    return false;
  }
  int reads = 0;
  child_.child.read(child_.child.ownAddress(library::clock::readCount()), &reads, sizeof reads);
  clockReads_ = std::max(reads, 0);
  if (auto f = child_.close()) {
    failure = *f;
    return false;
  }
  return true;
}

}  // namespace host::replay

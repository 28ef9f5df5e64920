// validate --fuzz: random cycles from a seed. Two instances run side by
// side, each on a stream of its own, with the outputs refilled before
// every cycle; then a second pair runs the same streams each alone. Every
// call is judged by the rules of after_call.h and the convention, and each
// cycle's state must be the same in both runs. The child runs the cycles
// in batches by itself; the parent watches a sample of them, drawn from
// the seed, making those calls itself, and every cycle between two of
// them forms a batch. Where the child names a cycle that broke a rule, or
// a batch crashes or hangs, the parent runs the whole plan again in a new
// child and watches that cycle (or that batch's cycles) itself: a finding
// is always what the parent saw, with the seed, the cycle, its settings
// and its inputs as text that reads back to the same bytes.
#include <algorithm>
#include <cstring>
#include <set>

#include "host/checks/after_call.h"
#include "host/checks/fuzz_batch.h"
#include "host/checks/fuzz_cycles.h"
#include "host/checks/groups.h"
#include "host/checks/subject.h"
#include "host/child/child_main.h"
#include "host/library/clock.h"
#include "host/library/clock_reading.h"
#include "host/library/guard_values.h"
#include "host/library/register_call.h"
#include "host/text/messages.h"

namespace host::checks {
namespace {

using frame::PinValue;

// The refill patterns of the outputs in the first and the second run.
constexpr std::uint32_t kFirstRunPattern = 0x100000, kSecondRunPattern = 0x200000;

// What a run of the plan came to.
struct FuzzResult {
  enum class Kind { Passed, Found, ChildNamed, BatchFaulted } kind = Kind::Passed;
  std::string text;         // Found: the finding; BatchFaulted: the fault
  std::uint64_t cycle = 0;  // ChildNamed: the cycle; BatchFaulted: the batch's first
  std::uint64_t last = 0;   // BatchFaulted: past the batch's last
};

class Fuzz {
 public:
  Fuzz(Subject& s, const Parameters& p, std::set<std::uint64_t> alsoWatched)
      : s_(s), p_(p), watched_(alsoWatched) {
    for (std::uint64_t c : watchedCycles(p.cycles, p.seed)) watched_.insert(c);
  }

  FuzzResult run();

 private:
  struct Lane {
    child::RemoteInstance x;
    FuzzCycles stream;
    std::uint32_t pattern;               // the outputs' refill, less the cycle
    std::vector<std::uint64_t>* record;  // the states of the first run, by cycle of the segment
  };

  void prepare();
  std::optional<FuzzResult> watchedCycle(Lane& lane, std::uint64_t c, bool compare);
  std::optional<FuzzResult> batch(std::vector<Lane*> lanes, std::uint64_t first, std::uint64_t last,
                                  bool compare, std::uint32_t trace);
  std::optional<FuzzResult> segment(std::uint64_t first, std::uint64_t last);
  std::string where(std::uint64_t c, bool second) const;

  Subject& s_;
  const Parameters& p_;
  std::set<std::uint64_t> watched_;
  std::vector<std::string> inputNames_;
  std::vector<std::uint8_t> touchedFlags_;
  child::Piece touched_, traces_, batch_;
  std::vector<Lane> lanes_;  // A, B side by side; A', B' alone
  std::vector<std::uint64_t> recordA_, recordB_;
  std::uint64_t segmentFirst_ = 0;
};

std::string Fuzz::where(std::uint64_t c, bool second) const {
  return "seed " + std::to_string(p_.seed) + ", cycle " + std::to_string(c) +
         (second ? " (second instance)" : "") + ": ";
}

void Fuzz::prepare() {
  for (unsigned c = 0; c < s_.inputs; ++c) inputNames_.push_back(s_.lib->pinName(true, c));
  const std::vector<std::size_t> touched = touchedUserSlots(s_);
  touchedFlags_.assign(library::kUserSlotsGiven, 0);
  for (std::size_t slot : touched) touchedFlags_[slot] = 1;
  touched_ = s_.memory->take(library::kUserSlotsGiven, 0, false, child::RegionRole::User, 0);
  std::memcpy(touched_.data, touchedFlags_.data(), touchedFlags_.size());
  traces_ = s_.memory->take(2 * 8 * kMaxBatchCycles, 0, false, child::RegionRole::User, 0);
  batch_ = s_.memory->take(sizeof(FuzzBatch), 0, false, child::RegionRole::User, 0);
  // The batches set the clock of the child's own: the library's
  // GetLocalTime is pointed at it.
  child::Call simulate;
  simulate.function = s_.child.ownAddress(reinterpret_cast<const void*>(&blockhostSimulateClock));
  simulate.eax = s_.lib->module();
  simulate.seconds = p_.callSeconds;
  child::Returned r;
  if (auto f = s_.child.call(simulate, r)) throw child::LibraryFault{*f};
  const std::uint64_t second = secondStream(p_.seed);
  auto lane = [&](std::uint64_t seed, std::uint32_t userPattern, std::uint32_t outputPattern,
                  std::vector<std::uint64_t>* record) {
    lanes_.push_back(
        {child::RemoteInstance(*s_.memory, s_.inputs, s_.outputs, userPattern, child::Layout::Fenced, false),
         FuzzCycles(seed, s_.inputs), outputPattern, record});
  };
  lanes_.reserve(4);
  // Each stream's instances start with the same user slots, so that a slot
  // kept but not yet written holds the same in both runs.
  lane(p_.seed, 0, kFirstRunPattern, &recordA_);
  lane(second, 3, kFirstRunPattern, &recordB_);
  lane(p_.seed, 0, kSecondRunPattern, &recordA_);
  lane(second, 3, kSecondRunPattern, &recordB_);
}

// One cycle of one instance, made by the parent and judged by it.
std::optional<FuzzResult> Fuzz::watchedCycle(Lane& lane, std::uint64_t c, bool compare) {
  const bool secondInstance = &lane == &lanes_[1] || &lane == &lanes_[3];
  const FuzzCycle& cycle = lane.stream.next();
  const auto found = [&](const std::string& what) {
    return FuzzResult{FuzzResult::Kind::Found,
                      where(c, secondInstance) + what + "; " + describe(cycle, inputNames_), 0, 0};
  };
  child::RemoteInstance& x = lane.x;
  std::copy(cycle.inputs, cycle.inputs + s_.inputs, x.in.data());
  x.out.refill(lane.pattern + static_cast<std::uint32_t>(c));
  s_.setClock(cycle.msOfDay, cycle.weekday);
  // The library's GetLocalTime is the child's simulated clock now.
  const library::ClockReading reading = library::readingAt(cycle.msOfDay, cycle.weekday);
  s_.child.write(s_.child.ownAddress(library::clock::simulatedTime()), &reading, sizeof reading);
  s_.lib->settings = cycle.settings;
  s_.lib->breaches.clear();
  CallArrays arrays;
  arrays.in = x.in.data(), arrays.inBefore = cycle.inputs, arrays.inputs = s_.inputs;
  arrays.out = x.out.data(), arrays.outputs = s_.outputs, arrays.outputSlots = x.out.slots();
  arrays.outputPattern = x.out.pattern();
  arrays.user = x.user.data(), arrays.userSlots = x.user.size(), arrays.userPattern = x.user.pattern();
  arrays.touched = touchedFlags_.data();
  try {
    if (c == 0) {
      s_.lib->simStart(x);
      if (!s_.lib->breaches.empty()) return found(s_.lib->breaches.front());
      if (auto f = afterCall(arrays, "SimStart", false)) return found(*f);
      x.out.refill(lane.pattern + static_cast<std::uint32_t>(c));
    }
    s_.lib->calculate(x);
    if (!s_.lib->breaches.empty()) return found(s_.lib->breaches.front());
    if (auto f = afterCall(arrays, "Calculate", true)) return found(*f);
    s_.lib->settings = library::CallSettings{};
    const unsigned in = s_.lib->numInputs(), out = s_.lib->numOutputs();
    if (in != s_.inputs || out != s_.outputs)
      return found("the counts changed: " + text::pinCounts(in, out) + ", first " +
                   text::pinCounts(s_.inputs, s_.outputs));
    if (!s_.lib->breaches.empty()) return found(s_.lib->breaches.front());
  } catch (const child::LibraryFault& fault) {
    return found(fault.finding.what);
  }
  const std::uint64_t h =
      stateHash(x.out.data(), s_.outputs, x.user.data(), touchedFlags_.data(), x.user.size());
  std::uint64_t& recorded = (*lane.record)[c - segmentFirst_];
  if (!compare) {
    recorded = h;
  } else if (recorded != h) {
    if (const char* other = s_.otherClock())
      return found(std::string("a second run differs from the first: it reads the clock through ") + other +
                   ", which blockhost does not control");
    return found(
        "a second run differs from the first: its outputs depend on another instance beside it, on hidden "
        "state, on what its output array or its user slots held before, or on a clock blockhost does not "
        "control");
  }
  return std::nullopt;
}

// The cycles [first, last) of some lanes, run by the child.
std::optional<FuzzResult> Fuzz::batch(std::vector<Lane*> lanes, std::uint64_t first, std::uint64_t last,
                                      bool compare, std::uint32_t trace) {
  auto& b = *reinterpret_cast<FuzzBatch*>(batch_.data);
  b.calculate = s_.lib->address(library::Export::Calculate);
  b.numInputs = s_.lib->address(library::Export::NumInputs);
  b.numOutputs = s_.lib->address(library::Export::NumOutputs);
  b.inputs = s_.inputs, b.outputs = s_.outputs;
  b.first = static_cast<std::uint32_t>(first), b.last = static_cast<std::uint32_t>(last);
  b.instances = static_cast<std::uint32_t>(lanes.size());
  b.compare = compare ? 1 : 0;
  b.touched = touched_.remote;
  b.outputPattern = lanes[0]->pattern;
  b.failedAt = 0;
  for (std::size_t i = 0; i < lanes.size(); ++i) {
    b.x[i] = {lanes[i]->x.in.remote(), lanes[i]->x.out.remote(), lanes[i]->x.user.remote(),
              lanes[i]->x.user.pattern()};
    std::memcpy(static_cast<void*>(&b.streams[i]), &lanes[i]->stream, sizeof(FuzzCycles));
    // The records of the first run, for this segment, in the child.
    std::vector<std::uint64_t>& record = *lanes[i]->record;
    auto* childRecord = reinterpret_cast<std::uint64_t*>(traces_.data) + (trace + i) * kMaxBatchCycles;
    std::copy(record.begin() + static_cast<std::ptrdiff_t>(first - segmentFirst_),
              record.begin() + static_cast<std::ptrdiff_t>(last - segmentFirst_), childRecord);
    b.trace[i] = traces_.remote + static_cast<std::uint32_t>((trace + i) * kMaxBatchCycles * 8);
  }
  child::Call call;
  call.function = s_.child.ownAddress(reinterpret_cast<const void*>(&blockhostFuzzBatch));
  call.eax = batch_.remote;
  call.phase = library::phaseOf(library::Export::Calculate);
  call.seconds = p_.callSeconds;
  call.innerReturn = s_.child.ownAddress(reinterpret_cast<const void*>(&library::blockhostCallReturned));
  // Each cycle of each lane is a Calculate and a call of each count.
  call.innerCalls = static_cast<std::uint32_t>(3 * (last - first) * lanes.size());
  child::Returned r;
  if (auto f = s_.child.call(call, r))
    return FuzzResult{FuzzResult::Kind::BatchFaulted, f->what, first, last};
  // What the child says is only a reason to look: a cycle of the batch, or none.
  const std::uint32_t failedAt = r.eax;
  if (failedAt < b.first || failedAt > b.last)
    return FuzzResult{FuzzResult::Kind::Found,
                      "blockhost's child answered a batch of cycles " + std::to_string(first) + " to " +
                          std::to_string(last - 1) + " out of turn (" + std::to_string(failedAt) +
                          "): the library wrote blockhost's memory",
                      0, 0};
  if (failedAt < b.last) return FuzzResult{FuzzResult::Kind::ChildNamed, "", failedAt, 0};
  for (std::size_t i = 0; i < lanes.size(); ++i) {
    for (std::uint64_t c = first; c < last; ++c) lanes[i]->stream.next();  // the parent's streams go on alike
    if (!compare) {
      const auto* childRecord =
          reinterpret_cast<const std::uint64_t*>(traces_.data) + (trace + i) * kMaxBatchCycles;
      std::copy(childRecord, childRecord + (last - first),
                lanes[i]->record->begin() + static_cast<std::ptrdiff_t>(first - segmentFirst_));
    }
  }
  return std::nullopt;
}

// A segment of the plan: the first run's pair side by side, then each of
// the second run alone, from a watched cycle to the next.
std::optional<FuzzResult> Fuzz::segment(std::uint64_t first, std::uint64_t last) {
  segmentFirst_ = first;
  recordA_.assign(last - first, 0);
  recordB_.assign(last - first, 0);
  const bool watchFirst = watched_.count(first) != 0;
  const std::uint64_t rest = watchFirst ? first + 1 : first;
  struct Run {
    std::vector<Lane*> lanes;
    bool compare;
  };
  const Run runs[] = {{{&lanes_[0], &lanes_[1]}, false}, {{&lanes_[2]}, true}, {{&lanes_[3]}, true}};
  for (const Run& run : runs) {
    if (watchFirst)
      for (Lane* lane : run.lanes)
        if (auto r = watchedCycle(*lane, first, run.compare)) return r;
    if (rest < last)
      if (auto r = batch(run.lanes, rest, last, run.compare, 0)) return r;
  }
  return std::nullopt;
}

FuzzResult Fuzz::run() {
  prepare();
  // Segments from each watched cycle to the next, and no longer than a batch.
  std::vector<std::uint64_t> starts(watched_.begin(), watched_.end());
  std::uint64_t first = 0;
  auto next = starts.begin();
  while (first < p_.cycles) {
    while (next != starts.end() && *next <= first) ++next;
    std::uint64_t last = next == starts.end() ? p_.cycles : *next;
    last = std::min<std::uint64_t>(last, first + kMaxBatchCycles);
    if (auto r = segment(first, last)) return *r;
    first = last;
  }
  return {};
}

}  // namespace

Outcome fuzzCheck(Subject& s, const std::string& path, const Parameters& p) {
  if (auto f = s.open(path, p.callSeconds)) return Outcome::failed(f->message);
  const auto passed = [&] {
    return Outcome::passed(std::to_string(p.cycles) + " random cycles from seed " + std::to_string(p.seed) +
                           ": no trap, the convention and the arrays kept, deterministic, instances apart");
  };
  FuzzResult r;
  try {
    r = Fuzz(s, p, {}).run();
  } catch (const child::LibraryFault& fault) {
    return Outcome::failed(fault.finding.what);
  }
  if (r.kind == FuzzResult::Kind::Passed) return passed();
  if (r.kind == FuzzResult::Kind::Found) return Outcome::failed(r.text);
  // The child named a cycle, or a batch faulted: the whole plan again in a
  // new child, with those cycles watched, so that the finding is what the
  // parent sees.
  std::set<std::uint64_t> look;
  if (r.kind == FuzzResult::Kind::ChildNamed)
    look.insert(r.cycle);
  else
    for (std::uint64_t c = r.cycle; c < r.last; ++c) look.insert(c);
  Subject again;
  FuzzResult seen;
  try {
    if (auto f = again.open(path, p.callSeconds)) return Outcome::failed(f->message);
    seen = Fuzz(again, p, look).run();
  } catch (const child::LibraryFault& fault) {
    return Outcome::failed(fault.finding.what);
  }
  if (seen.kind == FuzzResult::Kind::Found) return Outcome::failed(seen.text);
  if (r.kind == FuzzResult::Kind::ChildNamed)
    return Outcome::failed("seed " + std::to_string(p.seed) + ", cycle " + std::to_string(r.cycle) +
                           ": the library broke a rule in this cycle only while blockhost did not watch it");
  return Outcome::failed(r.text + " in one of cycles " + std::to_string(r.cycle) + " to " +
                         std::to_string(r.last - 1) + " of seed " + std::to_string(p.seed) +
                         ", and not again while blockhost watched them");
}

}  // namespace host::checks

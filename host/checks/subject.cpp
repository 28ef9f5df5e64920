/*
 * Brings a library up in a child under a simulated clock and drives instances of it through
 * repeatable cycles. open comes first, since it fills the memory and lib that instance, run and
 * the rest use. Ordinary readings depend only on cycle, pin and seed, and the time moves only
 * through setClock and tick, so runs that start from the same ms see the same input.
 */
#include "host/checks/subject.h"

#include <algorithm>
#include <cstring>

#include "frame/special_values.h"
#include "host/library/clock_reading.h"

namespace host::checks {

namespace {

// The area a check's child shares with the parent: every array of a check
// fits many times over.
constexpr std::size_t kSharedBytes = 16u << 20;

}  // namespace

std::optional<text::Failure> Subject::open(const std::string& path, double callSeconds,
                                           std::uint16_t controlWord, std::uint32_t mxcsr) {
  if (auto failure = child.start(kSharedBytes)) throw NotRun{*failure};
  memory.emplace(child);
  lib.emplace(child, *memory, callSeconds);
  if (auto failure = lib->load(path, controlWord, mxcsr)) return failure;
  child.watch(child::Watch::LocalClock, true);
  child.watch(child::Watch::OtherClock, true);
  setClock(ms, weekday);
  inputs = lib->numInputs();
  outputs = lib->numOutputs();
  lib->breaches.clear();  // the convention check judges these calls
  child.resetCalls();
  return std::nullopt;
}

void Subject::setClock(std::int32_t msOfDay, std::int32_t isoWeekday) {
  ms = msOfDay;
  weekday = isoWeekday;
  const library::ClockReading r = library::readingAt(msOfDay, isoWeekday);
  SYSTEMTIME t;
  // The reading is copied byte for byte, so its fields must lie in SYSTEMTIME's order as well; the
  // assertion checks the size alone.
  static_assert(sizeof t == sizeof r);
  std::memcpy(&t, &r, sizeof t);
  child.setLocalTime(t);
}

// A cycle is 250 ms: from the initial 36,000,000 (10:00:00), 12 cycles lead to 36,003,000
// (10:00:03). The time carries on from one run to the next unless the caller sets ms back.
void Subject::tick() { setClock(ms + 250, weekday); }

const char* Subject::otherClock() const {
  for (std::uint32_t p = 0; p < library::kPhases; ++p)
    if (const char* name = child.called(child::Watch::OtherClock, static_cast<library::Phase>(p)))
      return name;
  return nullptr;
}

frame::PinValue ordinary(std::size_t cycle, std::size_t pin, int seed) {
  // k runs from 0 to 10; 0 to 7 are used as they are, and 8, 9 and 10 become 380, 390 and 400.
  // Cycle 1, pin 1, seed 0 gives 10, hence 400.
  const int k = static_cast<int>((cycle * 7 + pin * 3 + static_cast<std::size_t>(seed)) % 11);
  return frame::fromInt32(k < 8 ? k : 300 + 10 * k);
}

std::vector<frame::PinValue> mixedReadings() {
  std::vector<frame::PinValue> values;
  const auto& specials = frame::special::all();
  for (std::size_t i = 0; i < specials.size(); ++i) {
    values.push_back(ordinary(i, 0, 0));
    values.push_back(specials[i]);
    values.push_back(ordinary(i, 1, 0));
  }
  return values;
}

std::vector<frame::PinValue> run(Subject& s, child::RemoteInstance& x, std::size_t cycles, int seed,
                                 const std::vector<frame::PinValue>* values) {
  auto fill = [&](std::size_t cycle) {
    // Each pin is one value ahead of the pin before it: in cycle 2, pin 1 takes values[3]. The
    // index wraps, so values must not be empty, and values.size() cycles show every value to every
    // pin.
    for (std::size_t p = 0; p < s.inputs; ++p)
      x.in[p] = values ? (*values)[(cycle + p) % values->size()] : ordinary(cycle, p, seed);
  };
  // SimStart already finds the readings of cycle 0 in the inputs.
  fill(0);
  s.lib->simStart(x);
  std::vector<frame::PinValue> trace;
  for (std::size_t c = 0; c < cycles; ++c) {
    fill(c);
    s.tick();
    s.lib->calculate(x);
    trace.insert(trace.end(), x.out.data(), x.out.data() + s.outputs);
  }
  s.lib->simStop();
  return trace;
}

std::vector<std::size_t> touchedUserSlots(Subject& s) {
  child::RemoteInstance a = s.instance();
  run(s, a, 12, 0);
  std::vector<std::size_t> touched = a.user.written();
  child::RemoteInstance b = s.instance();
  const auto values = mixedReadings();
  run(s, b, values.size(), 0, &values);
  for (std::size_t slot : b.user.written()) touched.push_back(slot);
  std::sort(touched.begin(), touched.end());
  // A slot written in both runs is listed twice until here; unique drops only neighbours, hence
  // the sort first.
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  return touched;
}

std::string slotRanges(const std::vector<std::size_t>& slots) {
  std::string s;
  for (std::size_t i = 0; i < slots.size();) {
    // Extends j to the end of a run of consecutive slots: 0, 1, 2, 5 gives "0-2, 5". The slots
    // must come sorted and without duplicates.
    std::size_t j = i;
    while (j + 1 < slots.size() && slots[j + 1] == slots[j] + 1) ++j;
    if (!s.empty()) s += ", ";
    s += std::to_string(slots[i]);
    if (j > i) s += "-" + std::to_string(slots[j]);
    i = j + 1;
  }
  return s.empty() ? "none" : s;
}

}  // namespace host::checks

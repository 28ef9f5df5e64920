#include "host/checks/subject.h"

#include <algorithm>

#include "frame/special_values.h"
#include "host/library/clock.h"

namespace host::checks {

Subject::Subject(const std::string& path) {
  if (!lib.load(path, error)) return;
  library::clock::simulate(lib.module());
  library::clock::probeOthers(lib.module());
  library::clock::resetProbes();
  library::clock::set(ms, 3);
  inputs = lib.numInputs();
  outputs = lib.numOutputs();
  lib.breaches.clear();  // the convention check judges these calls
}

void Subject::tick() { library::clock::set(ms += 250, 3); }

frame::PinValue ordinary(std::size_t cycle, std::size_t pin, int seed) {
  const int k = static_cast<int>((cycle * 7 + pin * 3 + static_cast<std::size_t>(seed)) % 11);
  return frame::fromInt32(k < 8 ? k : 300 + 10 * k);
}

std::vector<frame::PinValue> run(Subject& s, library::Instance& x, std::size_t cycles, int seed,
                                 const std::vector<frame::PinValue>* values) {
  auto fill = [&](std::size_t cycle) {
    for (std::size_t p = 0; p < s.inputs; ++p)
      x.in[p] = values ? (*values)[(cycle + p) % values->size()] : ordinary(cycle, p, seed);
  };
  fill(0);
  s.lib.simStart(x.in.data(), x.out.data(), x.user.data());
  std::vector<frame::PinValue> trace;
  for (std::size_t c = 0; c < cycles; ++c) {
    fill(c);
    s.tick();
    s.lib.calculate(x.in.data(), x.out.data(), x.user.data());
    trace.insert(trace.end(), x.out.data(), x.out.data() + s.outputs);
  }
  s.lib.simStop();
  return trace;
}

bool touchedUserSlots(const std::string& path, std::vector<std::size_t>& touched, std::string& error) {
  Subject s(path);
  if (!s.loaded()) {
    error = s.error;
    return false;
  }
  library::Instance a = s.instance();
  run(s, a, 12, 0);
  touched = a.user.written();
  library::Instance b = s.instance();
  run(s, b, frame::special::all().size(), 0, &frame::special::all());
  for (std::size_t slot : b.user.written()) touched.push_back(slot);
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  return true;
}

std::string slotRanges(const std::vector<std::size_t>& slots) {
  std::string s;
  for (std::size_t i = 0; i < slots.size();) {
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

// What calls read and write of their arrays: the inputs only read (they
// are read-only during each call, and a read past the last one faults),
// the outputs only written (nothing past them, and nothing read back), the
// user slots a library keeps, and a fresh start that depends on nothing the
// user array held before SimStart.
#include <algorithm>

#include "host/checks/groups.h"
#include "host/checks/subject.h"
#include "host/library/clock.h"

namespace host::checks {
namespace {

// SimStart, then Calculate for eleven more cycles, on ordinary readings.
// Before each call `before` may change the arrays; after it `after` is
// given the call's name and returns a failure, or "" to go on.
template <class Before, class After>
std::string eachCall(Subject& s, library::Instance& x, Before&& before, After&& after) {
  for (std::size_t c = 0; c < 12; ++c) {
    for (std::size_t p = 0; p < s.inputs; ++p) x.in[p] = ordinary(c, p, 0);
    before(c);
    s.tick();
    c == 0 ? s.lib.simStart(x.in.data(), x.out.data(), x.user.data())
           : s.lib.calculate(x.in.data(), x.out.data(), x.user.data());
    if (std::string failure = after(c == 0 ? "SimStart" : "Calculate", c); !failure.empty()) return failure;
  }
  return "";
}

// The outputs and the user slots after each call of a run, side by side.
struct Trace {
  std::vector<std::vector<frame::PinValue>> outputs, user;
};

}  // namespace

Outcome inputsCheck(const std::string& path, const Parameters&) {
  Subject s(path);
  if (!s.loaded()) return {false, s.error};
  library::Instance x = s.instance();
  std::vector<frame::PinValue> before;
  const std::string failure = eachCall(
      s, x,
      [&](std::size_t) {
        before = x.in.snapshot();
        x.in.setReadOnly(true);  // a write faults, even one put back before returning
      },
      [&](const char* call, std::size_t) {
        x.in.setReadOnly(false);
        return x.in.equals(before) ? std::string() : std::string(call) + " wrote the input array";
      });
  if (!failure.empty()) return {false, failure};
  return {true, "only read, and never past the last input"};
}

Outcome outputsCheck(const std::string& path, const Parameters&) {
  Subject s(path);
  if (!s.loaded()) return {false, s.error};
  // A run with the outputs left as the library wrote them...
  const std::int32_t start = s.ms;
  library::Instance x = s.instance();
  Trace plain;
  std::string failure = eachCall(
      s, x, [](std::size_t) {},
      [&](const char* call, std::size_t) {
        plain.outputs.push_back(x.out.snapshot());
        plain.user.push_back(x.user.snapshot());
        const auto past = x.out.written(s.outputs);
        return past.empty() ? std::string()
                            : std::string(call) + " wrote output slot(s) " + slotRanges(past) +
                                  ", past the last output " + std::to_string(s.outputs - 1);
      });
  if (!failure.empty()) return {false, failure};
  // ...and one with the outputs overwritten before every call, as a host
  // may use them between cycles: what a call writes must not change.
  library::Instance y = s.instance();
  s.ms = start;
  failure = eachCall(
      s, y, [&](std::size_t c) { y.out.refill(static_cast<std::uint32_t>(c + 1)); },
      [&](const char* call, std::size_t c) {
        for (std::size_t o = 0; o < s.outputs; ++o)
          if (y.out[o] != library::guardValue(o, static_cast<std::uint32_t>(c + 1)) &&
              y.out[o] != plain.outputs[c][o])
            return std::string(call) + " reads its output array back: output " + std::to_string(o) +
                   " changes with what the array held before the call";
        if (!y.user.equals(plain.user[c]))
          return std::string(call) +
                 " reads its output array back: its user slots change with what the output "
                 "array held before the call";
        return std::string();
      });
  if (!failure.empty()) {
    // Only if a third run left alone repeats the first: a library whose
    // runs differ anyway keeps hidden state, which other checks name.
    library::Instance z = s.instance();
    s.ms = start;
    bool repeats = true;
    eachCall(
        s, z, [](std::size_t) {},
        [&](const char*, std::size_t c) {
          repeats &= z.out.equals(plain.outputs[c]) && z.user.equals(plain.user[c]);
          return std::string();
        });
    if (repeats) return {false, failure};
  }
  return {true, "only written, and nothing past output " + std::to_string(s.outputs - 1)};
}

Outcome userSlotsCheck(const std::string& path, const Parameters&) {
  std::vector<std::size_t> touched;
  std::string error;
  if (!touchedUserSlots(path, touched, error)) return {false, error};
  if (touched.empty()) return {true, "touches no user slots"};
  return {true, std::string(touched.size() == 1 ? "touches user slot " : "touches user slots ") +
                    slotRanges(touched)};
}

// SimStart re-initialises everything the block keeps: a run's outputs do
// not depend on what the user array held before it. Runs with the slots
// holding other values tell, and halving the slots that hold them finds
// the one read.
Outcome freshStartCheck(const std::string& path, const Parameters&) {
  Subject s(path);
  if (!s.loaded()) return {false, s.error};
  const std::int32_t start = s.ms;
  // The outputs of a run whose user slots from `first` to `last` hold
  // pattern 5 before SimStart, the others pattern 0.
  auto runWith = [&](std::size_t first, std::size_t last) {
    library::Instance x = s.instance();
    for (std::size_t i = first; i < last; ++i) x.user[i] = library::guardValue(i, 5);
    s.ms = start;
    return run(s, x, 12, 0);
  };
  const auto plain = runWith(0, 0);
  // A library whose runs differ anyway keeps hidden state or reads a clock
  // blockhost does not set, which other checks name.
  if (const char* other = library::clock::otherClockRead())
    return {true, std::string("not judged: it reads the time through ") + other};
  if (runWith(0, 0) != plain) return {true, "not judged: runs differ whatever the user array held"};
  if (runWith(0, library::kUserSlotsGiven) == plain)
    return {true, "nothing depends on what the user array held"};
  std::size_t lo = 0, hi = library::kUserSlotsGiven;
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (runWith(lo, mid) != plain)
      hi = mid;
    else
      lo = mid;
  }
  const bool one = runWith(lo, hi) != plain;
  if (runWith(0, 0) != plain) return {true, "not judged: runs differ whatever the user array held"};
  return {false, one ? "its outputs depend on user slot " + std::to_string(lo) +
                           ", which it reads before SimStart or Calculate wrote it"
                     : "its outputs depend on what the user array held before SimStart"};
}

}  // namespace host::checks

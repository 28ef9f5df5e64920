// What calls read and write of their arrays: the inputs only read (they
// are read-only during each call, a read past the last one faults, and
// where readable memory lies past them, what it holds changes nothing),
// the outputs every one written by each Calculate and only written
// (nothing past them, and nothing read back), the user slots a library
// keeps, and a fresh start that depends on nothing the user array held
// before SimStart. The streams hold every special value among ordinary
// readings, so that a state only a special value brings out shows.
#include <algorithm>

#include "host/checks/after_call.h"
#include "host/checks/groups.h"
#include "host/checks/subject.h"

namespace host::checks {
namespace {

// SimStart, then Calculate for the rest of the stream, on its readings in
// turn. Before each call `before` may change the arrays; after it `after`
// is given the call's name and returns a finding to stop at.
template <class Before, class After>
std::optional<std::string> eachCall(Subject& s, child::RemoteInstance& x,
                                    const std::vector<frame::PinValue>& values, Before&& before,
                                    After&& after) {
  for (std::size_t c = 0; c < values.size(); ++c) {
    for (std::size_t i = 0; i < s.inputs; ++i) x.in[i] = values[(c + i) % values.size()];
    before(c);
    s.tick();
    c == 0 ? s.lib->simStart(x) : s.lib->calculate(x);
    if (auto finding = after(c == 0 ? "SimStart" : "Calculate", c)) return finding;
  }
  return std::nullopt;
}

// The outputs and the user slots after each call of a run, side by side.
struct Trace {
  std::vector<std::vector<frame::PinValue>> outputs, user;
};

Trace traceOf(Subject& s, child::RemoteInstance& x, const std::vector<frame::PinValue>& values) {
  Trace t;
  eachCall(
      s, x, values, [](std::size_t) {},
      [&](const char*, std::size_t) -> std::optional<std::string> {
        t.outputs.push_back(x.out.snapshot());
        t.user.push_back(x.user.snapshot());
        return std::nullopt;
      });
  return t;
}

}  // namespace

Outcome inputsCheck(Subject& s, const std::string& path, const Parameters& p) {
  if (auto f = s.open(path, p.callSeconds)) return Outcome::failed(f->message);
  const std::vector<frame::PinValue> values = mixedReadings();
  const std::int32_t start = s.ms;
  // Ending at a page it may not touch: a read past the last input faults.
  child::RemoteInstance x = s.instance();
  std::vector<frame::PinValue> before;
  if (auto finding = eachCall(
          s, x, values, [&](std::size_t) { before = x.in.snapshot(); },
          [&](const char* call, std::size_t) -> std::optional<std::string> {
            if (!x.in.equals(before)) return std::string(call) + " wrote the input array";
            return std::nullopt;
          }))
    return Outcome::failed(*finding);
  // Readable memory past the inputs, filled two ways: the calls compute
  // the same whatever it holds, and leave it as it was.
  auto openRun = [&](std::uint32_t fill, Trace& trace) -> std::optional<std::string> {
    child::RemoteInstance y = s.instance(0, child::Layout::Open);
    y.in.refill(fill);
    s.ms = start;
    return eachCall(
        s, y, values, [](std::size_t) {},
        [&](const char* call, std::size_t) -> std::optional<std::string> {
          if (!y.in.written(s.inputs).empty()) return std::string(call) + " wrote past its last input";
          trace.outputs.push_back(y.out.snapshot());
          trace.user.push_back(y.user.snapshot());
          return std::nullopt;
        });
  };
  Trace a, again, b;
  if (auto finding = openRun(1, a)) return Outcome::failed(*finding);
  if (auto finding = openRun(1, again)) return Outcome::failed(*finding);
  if (auto finding = openRun(2, b)) return Outcome::failed(*finding);
  // A library whose runs differ anyway (another clock, hidden state) is
  // judged by the checks that name that.
  if (again.outputs != a.outputs || again.user != a.user)
    return Outcome::passed(
        "only read, and never past the last input (what lies past it not judged: runs differ anyway)");
  for (std::size_t c = 0; c < a.outputs.size(); ++c)
    if (a.outputs[c] != b.outputs[c] || a.user[c] != b.user[c])
      return Outcome::failed(
          std::string(c == 0 ? "SimStart" : "Calculate") +
          " reads past its last input: what it writes changes with what lies past the input array");
  return Outcome::passed("only read, and never past the last input");
}

Outcome outputsCheck(Subject& s, const std::string& path, const Parameters& p) {
  if (auto f = s.open(path, p.callSeconds)) return Outcome::failed(f->message);
  const std::vector<frame::PinValue> values = mixedReadings();
  // A run with the outputs left as the library wrote them...
  const std::int32_t start = s.ms;
  child::RemoteInstance x = s.instance();
  Trace plain;
  if (auto finding = eachCall(
          s, x, values, [](std::size_t) {},
          [&](const char* call, std::size_t) -> std::optional<std::string> {
            plain.outputs.push_back(x.out.snapshot());
            plain.user.push_back(x.user.snapshot());
            const auto past = x.out.written(s.outputs);
            if (past.empty()) return std::nullopt;
            return std::string(call) + " wrote output slot(s) " + slotRanges(past) +
                   ", past the last output " + std::to_string(s.outputs - 1);
          }))
    return Outcome::failed(*finding);
  // ...and one with the outputs overwritten before every call, as a host
  // may use them between cycles: each Calculate writes every output, and
  // what it writes must not change.
  child::RemoteInstance y = s.instance();
  s.ms = start;
  auto finding = eachCall(
      s, y, values, [&](std::size_t c) { y.out.refill(static_cast<std::uint32_t>(c + 1)); },
      [&](const char* call, std::size_t c) -> std::optional<std::string> {
        CallArrays arrays;
        arrays.out = y.out.data(), arrays.outputs = arrays.outputSlots = s.outputs;
        arrays.outputPattern = y.out.pattern();
        if (auto f = afterCall(arrays, call, c > 0)) return f;
        for (std::size_t o = 0; o < s.outputs; ++o) {
          const bool kept = y.out[o] == library::guardValue(o, y.out.pattern());
          if (!kept && y.out[o] != plain.outputs[c][o])
            return std::string(call) + " reads its output array back: output " + std::to_string(o) +
                   " changes with what the array held before the call";
        }
        if (!y.user.equals(plain.user[c]))
          return std::string(call) +
                 " reads its output array back: its user slots change with what the output array held "
                 "before the call";
        return std::nullopt;
      });
  if (finding) {
    // Only if a third run left alone repeats the first: a library whose
    // runs differ anyway keeps hidden state, which other checks name.
    child::RemoteInstance z = s.instance();
    s.ms = start;
    const Trace again = traceOf(s, z, values);
    if (again.outputs == plain.outputs && again.user == plain.user) return Outcome::failed(*finding);
  }
  return Outcome::passed("every output written by each Calculate, nothing past output " +
                         std::to_string(s.outputs - 1) + ", nothing read back");
}

Outcome userSlotsCheck(Subject& s, const std::string& path, const Parameters& p) {
  if (auto f = s.open(path, p.callSeconds)) return Outcome::failed(f->message);
  const std::vector<std::size_t> touched = touchedUserSlots(s);
  if (touched.empty()) return Outcome::passed("touches no user slots");
  return Outcome::passed(std::string(touched.size() == 1 ? "touches user slot " : "touches user slots ") +
                         slotRanges(touched));
}

// SimStart re-initialises everything the block keeps: a run's outputs do
// not depend on what the user array held before it. Runs with the slots
// holding other values tell, and halving the slots that hold them finds
// the one read.
Outcome freshStartCheck(Subject& s, const std::string& path, const Parameters& p) {
  if (auto f = s.open(path, p.callSeconds)) return Outcome::failed(f->message);
  const std::vector<frame::PinValue> values = mixedReadings();
  const std::int32_t start = s.ms;
  // The outputs of a run whose user slots from `first` to `last` hold
  // pattern 5 before SimStart, the others pattern 0.
  auto runWith = [&](std::size_t first, std::size_t last) {
    child::RemoteInstance x = s.instance();
    for (std::size_t i = first; i < last; ++i) x.user[i] = library::guardValue(i, 5);
    s.ms = start;
    return run(s, x, values.size(), 0, &values);
  };
  const auto plain = runWith(0, 0);
  // A library whose runs differ anyway keeps hidden state or reads a clock
  // blockhost does not set, which other checks name.
  if (const char* other = s.otherClock())
    return Outcome::passed(std::string("not judged: it reads the time through ") + other);
  if (runWith(0, 0) != plain) return Outcome::passed("not judged: runs differ whatever the user array held");
  if (runWith(0, library::kUserSlotsGiven) == plain)
    return Outcome::passed("nothing depends on what the user array held");
  std::size_t lo = 0, hi = library::kUserSlotsGiven;
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (runWith(lo, mid) != plain)
      hi = mid;
    else
      lo = mid;
  }
  const bool one = runWith(lo, hi) != plain;
  if (runWith(0, 0) != plain) return Outcome::passed("not judged: runs differ whatever the user array held");
  return Outcome::failed(one ? "its outputs depend on user slot " + std::to_string(lo) +
                                   ", which it reads before SimStart or Calculate wrote it"
                             : "its outputs depend on what the user array held before SimStart");
}

}  // namespace host::checks

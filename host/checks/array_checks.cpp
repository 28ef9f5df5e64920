// What calls read and write of their arrays: the inputs only read, nothing
// written past the outputs, the user slots a library keeps, and instances
// side by side that do not touch each other's state.
#include "host/checks/groups.h"
#include "host/checks/subject.h"

namespace host::checks {
namespace {

// SimStart, then Calculate for eleven more cycles, on ordinary readings.
// After each call `after` is given the call's name and the inputs as they
// were before it, and returns a failure, or "" to go on.
template <class After>
std::string eachCall(Subject& s, library::Instance& x, After&& after) {
  for (std::size_t c = 0; c < 12; ++c) {
    for (std::size_t p = 0; p < s.inputs; ++p) x.in[p] = ordinary(c, p, 0);
    const std::vector<frame::PinValue> before = x.in.snapshot();
    s.tick();
    c == 0 ? s.lib.simStart(x.in.data(), x.out.data(), x.user.data())
           : s.lib.calculate(x.in.data(), x.out.data(), x.user.data());
    if (std::string failure = after(c == 0 ? "SimStart" : "Calculate", before); !failure.empty())
      return failure;
  }
  return "";
}

}  // namespace

Outcome inputsCheck(const std::string& path, const Parameters&) {
  Subject s(path);
  if (!s.loaded()) return {false, s.error};
  library::Instance x = s.instance();
  const std::string failure =
      eachCall(s, x, [&](const char* call, const std::vector<frame::PinValue>& before) {
        return x.in.equals(before) ? std::string() : std::string(call) + " wrote the input array";
      });
  if (!failure.empty()) return {false, failure};
  return {true, "never written"};
}

Outcome outputsCheck(const std::string& path, const Parameters&) {
  Subject s(path);
  if (!s.loaded()) return {false, s.error};
  library::Instance x = s.instance();
  const std::string failure = eachCall(s, x, [&](const char* call, const std::vector<frame::PinValue>&) {
    const auto past = x.out.written(s.outputs);
    return past.empty() ? std::string()
                        : std::string(call) + " wrote output slot(s) " + slotRanges(past) +
                              ", past the last output " + std::to_string(s.outputs - 1);
  });
  if (!failure.empty()) return {false, failure};
  return {true, "nothing written past output " + std::to_string(s.outputs - 1)};
}

Outcome userSlotsCheck(const std::string& path, const Parameters&) {
  std::vector<std::size_t> touched;
  std::string error;
  if (!touchedUserSlots(path, touched, error)) return {false, error};
  return {true, "touches user slots " + slotRanges(touched)};
}

Outcome instancesCheck(const std::string& path, const Parameters&) {
  Subject s(path);
  if (!s.loaded()) return {false, s.error};
  const std::int32_t start = s.ms;
  library::Instance loneA = s.instance();
  const auto aloneA = run(s, loneA, 12, 1);
  s.ms = start;
  library::Instance loneB = s.instance();
  const auto aloneB = run(s, loneB, 12, 5);
  // Interleaved, each with fresh arrays, on the same clock as alone.
  library::Instance a = s.instance(), b = s.instance();
  std::vector<frame::PinValue> traceA, traceB;
  s.ms = start;
  for (std::size_t p = 0; p < s.inputs; ++p) a.in[p] = ordinary(0, p, 1), b.in[p] = ordinary(0, p, 5);
  s.lib.simStart(a.in.data(), a.out.data(), a.user.data());
  s.lib.simStart(b.in.data(), b.out.data(), b.user.data());
  for (std::size_t c = 0; c < 12; ++c) {
    for (std::size_t p = 0; p < s.inputs; ++p) a.in[p] = ordinary(c, p, 1), b.in[p] = ordinary(c, p, 5);
    s.tick();
    s.lib.calculate(a.in.data(), a.out.data(), a.user.data());
    s.lib.calculate(b.in.data(), b.out.data(), b.user.data());
    traceA.insert(traceA.end(), a.out.data(), a.out.data() + s.outputs);
    traceB.insert(traceB.end(), b.out.data(), b.out.data() + s.outputs);
  }
  if (traceA != aloneA || traceB != aloneB)
    return {false, "an instance's outputs change when another instance runs beside it"};
  return {true, "two instances run side by side as each alone"};
}

}  // namespace host::checks

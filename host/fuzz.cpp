/*
 * Drives a block library with random but reproducible cycles and looks for broken rules after
 * every call. Generator derives inputs and call settings from the seed; Fuzzer feeds them to two
 * instances side by side, compares their bytes and keeps one hash per cycle. A second run draws
 * the same cycles again for a fresh instance and compares against those hashes, so it needs a
 * first run of at least as many cycles. Guard values in the arrays reveal writes to slots that
 * should stay untouched.
 */
#include "host/fuzz.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "frame/pin.h"
#include "host/block_library.h"
#include "host/pin_text.h"
#include "host/sim_clock.h"
#include "host/special_values.h"
#include "host/watchdog.h"

namespace host {
namespace {

using frame::PinValue;

// One cycle's settings and inputs, all drawn from the generator.
struct Cycle {
  std::vector<PinValue> inputs;
  CallSettings settings;
  std::int32_t msOfDay, weekday;
};

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : random_(seed) {}

  PinValue value() {
    // Out of 100 draws about 45 are ordinary numbers, 20 small whole numbers, 15 special values
    // and 20 arbitrary encodings.
    const unsigned kind = below(100);
    if (kind < 45) {
      // An ordinary number of any magnitude, either sign, often with a fraction.
      const int exponent = static_cast<int>(below(140)) - 60;
      // The shift leaves 53 random bits, so the factor lies from 1 up to but not including 2, and
      // the exponent runs from -60 to 79.
      long double x = std::ldexp(1.0L + static_cast<long double>(random_() >> 11) / 0x1p53L, exponent);
      // A third of the numbers lose their fraction. The cap at 9e18 keeps the conversion within
      // long long, which ends near 9.22e18.
      if (below(3) == 0) x = static_cast<long double>(static_cast<long long>(x > 9e18L ? 9e18L : x));
      if (below(2) == 0) x = -x;
      return frame::fromLongDouble(x);
    }
    if (kind < 65)
      return frame::fromInt32(static_cast<std::int32_t>(below(800)) - 200);  // readings of every day
    if (kind < 80) return special::all()[below(static_cast<std::uint32_t>(special::all().size()))];
    // Any encoding: NaN payloads, denormals, pseudo-denormals, unnormals.
    const auto se = static_cast<std::uint16_t>(random_());
    // The exponent field is zero, all ones, anything, or near the bias 0x3FFF: 0x3FF0 to 0x406F,
    // powers of two from -15 to 112. The significand is drawn independently, so its top bit need
    // not agree with the exponent.
    const std::uint16_t exponents[] = {0, 0x7FFF, static_cast<std::uint16_t>(se & 0x7FFF),
                                       static_cast<std::uint16_t>(0x3FF0 + (se & 0x7F))};
    return frame::makePinValue((se & 0x8000) != 0, exponents[below(4)], random_());
  }

  CallSettings settings() {
    CallSettings s;
    // Precision 24, 53 or 64 bits; any rounding; exceptions all masked, as
    // 0x1332 has them, or at random; reserved bit 6 reads as 1.
    const std::uint16_t precision[] = {0x0000, 0x0200, 0x0300};
    // Half the draws mask all six exceptions, a quarter use 0x32 and a quarter any pattern.
    const unsigned masks = below(4);
    const std::uint16_t mask = masks < 2 ? 0x3F : masks == 2 ? 0x32 : static_cast<std::uint16_t>(below(64));
    // Precision 0x0300, rounding 0 and mask 0x3F together give 0x037F, or 0x137F with the extra
    // bit.
    s.controlWord = static_cast<std::uint16_t>(0x0040 | precision[below(3)] | below(4) << 10 | mask |
                                               (below(2) ? 0x1000 : 0));
    // Flags the caller already has raised: masked ones only.
    s.presetFlags = static_cast<std::uint16_t>(below(4) == 0 ? below(64) & mask : 0);
    // Gives 0, 4, 8 or 12, so the stack stays aligned to four bytes.
    s.espModulo16 = 4 * below(4);
    s.keptRegisterSeed = static_cast<std::uint32_t>(random_());
    return s;
  }

  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(random_() % n); }

 private:
  std::mt19937_64 random_;
};

struct Instance {
  // Every slot starts as the guard of its index, the real outputs and user slots included. Two
  // instances therefore begin with identical bytes, and a difference between them later comes from
  // the calls.
  std::vector<PinValue> in, out, user;
  Instance(std::size_t inputs, std::size_t outputs)
      : in(inputs + kGuardSlots), out(outputs + kGuardSlots), user(kUserSlotsGiven) {
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = guardValue(i);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = guardValue(i);
    for (std::size_t i = 0; i < user.size(); ++i) user[i] = guardValue(i);
  }
};

class Fuzzer {
 public:
  Fuzzer(const std::string& path, std::uint64_t seed) : seed_(seed) {
    // Leaves early with error_ set, and the rest unprepared. The caller has to look at error()
    // before starting a run.
    if (!lib_.load(path, error_) || !touchedUserSlots(path, touched_, error_)) return;
    clock_.install(lib_.module());
    inputs_ = lib_.numInputs();
    outputs_ = lib_.numOutputs();
    for (unsigned c = 0; c < inputs_; ++c) inputNames_.push_back(lib_.pinName(true, c));
    isTouched_.assign(kUserSlotsGiven, false);
    for (std::size_t slot : touched_) isTouched_[slot] = true;
    // One past the last touched slot, which relies on touched_ being in ascending order. With
    // slots 0 and 3 touched this is 4: lowUntouchedClean looks at 1 and 2, and one memcmp covers 4
    // onwards.
    untouchedFrom_ = touched_.empty() ? 0 : touched_.back() + 1;
    for (std::size_t i = 0; i < kUserSlotsGiven; ++i) guardImage_.push_back(guardValue(i));
    // Breaches noted while preparing must not be blamed on the first random cycle.
    lib_.breaches.clear();
  }

  const std::string& error() const { return error_; }

  // The first run: two instances side by side; records a hash per cycle.
  std::string firstRun(std::uint64_t cycles) {
    Generator g(seed_);
    resetClock();
    Instance a(inputs_, outputs_), b(inputs_, outputs_);
    Cycle cycle;
    for (std::uint64_t c = 0; c < cycles; ++c) {
      next(g, cycle);
      if (std::string f = call(a, cycle, c); !f.empty()) return fail(c, cycle, f);
      if (std::string f = call(b, cycle, c); !f.empty()) return fail(c, cycle, f);
      // A pin value takes ten bytes. Only the real outputs are compared here, as their guards are
      // checked after each call, but the user slots are compared in full.
      if (std::memcmp(a.out.data(), b.out.data(), 10 * outputs_) != 0 ||
          std::memcmp(a.user.data(), b.user.data(), 10 * a.user.size()) != 0)
        return fail(c, cycle, "two instances fed the same cycles differ (hidden state)");
      trace_.push_back(state(a));
    }
    return "";
  }

  // A second run after a new SimStart gives the first run's bytes.
  std::string secondRun(std::uint64_t cycles) {
    // The same seed and the same starting clock make next produce the first run's cycles again, in
    // the same order.
    Generator g(seed_);
    resetClock();
    Instance a(inputs_, outputs_);
    Cycle cycle;
    for (std::uint64_t c = 0; c < cycles; ++c) {
      next(g, cycle);
      if (std::string f = call(a, cycle, c); !f.empty()) return fail(c, cycle, f);
      if (state(a) != trace_[c])
        return fail(c, cycle, "a second run after a new SimStart differs from the first (hidden state)");
    }
    return "";
  }

 private:
  void resetClock() {
    // Ten o'clock in the morning, in milliseconds since midnight.
    ms_ = 36'000'000;
    weekday_ = 3;
  }

  void next(Generator& g, Cycle& cycle) {
    cycle.inputs.resize(inputs_);
    for (auto& v : cycle.inputs) v = g.value();
    cycle.settings = g.settings();
    // The clock mostly goes on by a cycle, now and then jumps (a new day, the clock set back).
    ms_ = g.below(50) == 0 ? static_cast<std::int32_t>(g.below(86'400'000)) : (ms_ + 20) % 86'400'000;
    // Steps through 1 to 7, with 7 followed by 1. It is drawn separately from the time, so the two
    // need not change together.
    if (g.below(200) == 0) weekday_ = weekday_ % 7 + 1;
    cycle.msOfDay = ms_;
    cycle.weekday = weekday_;
  }

  // One call (SimStart before the first cycle's Calculate) and its checks.
  std::string call(Instance& x, const Cycle& cycle, std::uint64_t c) {
    // Overwrites the real inputs only; the guards behind them stay, and the copy taken next
    // includes them.
    std::copy(cycle.inputs.begin(), cycle.inputs.end(), x.in.begin());
    inBefore_ = x.in;
    lib_.settings = cycle.settings;
    clock_.set(cycle.msOfDay, cycle.weekday);
    // Set before the library is entered, so that a crash or hang can be described. The pointer
    // refers to the caller's cycle, which outlives the call.
    current_.cycle = &cycle;
    current_.index = c;
    setFatalContext(&Fuzzer::describeCurrent, &current_);
    if (c == 0) {
      lib_.simStart(x.in.data(), x.out.data(), x.user.data());
      if (std::string f = arrays(x, inBefore_, "SimStart"); !f.empty()) return f;
    }
    lib_.calculate(x.in.data(), x.out.data(), x.user.data());
    return arrays(x, inBefore_, "Calculate");
  }

  std::string arrays(const Instance& x, const std::vector<PinValue>& inBefore, const char* call) {
    // Only the first breach is reported, and it takes precedence over damage found in the arrays.
    if (!lib_.breaches.empty()) return lib_.breaches.front();
    if (std::memcmp(x.in.data(), inBefore.data(), 10 * x.in.size()) != 0)
      return std::string(call) + " wrote the input array";
    for (std::size_t i = outputs_; i < x.out.size(); ++i)
      if (x.out[i] != guardValue(i))
        return std::string(call) + " wrote output slot " + std::to_string(i) + ", past the last output";
    // The usual case: a block comparison of the tail and a short loop over the gaps. The slot by
    // slot search below runs only after a mismatch, to name the slot.
    if (std::memcmp(x.user.data() + untouchedFrom_, guardImage_.data() + untouchedFrom_,
                    10 * (x.user.size() - untouchedFrom_)) == 0 &&
        lowUntouchedClean(x))
      return "";
    for (std::size_t i = 0; i < x.user.size(); ++i)
      if (!isTouched_[i] && x.user[i] != guardValue(i))
        return std::string(call) + " wrote user slot " + std::to_string(i) +
               ", which it had not touched before (it touches " + slotRanges(touched_) + ")";
    return "";
  }

  // A hash of what a cycle leaves: the outputs and the slots the library keeps.
  std::uint64_t state(const Instance& x) const {
    std::uint64_t h = hashPins(x.out.data(), outputs_);
    // Each hash is fed into the next, so the result covers all the touched slots together with the
    // outputs.
    for (std::size_t slot : touched_) h = hashPins(&x.user[slot], 1, h);
    return h;
  }

  // The untouched slots below the last touched one hold their guards.
  bool lowUntouchedClean(const Instance& x) const {
    for (std::size_t i = 0; i < untouchedFrom_; ++i)
      if (!isTouched_[i] && x.user[i] != guardImage_[i]) return false;
    return true;
  }

  std::string fail(std::uint64_t c, const Cycle& cycle, const std::string& what) {
    return "seed " + std::to_string(seed_) + ", cycle " + std::to_string(c) + ": " + what + "; " +
           describe(cycle);
  }

  // A crash or a hang during a call is reported with the cycle it happened in.
  struct Current {
    const Fuzzer* fuzzer;
    const Cycle* cycle;
    std::uint64_t index;
  } current_{this, nullptr, 0};

  // A static function with an untyped pointer, because that is the form in which setFatalContext
  // is given its callback and data.
  static std::string describeCurrent(const void* data) {
    const auto* c = static_cast<const Current*>(data);
    return "seed " + std::to_string(c->fuzzer->seed_) + ", cycle " + std::to_string(c->index) + "; " +
           c->fuzzer->describe(*c->cycle);
  }

  std::string describe(const Cycle& cycle) const {
    // snprintf cuts the text off at the buffer's size instead of writing past it.
    char settings[120];
    std::snprintf(settings, sizeof settings,
                  "control word 0x%04X, preset flags 0x%02X, ESP mod 16 = %u, clock %d ms, weekday %d",
                  cycle.settings.controlWord, cycle.settings.presetFlags, cycle.settings.espModulo16,
                  cycle.msOfDay, cycle.weekday);
    std::string inputs;
    for (std::size_t i = 0; i < cycle.inputs.size(); ++i)
      inputs += (i ? ", " : "") + inputNames_[i] + "=" + formatPinValue(cycle.inputs[i]);
    return std::string(settings) + "; inputs " + (inputs.empty() ? "none" : inputs);
  }

  BlockLibrary lib_;
  SimulatedClock clock_;
  std::uint64_t seed_;
  std::string error_;
  unsigned inputs_ = 0, outputs_ = 0;
  std::vector<std::string> inputNames_;
  std::vector<std::size_t> touched_;
  std::vector<bool> isTouched_;
  std::vector<PinValue> guardImage_, inBefore_;
  std::size_t untouchedFrom_ = 0;
  // One hash per cycle of the first run, indexed by cycle number, which costs far less than
  // keeping the arrays.
  std::vector<std::uint64_t> trace_;
  std::int32_t ms_ = 36'000'000, weekday_ = 3;
};

}  // namespace

// The order matters: a library that did not load must not be run, and the second run reads the
// trace of the first. The first finding ends the check.
CheckOutcome fuzzCheck(const std::string& library, std::uint64_t cycles, std::uint64_t seed) {
  Fuzzer fuzzer(library, seed);
  if (!fuzzer.error().empty()) return {false, fuzzer.error()};
  if (std::string f = fuzzer.firstRun(cycles); !f.empty()) return {false, f};
  if (std::string f = fuzzer.secondRun(cycles); !f.empty()) return {false, f};
  return {true, std::to_string(cycles) + " random cycles from seed " + std::to_string(seed) +
                    ": no trap, the convention and the arrays kept, deterministic"};
}

}  // namespace host

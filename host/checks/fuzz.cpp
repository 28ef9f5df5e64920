// validate --fuzz: a randomised check, reproducible from its seed. Each
// cycle calls the library with random inputs (ordinary numbers of every
// magnitude and now and then the special encodings), a random x87 control
// word, preset flags and stack alignment, and checks after every call what
// the convention and the arrays demand, and that the library is
// deterministic: two instances fed the same cycles, and a second run after
// a new SimStart, give the same bytes. A failure names the seed, the cycle,
// the settings of the call and its inputs as text that reads back to the
// same bytes; a crash or a hang is described the same way by the parent,
// which draws the cycles again from the seed.
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "frame/pin.h"
#include "frame/special_values.h"
#include "host/checks/context.h"
#include "host/checks/groups.h"
#include "host/checks/subject.h"
#include "host/library/clock.h"
#include "host/text/messages.h"
#include "host/text/pin_text.h"

namespace host::checks {
namespace {

using frame::PinValue;
using library::CallSettings;
using library::guardValue;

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
    const unsigned kind = below(100);
    if (kind < 45) {
      // An ordinary number of any magnitude, either sign, often with a fraction.
      const int exponent = static_cast<int>(below(140)) - 60;
      long double x = std::ldexp(1.0L + static_cast<long double>(random_() >> 11) / 0x1p53L, exponent);
      if (below(3) == 0) x = static_cast<long double>(static_cast<long long>(x > 9e18L ? 9e18L : x));
      if (below(2) == 0) x = -x;
      return frame::fromLongDouble(x);
    }
    if (kind < 65)
      return frame::fromInt32(static_cast<std::int32_t>(below(800)) - 200);  // readings of every day
    if (kind < 80)
      return frame::special::all()[below(static_cast<std::uint32_t>(frame::special::all().size()))];
    // Any encoding: NaN payloads, denormals, pseudo-denormals, unnormals.
    const auto se = static_cast<std::uint16_t>(random_());
    const std::uint16_t exponents[] = {0, 0x7FFF, static_cast<std::uint16_t>(se & 0x7FFF),
                                       static_cast<std::uint16_t>(0x3FF0 + (se & 0x7F))};
    return frame::makePinValue((se & 0x8000) != 0, exponents[below(4)], random_());
  }

  CallSettings settings() {
    CallSettings s;
    // Precision 24, 53 or 64 bits; any rounding; exceptions all masked, as
    // 0x1332 has them, or at random; reserved bit 6 reads as 1.
    const std::uint16_t precision[] = {0x0000, 0x0200, 0x0300};
    const unsigned masks = below(4);
    const std::uint16_t mask = masks < 2 ? 0x3F : masks == 2 ? 0x32 : static_cast<std::uint16_t>(below(64));
    s.controlWord = static_cast<std::uint16_t>(0x0040 | precision[below(3)] | below(4) << 10 | mask |
                                               (below(2) ? 0x1000 : 0));
    // Flags the caller already has raised: masked ones only.
    s.presetFlags = static_cast<std::uint16_t>(below(4) == 0 ? below(64) & mask : 0);
    s.espModulo16 = 4 * below(4);
    s.keptRegisterSeed = static_cast<std::uint32_t>(random_());
    return s;
  }

  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(random_() % n); }

 private:
  std::mt19937_64 random_;
};

// The cycles of a run, drawn from the seed; the same for every run.
class Cycles {
 public:
  Cycles(std::uint64_t seed, unsigned inputs) : g_(seed), inputs_(inputs) {}

  const Cycle& next() {
    cycle_.inputs.resize(inputs_);
    for (auto& v : cycle_.inputs) v = g_.value();
    cycle_.settings = g_.settings();
    // The clock mostly goes on by a cycle, now and then jumps (a new day, the clock set back).
    ms_ = g_.below(50) == 0 ? static_cast<std::int32_t>(g_.below(86'400'000)) : (ms_ + 20) % 86'400'000;
    if (g_.below(200) == 0) weekday_ = weekday_ % 7 + 1;
    cycle_.msOfDay = ms_;
    cycle_.weekday = weekday_;
    return cycle_;
  }

 private:
  Generator g_;
  unsigned inputs_;
  Cycle cycle_;
  std::int32_t ms_ = 36'000'000, weekday_ = 3;
};

std::string describe(const Cycle& cycle, const std::vector<std::string>& inputNames) {
  char settings[120];
  std::snprintf(settings, sizeof settings,
                "control word 0x%04X, preset flags 0x%02X, ESP mod 16 = %u, clock %d ms, weekday %d",
                cycle.settings.controlWord, cycle.settings.presetFlags, cycle.settings.espModulo16,
                cycle.msOfDay, cycle.weekday);
  std::string inputs;
  for (std::size_t i = 0; i < cycle.inputs.size(); ++i)
    inputs += (i ? ", " : "") + (i < inputNames.size() ? inputNames[i] : "input " + std::to_string(i)) + "=" +
              text::formatPinValue(cycle.inputs[i]);
  return std::string(settings) + "; inputs " + (inputs.empty() ? "none" : inputs);
}

class Fuzzer {
 public:
  Fuzzer(const std::string& path, std::uint64_t seed) : seed_(seed) {
    if (!lib_.load(path, error_) || !touchedUserSlots(path, touched_, error_)) return;
    library::clock::simulate(lib_.module());
    inputs_ = lib_.numInputs();
    outputs_ = lib_.numOutputs();
    for (unsigned c = 0; c < inputs_; ++c) inputNames_.push_back(lib_.pinName(true, c));
    isTouched_.assign(library::kUserSlotsGiven, false);
    for (std::size_t slot : touched_) isTouched_[slot] = true;
    untouchedFrom_ = touched_.empty() ? 0 : touched_.back() + 1;
    lib_.breaches.clear();
    publishContext({{"seed", seed_}, {"inputs", inputNames_}});
  }

  const std::string& error() const { return error_; }

  // The first run: two instances side by side, the second with other
  // values in its user slots before SimStart; records a hash per cycle.
  // A library that leaves an output unwritten leaves the same guard in both.
  std::string firstRun(std::uint64_t cycles) {
    Cycles source(seed_, inputs_);
    library::Instance a(inputs_, outputs_), b(inputs_, outputs_, 3);
    b.out.refill(0);  // only what the user slots held differs
    for (std::uint64_t c = 0; c < cycles; ++c) {
      const Cycle& cycle = source.next();
      if (std::string f = call(a, cycle, c); !f.empty()) return fail(c, cycle, f);
      if (std::string f = call(b, cycle, c); !f.empty()) return fail(c, cycle, f);
      if (state(a) != state(b)) return fail(c, cycle, "two instances fed the same cycles differ: " + cause());
      trace_.push_back(state(a));
    }
    return "";
  }

  // A second run after a new SimStart gives the first run's bytes.
  std::string secondRun(std::uint64_t cycles) {
    Cycles source(seed_, inputs_);
    library::Instance a(inputs_, outputs_);
    for (std::uint64_t c = 0; c < cycles; ++c) {
      const Cycle& cycle = source.next();
      if (std::string f = call(a, cycle, c); !f.empty()) return fail(c, cycle, f);
      if (state(a) != trace_[c])
        return fail(c, cycle, "a second run after a new SimStart differs from the first: " + cause());
    }
    return "";
  }

 private:
  // Why runs that should be alike differ, as far as blockhost can tell.
  std::string cause() const {
    if (const char* other = library::clock::otherClockRead())
      return std::string("it reads the clock through ") + other + ", which blockhost does not control";
    return "its outputs depend on hidden state, on what its user slots held before SimStart, or on a clock "
           "blockhost does not control";
  }

  // One call (SimStart before the first cycle's Calculate) and its checks;
  // the input array is read-only during it, and the counts are read again
  // after it.
  std::string call(library::Instance& x, const Cycle& cycle, std::uint64_t c) {
    std::copy(cycle.inputs.begin(), cycle.inputs.end(), x.in.data());
    inBefore_ = x.in.snapshot();
    lib_.settings = cycle.settings;
    library::clock::set(cycle.msOfDay, cycle.weekday);
    publishCycle(c);
    if (c == 0) {
      x.in.setReadOnly(true);
      lib_.simStart(x.in.data(), x.out.data(), x.user.data());
      x.in.setReadOnly(false);
      if (std::string f = arrays(x, "SimStart"); !f.empty()) return f;
    }
    x.in.setReadOnly(true);
    lib_.calculate(x.in.data(), x.out.data(), x.user.data());
    x.in.setReadOnly(false);
    if (std::string f = arrays(x, "Calculate"); !f.empty()) return f;
    const unsigned in = lib_.numInputs(), out = lib_.numOutputs();
    if (in != inputs_ || out != outputs_)
      return "the counts changed: " + text::pinCounts(in, out) + ", first " +
             text::pinCounts(inputs_, outputs_);
    return lib_.breaches.empty() ? "" : lib_.breaches.front();
  }

  std::string arrays(const library::Instance& x, const char* call) {
    if (!lib_.breaches.empty()) return lib_.breaches.front();
    const std::uint32_t pattern = x.user.pattern();
    if (!x.in.equals(inBefore_)) return std::string(call) + " wrote the input array";
    for (std::size_t i = outputs_; i < x.out.slots(); ++i)
      if (x.out[i] != guardValue(i, x.out.pattern()))
        return std::string(call) + " wrote output slot " + std::to_string(i) + ", past the last output";
    const std::vector<PinValue>& image = imageOf(pattern);
    if (std::memcmp(x.user.data() + untouchedFrom_, image.data() + untouchedFrom_,
                    10 * (x.user.size() - untouchedFrom_)) == 0 &&
        lowUntouchedClean(x, image))
      return "";
    for (std::size_t i = 0; i < x.user.size(); ++i)
      if (!isTouched_[i] && x.user[i] != guardValue(i, pattern))
        return std::string(call) + " wrote user slot " + std::to_string(i) +
               ", which it had not touched before (it touches " + slotRanges(touched_) + ")";
    return "";
  }

  // A hash of what a cycle leaves: the outputs and the slots the library keeps.
  std::uint64_t state(const library::Instance& x) const {
    std::uint64_t h = text::hashPins(x.out.data(), outputs_);
    for (std::size_t slot : touched_) h = text::hashPins(&x.user[slot], 1, h);
    return h;
  }

  // The untouched slots below the last touched one hold their guards.
  bool lowUntouchedClean(const library::Instance& x, const std::vector<PinValue>& image) const {
    for (std::size_t i = 0; i < untouchedFrom_; ++i)
      if (!isTouched_[i] && x.user[i] != image[i]) return false;
    return true;
  }

  // The user array as a pattern fills it.
  const std::vector<PinValue>& imageOf(std::uint32_t pattern) {
    std::vector<PinValue>& image = guardImages_[pattern];
    if (image.empty())
      for (std::size_t i = 0; i < library::kUserSlotsGiven; ++i) image.push_back(guardValue(i, pattern));
    return image;
  }

  std::string fail(std::uint64_t c, const Cycle& cycle, const std::string& what) {
    return "seed " + std::to_string(seed_) + ", cycle " + std::to_string(c) + ": " + what + "; " +
           describe(cycle, inputNames_);
  }

  library::BlockLibrary lib_;
  std::uint64_t seed_;
  std::string error_;
  unsigned inputs_ = 0, outputs_ = 0;
  std::vector<std::string> inputNames_;
  std::vector<std::size_t> touched_;
  std::vector<bool> isTouched_;
  std::map<std::uint32_t, std::vector<PinValue>> guardImages_;
  std::vector<PinValue> inBefore_;
  std::size_t untouchedFrom_ = 0;
  std::vector<std::uint64_t> trace_;
};

}  // namespace

Outcome fuzzCheck(const std::string& library, const Parameters& p) {
  Fuzzer fuzzer(library, p.seed);
  if (!fuzzer.error().empty()) return {false, fuzzer.error()};
  if (std::string f = fuzzer.firstRun(p.cycles); !f.empty()) return {false, f};
  if (std::string f = fuzzer.secondRun(p.cycles); !f.empty()) return {false, f};
  return {true, std::to_string(p.cycles) + " random cycles from seed " + std::to_string(p.seed) +
                    ": no trap, the convention and the arrays kept, deterministic"};
}

std::string describeFuzzCycle(const nlohmann::json& context, std::uint64_t cycle) {
  if (!context.is_object() || !context.contains("seed") || !context["seed"].is_number_unsigned() ||
      !context.contains("inputs") || !context["inputs"].is_array() || context["inputs"].size() > 255)
    return "";
  std::vector<std::string> names;
  for (const auto& n : context["inputs"]) names.push_back(n.is_string() ? n.get<std::string>() : "");
  const std::uint64_t seed = context["seed"].get<std::uint64_t>();
  Cycles source(seed, static_cast<unsigned>(names.size()));
  const Cycle* c = &source.next();
  for (std::uint64_t i = 0; i < cycle; ++i) c = &source.next();
  return "seed " + std::to_string(seed) + ", cycle " + std::to_string(cycle) + "; " + describe(*c, names);
}

}  // namespace host::checks

#include "host/checks/fuzz_cycles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "frame/special_values.h"
#include "host/text/messages.h"
#include "host/text/pin_text.h"

namespace host::checks {

frame::PinValue FuzzCycles::value() {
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

library::CallSettings FuzzCycles::settings() {
  library::CallSettings s;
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

const FuzzCycle& FuzzCycles::next() {
  for (unsigned i = 0; i < inputs_; ++i) cycle_.inputs[i] = value();
  cycle_.settings = settings();
  ms_ = below(50) == 0 ? static_cast<std::int32_t>(below(86'400'000)) : (ms_ + 20) % 86'400'000;
  if (below(200) == 0) weekday_ = weekday_ % 7 + 1;
  cycle_.msOfDay = ms_;
  cycle_.weekday = weekday_;
  return cycle_;
}

std::vector<std::uint64_t> watchedCycles(std::uint64_t cycles, std::uint64_t seed) {
  const std::uint64_t wanted =
      std::min<std::uint64_t>(cycles, 50 + std::min<std::uint64_t>(cycles / 200, 350));
  std::mt19937_64 random(seed * 0xD1B54A32D192ED03u + 0x5EED);
  std::set<std::uint64_t> chosen{0};  // the first cycle, with its SimStart
  while (chosen.size() < wanted) chosen.insert(random() % cycles);
  return {chosen.begin(), chosen.end()};
}

std::string describe(const FuzzCycle& cycle, const std::vector<std::string>& inputNames) {
  char settings[120];
  std::snprintf(settings, sizeof settings,
                "control word 0x%04X, preset flags 0x%02X, ESP mod 16 = %u, clock %d ms, weekday %d",
                cycle.settings.controlWord, cycle.settings.presetFlags, cycle.settings.espModulo16,
                cycle.msOfDay, cycle.weekday);
  std::string inputs;
  for (std::size_t i = 0; i < inputNames.size(); ++i)
    inputs += (i ? ", " : "") + text::shownName(inputNames[i]) + "=" + text::formatPinValue(cycle.inputs[i]);
  return std::string(settings) + "; inputs " + (inputs.empty() ? "none" : inputs);
}

}  // namespace host::checks

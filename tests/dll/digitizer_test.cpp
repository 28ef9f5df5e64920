// The digitizers through the shipped DLLs, under the rounding modes of the
// calling thread.
#include <gtest/gtest.h>

#include "tests/dll/libraries.h"

namespace dlltest {
namespace {

// Only the rounding bits, 10 and 11, differ between these x87 control words; all four mask every
// exception and keep the 64-bit significand.
constexpr std::uint16_t kNearest = 0x037F, kDown = 0x077F, kUp = 0x0B7F, kTruncate = 0x0F7F;

// Output b gives bit b: 5 sets it, the default value leaves it clear, and anything else fails the
// test.
std::uint64_t bitsOf(const GuardedArray& out, unsigned outputs) {
  std::uint64_t bits = 0;
  for (unsigned b = 0; b < outputs; ++b) {
    if (out[b] == pv(5))
      bits |= std::uint64_t{1} << b;
    else
      EXPECT_EQ(out[b], PinValue{}) << "output " << b;
  }
  return bits;
}

// The bits for `input`, digitized after a value that sets every output, so
// that an output the block fails to clear shows.
std::uint64_t digitize(Loaded& l, unsigned outputs, const PinValue& input) {
  GuardedArray in(1), out(outputs), user(1);
  l.lib.simStart(in.data(), out.data(), user.data());
  const std::uint16_t controlWord = l.lib.settings.controlWord;
  // Priming runs with exceptions masked, whatever word the caller is testing; that word is put
  // back before the call under test.
  l.lib.settings.controlWord = 0x037F;
  // Either value turns every output on: -1 is 32 one bits in two's complement, and 1048575 is 2^20
  // - 1.
  in[0] = pv(outputs == 32 ? -1.0L : 1048575.0L);
  l.lib.calculate(in.data(), out.data(), user.data());
  EXPECT_EQ(bitsOf(out, outputs), (std::uint64_t{1} << outputs) - 1);
  l.lib.settings.controlWord = controlWord;
  in[0] = input;
  l.lib.calculate(in.data(), out.data(), user.data());
  return bitsOf(out, outputs);
}

TEST(DigitizerDll, RoundsInTheCallersRoundingMode) {
  struct Case {
    std::uint16_t controlWord;
    long double input;
    // A negative result clears Digitizer20 but appears in two's complement on Digitizer32: -2.7
    // truncates to -2, giving 0 and 0xFFFFFFFE. 2^63 - 0.5 rounds up to 2^63, too large for a
    // signed 64-bit integer, and clears both; rounded down to 2^63 - 1 its low bits are all ones.
    std::uint64_t d20, d32;
  } cases[] = {
      {kNearest, 2.5L, 2, 2},
      {kNearest, 3.5L, 4, 4},
      {kDown, 2.5L, 2, 2},
      {kUp, 2.5L, 3, 3},
      {kTruncate, -2.7L, 0, 0xFFFFFFFE},
      {kDown, -0.4L, 0, 0xFFFFFFFF},
      {kUp, 0.1L, 1, 1},
      {kTruncate, 7.9L, 7, 7},
      {kNearest, -0.6L, 0, 0xFFFFFFFF},
      {kNearest, 1048576, 0, 0x100000},
      {kUp, 0x1p63L - 0.5L, 0, 0},
      {kDown, 0x1p63L - 0.5L, 0xFFFFF, 0xFFFFFFFF},
  };
  Loaded d20("Digitizer20"), d32("Digitizer32");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.controlWord << " " << static_cast<double>(c.input));
    d20.lib.settings.controlWord = d32.lib.settings.controlWord = c.controlWord;
    EXPECT_EQ(digitize(d20, 20, pv(c.input)), c.d20);
    EXPECT_EQ(digitize(d32, 32, pv(c.input)), c.d32);
  }
  EXPECT_EQ(d20.lib.breaches, std::vector<std::string>{});
  EXPECT_EQ(d32.lib.breaches, std::vector<std::string>{});
}

TEST(DigitizerDll, ValuesThatDoNotFitClearEveryOutputWithoutTrapping) {
  Loaded d32("Digitizer32");
  // Invalid operation is unmasked here, so converting a NaN, an infinity or too large a value to
  // an integer would trap.
  d32.lib.settings.controlWord = 0x1332;
  for (const PinValue& v : specialValues()) {
    const bool finite = frame::isOrdered(v) && frame::classify(v) != frame::PinClass::Infinite;
    const long double x = frame::toLongDouble(v);
    // Values inside this range fit a signed 64-bit integer, whose limit is about 9.22e18, and may
    // set outputs.
    if (finite && x > -1e18L && x < 1e18L) continue;  // ordinary values
    EXPECT_EQ(digitize(d32, 32, v), 0u) << hex(v);
  }
  EXPECT_EQ(digitize(d32, 32, pv(1e20L)), 0u);
  EXPECT_EQ(d32.lib.breaches, std::vector<std::string>{});
}

}  // namespace
}  // namespace dlltest

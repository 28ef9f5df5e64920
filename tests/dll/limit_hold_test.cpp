// The limit holds through the shipped DLLs.
#include <gtest/gtest.h>

#include <climits>

#include "frame/special_values.h"
#include "host/library/clock.h"
#include "tests/dll/libraries.h"

namespace dlltest {
namespace {

class LimitHoldDll : public testing::TestWithParam<const char*> {};

TEST_P(LimitHoldDll, ReplacesInvalidReadingsAndSignalsThem) {
  const Reference& row = library(GetParam());
  const unsigned n = row.inputs;
  Loaded l(row.name);
  // Invalid operation, zero divide and overflow are unmasked, so no step, the infinite reading
  // included, may raise one.
  l.lib.settings.controlWord = 0x1332;
  GuardedArray in(n), out(n + 1), user(n);
  // The last channel starts at n - 1, yet the first step expects 0 when 320 is rejected: the
  // reading given to simStart does not become the held value.
  for (unsigned c = 0; c < n; ++c) in[c] = pv(c);
  l.lib.simStart(in.data(), out.data(), user.data());
  const PinValue inf = frame::special::kPlusInfinity;
  struct Step {
    PinValue reading, output;
    bool alarm;
  } steps[] = {
      {pv(320), pv(0), true},     {pv(21.5L), pv(21.5L), false},
      {pv(400), pv(21.5L), true}, {inf, pv(21.5L), true},
      {pv(22), pv(22), false},    {frame::special::kNegativeZero, frame::special::kNegativeZero, false}};
  const unsigned last = n - 1;
  for (const auto& s : steps) {
    in[last] = s.reading;
    l.lib.calculate(in.data(), out.data(), user.data());
    EXPECT_EQ(out[last], s.output);
    // The alarm word is read as a signed 32-bit number, so channel 31 alone gives -2147483648,
    // while channel 15 gives 32768.
    const long double bit = last == 31 ? INT32_MIN : static_cast<long double>(1u << last);
    EXPECT_EQ(frame::toLongDouble(out[n]), s.alarm ? bit : 0);
    EXPECT_EQ(out[0], pv(0));
  }
  for (unsigned c = 0; c < n; ++c) in[c] = pv(1e6L);
  l.lib.calculate(in.data(), out.data(), user.data());
  // With every channel in alarm, 16 channels give 65535 and 32 give -1; the separate case also
  // avoids shifting a 32-bit value by 32, which is undefined.
  EXPECT_EQ(frame::toLongDouble(out[n]), n == 32 ? -1.0L : static_cast<long double>((1u << n) - 1));
  EXPECT_EQ(l.lib.breaches, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Variants, LimitHoldDll, testing::Values("LimitHold16", "LimitHold20", "LimitHold32"),
                         [](const auto& p) { return std::string(p.param); });

}  // namespace
}  // namespace dlltest

// The one judgement of the convention, on thread states as the parent
// reads them, and the clock reading a library's GetLocalTime gets.
#include "host/library/convention.h"

#include <gtest/gtest.h>

#include "host/library/clock_reading.h"

namespace {

using host::library::conventionBreach;
using host::library::kCanaryWords;
using host::library::ThreadState;

ThreadState kept() {
  ThreadState s;
  s.ebx = 0x11111111, s.esi = 0x22222222, s.edi = 0x33333333, s.ebp = 0x44444444, s.esp = 0x0019FF00;
  s.eflags = 0x202, s.controlWord = 0x037F, s.statusWord = 0, s.tagWord = 0xFFFF, s.mxcsr = 0x1F80;
  return s;
}

// Each change a call may not make is named with its before and after;
// what it may change (EAX's bits, the reserved control bit 6, the status
// word's condition codes, MXCSR where the processor has none) is not.
TEST(Convention, NamesEveryChangeACallMayNotMake) {
  struct Case {
    const char* what;
    void (*change)(ThreadState&);
    std::uint32_t canary;
    bool hasMxcsr;
    const char* breach;
  } cases[] = {
      {"nothing", [](ThreadState&) {}, kCanaryWords, true, ""},
      {"EBX", [](ThreadState& s) { s.ebx = 0x12345678; }, kCanaryWords, true,
       "EBX changed from 0x11111111 to 0x12345678"},
      {"EBP", [](ThreadState& s) { s.ebp = 0; }, kCanaryWords, true,
       "EBP changed from 0x44444444 to 0x00000000"},
      {"ESP", [](ThreadState& s) { s.esp += 4; }, kCanaryWords, true,
       "ESP changed from 0x0019FF00 to 0x0019FF04"},
      {"direction flag", [](ThreadState& s) { s.eflags |= 0x400; }, kCanaryWords, true,
       "returned with the direction flag set"},
      {"other flags", [](ThreadState& s) { s.eflags = 0x8D7; }, kCanaryWords, true, ""},
      {"the word above the return address", [](ThreadState&) {}, 0, true,
       "wrote the caller's stack just above its return address"},
      {"the topmost canary", [](ThreadState&) {}, kCanaryWords - 1, true,
       "wrote the caller's stack 60 bytes above its return address"},
      {"a value left on the x87 stack", [](ThreadState& s) { s.tagWord = 0x3FFF, s.statusWord = 0x3800; },
       kCanaryWords, true,
       "x87 tag word changed from 0x0000FFFF to 0x00003FFF; x87 status word (flags and stack top) changed "
       "from 0x00000000 to 0x00003800"},
      {"the stack top alone", [](ThreadState& s) { s.statusWord = 0x0800; }, kCanaryWords, true,
       "x87 status word (flags and stack top) changed from 0x00000000 to 0x00000800"},
      {"a flag raised", [](ThreadState& s) { s.statusWord = 0x0001; }, kCanaryWords, true,
       "x87 status word (flags and stack top) changed from 0x00000000 to 0x00000001"},
      {"condition codes", [](ThreadState& s) { s.statusWord = 0x4700; }, kCanaryWords, true, ""},
      {"the reserved control bit", [](ThreadState& s) { s.controlWord |= 0x40; }, kCanaryWords, true, ""},
      {"the rounding", [](ThreadState& s) { s.controlWord = 0x0F7F; }, kCanaryWords, true,
       "x87 control word changed from 0x0000037F to 0x00000F7F"},
      {"MXCSR", [](ThreadState& s) { s.mxcsr = 0x9FC0; }, kCanaryWords, true,
       "MXCSR changed from 0x00001F80 to 0x00009FC0"},
      {"MXCSR without SSE", [](ThreadState& s) { s.mxcsr = 0x9FC0; }, kCanaryWords, false, ""},
      {"two at once", [](ThreadState& s) { s.esi = 1, s.edi = 2; }, kCanaryWords, true,
       "ESI changed from 0x22222222 to 0x00000001; EDI changed from 0x33333333 to 0x00000002"},
  };
  for (const auto& c : cases) {
    ThreadState after = kept();
    c.change(after);
    EXPECT_EQ(conventionBreach(kept(), after, c.canary, c.hasMxcsr), c.breach) << c.what;
  }
}

// The reading's weekday counts from Sunday, as the system's does; the
// clock's from Monday.
TEST(ClockReading, CountsTheWeekdayFromSunday) {
  const auto monday = host::library::readingAt(0, 1), sunday = host::library::readingAt(86'399'999, 7);
  EXPECT_EQ(monday.dayOfWeek, 1);
  EXPECT_EQ(sunday.dayOfWeek, 0);
  EXPECT_EQ(sunday.hour, 23);
  EXPECT_EQ(sunday.minute, 59);
  EXPECT_EQ(sunday.second, 59);
  EXPECT_EQ(sunday.milliseconds, 999);
  EXPECT_EQ(sunday.year, host::library::kFirstReading.year);
  const auto t = host::library::readingAt(36'000'140, 3);
  EXPECT_EQ(t.hour, 10);
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.milliseconds, 140);
  EXPECT_EQ(t.dayOfWeek, 3);
}

}  // namespace

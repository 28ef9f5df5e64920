// What every block library owes the host, checked on every library the
// build lists: the interface's own conformance checks (those blockhost
// validate runs), imports from system DLLs only, and each DLL doing
// exactly what its block's header does: the same counts, the same name
// bytes for every channel, and the same output and user bytes on every
// call of a long run of varied inputs, clocks, control words and stack
// alignments.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <random>
#include <thread>
#include <tuple>

#include "frame/special_values.h"
#include "host/checks/registry.h"
#include "host/checks/runner.h"
#include "host/checks/subject.h"
#include "host/library/clock.h"
#include "host/library/pe_image.h"
#include "tests/dll/libraries.h"

namespace dlltest {
namespace {

std::vector<const host::checks::Check*> defaultChecks() {
  return host::checks::choose(nullptr, nullptr, false);
}

void setControlWord(std::uint16_t word) { asm volatile("fnclex\n\tfldcw %0" : : "m"(word)); }

// The user slots the reference writes in the runs validate's user-slots
// check makes: 12 ordinary cycles, then the special values in turn.
std::string referenceTouchedSlots(const Reference& r) {
  std::vector<std::size_t> touched;
  for (int run = 0; run < 2; ++run) {
    GuardedArray in(r.inputs, 0), out(r.outputs), user(host::library::kUserSlotsGiven, 0);
    const auto specials = host::checks::mixedReadings();
    const std::size_t cycles = run == 0 ? 12 : specials.size();
    std::int32_t ms = 36'000'000;
    auto fill = [&](std::size_t cycle) {
      for (std::size_t p = 0; p < r.inputs; ++p)
        in[p] = run == 0 ? host::checks::ordinary(cycle, p, 0) : specials[(cycle + p) % specials.size()];
    };
    fill(0);
    r.simStart(in.data(), out.data(), user.data(), frame::ClockReading{ms, 3});
    for (std::size_t c = 0; c < cycles; ++c) {
      fill(c);
      ms += 250;
      r.calculate(in.data(), out.data(), user.data(), frame::ClockReading{ms, 3});
    }
    for (std::size_t slot : user.written()) touched.push_back(slot);
  }
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  return host::checks::slotRanges(touched);
}

class InterfaceCheck : public testing::TestWithParam<Reference> {};

// Every check of validate on the library, four at a time, each in a child
// of its own.
TEST_P(InterfaceCheck, EveryCheckPasses) {
  const Reference& row = GetParam();
  const auto checks = defaultChecks();
  std::vector<host::checks::CheckRun> outcomes(checks.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&] {
      for (std::size_t i; (i = next++) < checks.size();)
        outcomes[i] = host::checks::runCheck(*checks[i], dllPath(row.name), {});
    });
  for (std::thread& t : workers) t.join();
  for (std::size_t i = 0; i < checks.size(); ++i) {
    SCOPED_TRACE(checks[i]->name);
    EXPECT_EQ(outcomes[i].status, host::checks::CheckRun::Status::Passed) << outcomes[i].text;
    // What the check reports must be the block's own layout.
    if (std::string(checks[i]->name) == "user-slots") {
      const std::string slots = referenceTouchedSlots(row);
      EXPECT_EQ(outcomes[i].text, (slots.find_first_of(",-") == std::string::npos ? "touches user slot "
                                                                                  : "touches user slots ") +
                                      slots);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Libraries, InterfaceCheck, testing::ValuesIn(libraries()),
                         [](const auto& p) { return p.param.name; });

class Conformance : public testing::TestWithParam<Reference> {};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST_P(Conformance, IsA32BitDllThatImportsOnlySystemDlls) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(host::library::readLibraryFile(dllPath(GetParam().name), bytes, error)) << error;
  host::library::PeImage image;
  ASSERT_TRUE(host::library::parsePeImage(bytes, image, error)) << error;
  EXPECT_EQ(image.machine, 0x14C);
  EXPECT_TRUE(image.isDll);
  EXPECT_TRUE(image.isPe32);
  EXPECT_EQ(image.exports.size(), 7u);
  for (const auto& imp : image.imports)
    EXPECT_TRUE(lower(imp.dll) == "kernel32.dll" || lower(imp.dll) == "msvcrt.dll") << "imports " << imp.dll;
}

// The counts, and every byte of every channel's name buffer, within the
// pins and beyond them, as the block's header writes them.
TEST_P(Conformance, CountsAndNamesAreTheBlocks) {
  const Reference& row = GetParam();
  Loaded l(row.name);
  EXPECT_EQ(l.lib.numInputs(), row.inputs);
  EXPECT_EQ(l.lib.numOutputs(), row.outputs);
  std::uint8_t name[256];
  frame::PinName expected;
  for (int side = 0; side < 2; ++side)
    for (std::uint32_t channel = 0; channel < 256; ++channel) {
      SCOPED_TRACE(testing::Message() << (side == 0 ? "input " : "output ") << channel);
      std::memset(name, 0xCC, sizeof name);
      std::memset(&expected, 0xCC, sizeof expected);
      side == 0 ? l.lib.inputName(channel, name) : l.lib.outputName(channel, name);
      (side == 0 ? row.inputName : row.outputName)(static_cast<std::uint8_t>(channel), expected);
      ASSERT_EQ(std::memcmp(name, &expected, 256), 0)
          << "the DLL writes '" << std::string(reinterpret_cast<char*>(name + 1), name[0]) << "', the block '"
          << std::string(expected.chars, expected.length) << "'";
    }
  EXPECT_EQ(l.lib.breaches, std::vector<std::string>{});
}

// A value for a pin: mostly ordinary readings, the limit and halfway cases,
// now and then a special encoding or any encoding at all.
PinValue anyValue(std::mt19937_64& random) {
  const auto kind = random() % 10;
  if (kind < 4) return pv(static_cast<long double>(static_cast<std::int64_t>(random() % 2000) - 700) / 4);
  if (kind < 6) return specialValues()[random() % specialValues().size()];
  if (kind < 8) return pv(static_cast<long double>(static_cast<std::int64_t>(random())) / 1e6L);
  return frame::makePinValue(random() & 1, static_cast<std::uint16_t>(random() & 0x7FFF), random());
}

// The DLL and its block, side by side on the same inputs, clocks, control
// words and stack alignments: the same output and user bytes after every
// call, and nothing written past the outputs or the block's own slots.
TEST_P(Conformance, EveryCallLeavesTheBlocksBytes) {
  const Reference& row = GetParam();
  Loaded l(row.name);
  std::mt19937_64 random(std::hash<std::string>{}(row.name));
  const std::uint16_t controlWords[] = {0x037F, 0x1332, 0x027F, 0x0F7F, 0x007F, 0x0B7F};
  for (int run = 0; run < 6; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    GuardedArray in(row.inputs, 0), out(row.outputs), user(row.userSlots), refOut(row.outputs),
        refUser(row.userSlots);
    l.lib.settings.controlWord = controlWords[run];
    l.lib.settings.espModulo16 = 4u * static_cast<std::uint32_t>(run % 4);
    std::int32_t ms = 86'390'000, weekday = 3;
    for (int cycle = 0; cycle < 400; ++cycle) {
      for (std::size_t p = 0; p < row.inputs; ++p) in[p] = anyValue(random);
      ms += static_cast<std::int32_t>(random() % 700);
      if (ms >= 86'400'000) ms -= 86'400'000, weekday = weekday % 7 + 1;
      host::library::clock::set(ms, weekday);
      const frame::ClockReading clock{ms, weekday};
      setControlWord(controlWords[run]);
      if (cycle == 0) {
        row.simStart(in.data(), refOut.data(), refUser.data(), clock);
        setControlWord(0x037F);
        l.lib.simStart(in.data(), out.data(), user.data());
      } else {
        row.calculate(in.data(), refOut.data(), refUser.data(), clock);
        setControlWord(0x037F);
        l.lib.calculate(in.data(), out.data(), user.data());
      }
      ASSERT_TRUE(out.equals(refOut.snapshot()))
          << "cycle " << cycle << ": the outputs differ from the block's";
      ASSERT_TRUE(user.equals(refUser.snapshot()))
          << "cycle " << cycle << ": the user array differs from the block's";
    }
    EXPECT_TRUE(out.spareUntouched()) << "written past the last output";
    EXPECT_TRUE(user.spareUntouched()) << "written past user slot " << row.userSlots - 1;
  }
  EXPECT_EQ(l.lib.breaches, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Libraries, Conformance, testing::ValuesIn(libraries()),
                         [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace dlltest

// What every block library owes the host, checked on every built library:
// the interface's own conformance checks (those blockhost validate runs),
// and what each of our libraries promises beyond them: its pin counts and
// names, imports from system DLLs only, and the slots its arrays may use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <tuple>

#include "host/pe_image.h"
#include "host/validate.h"
#include "libraries.h"

namespace dlltest {
namespace {

class InterfaceCheck : public testing::TestWithParam<std::tuple<LibraryRow, std::size_t>> {};

TEST_P(InterfaceCheck, Passes) {
  const auto& [row, index] = GetParam();
  const host::ConformanceCheck& check = host::conformanceChecks()[index];
  const host::CheckOutcome outcome = check.run(dllPath(row.name));
  EXPECT_TRUE(outcome.ok) << check.name << ": " << outcome.detail;
  // What the check reports must be the block's own layout.
  if (std::string(check.name) == "user-slots") {
    EXPECT_EQ(outcome.detail, std::string("touches user slots ") + row.touchedUserSlots);
  }
}

INSTANTIATE_TEST_SUITE_P(Libraries, InterfaceCheck,
                         testing::Combine(testing::ValuesIn(libraries()),
                                          testing::Range<std::size_t>(0, host::conformanceChecks().size())),
                         [](const auto& p) {
                           std::string name = std::string(std::get<0>(p.param).name) + "_" +
                                              host::conformanceChecks()[std::get<1>(p.param)].name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

class Conformance : public testing::TestWithParam<LibraryRow> {};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST_P(Conformance, IsA32BitDllThatImportsOnlySystemDlls) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(host::readFile(dllPath(GetParam().name), bytes, error)) << error;
  host::PeImage image;
  ASSERT_TRUE(host::parsePeImage(bytes, image, error)) << error;
  EXPECT_EQ(image.machine, 0x14C);
  EXPECT_TRUE(image.isDll);
  EXPECT_TRUE(image.isPe32);
  EXPECT_EQ(image.exports.size(), 7u);
  for (const auto& imp : image.imports)
    EXPECT_TRUE(lower(imp.dll) == "kernel32.dll" || lower(imp.dll) == "msvcrt.dll") << "imports " << imp.dll;
}

// The counts and every channel's name, within the pins and beyond them.
TEST_P(Conformance, CountsAndNamesAreTheBlocks) {
  const LibraryRow& row = GetParam();
  Loaded l(row.name);
  EXPECT_EQ(l.lib.numInputs(), row.inputs);
  EXPECT_EQ(l.lib.numOutputs(), row.outputs);
  std::uint8_t name[256];
  for (int side = 0; side < 2; ++side)
    for (std::uint32_t channel = 0; channel < 256; ++channel) {
      SCOPED_TRACE(testing::Message() << (side == 0 ? "input " : "output ") << channel);
      std::memset(name, 0xCC, sizeof name);
      side == 0 ? l.lib.inputName(channel, name) : l.lib.outputName(channel, name);
      const std::optional<std::string> expected =
          side == 0 ? row.inputName(channel) : row.outputName(channel);
      if (!expected) {
        ASSERT_TRUE(std::all_of(name, name + 256, [](std::uint8_t b) { return b == 0xCC; }));
        continue;
      }
      ASSERT_EQ(name[0], expected->size());
      ASSERT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), *expected);
    }
  EXPECT_EQ(l.lib.breaches, std::vector<std::string>{});
}

// A run at one stack alignment; returns the outputs of every cycle after
// checking that the block kept to its own slots.
std::vector<PinValue> run(Loaded& l, const LibraryRow& row) {
  Pins in(row.inputs), out(row.outputs), user(row.userSlots);
  const std::vector<PinValue> userBefore = user.slots, outBefore = out.slots;
  auto reading = [&](int cycle, int pin) {
    const int k = (cycle * 7 + pin * 3) % 11;
    return pv(k < 8 ? k * 0.5L : 300.0L + k * 10);
  };
  for (int i = 0; i < row.inputs; ++i) in[i] = reading(0, i);
  l.clock.set(3'600'000, 2);
  l.lib.simStart(in.data(), out.data(), user.data());
  if (!row.simStartWritesOutputs) {
    EXPECT_EQ(out.slots, outBefore) << "SimStart wrote the outputs";
  }
  if (!row.simStartWritesUser) {
    EXPECT_EQ(user.slots, userBefore) << "SimStart wrote the user array";
  }
  std::vector<PinValue> trace;
  for (int cycle = 0; cycle < 12; ++cycle) {
    for (int i = 0; i < row.inputs; ++i) in[i] = reading(cycle, i);
    l.clock.set(3'600'000 + 700 * cycle, 2);
    l.lib.calculate(in.data(), out.data(), user.data());
    trace.insert(trace.end(), out.slots.begin(), out.slots.begin() + row.outputs);
  }
  EXPECT_TRUE(out.spareUntouched()) << "written past the last output";
  EXPECT_TRUE(user.spareUntouched()) << "written past user slot " << row.userSlots - 1;
  return trace;
}

TEST_P(Conformance, ArraysKeepToTheBlocksSlotsAndResultsIgnoreTheStackAlignment) {
  const LibraryRow& row = GetParam();
  Loaded l(row.name);
  const std::vector<PinValue> reference = run(l, row);
  for (std::uint32_t align : {4u, 8u, 12u}) {
    l.lib.settings.espModulo16 = align;
    EXPECT_EQ(run(l, row), reference) << "ESP mod 16 = " << align;
  }
  EXPECT_EQ(l.lib.breaches, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Libraries, Conformance, testing::ValuesIn(libraries()),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace dlltest

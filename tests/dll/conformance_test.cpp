// What every block library owes the host, checked on every built library:
// its PE tables, the register convention, the FPU environment, the pin
// names and the array discipline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "host/pe_image.h"
#include "libraries.h"

namespace dlltest {
namespace {

constexpr std::uint16_t kDefaultControlWord = 0x037F;
// Invalid-operation, zero-divide and overflow unmasked.
constexpr std::uint16_t kTrappingControlWord = 0x1332;

class Conformance : public testing::TestWithParam<LibraryRow> {};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST_P(Conformance, PeTablesHoldExactlyTheSevenExportsAndSystemImports) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(host::readFile(dllPath(GetParam().name), bytes, error)) << error;
  host::PeImage image;
  ASSERT_TRUE(host::parsePeImage(bytes, image, error)) << error;
  EXPECT_EQ(image.machine, 0x14C);
  EXPECT_TRUE(image.isDll);
  EXPECT_TRUE(image.isPe32);

  std::vector<std::pair<std::uint32_t, std::string>> exports, expected;
  for (const auto& e : image.exports) exports.emplace_back(e.ordinal, e.name);
  for (const auto& e : host::kExports) expected.emplace_back(e.ordinal, e.name);
  std::sort(exports.begin(), exports.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(exports, expected);

  for (const auto& imp : image.imports)
    EXPECT_TRUE(lower(imp.dll) == "kernel32.dll" || lower(imp.dll) == "msvcrt.dll") << "imports " << imp.dll;
}

TEST_P(Conformance, ExportsByOrdinalAreTheExportsByName) {
  Loaded l(GetParam().name);
  for (std::size_t i = 0; i < host::kExports.size(); ++i) {
    const auto* byOrdinal = reinterpret_cast<const void*>(
        GetProcAddress(l.lib.module(), MAKEINTRESOURCEA(host::kExports[i].ordinal)));
    EXPECT_EQ(byOrdinal, l.lib.address(static_cast<host::Export>(i))) << host::kExports[i].name;
  }
}

TEST_P(Conformance, CountsAreConstantUnderEveryCallSetting) {
  const LibraryRow& row = GetParam();
  Loaded l(row.name);
  for (std::uint16_t cw : {kDefaultControlWord, kTrappingControlWord})
    for (std::uint32_t align : {0u, 4u, 8u, 12u}) {
      l.lib.settings.controlWord = cw;
      l.lib.settings.espModulo16 = align;
      EXPECT_EQ(l.lib.numInputs(), row.inputs);
      EXPECT_EQ(l.lib.numOutputs(), row.outputs);
    }
  EXPECT_EQ(l.lib.breaches, std::vector<std::string>{});
}

// Every channel index on both sides, with garbage above the low byte of EAX
// and at every stack alignment: the name and its length byte, and nothing
// written outside them.
TEST_P(Conformance, PinNamesForEveryChannel) {
  const LibraryRow& row = GetParam();
  Loaded l(row.name);
  constexpr std::size_t kGuard = 128;
  std::uint8_t region[kGuard + 256 + kGuard];
  for (int side = 0; side < 2; ++side)
    for (std::uint32_t channel = 0; channel < 256; ++channel) {
      const std::optional<std::string> expected =
          side == 0 ? row.inputName(channel) : row.outputName(channel);
      for (std::uint32_t variant = 0; variant < 4; ++variant) {
        l.lib.settings.espModulo16 = 4 * variant;
        l.lib.settings.channelHighBits = variant == 0 ? 0 : 0xA5C3E700u * variant;
        std::memset(region, 0xCC, sizeof region);
        std::uint8_t* name = region + kGuard;
        side == 0 ? l.lib.inputName(channel, name) : l.lib.outputName(channel, name);
        SCOPED_TRACE(testing::Message()
                     << (side == 0 ? "input " : "output ") << channel << " variant " << variant);
        const std::size_t length = expected ? expected->size() : 0;
        if (expected) {
          ASSERT_EQ(name[0], length);
          ASSERT_EQ(std::string(reinterpret_cast<char*>(name + 1), length), *expected);
        }
        const std::size_t firstUntouched = expected ? length + 1 : 0;
        for (std::size_t i = 0; i < sizeof region; ++i)
          if (i < kGuard || i >= kGuard + firstUntouched) {
            ASSERT_EQ(region[i], 0xCC) << "byte " << i;
          }
      }
    }
  EXPECT_EQ(l.lib.breaches, std::vector<std::string>{});
}

// A run at one stack alignment and control word; returns the outputs of
// every cycle after checking that nothing outside the arrays was written.
std::vector<PinValue> run(Loaded& l, const LibraryRow& row,
                          const std::vector<std::vector<PinValue>>& inputs) {
  Pins in(row.inputs), out(row.outputs), user(row.userSlots);
  for (std::size_t i = 0; i < row.inputs; ++i) in[i] = inputs.front()[i];
  const std::vector<PinValue> userBefore = user.slots, outBefore = out.slots;
  l.clock.set(3'600'000, 2);
  l.lib.simStart(in.data(), out.data(), user.data());
  if (!row.simStartWritesOutputs) {
    EXPECT_EQ(out.slots, outBefore) << "SimStart wrote the outputs";
  }
  if (!row.simStartWritesUser) {
    EXPECT_EQ(user.slots, userBefore) << "SimStart wrote the user array";
  }
  std::vector<PinValue> trace;
  std::int32_t ms = 3'600'000;
  for (const auto& cycle : inputs) {
    for (std::size_t i = 0; i < row.inputs; ++i) in[i] = cycle[i];
    const std::vector<PinValue> inBefore = in.slots;
    l.clock.set(ms += 700, 2);
    l.lib.calculate(in.data(), out.data(), user.data());
    EXPECT_EQ(in.slots, inBefore) << "Calculate wrote the input array";
    trace.insert(trace.end(), out.slots.begin(), out.slots.begin() + row.outputs);
  }
  EXPECT_TRUE(out.spareUntouched()) << "written past the last output";
  EXPECT_TRUE(user.spareUntouched()) << "written past the last user slot";
  l.lib.simStop();
  return trace;
}

// Ordinary readings with jumps: small values, a step, values above the
// limit hold's 320, halves for the digitizer.
std::vector<std::vector<PinValue>> ordinaryInputs(const LibraryRow& row, int seed) {
  std::vector<std::vector<PinValue>> cycles;
  for (int c = 0; c < 12; ++c) {
    std::vector<PinValue> cycle;
    for (int i = 0; i < row.inputs; ++i) {
      const int k = (c * 7 + i * 3 + seed) % 11;
      cycle.push_back(pv(k < 8 ? k * 0.5L : 300.0L + k * 10));
    }
    cycles.push_back(cycle);
  }
  return cycles;
}

TEST_P(Conformance, ArraysAreKeptAndResultsDoNotDependOnTheStackAlignment) {
  const LibraryRow& row = GetParam();
  Loaded l(row.name);
  const auto inputs = ordinaryInputs(row, 0);
  const std::vector<PinValue> reference = run(l, row, inputs);
  for (std::uint32_t align : {4u, 8u, 12u}) {
    l.lib.settings.espModulo16 = align;
    EXPECT_EQ(run(l, row, inputs), reference) << "ESP mod 16 = " << align;
  }
  EXPECT_EQ(l.lib.breaches, std::vector<std::string>{});
}

TEST_P(Conformance, NoValueTrapsOrDisturbsTheFpuWithExceptionsUnmasked) {
  const LibraryRow& row = GetParam();
  Loaded l(row.name);
  l.lib.settings.controlWord = kTrappingControlWord;
  const auto& specials = specialValues();
  // Each special value on every pin at once, then all of them mixed; with
  // no exception flag raised before the call, and with the masked precision
  // and denormal flags already raised.
  for (std::uint16_t flags : {0x00, 0x22})
    for (std::size_t k = 0; k <= specials.size(); ++k) {
      l.lib.settings.presetFlags = flags;
      std::vector<std::vector<PinValue>> cycles;
      for (std::size_t c = 0; c < specials.size(); ++c) {
        std::vector<PinValue> cycle;
        for (std::size_t i = 0; i < row.inputs; ++i)
          cycle.push_back(k < specials.size() ? specials[k] : specials[(i + c) % specials.size()]);
        cycles.push_back(cycle);
      }
      run(l, row, cycles);
    }
  EXPECT_EQ(l.lib.breaches, std::vector<std::string>{});
}

TEST_P(Conformance, TwoInstancesDoNotInfluenceEachOther) {
  const LibraryRow& row = GetParam();
  Loaded l(row.name);
  const auto a = ordinaryInputs(row, 1), b = ordinaryInputs(row, 5);
  const std::vector<PinValue> aloneA = run(l, row, a), aloneB = run(l, row, b);
  Pins inA(row.inputs), outA(row.outputs), userA(row.userSlots);
  Pins inB(row.inputs), outB(row.outputs), userB(row.userSlots);
  std::vector<PinValue> traceA, traceB;
  for (std::size_t i = 0; i < row.inputs; ++i) inA[i] = a.front()[i], inB[i] = b.front()[i];
  l.clock.set(3'600'000, 2);
  l.lib.simStart(inA.data(), outA.data(), userA.data());
  l.lib.simStart(inB.data(), outB.data(), userB.data());
  std::int32_t ms = 3'600'000;
  for (std::size_t c = 0; c < a.size(); ++c) {
    l.clock.set(ms += 700, 2);
    for (std::size_t i = 0; i < row.inputs; ++i) inA[i] = a[c][i], inB[i] = b[c][i];
    l.lib.calculate(inA.data(), outA.data(), userA.data());
    l.lib.calculate(inB.data(), outB.data(), userB.data());
    traceA.insert(traceA.end(), outA.slots.begin(), outA.slots.begin() + row.outputs);
    traceB.insert(traceB.end(), outB.slots.begin(), outB.slots.begin() + row.outputs);
  }
  EXPECT_EQ(traceA, aloneA);
  EXPECT_EQ(traceB, aloneB);
}

TEST_P(Conformance, SimStopIgnoresGarbageInEveryRegister) {
  Loaded l(GetParam().name);
  for (std::uint32_t align : {0u, 4u, 8u, 12u}) {
    l.lib.settings.espModulo16 = align;
    l.lib.settings.controlWord = kTrappingControlWord;
    l.lib.simStop(0xFFFFFFFF, 0x00000001, 0x80000000);
    l.lib.simStop(0, 0, 0);
  }
  EXPECT_EQ(l.lib.breaches, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Libraries, Conformance, testing::ValuesIn(libraries()),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace dlltest

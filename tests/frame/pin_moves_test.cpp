// The fast byte moves and the integer rounding against their plain
// definitions: every form gives the same bytes and the same answers, over
// edge and random encodings, and writes nothing outside its pins.
#include "frame/pin_moves.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <random>
#include <utility>

#include "frame/fpu.h"
#include "tests/harness.h"

namespace {

using namespace test;

// The plain definition of notBelowMask: one comparison a pin.
template <std::size_t N>
std::uint32_t notBelowMaskPlain(const PinValue* pins, const PinValue& limit) {
  std::uint32_t mask = 0;
  for (std::size_t c = 0; c < N; ++c)
    mask |= static_cast<std::uint32_t>(!frame::isBelow(pins[c], limit)) << c;
  return mask;
}

// Edge encodings and random ones, with every class of the x87 format.
std::vector<PinValue> encodings(std::size_t randoms) {
  std::vector<PinValue> v = host::checks::special::all();
  for (long double x : {0.0L,
                        -0.0L,
                        319.99999999999999L,
                        320.0L,
                        320.00000000000001L,
                        -320.0L,
                        1e-4940L,
                        0.5L,
                        -0.5L,
                        1.5L,
                        2.5L,
                        -2.5L,
                        0x1p63L,
                        -0x1p63L,
                        0x1p63L - 0.5L,
                        -0x1p63L - 1.0L,
                        0x1p62L + 0.5L,
                        4294967295.5L,
                        -2147483648.5L,
                        1048575.5L})
    v.push_back(pv(x));
  for (std::uint16_t se : {0x4007, 0xC007, 0x7FFF, 0xFFFF, 0x0000, 0x8000, 0x3FFE, 0x403E, 0xC03E})
    for (std::uint64_t m : {0x0ull, 0x8000000000000000ull, 0xA000000000000000ull, 0x9FFFFFFFFFFFFFFFull,
                            0xA000000000000001ull, 0xC000000000000000ull, 0x4000000000000000ull, 0x1ull})
      v.push_back(frame::makePinValue(se & 0x8000, se & 0x7FFF, m));
  std::mt19937_64 random(2026);
  for (std::size_t i = 0; i < randoms; ++i) {
    const auto se = static_cast<std::uint16_t>(random());
    // Exponents from 1's to 2^64's: near 320, 2^31 and 2^63 the answers turn.
    const std::uint16_t near[] = {
        static_cast<std::uint16_t>(se), static_cast<std::uint16_t>(0x3FFF + se % 65),
        static_cast<std::uint16_t>(0xBFFF + se % 65), static_cast<std::uint16_t>(0x7FF0 | (se & 0x800F))};
    const std::uint16_t pick = near[random() % 4];
    std::uint64_t m = random();
    if (random() % 3 == 0) m &= ~std::uint64_t{0} << (random() % 64);  // short fractions, ties
    v.push_back(frame::makePinValue(pick & 0x8000, pick & 0x7FFF, m));
  }
  return v;
}

template <std::size_t N>
void checkClassification(const std::vector<PinValue>& values) {
  const PinValue limit = frame::fromInt32(320);
  std::mt19937_64 random(N);
  std::vector<PinValue> pins(N);
  for (std::size_t round = 0; round < 4000; ++round) {
    for (auto& p : pins) p = values[random() % values.size()];
    const std::uint32_t expected = notBelowMaskPlain<N>(pins.data(), limit);
    ASSERT_EQ(frame::notBelowMask<N>(pins.data(), limit), expected) << N << " pins, round " << round;
    ASSERT_EQ(frame::plain::notBelowMask<N>(pins.data(), limit), expected) << N << " pins, round " << round;
    // Each vector form alone, with the suspects settled as the dispatch does.
    const auto settled = [&](std::uint32_t mask, std::uint32_t suspects) {
      return frame::settleLargestNegatives(pins.data(), mask, suspects);
    };
    const auto key = static_cast<std::int32_t>(frame::topWord(limit));
    std::uint32_t suspects = 0;
    const std::uint32_t sse2 = frame::sse2::notBelowKeys<N>(pins.data(), key, suspects);
    ASSERT_EQ(settled(sse2, suspects), expected) << N << " pins, round " << round << ", SSE2";
    if constexpr (N % 4 == 0) {
      const std::uint32_t avx2 = frame::avx2::notBelowKeys<N>(pins.data(), key, suspects);
      ASSERT_EQ(settled(avx2, suspects), expected) << N << " pins, round " << round << ", AVX2";
    }
  }
}

TEST(PinMoves, ClassificationAgainstALimitIsTheComparisonsOwn) {
  if (!frame::hasAvx2(frame::readCpuFeatures())) GTEST_SKIP() << "this processor has no AVX2";
  const auto values = encodings(20000);
  checkClassification<16>(values);
  checkClassification<20>(values);
  checkClassification<32>(values);
  checkClassification<5>(values);
}

// Pins in a region with guard bytes on both sides, to show that a move
// writes exactly its pins. The pins start as the guard bytes or as given.
struct Guarded {
  std::vector<unsigned char> region;
  explicit Guarded(std::size_t n) : region(10 * n + 64, 0xEE) {}
  explicit Guarded(const std::vector<PinValue>& pins) : Guarded(pins.size()) {
    std::memcpy(region.data() + 32, pins.data(), 10 * pins.size());
  }
  PinValue* pins() { return reinterpret_cast<PinValue*>(region.data() + 32); }
  void expect(const std::vector<PinValue>& expected, const char* what) {
    const std::size_t n = expected.size();
    for (std::size_t i = 0; i < 32; ++i) {
      ASSERT_EQ(region[i], 0xEE) << what << ": written before the pins";
      ASSERT_EQ(region[32 + 10 * n + i], 0xEE) << what << ": written past the pins";
    }
    for (std::size_t c = 0; c < n; ++c) ASSERT_EQ(pins()[c], expected[c]) << what << ", pin " << c;
  }
};

template <std::size_t N, class Move>
void checkMove(Move&& move, const std::vector<PinValue>& expected) {
  Guarded to(N);
  move(to.pins());
  to.expect({expected.begin(), expected.begin() + N}, "the move");
}

template <std::size_t N>
void checkCopies(const std::vector<PinValue>& values) {
  std::vector<PinValue> from(N);
  for (std::size_t c = 0; c < N; ++c) from[c] = values[(c * 7919) % values.size()];
  checkMove<N>([&](PinValue* to) { frame::copyPins<N>(to, from.data()); }, from);
  checkMove<N>([&](PinValue* to) { frame::plain::copyBytes<10 * N>(to, from.data()); }, from);
  if constexpr (10 * N >= 16)
    checkMove<N>([&](PinValue* to) { frame::sse2::copyBytes<10 * N>(to, from.data()); }, from);
  if constexpr (10 * N >= 32)
    checkMove<N>([&](PinValue* to) { frame::avx2::copyBytes<10 * N>(to, from.data()); }, from);
}

TEST(PinMoves, CopiesWriteTheSameBytesAndNothingBeyond) {
  const auto values = encodings(100);
  checkCopies<1>(values);
  checkCopies<2>(values);
  checkCopies<16>(values);
  checkCopies<20>(values);
  checkCopies<32>(values);
}

// Pins are chosen from a run or cleared, bit by bit, alike in every form,
// in place or from another array.
template <std::size_t N>
void checkSelect(const std::vector<PinValue>& values) {
  using Select = void (*)(PinValue*, const PinValue*, std::uint32_t);
  const std::pair<const char*, Select> selects[] = {{"dispatched", &frame::selectPins<N>},
                                                    {"plain", &frame::plain::selectPins<N>},
                                                    {"sse2", &frame::sse2::selectPins<N>},
                                                    {"avx2", &frame::avx2::selectPins<N>}};
  std::vector<PinValue> from(N);
  for (std::size_t c = 0; c < N; ++c) from[c] = values[(c * 31 + 7) % values.size()];
  for (std::uint32_t chosen : {0x0u, 0xFFFFFFFFu, 0x12345678u, 0x80000001u, 0xAAAAAAAAu, 0x00F0F00Fu}) {
    SCOPED_TRACE(testing::Message() << N << " pins, chosen " << std::hex << chosen);
    std::vector<PinValue> expected(N);
    for (std::size_t c = 0; c < N; ++c) expected[c] = (chosen >> c & 1u) != 0 ? from[c] : PinValue{};
    for (const auto& [name, select] : selects) {
      checkMove<N>([&](PinValue* to) { select(to, from.data(), chosen); }, expected);
      Guarded same(from);
      select(same.pins(), same.pins(), chosen);
      same.expect(expected, name);
    }
  }
}

// A level whose ten bytes all differ, so that a byte out of place shows.
constexpr PinValue kLevel = frame::makePinValue(true, 0x4321, 0x8967452301EFCDABull);

// Pins at one level or 0, bit by bit, from the table of pieces as from a
// run of the level.
template <std::size_t N>
void checkLevel() {
  std::mt19937 random(N);
  std::vector<std::uint32_t> words = {0x0u, 0xFFFFFFFFu, 0x80000001u, 0xAAAAAAAAu, 0x55555555u};
  for (int i = 0; i < 300; ++i) words.push_back(static_cast<std::uint32_t>(random()));
  for (std::uint32_t chosen : words) {
    SCOPED_TRACE(testing::Message() << N << " pins, chosen " << std::hex << chosen);
    std::vector<PinValue> expected(N);
    for (std::size_t c = 0; c < N; ++c) expected[c] = (chosen >> c & 1u) != 0 ? kLevel : PinValue{};
    checkMove<N>([&](PinValue* to) { frame::levelPins<N, kLevel>(to, chosen); }, expected);
    checkMove<N>([&](PinValue* to) { frame::avx2::levelPins<N, kLevel>(to, chosen); }, expected);
  }
}

TEST(PinMoves, SelectedPinsAreTheRunsAndTheOthersZero) {
  if (!frame::hasAvx2(frame::readCpuFeatures())) GTEST_SKIP() << "this processor has no AVX2";
  const auto values = encodings(100);
  checkSelect<4>(values);
  checkSelect<16>(values);
  checkSelect<20>(values);
  checkSelect<32>(values);
  checkLevel<4>();
  checkLevel<5>();
  checkLevel<20>();
  checkLevel<32>();
}

// Readings pass to the outputs and the kept slots but the held ones, and
// slots are cleared but the held ones (or set to one value), alike in
// every form.
template <std::size_t N>
void checkHeld(const std::vector<PinValue>& values) {
  using Pass = void (*)(PinValue*, const PinValue*, PinValue*, std::uint32_t);
  // Clearing but the held ones is choosing them in place.
  using Clear = void (*)(PinValue*, std::uint32_t);
  const std::pair<const char*, Pass> passes[] = {{"dispatched", &frame::passExceptHeld<N>},
                                                 {"plain", &frame::plain::passExceptHeld<N>},
                                                 {"sse2", &frame::sse2::blendExceptHeld<N>},
                                                 {"avx2", &frame::avx2::passExceptHeld<N>}};
  const std::pair<const char*, Clear> clears[] = {
      {"dispatched", [](PinValue* p, std::uint32_t h) { frame::selectPins<N>(p, p, h); }},
      {"plain", [](PinValue* p, std::uint32_t h) { frame::plain::selectPins<N>(p, p, h); }}};
  using KeepOrSet = void (*)(PinValue*, std::uint32_t, std::uint32_t, const PinValue&);
  const std::pair<const char*, KeepOrSet> keepOrSets[] = {{"dispatched", &frame::keepOrSet<N>},
                                                          {"plain", &frame::plain::keepOrSet<N>},
                                                          {"avx2", &frame::avx2::keepOrSet<N>}};
  const std::uint32_t all = frame::allPins<N>();
  std::mt19937_64 random(N);
  for (std::size_t round = 0; round < 2 + N + 100; ++round) {
    // None, all, each one alone, then random sets.
    const std::uint32_t held = round == 0      ? 0
                               : round == 1    ? all
                               : round < 2 + N ? std::uint32_t{1} << (round - 2)
                                               : static_cast<std::uint32_t>(random()) & all;
    SCOPED_TRACE(testing::Message() << N << " pins, held " << std::hex << held);
    std::vector<PinValue> in(N), kept(N), passed(N), cleared(N);
    for (std::size_t c = 0; c < N; ++c) {
      in[c] = values[random() % values.size()];
      kept[c] = values[random() % values.size()];
      const bool h = (held >> c & 1) != 0;
      passed[c] = h ? kept[c] : in[c];
      cleared[c] = h ? kept[c] : PinValue{};
    }
    for (const auto& [name, pass] : passes) {
      Guarded out(std::vector<PinValue>(N, frame::makePinValue(false, 1, 1))), k(kept);
      pass(out.pins(), in.data(), k.pins(), held);
      out.expect(passed, name);
      k.expect(passed, name);
    }
    for (const auto& [name, clear] : clears) {
      Guarded k(kept);
      clear(k.pins(), held);
      k.expect(cleared, name);
    }
    // Some of the held ones, and some others, set to one value instead.
    const std::uint32_t set = static_cast<std::uint32_t>(random()) & all;
    const PinValue value = values[random() % values.size()];
    std::vector<PinValue> keptOrSet(N);
    for (std::size_t c = 0; c < N; ++c) keptOrSet[c] = (set >> c & 1) != 0 ? value : cleared[c];
    for (const auto& [name, keepOrSet] : keepOrSets) {
      Guarded k(kept);
      keepOrSet(k.pins(), held, set, value);
      k.expect(keptOrSet, name);
    }
  }
}

TEST(PinMoves, HeldPinsKeepTheirValuesInEveryForm) {
  const auto values = encodings(200);
  checkHeld<8>(values);
  checkHeld<16>(values);
  checkHeld<20>(values);
  checkHeld<32>(values);
}

// Two runs of pins are the same when every byte is; one byte apart anywhere
// makes them differ.
TEST(PinMoves, SamePinsComparesEveryByte) {
  const auto values = encodings(40);
  std::vector<PinValue> a(8), b;
  for (std::size_t c = 0; c < 8; ++c) a[c] = values[c * 5];
  b = a;
  EXPECT_TRUE(frame::samePins<8>(a.data(), b.data()));
  EXPECT_TRUE(frame::plain::sameBytes<80>(a.data(), b.data()));
  EXPECT_TRUE(frame::sse2::sameBytes<80>(a.data(), b.data()));
  EXPECT_TRUE(frame::avx2::sameBytes<80>(a.data(), b.data()));
  for (std::size_t byte = 0; byte < 80; ++byte) {
    SCOPED_TRACE(byte);
    b = a;
    b[byte / 10].bytes[byte % 10] ^= 0x10;
    EXPECT_FALSE(frame::samePins<8>(a.data(), b.data()));
    EXPECT_FALSE(frame::plain::sameBytes<80>(a.data(), b.data()));
    EXPECT_FALSE(frame::sse2::sameBytes<80>(a.data(), b.data()));
    EXPECT_FALSE(frame::avx2::sameBytes<80>(a.data(), b.data()));
  }
}

// The integer rounding gives what FRNDINT and FISTP give, in every rounding
// mode and under every precision control.
TEST(PinMoves, IntegerRoundingIsTheFpusInEveryMode) {
  const auto values = encodings(40000);
  struct Mode {
    int fenv;
    frame::Rounding rounding;
  } modes[] = {{FE_TONEAREST, frame::Rounding::Nearest},
               {FE_DOWNWARD, frame::Rounding::Down},
               {FE_UPWARD, frame::Rounding::Up},
               {FE_TOWARDZERO, frame::Rounding::TowardZero}};
  for (std::uint16_t precision : {0x0000, 0x0200, 0x0300}) {  // 24, 53 and 64 bits
    for (const Mode& m : modes) {
      ASSERT_EQ(std::fesetround(m.fenv), 0);
      setControlWord(static_cast<std::uint16_t>((frame::controlWord() & ~0x0300) | precision));
      ASSERT_EQ(frame::roundingControl(), m.rounding);
      for (const PinValue& v : values) {
        std::int64_t fpu = 0, integer = 0;
        const bool fpuFits = fpuRoundToInt64(v, fpu);
        const bool integerFits = frame::roundToInt64(v, m.rounding, integer);
        ASSERT_EQ(integerFits, fpuFits) << hex(v) << " mode " << m.fenv << " precision " << precision;
        if (fpuFits) {
          ASSERT_EQ(integer, fpu) << hex(v) << " mode " << m.fenv << " precision " << precision;
        }
        // The same under the mode read from the thread.
        std::int64_t threads = 0;
        ASSERT_EQ(frame::roundToInt64(v, threads), fpuFits) << hex(v) << " mode " << m.fenv;
        if (fpuFits) {
          ASSERT_EQ(threads, fpu) << hex(v) << " mode " << m.fenv;
        }
      }
    }
  }
  std::fesetround(FE_TONEAREST);
  setControlWord(0x037F);
}

}  // namespace

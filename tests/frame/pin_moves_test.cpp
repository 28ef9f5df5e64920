// The byte moves in every form, and the integer rounding, against their
// plain definitions: each form gives the same bytes and the same answers
// over one table of cases, edge and random encodings, and writes nothing
// outside its pins.
#include "frame/pin_moves.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "frame/fpu.h"
#include "tests/harness.h"

namespace {

using namespace test;

// Edge encodings and random ones, with every class of the x87 format.
std::vector<PinValue> encodings(std::size_t randoms) {
  std::vector<PinValue> v = frame::special::all();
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

// A level whose ten bytes all differ, so that a byte out of place shows.
constexpr PinValue kLevel = frame::makePinValue(true, 0x4321, 0x8967452301EFCDABull);

enum class Move { Copy, Same, Pass, KeepOrSet, Select, Level, Classify };

// Each form as this build can call it. Dispatched is the moves of
// pin_moves.h, which run the form this build chose: AVX2 on this machine,
// and the SSE2 or the plain form in the builds that force them, so that
// every form runs every move there as a processor would. The others are
// the functions of each form's own file, for the runs of pins it has them
// for (has()); where it has none, the build that forces the form runs it.
struct Dispatched {
  static constexpr const char* kName = "dispatched";
  static bool runsHere() { return true; }
  static constexpr bool has(Move, std::size_t) { return true; }
  template <std::size_t N>
  static void copy(PinValue* to, const PinValue* from) {
    frame::copyPins<N>(to, from);
  }
  template <std::size_t N>
  static bool same(const PinValue* a, const PinValue* b) {
    return frame::samePins<N>(a, b);
  }
  template <std::size_t N>
  static void pass(PinValue* out, const PinValue* in, PinValue* kept, std::uint32_t held) {
    frame::passExceptHeld<N>(out, in, kept, held);
  }
  template <std::size_t N>
  static void keepOrSet(PinValue* pins, std::uint32_t keep, std::uint32_t set, const PinValue& value) {
    frame::keepOrSet<N>(pins, keep, set, value);
  }
  template <std::size_t N>
  static void select(PinValue* to, const PinValue* from, std::uint32_t chosen) {
    frame::selectPins<N>(to, from, chosen);
  }
  template <std::size_t N>
  static void level(PinValue* to, std::uint32_t chosen) {
    frame::levelPins<N, kLevel>(to, chosen);
  }
  template <std::size_t N, PinValue Limit>
  static std::uint32_t classify(const PinValue* pins) {
    return frame::notBelowMask<N, Limit>(pins);
  }
};

struct Plain {
  static constexpr const char* kName = "plain";
  static bool runsHere() { return true; }
  // Its levels are its choice from a run of the level.
  static constexpr bool has(Move m, std::size_t) { return m != Move::Level; }
  template <std::size_t N>
  static void copy(PinValue* to, const PinValue* from) {
    frame::plain::copyBytes<10 * N>(to, from);
  }
  template <std::size_t N>
  static bool same(const PinValue* a, const PinValue* b) {
    return frame::plain::sameBytes<10 * N>(a, b);
  }
  template <std::size_t N>
  static void pass(PinValue* out, const PinValue* in, PinValue* kept, std::uint32_t held) {
    frame::plain::passExceptHeld<N>(out, in, kept, held);
  }
  template <std::size_t N>
  static void keepOrSet(PinValue* pins, std::uint32_t keep, std::uint32_t set, const PinValue& value) {
    frame::plain::keepOrSet<N>(pins, keep, set, value);
  }
  template <std::size_t N>
  static void select(PinValue* to, const PinValue* from, std::uint32_t chosen) {
    frame::plain::selectPins<N>(to, from, chosen);
  }
  template <std::size_t N>
  static void level(PinValue*, std::uint32_t) {}
  template <std::size_t N, PinValue Limit>
  static std::uint32_t classify(const PinValue* pins) {
    return frame::plain::notBelowMask<N, Limit>(pins);
  }
};

// The keys compared, with the suspects settled as the dispatch settles them.
template <std::uint32_t (*Keys)(const PinValue*, std::int32_t, std::uint32_t&), PinValue Limit>
std::uint32_t settled(const PinValue* pins) {
  std::uint32_t suspects = 0xDEAD;
  const std::uint32_t mask = Keys(pins, static_cast<std::int32_t>(frame::topWord(Limit)), suspects);
  return frame::settleLargestNegatives(pins, mask, suspects);
}

struct Sse2 {
  static constexpr const char* kName = "sse2";
  static bool runsHere() { return frame::hasSse2(frame::readCpuFeatures()); }
  // Its holds are its blend (and, with nothing held, two copies), its keeps
  // and sets its choice in place and the plain setting, its levels its
  // choice from a run: as dispatched.
  static constexpr bool has(Move m, std::size_t n) {
    return m == Move::Classify ||
           ((m == Move::Pass || m == Move::Select || m == Move::Copy || m == Move::Same) && 10 * n >= 16);
  }
  template <std::size_t N>
  static void copy(PinValue* to, const PinValue* from) {
    frame::sse2::copyBytes<10 * N>(to, from);
  }
  template <std::size_t N>
  static bool same(const PinValue* a, const PinValue* b) {
    return frame::sse2::sameBytes<10 * N>(a, b);
  }
  template <std::size_t N>
  static void pass(PinValue* out, const PinValue* in, PinValue* kept, std::uint32_t held) {
    frame::sse2::blendExceptHeld<N>(out, in, kept, held);
  }
  template <std::size_t N>
  static void keepOrSet(PinValue*, std::uint32_t, std::uint32_t, const PinValue&) {}
  template <std::size_t N>
  static void select(PinValue* to, const PinValue* from, std::uint32_t chosen) {
    frame::sse2::selectPins<N>(to, from, chosen);
  }
  template <std::size_t N>
  static void level(PinValue*, std::uint32_t) {}
  template <std::size_t N, PinValue Limit>
  static std::uint32_t classify(const PinValue* pins) {
    return settled<&frame::sse2::notBelowKeys<N>, Limit>(pins);
  }
};

struct Avx2 {
  static constexpr const char* kName = "avx2";
  static bool runsHere() { return frame::hasAvx2(frame::readCpuFeatures()); }
  // 32-byte pieces, and keys eight (or four) at a time.
  static constexpr bool has(Move m, std::size_t n) { return m == Move::Classify ? n % 4 == 0 : 10 * n >= 32; }
  template <std::size_t N>
  static void copy(PinValue* to, const PinValue* from) {
    frame::avx2::copyBytes<10 * N>(to, from);
  }
  template <std::size_t N>
  static bool same(const PinValue* a, const PinValue* b) {
    return frame::avx2::sameBytes<10 * N>(a, b);
  }
  template <std::size_t N>
  static void pass(PinValue* out, const PinValue* in, PinValue* kept, std::uint32_t held) {
    frame::avx2::passExceptHeld<N>(out, in, kept, held);
  }
  template <std::size_t N>
  static void keepOrSet(PinValue* pins, std::uint32_t keep, std::uint32_t set, const PinValue& value) {
    frame::avx2::keepOrSet<N>(pins, keep, set, value);
  }
  template <std::size_t N>
  static void select(PinValue* to, const PinValue* from, std::uint32_t chosen) {
    frame::avx2::selectPins<N>(to, from, chosen);
  }
  template <std::size_t N>
  static void level(PinValue* to, std::uint32_t chosen) {
    frame::avx2::levelPins<N, kLevel>(to, chosen);
  }
  template <std::size_t N, PinValue Limit>
  static std::uint32_t classify(const PinValue* pins) {
    return settled<&frame::avx2::notBelowKeys<N>, Limit>(pins);
  }
};

template <class Form>
class PinMovesInEveryForm : public testing::Test {
 protected:
  void SetUp() override {
    if (!Form::runsHere()) GTEST_SKIP() << "this processor cannot run the " << Form::kName << " form";
  }
};
struct FormNames {
  template <class Form>
  static std::string GetName(int) {
    return Form::kName;
  }
};
using Forms = testing::Types<Dispatched, Plain, Sse2, Avx2>;
TYPED_TEST_SUITE(PinMovesInEveryForm, Forms, FormNames);

// f<N>() for each run of N pins of the table that the form has move M for;
// a skip, saying so, where it has none.
template <class Form, Move M, std::size_t... Ns, class F>
void forEachCount(F&& f) {
  if constexpr (!(Form::has(M, Ns) || ...)) {
    GTEST_SKIP() << "the " << Form::kName
                 << " form has no such move of its own: the build that forces the form runs it as dispatched";
  } else {
    (
        [&] {
          if constexpr (Form::has(M, Ns)) f.template operator()<Ns>();
        }(),
        ...);
  }
}

TYPED_TEST(PinMovesInEveryForm, CopiesWriteTheSameBytesAndNothingBeyond) {
  const auto values = encodings(100);
  forEachCount<TypeParam, Move::Copy, 1, 2, 3, 4, 8, 16, 20, 32>([&]<std::size_t N>() {
    SCOPED_TRACE(testing::Message() << N << " pins");
    std::vector<PinValue> from(N);
    for (std::size_t c = 0; c < N; ++c) from[c] = values[(c * 7919) % values.size()];
    Guarded to(N);
    TypeParam::template copy<N>(to.pins(), from.data());
    to.expect(from, "the copy");
  });
}

// Two runs of pins are the same when every byte is; one byte apart anywhere
// makes them differ.
TYPED_TEST(PinMovesInEveryForm, SamePinsComparesEveryByte) {
  const auto values = encodings(40);
  forEachCount<TypeParam, Move::Same, 1, 2, 3, 4, 8, 16, 20, 32>([&]<std::size_t N>() {
    SCOPED_TRACE(testing::Message() << N << " pins");
    std::vector<PinValue> a(N), b;
    for (std::size_t c = 0; c < N; ++c) a[c] = values[(c * 5) % values.size()];
    b = a;
    EXPECT_TRUE(TypeParam::template same<N>(a.data(), b.data()));
    for (std::size_t byte = 0; byte < 10 * N; ++byte) {
      b = a;
      b[byte / 10].bytes[byte % 10] ^= 0x10;
      EXPECT_FALSE(TypeParam::template same<N>(a.data(), b.data())) << "byte " << byte;
    }
  });
}

// Pins are chosen from a run or cleared, bit by bit, in place or from
// another array.
TYPED_TEST(PinMovesInEveryForm, SelectedPinsAreTheRunsAndTheOthersZero) {
  const auto values = encodings(100);
  forEachCount<TypeParam, Move::Select, 2, 3, 4, 8, 16, 20, 32>([&]<std::size_t N>() {
    std::vector<PinValue> from(N);
    for (std::size_t c = 0; c < N; ++c) from[c] = values[(c * 31 + 7) % values.size()];
    for (std::uint32_t chosen : {0x0u, 0xFFFFFFFFu, 0x12345678u, 0x80000001u, 0xAAAAAAAAu, 0x00F0F00Fu}) {
      SCOPED_TRACE(testing::Message() << N << " pins, chosen " << std::hex << chosen);
      std::vector<PinValue> expected(N);
      for (std::size_t c = 0; c < N; ++c) expected[c] = (chosen >> c & 1u) != 0 ? from[c] : PinValue{};
      Guarded to(N), same(from);
      TypeParam::template select<N>(to.pins(), from.data(), chosen);
      to.expect(expected, "from another array");
      TypeParam::template select<N>(same.pins(), same.pins(), chosen);
      same.expect(expected, "in place");
    }
  });
}

// Pins at one level or 0, bit by bit.
TYPED_TEST(PinMovesInEveryForm, LevelPinsAreTheLevelAndTheOthersZero) {
  forEachCount<TypeParam, Move::Level, 2, 4, 5, 8, 20, 32>([&]<std::size_t N>() {
    std::mt19937 random(N);
    std::vector<std::uint32_t> words = {0x0u, 0xFFFFFFFFu, 0x80000001u, 0xAAAAAAAAu, 0x55555555u};
    for (int i = 0; i < 300; ++i) words.push_back(static_cast<std::uint32_t>(random()));
    for (std::uint32_t chosen : words) {
      SCOPED_TRACE(testing::Message() << N << " pins, chosen " << std::hex << chosen);
      std::vector<PinValue> expected(N);
      for (std::size_t c = 0; c < N; ++c) expected[c] = (chosen >> c & 1u) != 0 ? kLevel : PinValue{};
      Guarded to(N);
      TypeParam::template level<N>(to.pins(), chosen);
      to.expect(expected, "the levels");
    }
  });
}

// The sets of held pins each table below tries: none (as is usual), all,
// each one alone, then random sets.
template <std::size_t N>
std::vector<std::uint32_t> heldSets(std::mt19937_64& random) {
  std::vector<std::uint32_t> sets = {0, frame::allPins<N>()};
  for (unsigned c = 0; c < N; ++c) sets.push_back(std::uint32_t{1} << c);
  for (int i = 0; i < 100; ++i) sets.push_back(static_cast<std::uint32_t>(random()) & frame::allPins<N>());
  return sets;
}

// Readings pass to the outputs and the kept slots but the held ones, whose
// outputs repeat what their slots keep.
TYPED_TEST(PinMovesInEveryForm, HeldPinsKeepTheirValues) {
  const auto values = encodings(200);
  forEachCount<TypeParam, Move::Pass, 2, 3, 4, 8, 16, 20, 32>([&]<std::size_t N>() {
    std::mt19937_64 random(N);
    for (std::uint32_t held : heldSets<N>(random)) {
      SCOPED_TRACE(testing::Message() << N << " pins, held " << std::hex << held);
      std::vector<PinValue> in(N), kept(N), passed(N);
      for (std::size_t c = 0; c < N; ++c) {
        in[c] = values[random() % values.size()];
        kept[c] = values[random() % values.size()];
        passed[c] = (held >> c & 1) != 0 ? kept[c] : in[c];
      }
      Guarded out(std::vector<PinValue>(N, frame::makePinValue(false, 1, 1))), k(kept);
      TypeParam::template pass<N>(out.pins(), in.data(), k.pins(), held);
      out.expect(passed, "the outputs");
      k.expect(passed, "the kept readings");
    }
  });
}

// Slots are kept where `keep` says, set to one value where `set` says
// (whether kept or not), and cleared elsewhere.
TYPED_TEST(PinMovesInEveryForm, KeptPinsStayAndSetPinsTakeTheValue) {
  const auto values = encodings(200);
  forEachCount<TypeParam, Move::KeepOrSet, 2, 3, 4, 8, 16, 20, 32>([&]<std::size_t N>() {
    std::mt19937_64 random(N);
    for (std::uint32_t keep : heldSets<N>(random)) {
      for (std::uint32_t set :
           {0u, frame::allPins<N>(), keep, static_cast<std::uint32_t>(random()) & frame::allPins<N>()}) {
        SCOPED_TRACE(testing::Message() << N << " pins, keep " << std::hex << keep << ", set " << set);
        const PinValue value = values[random() % values.size()];
        std::vector<PinValue> pins(N), expected(N);
        for (std::size_t c = 0; c < N; ++c) {
          pins[c] = values[random() % values.size()];
          expected[c] = (set >> c & 1) != 0 ? value : (keep >> c & 1) != 0 ? pins[c] : PinValue{};
        }
        Guarded k(pins);
        TypeParam::template keepOrSet<N>(k.pins(), keep, set, value);
        k.expect(expected, "the slots");
      }
    }
  });
}

// The definition of notBelowMask: the FPU's quiet comparison of each pin
// with the limit, which nothing unordered passes.
std::uint32_t notBelowByTheFpu(const std::vector<PinValue>& pins, const PinValue& limit) {
  std::uint32_t mask = 0;
  for (std::size_t c = 0; c < pins.size(); ++c)
    mask |= static_cast<std::uint32_t>(!std::isless(ld(pins[c]), ld(limit))) << c;
  return mask;
}

// Limits of several exponents whose top words decide: 320, 0.75, 65535,
// 2^-20 and 2^40.
constexpr PinValue kLimits[] = {
    frame::fromInt32(320), frame::makePinValue(false, 0x3FFE, 0xC000000000000000u), frame::fromInt32(65535),
    frame::makePinValue(false, 0x3FFF - 20, 1ull << 63), frame::makePinValue(false, 0x3FFF + 40, 1ull << 63)};

template <class Form, std::size_t N, PinValue Limit>
void checkClassification(const std::vector<PinValue>& values) {
  const long double l = ld(Limit);
  // One pin in four the limit, a neighbour of it or its negation.
  const PinValue near[] = {Limit, pv(std::nextafter(l, 0.0L)), pv(std::nextafter(l, 2 * l)), pv(-l)};
  std::mt19937_64 random(N);
  std::vector<PinValue> pins(N);
  for (std::size_t round = 0; round < 4000; ++round) {
    for (auto& p : pins) p = random() % 4 == 0 ? near[random() % 4] : values[random() % values.size()];
    const std::uint32_t mask = Form::template classify<N, Limit>(pins.data());
    ASSERT_EQ(mask, notBelowByTheFpu(pins, Limit))
        << N << " pins, limit " << static_cast<double>(l) << ", round " << round;
  }
}

// Against each limit, with the limit, its neighbours and its negation among
// the values: exactly the FPU's answers.
TYPED_TEST(PinMovesInEveryForm, ClassificationAgainstALimitIsTheComparisonsOwn) {
  const auto values = encodings(20000);
  forEachCount<TypeParam, Move::Classify, 1, 3, 4, 5, 8, 16, 20, 32>([&]<std::size_t N>() {
    [&]<std::size_t... L>(std::index_sequence<L...>) {
      (checkClassification<TypeParam, N, kLimits[L]>(values), ...);
    }
    (std::make_index_sequence<std::size(kLimits)>());
  });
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

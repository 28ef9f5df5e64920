/*
 * Tests a block library DLL against the rules its host relies on, and says in words why a file
 * cannot be such a library. Each check takes only a path and loads the DLL for itself, most of
 * them through a Session that also puts a simulated clock in place. The arrays handed to the
 * library are filled with sentinels beforehand, so a slot that has changed shows where it wrote.
 * Breaches of the calling convention collect in lib.breaches while calls are made, and the checks
 * that care read the first one afterwards.
 */
#include "host/validate.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "frame/pin.h"
#include "host/block_library.h"
#include "host/pe_image.h"
#include "host/sim_clock.h"
#include "host/special_values.h"

namespace host {
namespace {

using frame::PinValue;

constexpr std::uint16_t kDefaultControlWord = 0x037F;
constexpr std::uint16_t kTrappingControlWord = 0x1332;  // invalid, zero-divide, overflow unmasked
constexpr std::size_t kUserSlots = kUserSlotsGiven;

// A pin array whose slots each start with a sentinel of their own, so that even a sentinel copied
// from one slot to another shows as a write. Checks make it kGuardSlots longer than the pin count,
// to catch writes past the end.
struct Array {
  std::vector<PinValue> slots;
  explicit Array(std::size_t n) : slots(n) {
    for (std::size_t i = 0; i < n; ++i) slots[i] = guardValue(i);
  }
  void* data() { return slots.data(); }
  // The slots from `first` on that no longer hold their sentinel.
  std::vector<std::size_t> written(std::size_t first = 0) const {
    std::vector<std::size_t> w;
    for (std::size_t i = first; i < slots.size(); ++i)
      if (slots[i] != guardValue(i)) w.push_back(i);
    return w;
  }
};

// Joins neighbouring slots: {0, 1, 2, 5} gives "0-2, 5". Needs the slots ascending and without
// duplicates, since a run goes on only while the next slot is exactly one higher.
std::string ranges(const std::vector<std::size_t>& slots) {
  std::string s;
  for (std::size_t i = 0; i < slots.size();) {
    std::size_t j = i;
    while (j + 1 < slots.size() && slots[j + 1] == slots[j] + 1) ++j;
    if (!s.empty()) s += ", ";
    s += std::to_string(slots[i]);
    if (j > i) s += "-" + std::to_string(slots[j]);
    i = j + 1;
  }
  return s.empty() ? "none" : s;
}

// A loaded library with its counts, and the simulated clock in place of
// GetLocalTime where it imports it, so that runs repeat exactly.
struct Session {
  // Declared before the clock, so it is destroyed after it: the module is still loaded when the
  // clock goes.
  BlockLibrary lib;
  SimulatedClock clock;
  std::uint8_t inputs = 0, outputs = 0;
  std::string error;
  // The time last given to the clock. instancesCheck sets it back to replay the same times.
  std::int32_t ms = 36'000'000;

  // When loading fails, `error` is set and the counts stay 0; every check looks at `error` before
  // it makes a call.
  explicit Session(const std::string& path) {
    if (!lib.load(path, error)) return;
    clock.install(lib.module());
    clock.set(ms, 3);
    inputs = lib.numInputs();
    outputs = lib.numOutputs();
    lib.breaches.clear();  // the convention check judges these calls
  }
  // Comes before the call that is to see the new time; the clock stands still in between.
  void tick() { clock.set(ms += 250, 3); }
};

const std::vector<PinValue>& specialValues() { return special::all(); }

// Ordinary readings that change from cycle to cycle.
PinValue ordinary(std::size_t cycle, std::size_t pin, int seed) {
  // k runs from 0 to 10; up to 7 it is the reading itself, while 8, 9 and 10 give 380, 390 and
  // 400. Cycle 1, pin 1, seed 0 gives k = 10, so 400. As 7 and 11 share no factor, a pin changes
  // on every cycle and goes through all eleven readings before it repeats.
  const int k = static_cast<int>((cycle * 7 + pin * 3 + static_cast<std::size_t>(seed)) % 11);
  return frame::fromInt32(k < 8 ? k : 300 + 10 * k);
}

std::string firstBreach(const BlockLibrary& lib) { return lib.breaches.empty() ? "" : lib.breaches.front(); }

// Reads the export table from the file first and loads the DLL only when the table is right.
// Problems with the table are gathered into one message, so a single run shows them all.
CheckOutcome exportsCheck(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  PeImage image;
  if (!readFile(path, bytes, error) || !parsePeImage(bytes, image, error)) return {false, error};
  std::string problems;
  auto add = [&](const std::string& p) { problems += (problems.empty() ? "" : "; ") + p; };
  for (const auto& e : kExports) {
    const auto found = std::find_if(image.exports.begin(), image.exports.end(),
                                    [&](const PeExport& x) { return x.name == e.name; });
    if (found == image.exports.end())
      add(std::string("lacks ") + e.name);
    else if (found->ordinal != e.ordinal)
      add(std::string(e.name) + " is at ordinal " + std::to_string(found->ordinal) + ", not " +
          std::to_string(e.ordinal));
  }
  for (const auto& x : image.exports) {
    // The seven at another ordinal are reported above.
    const bool known =
        std::any_of(kExports.begin(), kExports.end(), [&](const ExportInfo& e) { return x.name == e.name; });
    if (!known)
      add("also exports " + (x.name.empty() ? std::string("ordinal ") + std::to_string(x.ordinal) : x.name));
  }
  if (!problems.empty()) return {false, problems};
  BlockLibrary lib;
  if (!lib.load(path, error)) return {false, error};
  // Asks the Windows loader as well: each ordinal must lead to the same address that the library
  // object holds for that export. The cast needs kExports to be in the order of the Export
  // enumeration.
  for (std::size_t i = 0; i < kExports.size(); ++i)
    if (reinterpret_cast<const void*>(GetProcAddress(lib.module(), MAKEINTRESOURCEA(kExports[i].ordinal))) !=
        lib.address(static_cast<Export>(i)))
      return {false,
              std::string("ordinal ") + std::to_string(kExports[i].ordinal) + " is not " + kExports[i].name};
  return {true, "the seven exports at their ordinals, nothing else"};
}

// Loading and unloading the library run with the thread's x87 environment
// as a host may have it, and leave it as it was.
CheckOutcome loadingCheck(const std::string& path) {
  FpuEnvironment before, loaded, unloaded;
  const std::uint16_t controlWord = kTrappingControlWord;
  // fnclex comes first, because an exception flag left set would trap once fldcw unmasks it.
  // fnstenv masks all exceptions after it stores the environment, so fldenv puts the stored one
  // back.
  asm volatile("fnclex\n\tfldcw %1\n\tfnstenv %0\n\tfldenv %0" : "=m"(before) : "m"(controlWord) : "memory");
  std::string error;
  {
    // The block ends the library's life, so that the snapshot after it is taken once the DLL is
    // unloaded.
    BlockLibrary lib;
    if (!lib.load(path, error)) return {false, error};
    asm volatile("fnstenv %0\n\tfldenv %0" : "=m"(loaded) : : "memory");
  }
  asm volatile("fnstenv %0\n\tfldenv %0" : "=m"(unloaded) : : "memory");
  const std::uint16_t restore = kDefaultControlWord;
  asm volatile("fnclex\n\tfldcw %0" : : "m"(restore) : "memory");
  auto same = [&](const FpuEnvironment& e) {
    // 0x38FF keeps the exception flags, the stack fault and summary bits (0 to 7) and the stack
    // top (11 to 13). The condition codes are left out, since any x87 comparison may change them.
    return e.controlWord == before.controlWord && (e.statusWord & 0x38FF) == (before.statusWord & 0x38FF) &&
           e.tagWord == before.tagWord;
  };
  if (!same(loaded)) return {false, "loading changed the x87 control word, status or tag word"};
  if (!same(unloaded)) return {false, "unloading changed the x87 control word, status or tag word"};
  return {true, "loading and unloading keep the thread's x87 state"};
}

CheckOutcome countsCheck(const std::string& path) {
  Session s(path);
  if (!s.error.empty()) return {false, s.error};
  // Asks for both counts again and compares them with those the Session took at the start; a
  // result that is ok means go on.
  auto same = [&](const char* when) -> CheckOutcome {
    const std::uint8_t in = s.lib.numInputs(), out = s.lib.numOutputs();
    if (in != s.inputs || out != s.outputs)
      return {false, std::string("counts changed ") + when + ": " + std::to_string(in) + " inputs, " +
                         std::to_string(out) + " outputs, first " + std::to_string(s.inputs) + " and " +
                         std::to_string(s.outputs)};
    return {true, ""};
  };
  for (std::uint16_t cw : {kDefaultControlWord, kTrappingControlWord})
    for (std::uint32_t align : {0u, 4u, 8u, 12u}) {
      s.lib.settings.controlWord = cw;
      s.lib.settings.espModulo16 = align;
      if (auto r = same("with another stack alignment or control word"); !r.ok) return r;
    }
  // Back to the default settings, so that SimStart and Calculate below are judged for their effect
  // on the counts alone.
  s.lib.settings = CallSettings{};
  Array in(s.inputs + kGuardSlots), out(s.outputs + kGuardSlots), user(kUserSlots);
  s.lib.simStart(in.data(), out.data(), user.data());
  if (auto r = same("after SimStart"); !r.ok) return r;
  s.tick();
  s.lib.calculate(in.data(), out.data(), user.data());
  if (auto r = same("after Calculate"); !r.ok) return r;
  return {true, std::to_string(s.inputs) + " inputs, " + std::to_string(s.outputs) + " outputs"};
}

CheckOutcome namesCheck(const std::string& path) {
  Session s(path);
  if (!s.error.empty()) return {false, s.error};
  constexpr std::size_t kGuard = 64;
  // 64 guard bytes, the 256-byte name buffer, then 64 more guard bytes.
  std::uint8_t region[kGuard + 256 + kGuard], first[256];
  for (int side = 0; side < 2; ++side)
    for (std::uint32_t channel = 0; channel < 256; ++channel) {
      const std::string pin = std::string(side == 0 ? "input " : "output ") + std::to_string(channel);
      for (std::uint32_t variant = 0; variant < 4; ++variant) {
        s.lib.settings.espModulo16 = 4 * variant;
        // The low byte of the product is 0 for every variant, so the garbage lies only above the
        // channel number: variant 2 wraps around to 0x4B87CE00. Variant 0 has clean high bits and
        // gives the name the others are compared with.
        s.lib.settings.channelHighBits = variant == 0 ? 0 : 0xA5C3E700u * variant;
        std::memset(region, 0xCC, sizeof region);
        std::uint8_t* name = region + kGuard;
        side == 0 ? s.lib.inputName(channel, name) : s.lib.outputName(channel, name);
        for (std::size_t i = 0; i < kGuard; ++i)
          if (region[i] != 0xCC || region[kGuard + 256 + i] != 0xCC)
            return {false, pin + ": wrote outside its 256-byte buffer"};
        // A buffer left wholly as it was passes: the length byte is then only fill and says
        // nothing.
        bool untouched = true;
        for (std::size_t i = 0; i < 256; ++i) untouched &= name[i] == 0xCC;
        if (!untouched)
          for (std::size_t i = std::size_t{name[0]} + 1; i < 256; ++i)
            if (name[i] != 0xCC)
              return {false, pin + ": wrote byte " + std::to_string(i) + " past its length byte " +
                                 std::to_string(name[0])};
        if (variant == 0)
          std::memcpy(first, name, 256);
        else if (std::memcmp(first, name, 256) != 0)
          return {false,
                  pin + ": another name with garbage above the low byte of EAX or another stack alignment"};
      }
    }
  if (auto b = firstBreach(s.lib); !b.empty()) return {false, b};
  return {true, "channels 0 to 255 on both sides"};
}

// Runs a block instance through SimStart and `cycles` Calculates; returns
// the outputs of every cycle.
std::vector<PinValue> run(Session& s, Array& in, Array& out, Array& user, std::size_t cycles, int seed,
                          const std::vector<PinValue>* values = nullptr) {
  // With `values`, each pin starts one entry further on than the pin before it, so the pins see
  // different values in the same cycle, and over values->size() cycles each pin sees the whole
  // list. The list must not be empty.
  auto fill = [&](std::size_t cycle) {
    for (std::size_t p = 0; p < s.inputs; ++p)
      in.slots[p] = values ? (*values)[(cycle + p) % values->size()] : ordinary(cycle, p, seed);
  };
  fill(0);
  s.lib.simStart(in.data(), out.data(), user.data());
  std::vector<PinValue> trace;
  // Starts at cycle 0 again, so the first Calculate gets the same inputs as SimStart did.
  for (std::size_t c = 0; c < cycles; ++c) {
    fill(c);
    s.tick();
    s.lib.calculate(in.data(), out.data(), user.data());
    // Copies only the real outputs; the guard slots behind them stay out of the trace.
    trace.insert(trace.end(), out.slots.begin(), out.slots.begin() + s.outputs);
  }
  s.lib.simStop();
  return trace;
}

CheckOutcome conventionCheck(const std::string& path) {
  Session s(path);
  if (!s.error.empty()) return {false, s.error};
  Array in(s.inputs + kGuardSlots), out(s.outputs + kGuardSlots), user(kUserSlots);
  std::uint8_t name[256];
  for (std::uint16_t cw : {kDefaultControlWord, kTrappingControlWord})
    for (std::uint32_t align : {0u, 4u, 8u, 12u}) {
      s.lib.settings.controlWord = cw;
      s.lib.settings.espModulo16 = align;
      s.lib.settings.channelHighBits = 0x5A5A5A00u;
      s.lib.numInputs();
      s.lib.numOutputs();
      s.lib.inputName(0, name);
      s.lib.outputName(0, name);
      run(s, in, out, user, 3, 0);
      // run has already stopped the block with the default arguments; this further call passes
      // unusual ones, which must not upset the registers or the stack either.
      s.lib.simStop(0xFFFFFFFF, 0x00000001, 0x80000000);
      // Looked up after each combination, so that the message can name the stack alignment at
      // fault.
      if (auto b = firstBreach(s.lib); !b.empty())
        return {false, b + " (ESP mod 16 = " + std::to_string(align) + ")"};
    }
  return {true, "EBX, ESI, EDI, EBP, ESP and the x87 state kept by every export"};
}

// SimStart, then Calculate for eleven more cycles, on ordinary readings.
// After each call `after` is given the call's name and the inputs as they
// were before it, and returns a failure, or "" to go on.
template <class After>
std::string eachCall(Session& s, Array& in, Array& out, Array& user, After&& after) {
  for (std::size_t c = 0; c < 12; ++c) {
    for (std::size_t p = 0; p < s.inputs; ++p) in.slots[p] = ordinary(c, p, 0);
    // Copies the guard slots as well, so a comparison with it also finds a write past the last
    // input.
    const std::vector<PinValue> before = in.slots;
    s.tick();
    c == 0 ? s.lib.simStart(in.data(), out.data(), user.data())
           : s.lib.calculate(in.data(), out.data(), user.data());
    // Stops at the first failure, so the message names the call that caused it and not a later
    // one.
    if (std::string failure = after(c == 0 ? "SimStart" : "Calculate", before); !failure.empty())
      return failure;
  }
  return "";
}

CheckOutcome inputsCheck(const std::string& path) {
  Session s(path);
  if (!s.error.empty()) return {false, s.error};
  Array in(s.inputs + kGuardSlots), out(s.outputs + kGuardSlots), user(kUserSlots);
  const std::string failure =
      eachCall(s, in, out, user, [&](const char* call, const std::vector<PinValue>& before) {
        return in.slots != before ? std::string(call) + " wrote the input array" : std::string();
      });
  if (!failure.empty()) return {false, failure};
  return {true, "never written"};
}

CheckOutcome outputsCheck(const std::string& path) {
  Session s(path);
  if (!s.error.empty()) return {false, s.error};
  Array in(s.inputs + kGuardSlots), out(s.outputs + kGuardSlots), user(kUserSlots);
  const std::string failure = eachCall(s, in, out, user, [&](const char* call, const std::vector<PinValue>&) {
    // Starts at the first slot behind the outputs; what the library writes to the outputs
    // themselves does not matter here. With three outputs, slot 3 is the first that must keep its
    // sentinel.
    const auto past = out.written(s.outputs);
    return past.empty() ? std::string()
                        : std::string(call) + " wrote output slot(s) " + ranges(past) +
                              ", past the last output " + std::to_string(s.outputs - 1);
  });
  if (!failure.empty()) return {false, failure};
  return {true, "nothing written past output " + std::to_string(s.outputs - 1)};
}

CheckOutcome specialValuesCheck(const std::string& path) {
  Session s(path);
  if (!s.error.empty()) return {false, s.error};
  s.lib.settings.controlWord = kTrappingControlWord;
  const auto& specials = specialValues();
  for (std::uint16_t flags : {0x00, 0x22}) {
    s.lib.settings.presetFlags = flags;
    for (const PinValue& v : specials) {
      // Fresh arrays for each value, so that nothing one special value left in the user slots
      // reaches the run of the next.
      Array in(s.inputs + kGuardSlots), out(s.outputs + kGuardSlots), user(kUserSlots);
      const std::vector<PinValue> one{v};
      run(s, in, out, user, 3, 0, &one);
    }
    Array in(s.inputs + kGuardSlots), out(s.outputs + kGuardSlots), user(kUserSlots);
    // After each value alone on all inputs, the whole list at once, so that different special
    // values meet in the same call.
    run(s, in, out, user, specials.size(), 0, &specials);
  }
  if (auto b = firstBreach(s.lib); !b.empty()) return {false, b};
  return {true, "no trap and the x87 state kept, control word 0x1332"};
}

CheckOutcome instancesCheck(const std::string& path) {
  Session s(path);
  if (!s.error.empty()) return {false, s.error};
  const std::int32_t start = s.ms;
  Array inA(s.inputs + kGuardSlots), outA(s.outputs + kGuardSlots), userA(kUserSlots);
  const auto aloneA = run(s, inA, outA, userA, 12, 1);
  // Sets the time back, so that the first tick of the next run gives start + 250 again and each
  // Calculate sees the time its counterpart saw.
  s.ms = start;
  Array inB(s.inputs + kGuardSlots), outB(s.outputs + kGuardSlots), userB(kUserSlots);
  const auto aloneB = run(s, inB, outB, userB, 12, 5);
  // Interleaved, each with fresh arrays, on the same clock as alone.
  Array a1(s.inputs + kGuardSlots), a2(s.outputs + kGuardSlots), a3(kUserSlots);
  Array b1(s.inputs + kGuardSlots), b2(s.outputs + kGuardSlots), b3(kUserSlots);
  std::vector<PinValue> traceA, traceB;
  s.ms = start;
  for (std::size_t p = 0; p < s.inputs; ++p) a1.slots[p] = ordinary(0, p, 1), b1.slots[p] = ordinary(0, p, 5);
  // Both instances start before either calculates, so state kept in the library itself rather than
  // in the arrays would be overwritten by the second start and show in the traces.
  s.lib.simStart(a1.data(), a2.data(), a3.data());
  s.lib.simStart(b1.data(), b2.data(), b3.data());
  for (std::size_t c = 0; c < 12; ++c) {
    for (std::size_t p = 0; p < s.inputs; ++p)
      a1.slots[p] = ordinary(c, p, 1), b1.slots[p] = ordinary(c, p, 5);
    // One tick for both instances: a tick each would make the clock run twice as fast as it did
    // for either alone.
    s.tick();
    s.lib.calculate(a1.data(), a2.data(), a3.data());
    s.lib.calculate(b1.data(), b2.data(), b3.data());
    traceA.insert(traceA.end(), a2.slots.begin(), a2.slots.begin() + s.outputs);
    traceB.insert(traceB.end(), b2.slots.begin(), b2.slots.begin() + s.outputs);
  }
  if (traceA != aloneA || traceB != aloneB)
    return {false, "an instance's outputs change when another instance runs beside it"};
  return {true, "two instances run side by side as each alone"};
}

// Only reports: it fails when the library cannot be loaded, whatever slots are touched.
CheckOutcome userSlotsCheck(const std::string& path) {
  std::vector<std::size_t> touched;
  std::string error;
  if (!touchedUserSlots(path, touched, error)) return {false, error};
  return {true, "touches user slots " + ranges(touched)};
}

}  // namespace

// Runs the block once on ordinary readings and once on special values, as either may reach code
// that the other does not, and gives the union of the slots written. On failure `touched` is left
// as it was.
bool touchedUserSlots(const std::string& path, std::vector<std::size_t>& touched, std::string& error) {
  Session s(path);
  if (!s.error.empty()) {
    error = s.error;
    return false;
  }
  Array in(s.inputs + kGuardSlots), out(s.outputs + kGuardSlots), user(kUserSlots);
  run(s, in, out, user, 12, 0);
  touched = user.written();
  // A second array with its sentinels intact, since the first already holds what the ordinary run
  // wrote.
  Array user2(kUserSlots);
  run(s, in, out, user2, specialValues().size(), 0, &specialValues());
  for (std::size_t slot : user2.written()) touched.push_back(slot);
  // Slots written in both runs are in the list twice; ranges needs them in order and once each.
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  return true;
}

std::string slotRanges(const std::vector<std::size_t>& slots) { return ranges(slots); }

PinValue guardValue(std::size_t slot) {
  // The constant's low 16 bits are 0 and take the slot number, so sentinels differ for slots below
  // 65536: slot 5 gives a significand of 0xC3C3C3C3C3C30005. The value is an ordinary finite
  // number, about -0.76, so a library that reads such a slot meets no NaN or infinity.
  return frame::makePinValue(true, 0x3FFE, 0xC3C3C3C3C3C30000u | slot);
}

const std::vector<ConformanceCheck>& conformanceChecks() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const std::vector<ConformanceCheck> checks = {
      {"exports", "the seven exports by name and ordinal", exportsCheck},
      {"loading", "loading leaves the thread's x87 state as it was", loadingCheck},
      {"counts", "pin counts that stay the same", countsCheck},
      {"names", "names within their buffer with a correct length byte", namesCheck},
      {"convention", "registers, stack and FPU state kept by every export", conventionCheck},
      {"inputs", "the input array never written", inputsCheck},
      {"outputs", "nothing written past the outputs", outputsCheck},
      {"special-values", "no trap on special values with exceptions unmasked", specialValuesCheck},
      {"instances", "two instances that do not influence each other", instancesCheck},
      {"user-slots", "the user slots the library touches", userSlotsCheck},
  };
  return checks;
}

// Gives "" for a file that will do. It only parses the file and never loads it, so it can also
// describe DLLs for other processors, which this process could not load.
std::string describeUnfitLibrary(const std::string& path, bool needExports, PeImage* tables) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!readFile(path, bytes, error)) return error;
  PeImage own;
  // With `tables` given, the parsed image goes straight to the caller, who need not read the file
  // again.
  PeImage& image = tables ? *tables : own;
  if (!parsePeImage(bytes, image, error)) return path + ": " + error;
  static const std::map<std::uint16_t, const char*> machines = {
      {0x8664, "x86-64"}, {0xAA64, "ARM64"}, {0x1C4, "ARM"}, {0x200, "Itanium"}};
  // The processor is judged before the file's kind and its exports, so the message names the most
  // basic obstacle.
  if (image.machine != 0x14C) {
    const auto m = machines.find(image.machine);
    return path + ": a Windows " + (image.isDll ? "DLL" : "program") + " for " +
           (m != machines.end() ? m->second : "another processor") + ", not a 32-bit x86 DLL";
  }
  if (!image.isDll) return path + ": a 32-bit Windows program, not a DLL";
  if (!needExports) return "";
  std::string missing;
  // Looks at names only; a wrong ordinal or an additional export is a matter for exportsCheck.
  for (const auto& e : kExports)
    if (std::none_of(image.exports.begin(), image.exports.end(),
                     [&](const PeExport& x) { return x.name == e.name; }))
      missing += std::string(missing.empty() ? "" : ", ") + e.name;
  if (!missing.empty()) return path + ": a 32-bit Windows DLL that lacks the export(s) " + missing;
  return "";
}

}  // namespace host

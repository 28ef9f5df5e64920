// What the file and the loader show of a library: its exports, what
// loading it does to the thread, its counts and its pin names.
#include <algorithm>
#include <cstring>

#include "host/checks/groups.h"
#include "host/checks/subject.h"
#include "host/library/exports.h"
#include "host/library/pe_image.h"
#include "host/library/register_call.h"
#include "host/text/messages.h"

namespace host::checks {

using library::Export;
using library::ExportInfo;
using library::kExports;

Outcome exportsCheck(const std::string& path, const Parameters&) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  library::PeImage image;
  if (!library::readLibraryFile(path, bytes, error) || !library::parsePeImage(bytes, image, error))
    return {false, error};
  std::string problems;
  auto add = [&](const std::string& p) { problems += (problems.empty() ? "" : "; ") + p; };
  for (const std::string& name : library::missingExports(image)) add("lacks " + name);
  for (const ExportInfo& e : kExports) {
    const auto found = std::find_if(image.exports.begin(), image.exports.end(),
                                    [&](const library::PeExport& x) { return x.name == e.name; });
    if (found != image.exports.end() && found->ordinal != e.ordinal)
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
  library::BlockLibrary lib;
  if (!lib.load(path, error)) return {false, error};
  for (std::size_t i = 0; i < kExports.size(); ++i)
    if (reinterpret_cast<const void*>(GetProcAddress(lib.module(), MAKEINTRESOURCEA(kExports[i].ordinal))) !=
        lib.address(static_cast<Export>(i)))
      return {false,
              std::string("ordinal ") + std::to_string(kExports[i].ordinal) + " is not " + kExports[i].name};
  return {true, "the seven exports at their ordinals, nothing else"};
}

// The x87 environment and MXCSR of the thread, as FNSTENV and STMXCSR give them.
struct FpuState {
  library::FpuEnvironment x87;
  std::uint32_t mxcsr = 0;
};

FpuState fpuState() {
  FpuState f;
  asm volatile("fnstenv %0\n\tfldenv %0" : "=m"(f.x87) : : "memory");
  if (library::processorHasSse()) asm volatile("stmxcsr %0" : "=m"(f.mxcsr));
  return f;
}

// What changed between two states: "" when nothing the thread relies on did.
std::string fpuChange(const FpuState& before, const FpuState& after) {
  std::string what;
  auto add = [&](const char* part) { what += (what.empty() ? "" : ", ") + std::string(part); };
  if (after.x87.controlWord != before.x87.controlWord) add("the x87 control word");
  if ((after.x87.statusWord & 0x38FF) != (before.x87.statusWord & 0x38FF)) add("the x87 status word");
  if (after.x87.tagWord != before.x87.tagWord) add("the x87 tag word");
  if (after.mxcsr != before.mxcsr) add("MXCSR");
  return what;
}

// Loading and unloading the library run with the thread's x87 environment
// and MXCSR as a host may have them, and leave them as they were.
Outcome loadingCheck(const std::string& path, const Parameters&) {
  const std::uint16_t controlWord = kTrappingControlWord;
  // Round toward zero and flush to zero: a loader that resets MXCSR shows too.
  const std::uint32_t mxcsr = 0xFF80;
  asm volatile("fnclex\n\tfldcw %0" : : "m"(controlWord) : "memory");
  if (library::processorHasSse()) asm volatile("ldmxcsr %0" : : "m"(mxcsr));
  const FpuState before = fpuState();
  std::string error, loaded, unloaded;
  {
    library::BlockLibrary lib;
    if (!lib.load(path, error)) return {false, error};
    loaded = fpuChange(before, fpuState());
    lib.unload();
    unloaded = fpuChange(before, fpuState());
  }
  const std::uint16_t restore = kDefaultControlWord;
  const std::uint32_t restoreMxcsr = 0x1F80;
  asm volatile("fninit\n\tfldcw %0" : : "m"(restore) : "memory");
  if (library::processorHasSse()) asm volatile("ldmxcsr %0" : : "m"(restoreMxcsr));
  if (!loaded.empty()) return {false, "loading changed " + loaded};
  if (!unloaded.empty()) return {false, "unloading changed " + unloaded};
  return {true, "loading and unloading keep the thread's x87 state and MXCSR"};
}

Outcome countsCheck(const std::string& path, const Parameters&) {
  Subject s(path);
  if (!s.loaded()) return {false, s.error};
  auto same = [&](const std::string& when) -> Outcome {
    const std::uint8_t in = s.lib.numInputs(), out = s.lib.numOutputs();
    if (in != s.inputs || out != s.outputs)
      return {false, "counts changed " + when + ": " + text::pinCounts(in, out) + ", first " +
                         text::pinCounts(s.inputs, s.outputs)};
    return {true, ""};
  };
  for (std::uint16_t cw : {kDefaultControlWord, kTrappingControlWord})
    for (std::uint32_t align : {0u, 4u, 8u, 12u}) {
      s.lib.settings.controlWord = cw;
      s.lib.settings.espModulo16 = align;
      if (auto r = same("with another stack alignment or control word"); !r.ok) return r;
    }
  s.lib.settings = library::CallSettings{};
  library::Instance x = s.instance();
  s.lib.simStart(x.in.data(), x.out.data(), x.user.data());
  if (auto r = same("after SimStart"); !r.ok) return r;
  // The counts are constants: the same after any number of calls.
  for (int c = 1; c <= 40; ++c) {
    for (std::size_t p = 0; p < s.inputs; ++p) x.in[p] = ordinary(static_cast<std::size_t>(c), p, 0);
    s.tick();
    s.lib.calculate(x.in.data(), x.out.data(), x.user.data());
    if (auto r = same("after " + text::counted(static_cast<std::size_t>(c), "Calculate")); !r.ok) return r;
  }
  return {true, text::pinCounts(s.inputs, s.outputs)};
}

// A name is its length byte and that many characters, in a buffer of 256
// bytes: nothing is written before the buffer or after the characters (a
// write past its end faults), the length covers only bytes the library
// wrote (the buffer is filled with two patterns in turn, and the name must
// not change), and the name does not depend on the bits above the channel
// index or on the stack's alignment.
Outcome namesCheck(const std::string& path, const Parameters&) {
  Subject s(path);
  if (!s.loaded()) return {false, s.error};
  library::GuardedName name;
  std::uint8_t first[256];
  bool firstUntouched = false;
  for (int side = 0; side < 2; ++side)
    for (std::uint32_t channel = 0; channel < 256; ++channel) {
      const std::string pin = std::string(side == 0 ? "InputName " : "OutputName ") + std::to_string(channel);
      for (std::uint32_t variant = 0; variant < 5; ++variant) {
        s.lib.settings.espModulo16 = 4 * (variant % 4);
        s.lib.settings.channelHighBits = variant == 0 ? 0 : 0xA5C3E700u * variant;
        const std::uint8_t fill = variant == 4 ? 0x33 : 0xCC;
        name.reset(fill);
        std::uint8_t* buffer = name.data();
        side == 0 ? s.lib.inputName(channel, buffer) : s.lib.outputName(channel, buffer);
        if (!name.guardIntact()) return {false, pin + ": wrote before its 256-byte buffer"};
        bool untouched = true;
        for (std::size_t i = 0; i < 256; ++i) untouched &= buffer[i] == fill;
        if (!untouched)
          for (std::size_t i = std::size_t{buffer[0]} + 1; i < 256; ++i)
            if (buffer[i] != fill)
              return {false, pin + ": wrote byte " + std::to_string(i) + " past its length byte " +
                                 std::to_string(buffer[0])};
        if (variant == 0) {
          std::memcpy(first, buffer, 256);
          firstUntouched = untouched;
          continue;
        }
        // The same name (or the buffer left alone) whatever it held.
        if (untouched && firstUntouched) continue;
        if (untouched == firstUntouched && std::memcmp(first, buffer, std::size_t{first[0]} + 1) == 0)
          continue;
        if (variant == 4 && !untouched && !firstUntouched && first[0] == buffer[0]) {
          std::size_t i = 1;
          while (i <= first[0] && first[i] == buffer[i]) ++i;
          return {false, pin + ": its length byte " + std::to_string(first[0]) +
                             " covers bytes it did not write (from byte " + std::to_string(i) +
                             " on, the name is what the buffer held)"};
        }
        return {false,
                pin +
                    ": another name with garbage above the low byte of EAX, another stack alignment or "
                    "another buffer"};
      }
    }
  if (auto b = s.firstBreach(); !b.empty()) return {false, b};
  return {true, "channels 0 to 255 on both sides"};
}

}  // namespace host::checks

// What the file and the loader show of a library: its exports, what
// loading it does to the thread, its counts and its pin names.
#include <algorithm>
#include <cstring>

#include "host/checks/groups.h"
#include "host/checks/subject.h"
#include "host/library/exports.h"
#include "host/library/pe_image.h"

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

// Loading and unloading the library run with the thread's x87 environment
// as a host may have it, and leave it as it was.
Outcome loadingCheck(const std::string& path, const Parameters&) {
  library::FpuEnvironment before, loaded, unloaded;
  const std::uint16_t controlWord = kTrappingControlWord;
  asm volatile("fnclex\n\tfldcw %1\n\tfnstenv %0\n\tfldenv %0" : "=m"(before) : "m"(controlWord) : "memory");
  std::string error;
  {
    library::BlockLibrary lib;
    if (!lib.load(path, error)) return {false, error};
    asm volatile("fnstenv %0\n\tfldenv %0" : "=m"(loaded) : : "memory");
  }
  asm volatile("fnstenv %0\n\tfldenv %0" : "=m"(unloaded) : : "memory");
  const std::uint16_t restore = kDefaultControlWord;
  asm volatile("fnclex\n\tfldcw %0" : : "m"(restore) : "memory");
  auto same = [&](const library::FpuEnvironment& e) {
    return e.controlWord == before.controlWord && (e.statusWord & 0x38FF) == (before.statusWord & 0x38FF) &&
           e.tagWord == before.tagWord;
  };
  if (!same(loaded)) return {false, "loading changed the x87 control word, status or tag word"};
  if (!same(unloaded)) return {false, "unloading changed the x87 control word, status or tag word"};
  return {true, "loading and unloading keep the thread's x87 state"};
}

Outcome countsCheck(const std::string& path, const Parameters&) {
  Subject s(path);
  if (!s.loaded()) return {false, s.error};
  auto same = [&](const char* when) -> Outcome {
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
  s.lib.settings = library::CallSettings{};
  library::Instance x = s.instance();
  s.lib.simStart(x.in.data(), x.out.data(), x.user.data());
  if (auto r = same("after SimStart"); !r.ok) return r;
  s.tick();
  s.lib.calculate(x.in.data(), x.out.data(), x.user.data());
  if (auto r = same("after Calculate"); !r.ok) return r;
  return {true, std::to_string(s.inputs) + " inputs, " + std::to_string(s.outputs) + " outputs"};
}

Outcome namesCheck(const std::string& path, const Parameters&) {
  Subject s(path);
  if (!s.loaded()) return {false, s.error};
  constexpr std::size_t kGuard = 64;
  std::uint8_t region[kGuard + 256 + kGuard], first[256];
  for (int side = 0; side < 2; ++side)
    for (std::uint32_t channel = 0; channel < 256; ++channel) {
      const std::string pin = std::string(side == 0 ? "input " : "output ") + std::to_string(channel);
      for (std::uint32_t variant = 0; variant < 4; ++variant) {
        s.lib.settings.espModulo16 = 4 * variant;
        s.lib.settings.channelHighBits = variant == 0 ? 0 : 0xA5C3E700u * variant;
        std::memset(region, 0xCC, sizeof region);
        std::uint8_t* name = region + kGuard;
        side == 0 ? s.lib.inputName(channel, name) : s.lib.outputName(channel, name);
        for (std::size_t i = 0; i < kGuard; ++i)
          if (region[i] != 0xCC || region[kGuard + 256 + i] != 0xCC)
            return {false, pin + ": wrote outside its 256-byte buffer"};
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
  if (auto b = s.firstBreach(); !b.empty()) return {false, b};
  return {true, "channels 0 to 255 on both sides"};
}

}  // namespace host::checks

// What the file and the loader show of a library: its exports, what
// loading it does to the thread, its counts and its pin names.
#include <algorithm>
#include <cstring>
#include <set>

#include "host/checks/groups.h"
#include "host/checks/subject.h"
#include "host/library/exports.h"
#include "host/library/pe_image.h"
#include "host/library/register_call.h"
#include "host/text/messages.h"
#include "host/text/time_column.h"
#include "host/text/utf.h"

namespace host::checks {

using library::Export;
using library::ExportInfo;
using library::kExports;

Outcome exportsCheck(Subject& s, const std::string& path, const Parameters& p) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  library::PeImage image;
  if (!library::readLibraryFile(path, bytes, error) || !library::parsePeImage(bytes, image, error))
    return Outcome::failed(error);
  std::string problems;
  auto add = [&](const std::string& what) { problems += (problems.empty() ? "" : "; ") + what; };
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
      add("also exports " + (x.name.empty() ? std::string("ordinal ") + std::to_string(x.ordinal)
                                            : text::quoteField(text::cp1252ToUtf8(x.name), 255)));
  }
  if (!problems.empty()) return Outcome::failed(problems);
  // What the loader hands a host for each ordinal, which DllMain could
  // have changed in memory.
  if (auto f = s.open(path, p.callSeconds)) return Outcome::failed(f->message);
  for (std::size_t i = 0; i < kExports.size(); ++i)
    if (s.lib->byOrdinal(kExports[i].ordinal) != s.lib->address(static_cast<Export>(i)))
      return Outcome::failed(std::string("ordinal ") + std::to_string(kExports[i].ordinal) + " is not " +
                             kExports[i].name);
  return Outcome::passed("the seven exports at their ordinals, nothing else");
}

namespace {

// What changed of the thread's FPU between what a call was given and what
// it left: "" when nothing the thread relies on did.
std::string fpuChange(const library::ThreadState& before, const library::ThreadState& after, bool hasMxcsr) {
  std::string what;
  auto add = [&](const char* part) { what += (what.empty() ? "" : ", ") + std::string(part); };
  if ((after.controlWord & library::kComparedControlBits) !=
      (before.controlWord & library::kComparedControlBits))
    add("the x87 control word");
  if ((after.statusWord & library::kComparedStatusBits) != (before.statusWord & library::kComparedStatusBits))
    add("the x87 status word");
  if (after.tagWord != before.tagWord) add("the x87 tag word");
  if (hasMxcsr && after.mxcsr != before.mxcsr) add("MXCSR");
  return what;
}

}  // namespace

// Loading and unloading the library run with the thread's x87 environment
// and MXCSR as a host may have them, and leave them as they were.
Outcome loadingCheck(Subject& s, const std::string& path, const Parameters& p) {
  // Round toward zero and flush to zero: a loader that resets MXCSR shows too.
  constexpr std::uint32_t kMxcsr = 0xFF80;
  if (auto f = s.open(path, p.callSeconds, library::kTrappingControlWord, kMxcsr))
    return Outcome::failed(f->message);
  const bool sse = library::processorHasSse();
  if (const std::string loaded = fpuChange(s.lib->loading().before, s.lib->loading().after, sse);
      !loaded.empty())
    return Outcome::failed("loading changed " + loaded);
  s.lib->unload(library::kTrappingControlWord, kMxcsr);
  if (const std::string unloaded = fpuChange(s.lib->unloading().before, s.lib->unloading().after, sse);
      !unloaded.empty())
    return Outcome::failed("unloading changed " + unloaded);
  return Outcome::passed("loading and unloading keep the thread's x87 state and MXCSR");
}

Outcome countsCheck(Subject& s, const std::string& path, const Parameters& p) {
  if (auto f = s.open(path, p.callSeconds)) return Outcome::failed(f->message);
  auto same = [&](const std::string& when) -> std::optional<Outcome> {
    const std::uint8_t in = s.lib->numInputs(), out = s.lib->numOutputs();
    if (in != s.inputs || out != s.outputs)
      return Outcome::failed("counts changed " + when + ": " + text::pinCounts(in, out) + ", first " +
                             text::pinCounts(s.inputs, s.outputs));
    return std::nullopt;
  };
  for (std::uint16_t cw : {library::kDefaultControlWord, library::kTrappingControlWord})
    for (std::uint32_t align : {0u, 4u, 8u, 12u}) {
      s.lib->settings.controlWord = cw;
      s.lib->settings.espModulo16 = align;
      if (auto r = same("with another stack alignment or control word")) return *r;
    }
  s.lib->settings = library::CallSettings{};
  child::RemoteInstance x = s.instance();
  s.lib->simStart(x);
  if (auto r = same("after SimStart")) return *r;
  // The counts are constants: the same after any number of calls.
  for (int c = 1; c <= 40; ++c) {
    for (std::size_t i = 0; i < s.inputs; ++i) x.in[i] = ordinary(static_cast<std::size_t>(c), i, 0);
    s.tick();
    s.lib->calculate(x);
    if (auto r = same("after " + text::counted(static_cast<std::size_t>(c), "Calculate"))) return *r;
  }
  return Outcome::passed(text::pinCounts(s.inputs, s.outputs));
}

namespace {

// What a host needs of the names on one side: each shown as it is (no
// control character), none empty or blank, no two alike, and no input
// named as a scenario's time column.
std::optional<std::string> nameProblem(const std::vector<std::string>& names, bool inputs) {
  const char* side = inputs ? "input" : "output";
  std::set<std::string> seen;
  for (std::size_t c = 0; c < names.size(); ++c) {
    const std::string& n = names[c];
    const std::string pin = std::string(side) + " " + std::to_string(c);
    if (n.find_first_not_of(' ') == std::string::npos)
      return pin + " has " + (n.empty() ? "an empty name" : "a name of blanks only") +
             ", which a host cannot show";
    if (text::hasControlCharacter(n))
      return pin + " is named " + text::quoteField(n, 255) + ", with a control character a host would obey";
    if (!seen.insert(n).second)
      return pin + " is named " + text::quoteField(n, 255) + " as an " + side +
             " before it: a host cannot tell them apart";
    if (inputs && text::isTimeColumnName(n))
      return pin + " is named " + text::quoteField(n, 255) + ", the name of a scenario's time column";
  }
  return std::nullopt;
}

}  // namespace

// A name is its length byte and that many characters, in a buffer of 256
// bytes: nothing is written before the buffer or after the characters (a
// write past its end faults), the length covers only bytes the library
// wrote (the buffer is filled with two patterns in turn, and the name must
// not change), and the name does not depend on the bits above the channel
// index or on the stack's alignment. The names of the pins are names a
// host can show and tell apart.
Outcome namesCheck(Subject& s, const std::string& path, const Parameters& p) {
  if (auto f = s.open(path, p.callSeconds)) return Outcome::failed(f->message);
  child::RemoteName name(*s.memory);
  std::uint8_t first[256];
  bool firstUntouched = false;
  std::vector<std::string> pins[2];
  for (int side = 0; side < 2; ++side)
    for (std::uint32_t channel = 0; channel < 256; ++channel) {
      const std::string pin = std::string(side == 0 ? "InputName " : "OutputName ") + std::to_string(channel);
      for (std::uint32_t variant = 0; variant < 5; ++variant) {
        s.lib->settings.espModulo16 = 4 * (variant % 4);
        s.lib->settings.channelHighBits = variant == 0 ? 0 : 0xA5C3E700u * variant;
        const std::uint8_t fill = variant == 4 ? library::kOtherNameFill : library::kNameFill;
        name.reset(fill);
        const std::uint8_t* buffer = name.data();
        side == 0 ? s.lib->inputName(channel, name) : s.lib->outputName(channel, name);
        if (!name.guardIntact()) return Outcome::failed(pin + ": wrote before its 256-byte buffer");
        const bool untouched = name.untouched();
        if (!untouched)
          for (std::size_t i = std::size_t{buffer[0]} + 1; i < 256; ++i)
            if (buffer[i] != fill)
              return Outcome::failed(pin + ": wrote byte " + std::to_string(i) + " past its length byte " +
                                     std::to_string(buffer[0]));
        if (variant == 0) {
          std::memcpy(first, buffer, 256);
          firstUntouched = untouched;
          if (channel < (side == 0 ? s.inputs : s.outputs))
            pins[side].push_back(
                untouched ? "" : std::string(reinterpret_cast<const char*>(buffer + 1), buffer[0]));
          continue;
        }
        // The same name (or the buffer left alone) whatever it held.
        if (untouched && firstUntouched) continue;
        if (untouched == firstUntouched && std::memcmp(first, buffer, std::size_t{first[0]} + 1) == 0)
          continue;
        if (variant == 4 && !untouched && !firstUntouched && first[0] == buffer[0]) {
          std::size_t i = 1;
          while (i <= first[0] && first[i] == buffer[i]) ++i;
          return Outcome::failed(pin + ": its length byte " + std::to_string(first[0]) +
                                 " covers bytes it did not write (from byte " + std::to_string(i) +
                                 " on, the name is what the buffer held)");
        }
        return Outcome::failed(
            pin +
            ": another name with garbage above the low byte of EAX, another stack alignment or "
            "another buffer");
      }
    }
  if (auto b = s.firstBreach(); !b.empty()) return Outcome::failed(b);
  for (int side = 0; side < 2; ++side) {
    std::vector<std::string> shown;
    for (const std::string& raw : pins[side]) shown.push_back(text::cp1252ToUtf8(raw));
    if (auto problem = nameProblem(shown, side == 0)) return Outcome::failed(*problem);
  }
  return Outcome::passed("channels 0 to 255 on both sides");
}

}  // namespace host::checks

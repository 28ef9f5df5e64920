// The register convention and the FPU: every export keeps what it must,
// at every stack alignment and with exceptions unmasked, on any value.
#include "frame/special_values.h"
#include "host/checks/groups.h"
#include "host/checks/subject.h"

namespace host::checks {

// Goes through eight combinations, two control words by four stack alignments, calling the count,
// name, start, calculate and stop exports in each on one shared instance.
Outcome conventionCheck(Subject& s, const std::string& path, const Parameters& p) {
  if (auto f = s.open(path, p.callSeconds)) return Outcome::failed(f->message);
  child::RemoteInstance x = s.instance();
  child::RemoteName name(*s.memory);
  for (std::uint16_t cw : {library::kDefaultControlWord, library::kTrappingControlWord})
    for (std::uint32_t align : {0u, 4u, 8u, 12u}) {
      // The settings stay on the library object, so they govern each call below until the next
      // round replaces them.
      s.lib->settings.controlWord = cw;
      s.lib->settings.espModulo16 = align;
      s.lib->settings.channelHighBits = 0x5A5A5A00u;
      s.lib->numInputs();
      s.lib->numOutputs();
      s.lib->inputName(0, name);
      s.lib->outputName(0, name);
      run(s, x, 3, 0);
      s.lib->simStop(0xFFFFFFFF, 0x00000001, 0x80000000);
      // Asked inside the loop, so that the alignment added to the message is the one in force when
      // the breach appeared.
      if (auto b = s.firstBreach(); !b.empty())
        return Outcome::failed(b + " (ESP mod 16 = " + std::to_string(align) + ")");
    }
  return Outcome::passed(
      "EBX, ESI, EDI, EBP, ESP, the direction flag and the x87 state kept by every export");
}

Outcome specialValuesCheck(Subject& s, const std::string& path, const Parameters& p) {
  if (auto f = s.open(path, p.callSeconds)) return Outcome::failed(f->message);
  s.lib->settings.controlWord = library::kTrappingControlWord;
  const auto& specials = frame::special::all();
  for (std::uint16_t flags : {0x00, 0x22}) {
    s.lib->settings.presetFlags = flags;
    for (const frame::PinValue& v : specials) {
      // A new instance for each value keeps state left by one special value from hiding or causing
      // what the next one does.
      child::RemoteInstance x = s.instance();
      const std::vector<frame::PinValue> one{v};
      run(s, x, 3, 0, &one);
    }
    // Here one instance meets all the values in turn, so that state left by one is carried into
    // the next.
    child::RemoteInstance x = s.instance();
    run(s, x, specials.size(), 0, &specials);
  }
  if (auto b = s.firstBreach(); !b.empty()) return Outcome::failed(b);
  return Outcome::passed("no trap and the x87 state kept, control word 0x1332");
}

}  // namespace host::checks

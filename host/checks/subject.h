// A library under check: started in a supervised child of its own, loaded
// by the parent, its local clock answered by the parent with a simulated
// time that moves a cycle at a time (so that runs repeat exactly), its
// other clocks watched, its counts read once; and the runs of ordinary
// cycles the checks share. Every call is the parent's: what a check sees
// is what the parent saw. Windows only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/pin.h"
#include "host/child/child_memory.h"
#include "host/child/debuggee.h"
#include "host/child/remote_library.h"
#include "host/child/remote_pins.h"
#include "host/library/call_settings.h"
#include "host/text/failure.h"

namespace host::checks {

// Blockhost could not start the child a check runs in: the check is not run.
struct NotRun {
  text::Failure failure;
};

class Subject {
 public:
  // A child of its own with the library loaded (with the thread's FPU as
  // given), its clock simulated and its counts read. The failure where the
  // library cannot be loaded (an unsound input); blockhost's own failure to
  // start a child throws NotRun, and a fault of the library's while
  // loading throws a LibraryFault.
  std::optional<text::Failure> open(const std::string& path, double callSeconds,
                                    std::uint16_t controlWord = library::kDefaultControlWord,
                                    std::uint32_t mxcsr = library::kDefaultMxcsr);

  child::Debuggee child;
  std::optional<child::ChildMemory> memory;
  std::optional<child::RemoteLibrary> lib;
  std::uint8_t inputs = 0, outputs = 0;
  std::int32_t ms = 36'000'000, weekday = 3;

  // The clock goes on by a cycle.
  void tick();
  void setClock(std::int32_t msOfDay, std::int32_t isoWeekday);
  child::RemoteInstance instance(std::uint32_t pattern = 0, child::Layout layout = child::Layout::Fenced) {
    return child::RemoteInstance(*memory, inputs, outputs, pattern, layout);
  }
  // The first convention breach recorded, or "".
  std::string firstBreach() const { return lib->breaches.empty() ? "" : lib->breaches.front(); }
  // The other clock the library read in a phase, or nullptr.
  const char* otherClock() const;
};

// Ordinary readings that change from cycle to cycle.
frame::PinValue ordinary(std::size_t cycle, std::size_t pin, int seed);

// Runs a block instance through SimStart and `cycles` Calculates, on
// ordinary readings or on `values` in turn; returns the outputs of every
// cycle.
std::vector<frame::PinValue> run(Subject& s, child::RemoteInstance& x, std::size_t cycles, int seed,
                                 const std::vector<frame::PinValue>* values = nullptr);

// Ordinary readings with every special value among them: the stream the
// checks of state and arrays feed, so that a state a special value brings
// out shows.
std::vector<frame::PinValue> mixedReadings();

// The user slots a library writes in a run of ordinary readings and in a
// run of the special values, sorted.
std::vector<std::size_t> touchedUserSlots(Subject& s);

// Slots as "0-7, 21-28, 80", or "none".
std::string slotRanges(const std::vector<std::size_t>& slots);

}  // namespace host::checks

/*
 * Drives a block library through a scenario: each row's inputs go to Calculate, and the outputs
 * reach the sinks only after the call has passed the checks. An error text, whether from the
 * scenario, the library or a sink, ends the loop. A separate sink counts cycles on the terminal.
 */
#include "host/replay.h"

#include <io.h>

#include <cstdio>

#include "host/clock_probe.h"
#include "host/sim_clock.h"

namespace host {

ReplayOutcome replay(BlockLibrary& lib, ScenarioReader& scenario, const std::vector<ReplaySink*>& sinks,
                     const std::string& library) {
  SimulatedClock clock;
  if (scenario.timed()) {
    // Any other clock the library reads is noticed after the first cycle.
    clock.install(lib.module());
    installClockProbe(lib.module());
  }
  const unsigned inputs = lib.numInputs(), outputs = lib.numOutputs();
  // At least one element each, so that data() points at real storage for a block without inputs or
  // outputs.
  std::vector<frame::PinValue> in(std::max(1u, inputs)), out(std::max(1u, outputs)), user(kUserSlotsGiven);
  ReplayOutcome outcome;
  ScenarioCycle cycle;
  while (scenario.next(cycle, in, outcome.error)) {
    if (cycle.timed) clock.set(cycle.time);
    if (cycle.index == 0) lib.simStart(in.data(), out.data(), user.data());
    lib.calculate(in.data(), out.data(), user.data());
    if (!lib.breaches.empty()) {
      outcome.error = library + ": " + lib.breaches.front() + " (cycle " + std::to_string(cycle.index) +
                      ", line " + std::to_string(cycle.line) + ")";
      outcome.libraryFailed = true;
      break;
    }
    if (cycle.timed && cycle.index == 0 && otherClockRead()) {
      outcome.error = library + " reads the clock through " + otherClockRead() +
                      ", which run cannot set; replay the scenario without the time column";
      break;
    }
    ++outcome.cycles;
    // A sink that returns false must also set the error: the break leaves only this inner loop,
    // and the test after it looks at the text alone.
    for (ReplaySink* sink : sinks)
      if (!sink->add(cycle, in, out, outcome.error)) break;
    if (!outcome.error.empty()) break;
  }
  if (outcome.cycles > 0) lib.simStop();
  return outcome;
}

ProgressSink::ProgressSink() : terminal_(_isatty(_fileno(stderr)) != 0) {}

ProgressSink::~ProgressSink() {
  // Shorter runs have shown no count, so there is no line to finish. After 150000 cycles this
  // replaces the 131072 shown last.
  if (terminal_ && cycles_ >= 65536) std::fprintf(stderr, "\r%zu cycles\n", cycles_);
}

bool ProgressSink::add(const ScenarioCycle&, const std::vector<frame::PinValue>&,
                       const std::vector<frame::PinValue>&, std::string&) {
  if (terminal_ && ++cycles_ % 65536 == 0) std::fprintf(stderr, "\r%zu cycles", cycles_);
  return true;
}

}  // namespace host

/*
 * Rewrites one line on a terminal every 65536 cycles; cycles are counted only there.
 */
#include "host/replay/sinks/progress_sink.h"

#include <io.h>

#include <cstdio>

namespace host::replay {

ProgressSink::ProgressSink() : terminal_(_isatty(_fileno(stderr)) != 0) {}

ProgressSink::~ProgressSink() {
  // Ends the line with the final count, if add() ever started one.
  if (terminal_ && cycles_ >= 65536) std::fprintf(stderr, "\r%zu cycles\n", cycles_);
}

bool ProgressSink::add(const ScenarioCycle&, PinValues, PinValues, text::Failure&) {
  if (terminal_ && ++cycles_ % 65536 == 0) std::fprintf(stderr, "\r%zu cycles", cycles_);
  return true;
}

}  // namespace host::replay

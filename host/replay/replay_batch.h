// A batch of a replay's cycles as it travels between blockhost and its
// child, in the area they share: the one layout both sides use. A row is
// a cycle's local time, then its inputs; the outputs of a batch follow its
// rows. The parent writes the rows and the parameters; the child's routine
// runs each row through Calculate (through the calling thunk, which
// records a call that breaks the convention) and writes the outputs; the
// parent trusts nothing of its answer that it does not check. Windows
// only for the routine; the layout is portable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/library/clock_reading.h"
#include "host/library/register_call.h"

namespace host::replay {

struct BatchLayout {
  std::size_t inputs = 0, outputs = 0;

  std::size_t rowBytes() const { return sizeof(library::ClockReading) + 10 * inputs; }
  std::size_t bytesFor(std::size_t cycles) const { return cycles * (rowBytes() + 10 * outputs); }
  // The row of cycle i and its inputs, and the outputs of cycle i of a batch of n.
  std::size_t rowAt(std::size_t i) const { return i * rowBytes(); }
  std::size_t inputsAt(std::size_t i) const { return rowAt(i) + sizeof(library::ClockReading); }
  std::size_t outputsAt(std::size_t n, std::size_t i) const { return n * rowBytes() + 10 * outputs * i; }
  // How many cycles fit in `bytes`.
  std::size_t capacity(std::size_t bytes) const { return bytes / (rowBytes() + 10 * outputs); }
};

struct ReplayBatch {
  std::uint32_t calculate;      // the export, in the child
  std::uint32_t in, out, user;  // the instance's arrays, in the child
  std::uint32_t rows;           // the batch, in the child
  std::uint32_t inputs, outputs, cycles;
  std::uint32_t timed;        // 1: each row's time is the clock's; 0: this computer's clock
  std::uint16_t controlWord;  // the x87 control word the calls run with
  std::uint16_t reserved;
  // The child's answer: how many cycles it ran, and the call that broke
  // the convention where that is fewer than `cycles`.
  std::uint32_t done;
  library::RegisterCall breach;
};

}  // namespace host::replay

// The child's routine: runs the batch at the address in EAX; returns the
// cycles it ran.
extern "C" __attribute__((regparm(3))) std::uint32_t blockhostReplayBatch(std::uint32_t batch);

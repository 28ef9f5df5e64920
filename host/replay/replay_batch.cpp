/*
 * Runs one batch of cycles in the child, with its rows and outputs in shared memory. The clock
 * mode, layout and preserved register values are settled once, before the loop. Each cycle then
 * sets its time and fills the input array before the call, since the library may read both during
 * it.
 */
#include "host/replay/replay_batch.h"

#include <cstring>

#include "host/library/call_settings.h"
#include "host/library/clock.h"

namespace {

template <class T>
T* at(std::uint32_t address) {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(address));
}

}  // namespace

std::uint32_t blockhostReplayBatch(std::uint32_t parameters) {
  using namespace host;
  auto& b = *at<replay::ReplayBatch>(parameters);
  const replay::BatchLayout layout{b.inputs, b.outputs};
  auto* rows = at<unsigned char>(b.rows);
  library::clock::showRealTime(b.timed == 0);
  const library::KeptRegisters kept = library::keptRegisters(library::CallSettings{}.keptRegisterSeed);
  for (std::uint32_t i = 0; i < b.cycles; ++i) {
    if (b.timed) {
      library::ClockReading t;
      std::memcpy(&t, rows + layout.rowAt(i), sizeof t);
      library::clock::set(t);
    }
    std::memcpy(at<unsigned char>(b.in), rows + layout.inputsAt(i), 10 * b.inputs);
    library::RegisterCall& c = b.breach;
    c = {};
    c.function = at<const void>(b.calculate);
    c.eax = b.in, c.edx = b.out, c.ecx = b.user;
    c.ebx = kept.ebx, c.esi = kept.esi, c.edi = kept.edi, c.ebp = kept.ebp;
    c.controlWord = b.controlWord;
    c.hasSse = library::processorHasSse();
    library::callWithRegisters(&c);
    // c refers to b.breach, so returning at once keeps the record of the broken call. i is then
    // the number of cycles completed before it, and its outputs are not copied.
    if (!library::conventionBreach(c).empty()) return b.done = i;
    std::memcpy(rows + layout.outputsAt(b.cycles, i), at<unsigned char>(b.out), 10 * b.outputs);
  }
  return b.done = b.cycles;
}

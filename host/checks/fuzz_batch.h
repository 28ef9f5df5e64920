// A batch of the fuzzing check's random cycles that blockhost's child runs
// by itself, unwatched, between the cycles the parent watches: the
// parent's parameters and the child's one answer, in the shared area.
// The child draws each cycle from the stream state the parent hands it,
// calls the library through the calling thunk, and judges every call by
// the same rules the parent does; it stops at the first cycle that breaks
// one and names it, and the parent then watches that cycle itself. What
// the child answers is only ever a reason to look. Windows only.
#pragma once

#include <cstdint>
#include <type_traits>

#include "host/checks/fuzz_cycles.h"

namespace host::checks {

inline constexpr std::uint32_t kMaxBatchCycles = 4096;

struct FuzzInstanceArrays {
  std::uint32_t in, out, user;  // in the child
  std::uint32_t userPattern;
};

struct FuzzBatch {
  std::uint32_t calculate, numInputs, numOutputs;  // the exports, in the child
  std::uint32_t inputs, outputs;
  std::uint32_t first, last;  // the cycles, first > 0 (the parent watches cycle 0)
  std::uint32_t instances;    // 2: side by side, 1: alone
  std::uint32_t compare;      // 0: record each cycle's state, 1: compare it with the record
  FuzzInstanceArrays x[2];
  std::uint32_t trace[2];       // per instance, a state hash per cycle of the batch (in the child)
  std::uint32_t touched;        // per user slot, 1 where the library keeps it (in the child)
  std::uint32_t outputPattern;  // the outputs are refilled with this plus the cycle before each call
  FuzzCycles streams[2];        // the instances' streams as they stand at `first`
  std::uint32_t failedAt;       // the child's answer: the first cycle that broke a rule, or `last`
};

static_assert(std::is_trivially_copyable_v<FuzzCycles>, "the parent hands the streams' state over as bytes");

// A cycle's outputs and the user slots the library keeps, as one hash.
std::uint64_t stateHash(const frame::PinValue* out, std::size_t outputs, const frame::PinValue* user,
                        const std::uint8_t* touched, std::size_t userSlots);

}  // namespace host::checks

// The child's routine: runs the batch at the address in EAX.
extern "C" __attribute__((regparm(3))) std::uint32_t blockhostFuzzBatch(std::uint32_t batch);

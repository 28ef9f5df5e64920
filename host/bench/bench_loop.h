// One repeat of bench's measuring, as blockhost's child runs it: a loop of
// Calculates straight through the export (not the checking thunk, whose
// cost would be the figure's), a loop of the floor's copies, or a loop of
// GetLocalTime; the parameters in the area the parent shares. The parent
// times each repeat by its own clock: nothing the child says is a figure.
// Windows only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host::bench {

struct BenchLoop {
  enum Kind : std::uint32_t { Calculate, Copy, LocalTime, Nothing };
  std::uint32_t kind;
  std::uint32_t cycles;
  std::uint32_t calculate;         // the export, in the child
  std::uint32_t in, stride, sets;  // call i reads the inputs at in + 10 * stride * (i % sets)
  std::uint32_t out, user;
  std::uint32_t to, bytes;     // the floor: `bytes` copied to `to` from the inputs the call reads
  std::uint32_t getLocalTime;  // the clock, in the child
};

static_assert(offsetof(BenchLoop, cycles) == 4 && offsetof(BenchLoop, calculate) == 8 &&
                  offsetof(BenchLoop, in) == 12 && offsetof(BenchLoop, stride) == 16 &&
                  offsetof(BenchLoop, sets) == 20 && offsetof(BenchLoop, out) == 24 &&
                  offsetof(BenchLoop, user) == 28,
              "bench_loop.S addresses these by offset");

}  // namespace host::bench

// The measured calls, in assembly so that the place each returns to is
// known (bench_loop.S); the calls made.
extern "C" std::uint32_t blockhostBenchCalls(const host::bench::BenchLoop* loop);
extern "C" void blockhostBenchReturned();

// The child's routine: runs the loop at the address in EAX.
extern "C" __attribute__((regparm(3))) std::uint32_t blockhostBenchLoop(std::uint32_t loop);

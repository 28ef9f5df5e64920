#include "host/bench/bench_loop.h"

#include <windows.h>

#include <cstring>

namespace {

template <class T>
T* at(std::uint32_t address) {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(address));
}

using LocalTimeFn = void(WINAPI*)(LPSYSTEMTIME);

volatile unsigned char g_sink;

}  // namespace

std::uint32_t blockhostBenchLoop(std::uint32_t parameters) {
  using host::bench::BenchLoop;
  const BenchLoop& l = *at<const BenchLoop>(parameters);
  const auto* in = at<const unsigned char>(l.in);
  const std::size_t step = 10u * l.stride;
  switch (l.kind) {
    case BenchLoop::Calculate:
      return blockhostBenchCalls(&l);
    case BenchLoop::Copy: {
      auto* to = at<unsigned char>(l.to);
      for (std::uint32_t i = 0, k = 0; i < l.cycles; ++i, k = k + 1 == l.sets ? 0 : k + 1) {
        std::memcpy(to, in + k * step, l.bytes);
        g_sink = to[0];
      }
      break;
    }
    case BenchLoop::LocalTime: {
      const auto read = reinterpret_cast<LocalTimeFn>(static_cast<std::uintptr_t>(l.getLocalTime));
      SYSTEMTIME t;
      for (std::uint32_t i = 0; i < l.cycles; ++i) read(&t);
      break;
    }
    default:
      break;
  }
  return l.cycles;
}

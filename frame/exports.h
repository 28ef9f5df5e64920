// The export layer: the seven functions of the block library ABI for one
// block type. It alone knows the calling convention and reads the
// operating system's clock for a block; where the block asks for it, it
// puts the FPU guard of frame/fpu.h around the block's calls. A library
// source is this header plus BLOCK_LIBRARY(TheBlock).
#pragma once

#include <windows.h>

#include "frame/abi.h"
#include "frame/block.h"
#include "frame/fpu.h"

namespace frame {

// One GetLocalTime call gives both the time of day and the weekday.
inline ClockReading readLocalClock() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return clockReading(t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, t.wDayOfWeek);
}

template <Block B>
ClockReading clockFor() {
  if constexpr (B::kReadsClock) return readLocalClock();
  return ClockReading{0, 0};
}

template <Block B>
void runGuarded(void (*step)(ConstPinArray, PinArray, PinArray, ClockReading), const void* in, void* out,
                void* user) {
  const ClockReading clock = clockFor<B>();
  const auto* i = static_cast<ConstPinArray>(in);
  auto* o = static_cast<PinArray>(out);
  auto* u = static_cast<PinArray>(user);
  if constexpr (B::kFpuGuardAroundCall) {
    const FpuEnvironmentGuard guard;
    step(i, o, u, clock);
  } else {
    step(i, o, u, clock);
  }
}

}  // namespace frame

// A build that collects the blocks for its own use (the DLL tests compare
// each DLL with its block) defines BLOCK_LIBRARY itself.
#ifndef BLOCK_LIBRARY
#define BLOCK_LIBRARY(B)                                                                      \
  static_assert(::frame::Block<B>);                                                           \
  extern "C" {                                                                                \
  uint8_t BLOCK_ABI NumInputs(void) { return (B::kNumInputs); }                               \
  uint8_t BLOCK_ABI NumOutputs(void) { return (B::kNumOutputs); }                             \
  void BLOCK_ABI InputName(uint32_t channel, uint8_t* name) {                                 \
    B::inputName(static_cast<uint8_t>(channel), *reinterpret_cast<::frame::PinName*>(name));  \
  }                                                                                           \
  void BLOCK_ABI OutputName(uint32_t channel, uint8_t* name) {                                \
    B::outputName(static_cast<uint8_t>(channel), *reinterpret_cast<::frame::PinName*>(name)); \
  }                                                                                           \
  void BLOCK_ABI SimStart(const void* in, void* out, void* user) {                            \
    ::frame::runGuarded<B>(&B::simStart, in, out, user);                                      \
  }                                                                                           \
  void BLOCK_ABI Calculate(const void* in, void* out, void* user) {                           \
    ::frame::runGuarded<B>(&B::calculate, in, out, user);                                     \
  }                                                                                           \
  void BLOCK_ABI SimStop(void) {}                                                             \
  }
#endif

// What a block provides to the frame. A block is a struct of constants and
// static functions; it knows nothing of the operating system or of the
// calling convention, so the same block serves the DLL and the native
// tests. Its calculation gets the three pin arrays and, where it reads the
// clock, one reading of it.
#pragma once

#include <concepts>
#include <cstdint>

#include "frame/clock.h"
#include "frame/pin.h"
#include "frame/pin_name.h"

namespace frame {

template <class B>
concept Block = requires(std::uint8_t channel, PinName& name, ConstPinArray in, PinArray out, PinArray user,
                         ClockReading clock) {
  // Pin counts, constant for the block.
  { B::kNumInputs } -> std::convertible_to<std::uint8_t>;
  { B::kNumOutputs } -> std::convertible_to<std::uint8_t>;
  // The number of user array slots the block keeps its state in.
  { B::kUserSlots } -> std::convertible_to<std::uint32_t>;
  // Whether simStart and calculate read the local clock; a block that does
  // not is handed a zero reading and the clock is not read.
  { B::kReadsClock } -> std::convertible_to<bool>;
  // Whether the frame puts its FPU guard (frame::FpuEnvironmentGuard) around
  // the whole of simStart and calculate. True for a block that does x87
  // arithmetic or comparisons in every call. False for a block that does
  // none, and for one that puts the guard around its arithmetic itself
  // because some calls can do without it (those calls then cost no guard).
  { B::kFpuGuardAroundCall } -> std::convertible_to<bool>;
  // The names of any channel index, within the pins or beyond them.
  B::inputName(channel, name);
  B::outputName(channel, name);
  // Start of a run, and one cycle.
  B::simStart(in, out, user, clock);
  B::calculate(in, out, user, clock);
};

}  // namespace frame

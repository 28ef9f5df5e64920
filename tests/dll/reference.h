// Each shipped block as its header defines it, compiled into the DLL tests
// from the library's own source: the build compiles every library.cpp once
// more with this header forced in and BLOCK_REFERENCE_NAME set, so that
// BLOCK_LIBRARY(B) registers B under the library's name instead of making
// exports. The tests then compare each DLL with its block, call by call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/block.h"
#include "frame/fpu.h"

namespace dlltest {

struct Reference {
  std::string name;
  std::uint8_t inputs, outputs;
  std::uint32_t userSlots;
  bool readsClock;
  void (*inputName)(std::uint8_t channel, frame::PinName& name);
  void (*outputName)(std::uint8_t channel, frame::PinName& name);
  // As the export layer runs them: the FPU guard around the call where the
  // block asks for it.
  void (*simStart)(const frame::PinValue* in, frame::PinValue* out, frame::PinValue* user,
                   frame::ClockReading clock);
  void (*calculate)(const frame::PinValue* in, frame::PinValue* out, frame::PinValue* user,
                    frame::ClockReading clock);
};

// The blocks, in the build's order of their libraries.
std::vector<Reference>& references();
bool registerReference(const Reference& reference);

// One call as the export layer makes it: simStart or calculate, with the
// FPU guard around it where the block asks for it.
template <frame::Block B, bool kStart>
void guardedStep(const frame::PinValue* in, frame::PinValue* out, frame::PinValue* user,
                 frame::ClockReading clock) {
  const auto step = [&] {
    if constexpr (kStart)
      B::simStart(in, out, user, clock);
    else
      B::calculate(in, out, user, clock);
  };
  if constexpr (B::kFpuGuardAroundCall) {
    const frame::FpuEnvironmentGuard guard;
    step();
  } else {
    step();
  }
}

template <frame::Block B>
Reference referenceOf(const char* name) {
  return {name,          B::kNumInputs,  B::kNumOutputs,        B::kUserSlots,         B::kReadsClock,
          &B::inputName, &B::outputName, &guardedStep<B, true>, &guardedStep<B, false>};
}

}  // namespace dlltest

#define BLOCK_LIBRARY_NAME_TEXT2(x) #x
#define BLOCK_LIBRARY_NAME_TEXT(x) BLOCK_LIBRARY_NAME_TEXT2(x)
#define BLOCK_LIBRARY(B)                                                         \
  static_assert(::frame::Block<B>);                                              \
  [[maybe_unused]] static const bool kRegistered = ::dlltest::registerReference( \
      ::dlltest::referenceOf<B>(BLOCK_LIBRARY_NAME_TEXT(BLOCK_REFERENCE_NAME)));

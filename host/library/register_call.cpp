#include "host/library/register_call.h"

#include "frame/cpu.h"

namespace host::library {

ThreadState stateBefore(const RegisterCall& c) {
  ThreadState s;
  s.ebx = c.ebx, s.esi = c.esi, s.edi = c.edi, s.ebp = c.ebp;
  s.esp = c.espBefore;
  s.eflags = 0;
  s.controlWord = c.fpuBefore.controlWord;
  s.statusWord = c.fpuBefore.statusWord;
  s.tagWord = c.fpuBefore.tagWord;
  s.mxcsr = c.mxcsrBefore;
  return s;
}

ThreadState stateAfter(const RegisterCall& c) {
  ThreadState s;
  s.ebx = c.ebxAfter, s.esi = c.esiAfter, s.edi = c.ediAfter, s.ebp = c.ebpAfter;
  s.esp = c.espAfter;
  s.eflags = c.eflagsAfter;
  s.controlWord = c.fpuAfter.controlWord;
  s.statusWord = c.fpuAfter.statusWord;
  s.tagWord = c.fpuAfter.tagWord;
  s.mxcsr = c.mxcsrAfter;
  return s;
}

std::string conventionBreach(const RegisterCall& c) {
  return conventionBreach(stateBefore(c), stateAfter(c), c.canaryChanged, c.hasSse != 0);
}

bool processorHasSse() {
  static const bool has = frame::hasSse(frame::readCpuFeatures());
  return has;
}

}  // namespace host::library

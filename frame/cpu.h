// What the processor offers, read once with CPUID (and XGETBV), and the
// choices made from it. The choices are plain functions of the bits, so
// that tests can hand them the bits of any processor.
#pragma once

#include <cstdint>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace frame {

struct CpuFeatures {
  bool leaf1 = false;  // CPUID leaf 1 exists
  std::uint32_t leaf1Ecx = 0, leaf1Edx = 0;
  bool leaf7 = false;  // CPUID leaf 7 exists
  std::uint32_t leaf7Ebx = 0;
  std::uint64_t xcr0 = 0;  // XGETBV(0): the register state the system keeps; 0 where it may not be read
};

// SSE (MXCSR exists): leaf 1 EDX bit 25.
constexpr bool hasSse(const CpuFeatures& f) { return f.leaf1 && (f.leaf1Edx >> 25 & 1u) != 0; }

// SSE2: leaf 1 EDX bit 26.
constexpr bool hasSse2(const CpuFeatures& f) { return f.leaf1 && (f.leaf1Edx >> 26 & 1u) != 0; }

// AVX2 that may be used: AVX (leaf 1 ECX bit 28), the system's XSAVE
// support (ECX bit 27) keeping the XMM and YMM registers across task
// switches (XCR0 bits 1 and 2), and AVX2 itself (leaf 7 EBX bit 5).
constexpr bool hasAvx2(const CpuFeatures& f) {
  const bool avx = f.leaf1 && (f.leaf1Ecx >> 27 & 1u) != 0 && (f.leaf1Ecx >> 28 & 1u) != 0;
  return avx && (f.xcr0 & 6u) == 6u && f.leaf7 && (f.leaf7Ebx >> 5 & 1u) != 0;
}

// This processor's bits.
inline CpuFeatures readCpuFeatures() {
  CpuFeatures f;
#if defined(__i386__) || defined(__x86_64__)
  unsigned a, b, c, d;
  f.leaf1 = __get_cpuid(1, &a, &b, &c, &d) != 0;
  if (f.leaf1) f.leaf1Ecx = c, f.leaf1Edx = d;
  f.leaf7 = __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0;
  if (f.leaf7) f.leaf7Ebx = b;
  // XGETBV is an invalid instruction unless the system has turned on XSAVE.
  if (f.leaf1 && (f.leaf1Ecx >> 27 & 1u) != 0) {
    unsigned low, high;
    asm("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    f.xcr0 = static_cast<std::uint64_t>(high) << 32 | low;
  }
#endif
  return f;
}

}  // namespace frame

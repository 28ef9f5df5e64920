// Which form of the byte moves (pin_moves.h) and the lanes (pin_lanes.h)
// runs: the plain form, the SSE2 form (16-byte integer moves) or the AVX2
// form (32-byte moves and lanes). Decided once, when the library is
// loaded, from this processor's CPUID and XGETBV bits (cpu.h).
//
// A test build may cap the choice when it is compiled, never at run time:
// FRAME_TEST_PLAIN_FORMS runs the plain forms, as a processor without SSE2
// would, and FRAME_TEST_SSE2_FORMS the SSE2 forms (where the processor has
// SSE2), as one without AVX2 would. No shipped library defines either.
#pragma once

#include "frame/cpu.h"

// The vector forms are compiled for x86 alone.
#if defined(__i386__) || defined(__x86_64__)
#define FRAME_HAS_SSE2_FORMS 1
#endif

#if defined(FRAME_TEST_PLAIN_FORMS) && defined(FRAME_TEST_SSE2_FORMS)
#error "a test build forces one form: FRAME_TEST_PLAIN_FORMS or FRAME_TEST_SSE2_FORMS"
#endif

namespace frame {

#if FRAME_HAS_SSE2_FORMS && !defined(FRAME_TEST_PLAIN_FORMS)
inline const bool useSse2 = hasSse2(readCpuFeatures());
#else
inline constexpr bool useSse2 = false;  // no x86, or a build that tests the plain forms
#endif
#if FRAME_HAS_SSE2_FORMS && !defined(FRAME_TEST_PLAIN_FORMS) && !defined(FRAME_TEST_SSE2_FORMS)
inline const bool useAvx2 = hasAvx2(readCpuFeatures());
#else
inline constexpr bool useAvx2 = false;  // no x86, or a build that tests the plain or the SSE2 forms
#endif

}  // namespace frame

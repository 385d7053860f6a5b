#pragma once
// Compiled variants of the hot loops. A loop body is written once as an
// always-inline function and instantiated in a generic wrapper and, on x86-64,
// in a wrapper compiled for AVX2; UseAvx2Path() picks one at run time. The
// bodies use only integer and IEEE arithmetic, so both give the same bytes.
#include "engine/render_path.h"

#if defined(__GNUC__)
#define VQ_ALWAYS_INLINE inline __attribute__((always_inline))
#define VQ_IVDEP _Pragma("GCC ivdep")
#else
#define VQ_ALWAYS_INLINE inline
#define VQ_IVDEP
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define VQ_HAVE_AVX2_PATH 1
#define VQ_TARGET_AVX2 __attribute__((target("avx2")))
#endif

namespace vq {

// True when the AVX2 variants should run: the processor has AVX2 and no
// ForceRenderPath(kGeneric) is in effect.
bool UseAvx2Path();

}  // namespace vq

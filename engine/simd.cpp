/*
 * Picks at run time whether the AVX2 loop variants run, combining the processor's AVX2 support,
 * detected once, with the path ForceRenderPath stores and UseAvx2Path reads.
 */
#include "engine/simd.h"

#include <atomic>

namespace vq {
namespace {

std::atomic<int> g_forcedPath{static_cast<int>(RenderPath::kAuto)};

bool CpuHasAvx2() {
#if defined(VQ_HAVE_AVX2_PATH)
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

}  // namespace

bool UseAvx2Path() {
  // Forcing kAvx2 on a processor without AVX2 still runs the generic loops.
  return CpuHasAvx2() && static_cast<RenderPath>(g_forcedPath.load(std::memory_order_relaxed)) != RenderPath::kGeneric;
}

bool RenderPathAvailable(RenderPath path) { return path != RenderPath::kAvx2 || CpuHasAvx2(); }

void ForceRenderPath(RenderPath path) { g_forcedPath.store(static_cast<int>(path), std::memory_order_relaxed); }

}  // namespace vq

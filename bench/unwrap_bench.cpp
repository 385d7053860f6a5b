// Cut + unwrap (+ sharpen) of one 640 × 480 doughnut frame, default geometry
// (522 × 208 unwrap buffer).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "converter/unwrap.h"

namespace {

void UnwrapOneFrame(benchmark::State& state) {
  const bool sharpen = state.range(0) != 0;
  vq::RingUnwrap ring;
  std::string error;
  if (!vq::PrepareRingUnwrap(vq::DefaultRingGeometry(), 640, 480, ring, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  // Random pixels from a fixed seed, so every run unwraps the same frame.
  std::vector<std::uint32_t> frame(640 * 480);
  std::mt19937 rng(1);
  for (auto& px : frame) px = rng();
  for (auto _ : state) {
    vq::UnwrapFrame(ring, frame.data(), sharpen);
    // Marks the unwrap buffer as used so the timed call cannot be optimised away.
    benchmark::DoNotOptimize(ring.unwrap.data());
    benchmark::ClobberMemory();
  }
  // One item per iteration, so the items-per-second figure reads as frames per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(UnwrapOneFrame)->ArgName("sharpen")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BuildUnwrapPlan(benchmark::State& state) {
  const vq::ConversionGeometry g = vq::DeriveGeometry(vq::DefaultRingGeometry(), 640, 480);
  for (auto _ : state) {
    vq::UnwrapPlan plan;
    std::string error;
    // The geometry is derived once outside the loop, so only the plan build is timed; its result
    // is kept live.
    benchmark::DoNotOptimize(vq::BuildUnwrapPlan(g, plan, error));
  }
}
BENCHMARK(BuildUnwrapPlan)->Unit(benchmark::kMillisecond);

// The unwrap kernels alone: the widest one the processor offers, and the baseline.
void UnwrapKernel(benchmark::State& state) {
  vq::RingUnwrap ring;
  std::string error;
  if (!vq::PrepareRingUnwrap(vq::DefaultRingGeometry(), 640, 480, ring, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::mt19937 rng(2);
  // The kernel reads ring.cut directly, so filling it here times the unwrap without the cut step.
  for (auto& px : ring.cut) px = rng();
  // A nonzero argument picks the portable baseline, zero picks Unwrap.
  const auto kernel = state.range(0) ? vq::UnwrapPortable : vq::Unwrap;
  for (auto _ : state) {
    kernel(ring.plan, ring.cut.data(), ring.unwrap.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(UnwrapKernel)->ArgName("portable")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

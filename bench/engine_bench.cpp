// One RenderStep at 400 × 300 from a 1600 × 800 panorama, with a new pan, tilt
// and field of view every iteration (so the camera is rebuilt each time).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/effects.h"
#include "engine/engine.h"
#include "engine/render_path.h"

namespace {

enum EffectSet { kNone, kSharpenInverse, kSoftenFog, kSharpenNoise };

void BM_RenderStep(benchmark::State& state) {
  std::mt19937 rng(1);
  std::vector<std::uint32_t> pixels(1600 * 800);
  for (auto& p : pixels) p = static_cast<std::uint32_t>(rng());
  const auto path = static_cast<vq::RenderPath>(state.range(2));
  if (!vq::RenderPathAvailable(path)) {
    state.SkipWithError("instruction set not available");
    return;
  }
  vq::ForceRenderPath(path);
  vq::Engine engine(vq::PanorecProfile());
  engine.image = {1600, 800, pixels.data(), 0};
  vq::PreparePanorama(engine);
  engine.view.quality = static_cast<std::int32_t>(state.range(0));
  const auto effects = static_cast<EffectSet>(state.range(1));
  engine.view.sharpen = effects == kSharpenInverse || effects == kSharpenNoise;
  engine.view.soften = effects == kSoftenFog;
  engine.view.inverse = effects == kSharpenInverse;
  engine.view.fog = effects == kSoftenFog;
  engine.view.noise = effects == kSharpenNoise;

  std::uniform_real_distribution<float> pan(-180.0f, 180.0f), tilt(-60.0f, 60.0f), fov(25.0f, 118.0f);
  std::vector<float> views(3 * 1024);
  for (std::size_t i = 0; i < views.size(); i += 3) {
    views[i] = pan(rng);
    views[i + 1] = tilt(rng);
    views[i + 2] = fov(rng);
  }
  std::size_t i = 0;
  for (auto _ : state) {
    vq::SetView(engine, views[i], views[i + 1], views[i + 2]);
    i = (i + 3) % views.size();
    vq::RenderStep(engine);
    benchmark::DoNotOptimize(engine.frame.block.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * engine.frame.framePixels);
  vq::ForceRenderPath(vq::RenderPath::kAuto);
}

void BM_Effect(benchmark::State& state) {
  std::mt19937 rng(2);
  constexpr std::int32_t w = 400, h = 300;
  std::vector<std::uint32_t> frame(static_cast<std::size_t>(w) * (h + 1) + 1), work(frame.size());
  for (auto& p : frame) p = static_cast<std::uint32_t>(rng());
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0: vq::Sharpen(reinterpret_cast<std::uint8_t*>(frame.data()), reinterpret_cast<std::uint8_t*>(work.data()), w, h); break;
      case 1: vq::Soften(frame.data(), w, h); break;
      case 2: vq::Inverse(frame.data(), w, h); break;
      case 3: vq::Noise(frame.data(), w, h); break;
      default: vq::Fog(frame.data(), w, h); break;
    }
    benchmark::ClobberMemory();
  }
}

}  // namespace

// quality (0 DRAFT, 2 HIGH) × effects × renderer variant (1 generic, 2 AVX2)
BENCHMARK(BM_RenderStep)
    ->ArgNames({"quality", "effects", "path"})
    ->ArgsProduct({{vq::kDraft, vq::kHigh},
                   {kNone, kSharpenInverse, kSoftenFog, kSharpenNoise},
                   {static_cast<int>(vq::RenderPath::kGeneric), static_cast<int>(vq::RenderPath::kAvx2)}})
    ->Unit(benchmark::kMicrosecond);
// 0 sharpen, 1 soften, 2 inverse, 3 noise, 4 fog
BENCHMARK(BM_Effect)->ArgName("effect")->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

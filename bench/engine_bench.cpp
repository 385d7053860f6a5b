// One RenderStep at 400 × 300 from a 1600 × 800 panorama, with a new pan, tilt
// and field of view every iteration (so the camera is rebuilt each time); and
// one of a 1920 × 1080 frame from a 4096 × 2048 panorama in each output
// projection, the flat view alongside as the yardstick; and that flat view on
// one render thread against all of them. The others run on one thread, as
// they always have, so their figures compare with earlier ones.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/effects.h"
#include "engine/engine.h"
#include "engine/render_path.h"

namespace {

// Renders one step per iteration, the view taken in turn from `views`
// (pan, tilt, fov triples), so the camera changes every frame.
void RunSteps(benchmark::State& state, vq::Engine& engine, const std::vector<float>& views) {
  std::size_t i = 0;
  for (auto _ : state) {
    vq::SetView(engine, views[i], views[i + 1], views[i + 2]);
    i = (i + 3) % views.size();
    vq::RenderStep(engine);
    benchmark::DoNotOptimize(engine.frame.block.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * engine.frame.framePixels);
}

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
  vq::SetRenderThreads(engine, 1);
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
  RunSteps(state, engine, views);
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

constexpr std::int32_t kPanoramaWidth = 4096, kPanoramaHeight = 2048;

vq::EngineProfile WideProfile() {
  vq::EngineProfile p = vq::PanorecProfile();
  p.fullFrame = {1920, 1080};
  p.frameBlockBytes = (1920 * 1081 + 1) * 4;
  p.resizePictureOnPrepare = false;
  return p;
}

// A smooth picture with fine detail: neighbouring rays share cache lines as
// they do on a photograph.
std::vector<std::uint32_t> SmoothPanorama() {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kPanoramaWidth) * kPanoramaHeight);
  for (std::int32_t r = 0; r < kPanoramaHeight; ++r)
    for (std::int32_t c = 0; c < kPanoramaWidth; ++c)
      pixels[static_cast<std::size_t>(r) * kPanoramaWidth + c] =
          static_cast<std::uint32_t>((c * 7) ^ (r * 13)) & 0xFFFFFFu;
  return pixels;
}

// Typical fields of view: a wide flat view, a little planet, a half-sphere
// fisheye, a wide Pannini view.
float FovOf(vq::Projection projection) {
  switch (projection) {
    case vq::kFlat: return 100.0f;
    case vq::kStereographic: return 270.0f;
    case vq::kFisheye: return 180.0f;
    case vq::kPannini: return 150.0f;
  }
  return 100.0f;
}

// range(0): projection; range(1): quality; range(2): renderer variant;
// range(3): 0 the projection's typical field of view, 1 that and changing
// every frame (the lens rebuilt every time), 2 the flat view's 100 degrees
// (the same part of the panorama: the cost of the lens itself).
void BM_Projection(benchmark::State& state) {
  const auto path = static_cast<vq::RenderPath>(state.range(2));
  if (!vq::RenderPathAvailable(path)) {
    state.SkipWithError("instruction set not available");
    return;
  }
  vq::ForceRenderPath(path);
  std::mt19937 rng(1);
  const std::vector<std::uint32_t> pixels = SmoothPanorama();
  vq::Engine engine(WideProfile());
  vq::SetRenderThreads(engine, 1);
  engine.image = {kPanoramaWidth, kPanoramaHeight, pixels.data(), 0};
  vq::PreparePanorama(engine);
  const auto projection = static_cast<vq::Projection>(state.range(0));
  engine.view.projection = projection;
  engine.view.quality = static_cast<std::int32_t>(state.range(1));
  const bool zooming = state.range(3) == 1;
  const float fov = state.range(3) == 2 ? FovOf(vq::kFlat) : FovOf(projection);

  std::uniform_real_distribution<float> pan(-180.0f, 180.0f), tilt(-60.0f, 60.0f), zoom(0.6f, 1.0f);
  std::vector<float> views(3 * 256);
  for (std::size_t i = 0; i < views.size(); i += 3) {
    views[i] = pan(rng);
    views[i + 1] = tilt(rng);
    views[i + 2] = fov * (zooming ? zoom(rng) : 1.0f);
  }
  RunSteps(state, engine, views);
  vq::ForceRenderPath(vq::RenderPath::kAuto);
}

// The 1920 × 1080 HIGH flat view on one render thread (range(0) 1) or one
// per core (0): wall time against the CPU time of the whole process.
void BM_RenderThreads(benchmark::State& state) {
  const std::vector<std::uint32_t> pixels = SmoothPanorama();
  vq::Engine engine(WideProfile());
  engine.image = {kPanoramaWidth, kPanoramaHeight, pixels.data(), 0};
  vq::PreparePanorama(engine);
  vq::SetRenderThreads(engine, static_cast<std::int32_t>(state.range(0)));
  engine.view.quality = vq::kHigh;
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> pan(-180.0f, 180.0f), tilt(-60.0f, 60.0f);
  std::vector<float> views(3 * 256);
  for (std::size_t i = 0; i < views.size(); i += 3) {
    views[i] = pan(rng);
    views[i + 1] = tilt(rng);
    views[i + 2] = 100.0f;
  }
  RunSteps(state, engine, views);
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
// Each output projection at 1920 × 1080 against the flat view;
// bench/projection_compare.sh runs FFmpeg's v360 on the same sizes.
BENCHMARK(BM_Projection)
    ->ArgNames({"projection", "quality", "path", "zoom"})
    ->ArgsProduct({{vq::kFlat, vq::kStereographic, vq::kFisheye, vq::kPannini},
                   {vq::kDraft, vq::kHigh},
                   {static_cast<int>(vq::RenderPath::kGeneric), static_cast<int>(vq::RenderPath::kAvx2)},
                   {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
// One render thread against one per core (0); the target is wall ≤ 0.6 × CPU.
BENCHMARK(BM_RenderThreads)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

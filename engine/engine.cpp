/*
 * Sets up the engine: start-up profiles, a constructor that allocates the frame and work blocks
 * once and fills the sine and cosine tables, render workers made on demand, and a command-style
 * view setter. SetRenderThreads drops workers whose band count no longer matches, and
 * RenderWorkers rebuilds them on next use.
 */
#include "engine/engine.h"

#include <algorithm>
#include <cmath>

#include "engine/band_workers.h"
#include "engine/numbers.h"

namespace vq {

// Every field keeps its EngineProfile default.
EngineProfile PanorecProfile() { return EngineProfile{}; }

EngineProfile PanoviewProfile() {
  return EngineProfile{
      .stillSizeMultipleOf4 = true,
      .frameBlockBytes = 8'000'000,
      .fullFrame = {320, 240},
      .smallFrameAspect = 1.333333f,
      .pictureAtStart = {320, 240},
      .resizePictureOnPrepare = false,
      .fovMaxBeforeSearch = 100.0f,
      .fovSearchDivisor = 1.02f,
      .startFov = 98.0f,
      .startFovMin = 22.0f,
      .startFovMax = 98.0f,
      .startSpeed = 2,
      .directSinCos = true,
      .cameraEveryStep = true,
      .raisePriorityWhileRendering = true,
      .presentHiddenBottomRows = 0,
      .presentOffset = 1,
      .presentHalftone = false,
      .reportsProgressBar = false,
  };
}

Engine::Engine(const EngineProfile& p, EngineHost* host) : profile(p), m_host(host) {
  // Blocks are allocated once; a profile too small for the largest frame plus
  // the rows the effects read beyond it would be a build error, not a runtime one.
  const std::size_t blockPixels = static_cast<std::size_t>(profile.frameBlockBytes) / 4;
  // frameBlockBytes / 4 pixels: 8'000'000 bytes gives 2'000'000 32-bit pixels. The work block has
  // the same size.
  frame.block.assign(blockPixels, 0);
  work.assign(blockPixels, 0);

  tables.sin.resize(2 * kSinTableHalf + 1);
  tables.cos.resize(2 * kSinTableHalf + 1);
  // Entry i holds i/100 degrees, so the 36001 entries cover -180 to 180 degrees; adding
  // kSinTableHalf makes the index non-negative.
  for (std::int32_t i = -kSinTableHalf; i <= kSinTableHalf; ++i) {
    const double radians = static_cast<double>(i) / 100.0 * static_cast<double>(numbers::kDegToRad);
    tables.sin[static_cast<std::size_t>(i + kSinTableHalf)] = static_cast<float>(std::sin(radians));
    tables.cos[static_cast<std::size_t>(i + kSinTableHalf)] = static_cast<float>(std::cos(radians));
  }

  view.fov = profile.startFov;
  view.fovMin = profile.startFovMin;
  view.fovMax = profile.startFovMax;
  view.speed = profile.startSpeed;
  picture.width = profile.pictureAtStart.width;
  picture.height = profile.pictureAtStart.height;
}

Engine::~Engine() = default;

void SetRenderThreads(Engine& engine, std::int32_t threads) {
  engine.renderThreads = std::clamp(threads, 0, kMaxBands);
  // Compares against the count a rebuild would use: threads 0 (or negative) means
  // DefaultBandCount, so default-sized workers are kept.
  if (engine.workers && engine.workers->bands() != (threads > 0 ? engine.renderThreads : DefaultBandCount()))
    engine.workers.reset();
}

BandWorkers& RenderWorkers(Engine& engine) {
  if (!engine.workers)
    engine.workers = std::make_unique<BandWorkers>(engine.renderThreads > 0 ? engine.renderThreads : DefaultBandCount());
  return *engine.workers;
}

void SetView(Engine& engine, float pan, float tilt, float fov) {
  // remainder wraps into [-180, 180]: 350 becomes -10. A non-finite pan is stored unchanged.
  if (std::isfinite(pan)) pan = static_cast<float>(std::remainder(static_cast<double>(pan), 360.0));
  engine.view.pan = pan;
  // The targets equal the new view, so the motion step does not steer back toward an old target.
  engine.view.panTarget = pan;
  engine.view.tilt = tilt;
  engine.view.tiltTarget = tilt;
  engine.view.fov = fov;
}

}  // namespace vq
